// The tool's words in the user's language. Every line the tool writes for a
// person (errors, warnings, summaries, progress, the help) is a message with
// an id; its text in each language sits in one table per language:
// messages_en.inc and messages_zh.inc, each a list of
//   KFX_MESSAGE(kId, "text with {} for its arguments")
// The English table names the ids; the Chinese one holds a text for each of
// them (a test checks that none is missing and that both texts take the same
// arguments). The texts are fmt format strings.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace kfxtool {

enum class Lang { kEnglish, kChinese };

enum class Msg {
#define KFX_MESSAGE(id, text) id,
#include "kfx/text/messages_en.inc"
#undef KFX_MESSAGE
  kCount
};

constexpr size_t kMessageCount = static_cast<size_t>(Msg::kCount);

// The language the tool speaks from now on (the default: English until
// chosen; main chooses the system's or the one --lang names).
void SetLanguage(Lang lang);
Lang Language();

// The language of the user's system: its UI language on Windows, the locale
// (LC_ALL, LC_MESSAGES, LANG) elsewhere; Chinese for any "zh" one.
Lang SystemLanguage();

// The message's text in `lang`; null when that table lacks it (the test of
// the tables catches it; Pattern then falls back to English).
const char* PatternIn(Lang lang, Msg id);

// The message's text in the language chosen.
const char* Pattern(Msg id);

// The message in the language chosen, with its arguments put in.
template <typename... Args>
std::string Tr(Msg id, const Args&... args) {
  return fmt::format(fmt::runtime(Pattern(id)), args...);
}

}  // namespace kfxtool
