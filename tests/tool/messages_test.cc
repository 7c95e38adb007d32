// The tool's message tables: every message in both languages, with the same
// arguments, each formatting; and no line for a person written in the code
// instead of the tables.
#include "kfx/text/messages.h"

#include <fmt/args.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kfxtool {
namespace {

namespace fs = std::filesystem;

const char* const kIds[] = {
#define KFX_MESSAGE(id, text) #id,
#include "kfx/text/messages_en.inc"
#undef KFX_MESSAGE
};

// The fields of a format string: for each argument it takes (its index, or
// its name), the format spec of its first field.
struct Field {
  std::string arg, spec;
};

// False when the braces do not pair up.
bool Fields(const std::string& pattern, std::vector<Field>* fields) {
  size_t automatic = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      ++i;
      continue;
    }
    if (c == '}') return false;
    if (c != '{') continue;
    const size_t end = pattern.find('}', i);
    if (end == std::string::npos) return false;
    const std::string inside = pattern.substr(i + 1, end - i - 1);
    const size_t colon = inside.find(':');
    Field f{inside.substr(0, colon), colon == std::string::npos ? "" : inside.substr(colon + 1)};
    if (f.arg.empty()) f.arg = std::to_string(automatic++);
    fields->push_back(f);
    i = end;
  }
  return true;
}

std::set<std::string> Args(const std::vector<Field>& fields) {
  std::set<std::string> args;
  for (const Field& f : fields) args.insert(f.arg);
  return args;
}

// Arguments of the types the English text's specs ask for: a number for
// "{:.2f}" and "{:02}", a text otherwise.
std::string FormatWithSampleArgs(const std::string& pattern, const std::vector<Field>& english) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  size_t positional = 0;
  for (const Field& f : english)
    if (std::isdigit(static_cast<unsigned char>(f.arg[0])))
      positional = std::max(positional, static_cast<size_t>(std::stoul(f.arg)) + 1);
  std::vector<std::string> names;
  for (size_t i = 0; i < positional; ++i) {
    std::string spec;
    for (const Field& f : english)
      if (f.arg == std::to_string(i)) spec = f.spec;
    if (!spec.empty() && std::string("fFeEgG%").find(spec.back()) != std::string::npos)
      store.push_back(1.5);
    else if (!spec.empty() && (std::isdigit(static_cast<unsigned char>(spec.back())) ||
                               spec.back() == 'd' || spec.back() == 'x'))
      store.push_back(7);
    else
      store.push_back(std::string("x"));
  }
  for (const Field& f : english)
    if (!std::isdigit(static_cast<unsigned char>(f.arg[0]))) names.push_back(f.arg);
  for (const std::string& n : names) store.push_back(fmt::arg(n.c_str(), std::string("x")));
  return fmt::vformat(pattern, store);
}

TEST(Messages, EachIsInBothLanguagesWithTheSameArguments) {
  ASSERT_EQ(sizeof kIds / sizeof kIds[0], kMessageCount);
  for (size_t i = 0; i < kMessageCount; ++i) {
    const Msg id = static_cast<Msg>(i);
    SCOPED_TRACE(kIds[i]);
    const char* en = PatternIn(Lang::kEnglish, id);
    const char* zh = PatternIn(Lang::kChinese, id);
    ASSERT_NE(en, nullptr);
    ASSERT_NE(zh, nullptr) << "no Chinese text";
    EXPECT_NE(std::string(en), "");
    EXPECT_NE(std::string(zh), "");
    std::vector<Field> en_fields, zh_fields;
    ASSERT_TRUE(Fields(en, &en_fields)) << en;
    ASSERT_TRUE(Fields(zh, &zh_fields)) << zh;
    EXPECT_EQ(Args(en_fields), Args(zh_fields)) << en << "\n" << zh;
    for (const char* text : {en, zh}) {
      try {
        FormatWithSampleArgs(text, en_fields);
      } catch (const std::exception& e) {
        ADD_FAILURE() << text << ": " << e.what();
      }
    }
  }
}

// The same words in one text are one message in both languages: a Chinese
// text that is the English one (an entry copied and not translated) is
// caught, but for texts with no words to translate.
TEST(Messages, ChineseTextsAreTranslated) {
  for (size_t i = 0; i < kMessageCount; ++i) {
    const Msg id = static_cast<Msg>(i);
    const std::string en = PatternIn(Lang::kEnglish, id), zh = PatternIn(Lang::kChinese, id);
    bool words = false;
    for (size_t at = 0, run = 0; at < en.size(); ++at) {
      run = std::islower(static_cast<unsigned char>(en[at])) ? run + 1 : 0;
      if (run >= 3) words = true;
    }
    if (words) {
      EXPECT_NE(en, zh) << kIds[i];
    }
  }
}

