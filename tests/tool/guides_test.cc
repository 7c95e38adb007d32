// The Chinese guides in step with the English ones: each translates a whole
// English guide, section by section, and keeps its blocks in order
// (headings of the same level, as many paragraphs, steps and tables of the
// same shape), its code blocks to the letter but for their comments (a
// formula's {...}, a script's or a command's # ...: each guide's own
// language), and in each block the same
// `code` spans: the commands, files, calls and folders. A step added to one
// guide and not to the other fails here, named with its section. The user
// guides also give every export of the library a section of its own, whose
// tables list the same operations, and their links lead to headings that
// exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "exports/export_list.h"
#include "kfx/help/markdown.h"

namespace kfxtool {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(std::string(KFX_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The "## " sections of a guide, each from its heading to the next one; a
// guide's own title and the words before its first section are left out.
std::vector<std::vector<MdBlock>> Sections(const std::vector<MdBlock>& blocks) {
  std::vector<std::vector<MdBlock>> sections;
  for (const MdBlock& b : blocks) {
    if (b.kind == MdBlock::kHeading && b.level <= 2) {
      if (b.level == 2)
        sections.emplace_back();
      else if (!sections.empty())
        break;  // a second title ends the guide
    }
    if (!sections.empty()) sections.back().push_back(b);
  }
  return sections;
}

std::vector<std::string> Spans(const std::string& text) {
  std::vector<std::string> spans = CodeSpans(text);
  std::sort(spans.begin(), spans.end());
  return spans;
}

// The numbers a table cell's text holds ("-28", "1.5"), sorted: the
// operations, slots and bounds a row is about.
std::vector<std::string> Numbers(const std::string& cell) {
  const std::string text = PlainText(cell);
  std::vector<std::string> numbers;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
    // Digits inside a name (KMEM1, a1) are part of the name, not a number.
    if (i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1]))) {
      while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    std::string n = i > 0 && text[i - 1] == '-' ? "-" : "";
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                               (text[i] == '.' && i + 1 < text.size() &&
                                std::isdigit(static_cast<unsigned char>(text[i + 1])))))
      n += text[i++];
    numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// A code block without its comments: {...} in a formula (not JSON, whose
// braces hold quotes), # to the end of a line, and the blanks they leave at
// the end of a line.
std::string WithoutComments(const std::string& code) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '{') {
      const size_t close = code.find('}', i);
      if (close != std::string::npos && code.find('"', i) > close) {
        i = close;
        continue;
      }
    }
    if (code[i] == '#') {
      while (i + 1 < code.size() && code[i + 1] != '\n') ++i;
      continue;
    }
    out += code[i];
  }
  std::string trimmed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    trimmed += line + "\n";
  }
  return trimmed;
}

const char* KindName(MdBlock::Kind kind) {
  switch (kind) {
    case MdBlock::kHeading:
      return "heading";
    case MdBlock::kParagraph:
      return "paragraph";
    case MdBlock::kItem:
      return "step";
    case MdBlock::kTable:
      return "table";
    case MdBlock::kCode:
      return "code block";
  }
  return "block";
}

// One section of the Chinese against the same section of the English.
// `numbers`: the first cell of each table row (the operation, call or
// argument it is about) holds the same numbers too.
void CompareSection(const std::vector<MdBlock>& en, const std::vector<MdBlock>& zh,
                    const char* en_name, const char* zh_name, bool numbers) {
  for (size_t i = 0; i < std::max(en.size(), zh.size()); ++i) {
    if (i >= en.size() || i >= zh.size()) {
      const MdBlock& extra = i < en.size() ? en[i] : zh[i];
      ADD_FAILURE() << "only " << (i < en.size() ? en_name : zh_name) << " has the "
                    << KindName(extra.kind) << " " << (extra.text + extra.code).substr(0, 80);
      return;
    }
    const MdBlock &e = en[i], &z = zh[i];
    const std::string where = std::string(KindName(e.kind)) + " " + std::to_string(i) + ": " +
                              (e.text + e.code).substr(0, 60);
    if (z.kind != e.kind) {
      ADD_FAILURE() << where << "\n  vs the " << KindName(z.kind) << " "
                    << (z.text + z.code).substr(0, 60);
      return;  // the blocks after it no longer pair up
    }
    EXPECT_EQ(z.level, e.level) << where;
    EXPECT_EQ(WithoutComments(z.code), WithoutComments(e.code)) << where;
    EXPECT_EQ(Spans(z.text), Spans(e.text)) << where << "\n  vs " << z.text;
    if (z.rows.size() != e.rows.size()) {
      ADD_FAILURE() << where << ": " << z.rows.size() << " rows, not " << e.rows.size();
      continue;
    }
    for (size_t r = 0; r < e.rows.size(); ++r) {
      if (z.rows[r].size() != e.rows[r].size()) {
        ADD_FAILURE() << where << ", row " << r << ": " << z.rows[r].size() << " cells, not "
                      << e.rows[r].size();
        continue;
      }
      for (size_t c = 0; c < e.rows[r].size(); ++c)
        EXPECT_EQ(Spans(z.rows[r][c]), Spans(e.rows[r][c]))
            << where << ", row " << r << ": " << e.rows[r][c] << "\n  vs " << z.rows[r][c];
      if (numbers && r > 0) {
        EXPECT_EQ(Numbers(z.rows[r][0]), Numbers(e.rows[r][0]))
            << where << ", row " << r << ": " << e.rows[r][0] << "\n  vs " << z.rows[r][0];
      }
    }
  }
}

