// A command line the tool cannot use, told in the tool's own words rather
// than the argument library's: "--date needs a value (Y-M-D)" instead of
// "--date: 1 required TEXT missing".
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kfxtool {

// The line for a parse error of `app` on the command line `words` (as typed,
// without the program), without "kfx: ". When a negative number such as
// -inf was taken for an option, it ends with the command line that works:
// options first, then --, then the export and its arguments.
std::string UsageLine(const CLI::App& app, const CLI::ParseError& e,
                      const std::vector<std::string>& words);

}  // namespace kfxtool
