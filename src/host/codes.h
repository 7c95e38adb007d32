// Stock codes: trimming, the check every code passes before it names a file
// or a stored line, and the market code.
#pragma once

#include <cstddef>
#include <string>

#include "host/call.h"

namespace kfx {

// The longest stock code a call may pass, after trimming.
constexpr size_t kMaxCodeBytes = 31;
// The longest market code: a two-letter market prefix and such a code.
constexpr size_t kMaxMarketCodeBytes = 2 + kMaxCodeBytes;

// The text with leading and trailing bytes of value 32 or below removed
// (TrimView, host/text.h, as a string).
std::string Trim(const std::string& text);

// The call's stock code, trimmed (a null StockCode reads as empty). Fails the
// call when the code holds a control byte, any of \ / : * ? " < > |, or more
// than 31 bytes, so that no code can leave the folder it names a file in.
std::string CallStockCode(const TFormulaCall& call);

// The market prefix ("SH", "SZ" or "S0") put in front of a trimmed code, or
// "SH" alone for a code that does not begin with a digit.
std::string ToMarketCode(const std::string& code);

// ToMarketCode(CallStockCode(call)).
std::string CallMarketCode(const TFormulaCall& call);

}  // namespace kfx