TEST(Messages, TheLanguageChosenIsTheOneSpoken) {
  const Lang before = Language();
  SetLanguage(Lang::kChinese);
  EXPECT_EQ(Tr(Msg::kNoCommand, "x"), "没有给出命令：x");
  SetLanguage(Lang::kEnglish);
  EXPECT_EQ(Tr(Msg::kNoCommand, "x"), "no command given: x");
  SetLanguage(before);
}

// --- No message written in the code ---------------------------------------

// Literals the code may print as they are: no words for a person in them.
const char* const kAllowed[] = {
    // The backup list's first and last lines: a file format that kfx
    // restore reads back, the same in every language.
    "kfx-backup {}, kfx {}, {}",
    "end, {} files, {} folders",
};

bool Allowed(const std::string& literal) {
  for (const char* a : kAllowed)
    if (literal == a) return true;
  return false;
}

// A literal with a word of three letters or more, outside its fields and
// escapes ("{:.2f}", "\n"), but for the names the tool writes as they are.
bool HasWords(const std::string& literal) {
  std::string word;
  bool in_field = false;
  for (size_t i = 0; i <= literal.size(); ++i) {
    const char c = i < literal.size() ? literal[i] : ' ';
    if (c == '{') in_field = true;
    if (c == '}') in_field = false;
    if (c == '\\' && i + 1 < literal.size()) {  // an escape: \n, \t, \x1B
      ++i;
      if (literal[i] != 'x') continue;
      i += 2;
      continue;
    }
    if (!in_field && std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
      continue;
    }
    if (word.size() >= 3 && word != "kfx" && word != "stderr") return true;
    word.clear();
  }
  return false;
}

// The C++ string literal at `at` (adjacent ones joined), its text as
// written; empty when none is there.
std::string LiteralAt(const std::string& code, size_t at) {
  std::string text;
  while (at < code.size()) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (at >= code.size() || code[at] != '"') break;
    for (++at; at < code.size() && code[at] != '"'; ++at) {
      if (code[at] == '\\') text += code[at++];
      text += code[at];
    }
    ++at;
  }
  return text;
}

// The literals the code passes first to a call that writes for a person or
// makes a message: ToolError("..."), Say, Warn, fmt::print (also to
// stderr), fmt::format, and std::string("...") in them.
std::vector<std::string> OutputLiterals(const std::string& code) {
  std::vector<std::string> found;
  for (const char* call : {"ToolError(", "Say(", "Warn(", "fmt::print(", "fmt::format("}) {
    for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
      // Not part of a longer name (ToolError is also "class ToolError").
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_'))
        continue;
      size_t p = at + std::string(call).size();
      while (p < code.size() && std::isspace(static_cast<unsigned char>(code[p]))) ++p;
      if (code.compare(p, 7, "stderr,") == 0) p += 7;
      while (p < code.size() && std::isspace(static_cast<unsigned char>(code[p]))) ++p;
      if (code.compare(p, 12, "std::string(") == 0) p += 12;
      const std::string literal = LiteralAt(code, p);
      if (!literal.empty()) found.push_back(literal);
    }
  }
  return found;
}

TEST(Messages, NoLineForAPersonIsWrittenInTheCode) {
  // The finder itself, on lines of each kind.
  EXPECT_EQ(OutputLiterals("throw ToolError(\"cannot read \" + path);"),
            std::vector<std::string>{"cannot read "});
  EXPECT_EQ(OutputLiterals("fmt::print(stderr, \"kfx: {}\\n\", x); Say(Tr(Msg::kX));"),
            std::vector<std::string>{"kfx: {}\\n"});
  EXPECT_EQ(OutputLiterals("Warn(\"the library \"\n   \"has no export\");"),
            std::vector<std::string>{"the library has no export"});
  EXPECT_TRUE(HasWords("ran {} evaluations"));
  EXPECT_FALSE(HasWords("  [{}{}] {:3}%  "));
  EXPECT_FALSE(HasWords("\\x{:02X}"));
  EXPECT_FALSE(HasWords("{}\\n"));

  const fs::path dir = fs::path(KFX_SOURCE_DIR) / "tools" / "kfx";
  size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".cc") continue;
    ++files;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream code;
    code << in.rdbuf();
    for (const std::string& literal : OutputLiterals(code.str()))
      if (HasWords(literal) && !Allowed(literal))
        ADD_FAILURE() << e.path().lexically_relative(dir).generic_string() << ": \"" << literal
                      << "\" is written in the code: give it an id in messages_en.inc and "
                         "messages_zh.inc";
  }
  EXPECT_GT(files, 20u);
}

}  // namespace
}  // namespace kfxtool
