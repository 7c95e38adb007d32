// How `kfx show` words what the library's readers note about a data file:
// where (an offset or a line) and what, with bytes quoted from the file as
// GbkToUtf8 shows them.
#pragma once

#include <string>
#include <vector>

#include "kfx/text/messages.h"
#include "store/file_note.h"

namespace kfxtool {

// A place in a file that is not as the library writes it, for display.
struct NoteText {
  std::string where;  // "offset 81" or "line 3"; empty for the whole file
  std::string what;
};

// In `lang`: the language chosen for the tables and stderr, English for
// JSON, whose texts a program may read.
NoteText Describe(const kfx::FileNote& note, Lang lang = Language());
std::vector<NoteText> Describe(const std::vector<kfx::FileNote>& notes, Lang lang = Language());

// The message in `lang` with its arguments put in (Tr is the language chosen's).
template <typename... Args>
std::string TrIn(Lang lang, Msg id, const Args&... args) {
  const char* text = PatternIn(lang, id);
  return fmt::format(fmt::runtime(text != nullptr ? text : PatternIn(Lang::kEnglish, id)), args...);
}

// Bytes as "53 30 34" and, when printable, the text: 53 30 34 "S04".
std::string HexBytes(const std::string& bytes);

}  // namespace kfxtool
