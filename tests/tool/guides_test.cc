// The Chinese guides in step with the English ones: each translates one
// section of an English guide, and keeps its blocks in order (headings of
// the same level, as many paragraphs, steps and tables of the same shape),
// its code blocks to the letter, and in each block the same `code` spans:
// the commands, files and folders. A step added to one guide and not to the
// other fails here, named.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "kfx/markdown.h"

namespace kfxtool {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(std::string(KFX_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The blocks of the "## " section whose heading is `title`, to the next one.
std::vector<MdBlock> Section(const std::vector<MdBlock>& blocks, const std::string& title) {
  std::vector<MdBlock> section;
  bool inside = false;
  for (const MdBlock& b : blocks) {
    if (b.kind == MdBlock::kHeading && b.level <= 2) inside = b.level == 2 && b.text == title;
    if (inside) section.push_back(b);
  }
  return section;
}

// The blocks from the first "## " heading on: a translation's own title and
// words before it are its own.
std::vector<MdBlock> Translated(const std::vector<MdBlock>& blocks) {
  auto first = std::find_if(blocks.begin(), blocks.end(), [](const MdBlock& b) {
    return b.kind == MdBlock::kHeading && b.level == 2;
  });
  return std::vector<MdBlock>(first, blocks.end());
}

std::vector<std::string> Spans(const std::string& text) {
  std::vector<std::string> spans = CodeSpans(text);
  std::sort(spans.begin(), spans.end());
  return spans;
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

TEST(Guides, TheChineseOnesAreInStepWithTheEnglish) {
  const struct {
    const char* english;
    const char* section;
    const char* chinese;
  } pairs[] = {
      {"docs/guide.md", "Installing", "docs/zh-CN/guide.md"},
      {"docs/tool.md", "First steps: the host's folders", "docs/zh-CN/tool.md"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.chinese) + " and " + p.english);
    const std::vector<MdBlock> en = Section(ParseMarkdown(Read(p.english)), p.section);
    const std::vector<MdBlock> zh = Translated(ParseMarkdown(Read(p.chinese)));
    ASSERT_GT(en.size(), 5u) << "no section \"" << p.section << "\"";
    for (size_t i = 0; i < std::max(en.size(), zh.size()); ++i) {
      if (i >= en.size() || i >= zh.size()) {
        const MdBlock& extra = i < en.size() ? en[i] : zh[i];
        ADD_FAILURE() << "only " << (i < en.size() ? p.english : p.chinese) << " has the "
                      << KindName(extra.kind) << " " << (extra.text + extra.code).substr(0, 80);
        break;
      }
      const MdBlock &e = en[i], &z = zh[i];
      const std::string where = std::string(KindName(e.kind)) + " " + std::to_string(i) + ": " +
                                (e.text + e.code).substr(0, 60);
      ASSERT_EQ(z.kind, e.kind) << where << "\n  vs " << (z.text + z.code).substr(0, 60);
      EXPECT_EQ(z.level, e.level) << where;
      EXPECT_EQ(z.code, e.code) << where;
      EXPECT_EQ(Spans(z.text), Spans(e.text)) << where << "\n  vs " << z.text;
      ASSERT_EQ(z.rows.size(), e.rows.size()) << where;
      for (size_t r = 0; r < e.rows.size(); ++r) {
        ASSERT_EQ(z.rows[r].size(), e.rows[r].size()) << where << ", row " << r;
        for (size_t c = 0; c < e.rows[r].size(); ++c)
          EXPECT_EQ(Spans(z.rows[r][c]), Spans(e.rows[r][c]))
              << where << ", row " << r << ": " << e.rows[r][c] << "\n  vs " << z.rows[r][c];
      }
    }
  }
}

}  // namespace
}  // namespace kfxtool