const struct GuidePair {
  const char* english;
  const char* chinese;
  bool numbers;  // the tables' operations are checked by their numbers
} kPairs[] = {
    {"docs/guide.md", "docs/zh-CN/guide.md", true},
    {"docs/tool.md", "docs/zh-CN/tool.md", false},
};

TEST(Guides, TheChineseOnesAreInStepWithTheEnglish) {
  for (const GuidePair& p : kPairs) {
    SCOPED_TRACE(std::string(p.chinese) + " and " + p.english);
    const auto en = Sections(ParseMarkdown(Read(p.english)));
    const auto zh = Sections(ParseMarkdown(Read(p.chinese)));
    ASSERT_GT(en.size(), 3u) << p.english << " has no sections";
    EXPECT_EQ(zh.size(), en.size()) << "sections";
    for (size_t s = 0; s < std::min(en.size(), zh.size()); ++s) {
      SCOPED_TRACE("section \"" + en[s][0].text + "\" and \"" + zh[s][0].text + "\"");
      CompareSection(en[s], zh[s], p.english, p.chinese, p.numbers);
    }
  }
}

// The export names a "### " heading is about: the words of ASCII letters and
// digits before its first colon, ASCII or full-width ("KMEM1 和 KMEMDATA1：…").
std::vector<std::string> HeadingExports(const std::string& heading) {
  std::string head = heading.substr(0, std::min(heading.find(':'), heading.find("\xEF\xBC\x9A")));
  std::vector<std::string> names;
  std::string word;
  for (char c : head + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else {
      if (!word.empty()) names.push_back(word);
      word.clear();
    }
  }
  return names;
}

TEST(Guides, EveryExportHasASectionWithItsCall) {
  for (const char* guide : {"docs/guide.md", "docs/zh-CN/guide.md"}) {
    SCOPED_TRACE(guide);
    const std::vector<MdBlock> blocks = ParseMarkdown(Read(guide));
    for (const char* name : kfx::kExportNames) {
      SCOPED_TRACE(name);
      // The section's blocks, to the next heading.
      std::vector<std::string> heading_names;
      std::vector<MdBlock> section;
      bool inside = false;
      for (const MdBlock& b : blocks) {
        if (b.kind == MdBlock::kHeading) {
          if (inside) break;
          const std::vector<std::string> names = HeadingExports(b.text);
          if (b.level == 3 && std::count(names.begin(), names.end(), name)) {
            inside = true;
            heading_names = names;
          }
        }
        if (inside) section.push_back(b);
      }
      ASSERT_FALSE(section.empty()) << "no \"### " << name << "\" heading";
      // The call with its arguments, as `kfx help` shows it: "`KMEM1(operation, ...)`".
      bool call = false;
      for (const MdBlock& b : section)
        for (const std::string& span : CodeSpans(b.text))
          for (const std::string& n : heading_names)
            if (b.kind == MdBlock::kParagraph && span.rfind(n + "(", 0) == 0 && span.back() == ')')
              call = true;
      EXPECT_TRUE(call) << "its section shows no call such as `" << name << "(...)`";
    }
  }
}

// GitHub's anchor of a heading: letters in lower case, blanks as "-", ASCII
// punctuation but "-" and "_" left out, and so the full-width punctuation
// and the symbols the guides' headings use.
std::string Anchor(const std::string& heading) {
  static const char* const kDropped[] = {"：", "，", "、", "（", "）", "？", "！", "“", "”",
                                         "。", "；", "《", "》", "—",  "−",  "…",  "·"};
  const std::string text = PlainText(heading);
  std::string anchor;
  for (size_t i = 0; i < text.size();) {
    bool dropped = false;
    for (const char* d : kDropped)
      if (text.compare(i, std::strlen(d), d) == 0) {
        i += std::strlen(d);
        dropped = true;
        break;
      }
    if (dropped) continue;
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c == ' ')
      anchor += '-';
    else if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_')
      anchor += static_cast<char>(std::tolower(c));
  }
  return anchor;
}

std::set<std::string> Anchors(const std::string& file) {
  std::set<std::string> anchors;
  for (const MdBlock& b : ParseMarkdown(Read(file)))
    if (b.kind == MdBlock::kHeading) anchors.insert(Anchor(b.text));
  return anchors;
}

// Every link "[text](file#anchor)" or "[text](#anchor)" in the user guides
// leads to a heading of its file.
TEST(Guides, LinksLeadToHeadings) {
  for (const char* guide : {"docs/guide.md", "docs/zh-CN/guide.md"}) {
    SCOPED_TRACE(guide);
    const std::string text = Read(guide);
    const std::string dir = std::string(guide).substr(0, std::string(guide).rfind('/') + 1);
    int links = 0;
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const size_t end = text.find(')', at);
      const std::string target = text.substr(at + 2, end - at - 2);
      const size_t hash = target.find('#');
      if (target.find("://") != std::string::npos || hash == std::string::npos) continue;
      std::string file = hash == 0 ? guide : dir + target.substr(0, hash);
      // "../guide.md" from docs/zh-CN/ is docs/guide.md.
      for (size_t up; (up = file.find("/../")) != std::string::npos;)
        file.erase(file.rfind('/', up - 1) + 1, up + 4 - (file.rfind('/', up - 1) + 1));
      ++links;
      EXPECT_EQ(Anchors(file).count(target.substr(hash + 1)), 1u)
          << "the link (" << target << ") leads to no heading of " << file;
    }
    EXPECT_GT(links, 5) << "no links found";
  }
}

}  // namespace
}  // namespace kfxtool
