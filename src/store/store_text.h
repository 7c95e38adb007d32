// The text of a memory store file: one line per list line, each ended by CR LF.
#pragma once

#include <string>
#include <vector>

namespace kfx {

// Cuts a store file's content into lines. CR LF, a CR alone and an LF alone
// each end a line; text after the last break is a line of its own; a byte 0
// ends the text.
std::vector<std::string> SplitStoreText(const std::string& data);

// The file content for a list of lines: every line followed by CR LF.
std::string JoinStoreText(const std::vector<std::string>& lines);

}  // namespace kfx
