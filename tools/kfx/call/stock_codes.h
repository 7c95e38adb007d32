// Stock codes the library files under a name the user did not mean: an
// empty code (a `kfx call` without --code) and a code written with its
// market, the way other software writes it. The library names a stock by its
// market code, the code with its market put in front: a code that does not
// start with a digit (SH600000) gets "SH" alone, so all such codes share one
// name and read and overwrite each other's values; a code with its market
// behind (600000.SH) becomes SH600000.SH, a stock of its own whose name
// starts with SH600000's, so a removal of 600000's values removes its values
// too. The tool warns of each, naming the code the host passes.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// True when a call of the export with these arguments (null: left out)
// reads or changes something of the call's own stock, such as KDIR(4, 1)
// adding the stock to set 4; false for calls of the whole store (KSTK(2, 6)
// counting the pool) and for exports that never use the stock.
bool UsesStock(const std::string& export_name, const float* const args[4]);

// Where a code names its market.
enum class MarketWritten { kNone, kInFront, kBehind };

// How a six-digit code is written with its market, two letters (or S0) in
// either case, with or without a dot: SH600000, sz000001, S0400001 and
// sh.600000 in front; 600000.SH, 000001sz behind. kNone for any other code.
MarketWritten MarketOf(const std::string& code);

// The code as the host passes it, without its market ("600000" for
// SH600000 and 600000.SH); the code itself when it names no market.
std::string WithoutMarket(const std::string& code);

// The warning for a call without a stock code that works on the stock
// (`call` names its export and arguments as typed); empty when none is due.
std::string NoCodeWarning(const std::string& call);

// The warnings for the codes written with their market: one for those with
// it in front, one for those with it behind, each naming the codes to write
// instead; none when no code names its market.
std::vector<std::string> MarketCodeWarnings(const std::vector<std::string>& codes);

}  // namespace kfxtool
