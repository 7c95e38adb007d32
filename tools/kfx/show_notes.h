// How `kfx show` words what the library's readers note about a data file:
// where (an offset or a line) and what, with bytes quoted from the file as
// GbkToUtf8 shows them.
#pragma once

#include <string>
#include <vector>

#include "store/file_note.h"

namespace kfxtool {

// A place in a file that is not as the library writes it, for display.
struct NoteText {
  std::string where;  // "offset 81" or "line 3"; empty for the whole file
  std::string what;
};

NoteText Describe(const kfx::FileNote& note);
std::vector<NoteText> Describe(const std::vector<kfx::FileNote>& notes);

// Bytes as "53 30 34" and, when printable, the text: 53 30 34 "S04".
std::string HexBytes(const std::string& bytes);

}  // namespace kfxtool
