// Numbers stored as text in the memory stores: "%.3f" with the decimal
// separator of the user's locale, both when written and when read back.
#pragma once

#include <string>
#include <string_view>

namespace kfx {

// The value widened to double and written "%.3f" (1.5 -> "1.500",
// 123456789 -> "123456792.000"), with the locale's decimal separator.
// The value must be finite.
std::string ValueText(float value);

// Reads a decimal number written with the locale's decimal separator: an
// optional sign, digits with at most one separator, an optional exponent.
// False when the text is not such a number or lies outside the range of a
// 32-bit float; blanks are not skipped.
bool ParseValue(std::string_view text, float* value);

}  // namespace kfx
