// Numbers kept as text in the memory stores: fixed-point with three decimals,
// written and read with the decimal separator of the user's locale.
#pragma once

#include <string>

namespace kfx {

// The value as "%.3f" formats it (exact digits, halves to even, a minus sign
// for negatives, no grouping), with the locale's decimal separator. The
// value must be finite.
std::string FixedText(float value);

// Reads a decimal number written with the locale's decimal separator: an
// optional sign, digits with at most one separator, an optional exponent
// (e or E, optional sign, digits). False for any other text, and for numbers
// outside the double range.
bool ReadDecimal(const std::string& text, double* value);

}  // namespace kfx
