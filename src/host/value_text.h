// Numbers kept as text in the memory stores: fixed-point with three decimals,
// written and read with the decimal separator of the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace kfx {

// What an optional value argument (KMEM1's and KMEM2's third) reads as when
// the host passes none. No store keeps a value this low.
constexpr float kNoValue = -1000000.0f;
// The lowest value KMEM2 stores; KSAVE takes only values above it.
constexpr float kValueFloor = -999999.0f;

// The value as "%.3f" formats it (exact digits, halves to even, a minus sign
// for negatives, no grouping), with the locale's decimal separator. The
// value must be finite.
std::string FixedText(float value);

// Reads a decimal number written with the locale's decimal separator: an
// optional sign, digits with at most one separator, an optional exponent
// (e or E, optional sign, digits). False for any other text, and for numbers
// outside the double range.
bool ReadDecimal(const std::string& text, double* value);

// A stored number as the reads of the stores take it: the text less blanks
// and control bytes at either end, read by ReadDecimal, within the float
// range. False (and 0) for any other text.
bool ReadStoredNumber(std::string_view text, float* value);

}  // namespace kfx
