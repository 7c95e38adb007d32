// The Markdown the tool reads of its guides: blocks, table cells and the
// inline marks taken off.
#include "kfx/help/markdown.h"

#include <gtest/gtest.h>

namespace kfxtool {
namespace {

TEST(Markdown, BlocksOfAGuide) {
  const std::vector<MdBlock> blocks = ParseMarkdown(
      "## Installing\n"
      "\n"
      "Text that goes\non.\n"
      "\n"
      "1. Close the host.\n"
      "2. Copy `kfx.dll`\n   into its folder.\n"
      "- one\n"
      "\n"
      "| A | B |\n"
      "|---|:-:|\n"
      "| `a \\| b` | x \\| y |\n"
      "\n"
      "```\n"
      "kfx init\n"
      "```\n");
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].kind, MdBlock::kHeading);
  EXPECT_EQ(blocks[0].level, 2);
  EXPECT_EQ(blocks[0].text, "Installing");
  EXPECT_EQ(blocks[1].text, "Text that goes on.");
  EXPECT_EQ(blocks[2].kind, MdBlock::kItem);
  EXPECT_EQ(blocks[3].level, 2);
  EXPECT_EQ(blocks[3].text, "Copy `kfx.dll` into its folder.");
  EXPECT_EQ(blocks[4].level, 0);
  ASSERT_EQ(blocks[5].rows.size(), 2u);
  EXPECT_EQ(blocks[5].rows[1], (std::vector<std::string>{"`a \\| b`", "x \\| y"}));
  EXPECT_EQ(PlainText(blocks[5].rows[1][0]), "a | b");
  EXPECT_EQ(blocks[6].code, "kfx init\n");
}

// A Chinese paragraph broken over lines reads as one run of text: no blank
// where the line broke between two Chinese characters, one elsewhere.
TEST(Markdown, ChineseLinesJoinWithoutABlank) {
  const std::vector<MdBlock> blocks =
      ParseMarkdown("以及公式给的\n两个数，\n见 `KSTK`\n的表。\n\n- 第一\n  步\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text, "以及公式给的两个数，见 `KSTK` 的表。");
  EXPECT_EQ(blocks[1].text, "第一步");
}

TEST(Markdown, InlineMarksComeOff) {
  EXPECT_EQ(PlainText("**Windows 7** and [the tool](tool.md), `kfx init`"),
            "Windows 7 and the tool, kfx init");
  EXPECT_EQ(CodeSpans("copy `kfx.dll` and `kfx.exe`, not `"),
            (std::vector<std::string>{"kfx.dll", "kfx.exe"}));
}

}  // namespace
}  // namespace kfxtool
