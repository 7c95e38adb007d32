// A command line the tool cannot use, told in the tool's own words rather
// than the argument library's: "--date needs a value (Y-M-D)" instead of
// "--date: 1 required TEXT missing"; and the words a told command line is
// written in.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kfxtool {

// The line for a parse error of `app` on the command line `words` (as typed,
// without the program), without "kfx: ". When a negative number such as
// -inf was taken for an option, it ends with the command line that works:
// options first, then --, then the export and its arguments.
std::string UsageLine(const CLI::App& app, const CLI::ParseError& e,
                      const std::vector<std::string>& words);

// The help's layout in the language chosen: the argument library's words
// (Usage, OPTIONS, TEXT) from the tables, and the columns lined up by the
// width a terminal gives each character (a Chinese one takes two).
std::shared_ptr<CLI::Formatter> HelpFormatter();

// A word of a command line the tool suggests, written so that it works
// pasted into a command prompt (cmd.exe) and a POSIX shell alike: as it is
// when it holds only letters, digits and -_.,:/\+=@, else in double quotes.
std::string QuotedArg(const std::string& word);

// The words as one command line, each quoted as QuotedArg does.
std::string CommandLine(const std::vector<std::string>& words);

// The number of one-letter insertions, deletions and replacements that turn
// `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b);

// The name of `names` nearest to `word`, when at most `most` edits away; empty
// otherwise.
std::string Nearest(const std::string& word, const std::vector<std::string>& names, size_t most);

// The words of a text, split at blanks and commas: "KMEM1, KMEMDATA1".
std::vector<std::string> Words(const std::string& text);

}  // namespace kfxtool
