// Stock codes the library files under the bare market "SH": an empty code
// (a `kfx call` without --code) and a code written with its market in front
// (SH600000). The library names a stock by its market code, the code with
// its market put in front; a code that does not start with a digit gets
// "SH" alone, so all such codes share one name and read and overwrite each
// other's values. The tool warns of both.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// True when a call of the export with these arguments (null: left out)
// reads or changes something of the call's own stock, such as KDIR(4, 1)
// adding the stock to set 4; false for calls of the whole store (KSTK(2, 6)
// counting the pool) and for exports that never use the stock.
bool UsesStock(const std::string& export_name, const float* const args[4]);

// True for a code with its market in front: SH600000, sz000001, S0400001.
bool HasMarketPrefix(const std::string& code);

// The warning for a call without a stock code that works on the stock
// (`call` names its export and arguments as typed); empty when none is due.
std::string NoCodeWarning(const std::string& call);

// The warning for the codes that HasMarketPrefix; empty when there are none.
std::string PrefixedCodesWarning(const std::vector<std::string>& codes);

}  // namespace kfxtool
