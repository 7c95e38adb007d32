// The text of a memory store file: one line per list line, each ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kfx {

// Cuts a store file's content into lines. CR LF, a CR alone and an LF alone
// each end a line; text after the last break is a line of its own; a byte 0
// ends the text.
std::vector<std::string> SplitStoreText(const std::string& data);

// What ends every line of the library's text files, the last one too.
constexpr char kLineEnd[] = "\r\n";

// The file content for a list of lines: every line followed by CR LF.
std::string JoinStoreText(const std::vector<std::string>& lines);

// Adds a line and its CR LF to a file's text.
inline void AppendLine(std::string* text, std::string_view line) {
  text->append(line);
  text->append(kLineEnd);
}

}  // namespace kfx
