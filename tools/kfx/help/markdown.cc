#include "kfx/help/markdown.h"

#include <cctype>
#include <sstream>

#include "host/codes.h"

namespace kfxtool {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A Chinese character or full-width sign at `at` (U+3000 to U+9FFF, U+F900
// to U+FFFF: a three-byte UTF-8 sequence led by E3-E9 or EF).
bool IsChineseAt(const std::string& s, size_t at) {
  if (at + 3 > s.size()) return false;
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  return (lead >= 0xE3 && lead <= 0xE9) || lead == 0xEF;
}

// A paragraph's next line: Chinese runs on across the line break without a
// blank, other text with one.
void JoinLine(std::string* text, const std::string& line) {
  const bool chinese =
      text->size() >= 3 && IsChineseAt(*text, text->size() - 3) && IsChineseAt(line, 0);
  *text += (chinese ? "" : " ") + line;
}

// "## Title" as its level and title; 0 for no heading.
int HeadingLevel(const std::string& line, std::string* title) {
  size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ') return 0;
  *title = kfx::Trim(line.substr(n));
  return static_cast<int>(n);
}

// "- text" or "3. text" as the item's number (0 for "-") and text; -1 for no item.
int ItemNumber(const std::string& line, std::string* text) {
  if (StartsWith(line, "- ") || StartsWith(line, "* ")) {
    *text = kfx::Trim(line.substr(2));
    return 0;
  }
  size_t n = 0;
  while (n < line.size() && std::isdigit(static_cast<unsigned char>(line[n]))) ++n;
  if (n == 0 || n + 1 >= line.size() || line[n] != '.' || line[n + 1] != ' ') return -1;
  *text = kfx::Trim(line.substr(n + 2));
  return std::stoi(line.substr(0, n));
}

// The cells of a table row: split at each "|" that is neither escaped nor in
// a `code` span.
std::vector<std::string> Cells(const std::string& row) {
  std::string line = kfx::Trim(row);
  if (!line.empty() && line.front() == '|') line.erase(0, 1);
  if (!line.empty() && line.back() == '|' && (line.size() < 2 || line[line.size() - 2] != '\\'))
    line.pop_back();
  std::vector<std::string> cells;
  std::string cell;
  bool code = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '`') code = !code;
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += "\\|";
      ++i;
    } else if (c == '|' && !code) {
      cells.push_back(kfx::Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(kfx::Trim(cell));
  return cells;
}

// |---|:--:| and the like.
bool IsRule(const std::vector<std::string>& cells) {
  for (const std::string& c : cells)
    if (c.empty() || c.find_first_not_of("-: ") != std::string::npos) return false;
  return true;
}

MdBlock TextBlock(MdBlock::Kind kind, int level, const std::string& text) {
  MdBlock b;
  b.kind = kind;
  b.level = level;
  b.text = text;
  return b;
}

}  // namespace

std::vector<MdBlock> ParseMarkdown(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<MdBlock> blocks;
  bool open = false;  // the last block is a paragraph or item that goes on
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string trimmed = kfx::Trim(line);
    std::string rest;
    if (StartsWith(trimmed, "<!--")) {
      // A comment for the guide's editors, to its end.
      while (i < lines.size() && lines[i].find("-->") == std::string::npos) ++i;
      open = false;
    } else if (StartsWith(trimmed, "```")) {
      MdBlock b;
      b.kind = MdBlock::kCode;
      for (++i; i < lines.size() && !StartsWith(kfx::Trim(lines[i]), "```"); ++i)
        b.code += lines[i] + "\n";
      blocks.push_back(b);
      open = false;
    } else if (trimmed.empty()) {
      open = false;
    } else if (int level = HeadingLevel(line, &rest)) {
      blocks.push_back(TextBlock(MdBlock::kHeading, level, rest));
      open = false;
    } else if (trimmed.front() == '|') {
      MdBlock b;
      b.kind = MdBlock::kTable;
      for (; i < lines.size() && !kfx::Trim(lines[i]).empty() && kfx::Trim(lines[i]).front() == '|';
           ++i) {
        std::vector<std::string> cells = Cells(lines[i]);
        if (!IsRule(cells)) b.rows.push_back(std::move(cells));
      }
      --i;
      blocks.push_back(b);
      open = false;
    } else if (int number = ItemNumber(trimmed, &rest); number >= 0) {
      blocks.push_back(TextBlock(MdBlock::kItem, number, rest));
      open = true;
    } else if (open) {
      JoinLine(&blocks.back().text, trimmed);
    } else {
      blocks.push_back(TextBlock(MdBlock::kParagraph, 0, trimmed));
      open = true;
    }
  }
  return blocks;
}

std::string PlainText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') {
      const size_t end = text.find('`', i + 1);
      if (end != std::string::npos) {
        std::string code = text.substr(i + 1, end - i - 1);
        for (size_t at; (at = code.find("\\|")) != std::string::npos;) code.erase(at, 1);
        out += code;
        i = end;
        continue;
      }
    }
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') continue;
    if (c == '[') {
      const size_t close = text.find("](", i);
      const size_t end = close == std::string::npos ? close : text.find(')', close);
      if (end != std::string::npos && text.find('[', i + 1) > close) {
        out += PlainText(text.substr(i + 1, close - i - 1));
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::vector<std::string> CodeSpans(const std::string& text) {
  std::vector<std::string> spans;
  for (size_t i = text.find('`'); i != std::string::npos; i = text.find('`', i + 1)) {
    const size_t end = text.find('`', i + 1);
    if (end == std::string::npos) break;
    spans.push_back(text.substr(i + 1, end - i - 1));
    i = end;
  }
  return spans;
}

}  // namespace kfxtool
