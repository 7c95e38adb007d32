// Just enough Markdown for what the tool reads of its own guides: headings,
// paragraphs, list items, tables and fenced code (HTML comments skipped),
// with the inline marks taken off for the terminal. `kfx help EXPORT` shows the user guide's
// section of a function this way, and the check that keeps the Chinese
// guides in step with the English ones compares their blocks.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

struct MdBlock {
  enum Kind { kHeading, kParagraph, kItem, kTable, kCode };
  Kind kind = kParagraph;
  int level = 0;     // kHeading: 2 for "##"; kItem: 0 for "- ", else its number
  std::string text;  // kHeading, kParagraph, kItem: the lines joined by blanks
  std::vector<std::vector<std::string>> rows;  // kTable: the header first, no rule
  std::string code;                            // kCode: the lines, each ended by "\n"
};

std::vector<MdBlock> ParseMarkdown(const std::string& text);

// Inline text without its marks: `code` and **bold** as their text, a link
// [text](target) as its text, \| as |.
std::string PlainText(const std::string& text);

// The `code` spans of an inline text, in order.
std::vector<std::string> CodeSpans(const std::string& text);

}  // namespace kfxtool
