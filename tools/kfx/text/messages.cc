#include "kfx/text/messages.h"

#include <array>
#include <atomic>

namespace kfxtool {

namespace {

using Table = std::array<const char*, kMessageCount>;

constexpr Table kEnglish = {
#define KFX_MESSAGE(id, text) text,
#include "kfx/text/messages_en.inc"
#undef KFX_MESSAGE
};

// The Chinese table may list its messages in any order: each goes into the
// place of its id.
Table ChineseTable() {
  Table t{};
#define KFX_MESSAGE(id, text) t[static_cast<size_t>(Msg::id)] = text;
#include "kfx/text/messages_zh.inc"
#undef KFX_MESSAGE
  return t;
}

const Table& Chinese() {
  static const Table t = ChineseTable();
  return t;
}

std::atomic<Lang> g_language{Lang::kEnglish};

}  // namespace

void SetLanguage(Lang lang) { g_language.store(lang); }

Lang Language() { return g_language.load(); }

const char* PatternIn(Lang lang, Msg id) {
  const size_t i = static_cast<size_t>(id);
  if (i >= kMessageCount) return nullptr;
  return lang == Lang::kChinese ? Chinese()[i] : kEnglish[i];
}

const char* Pattern(Msg id) {
  const char* text = PatternIn(Language(), id);
  return text != nullptr ? text : PatternIn(Lang::kEnglish, id);
}

}  // namespace kfxtool
