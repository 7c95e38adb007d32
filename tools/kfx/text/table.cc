#include "kfx/text/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kfx/text/console.h"

namespace kfxtool {

namespace {

bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6);
}

bool OneOf(const char32_t* set, uint32_t cp) {
  for (; *set != 0; ++set)
    if (*set == cp) return true;
  return false;
}

// Punctuation no line starts with, and punctuation no line ends with.
bool ClosesLine(uint32_t cp) { return OneOf(U"，。、；：？！）》」』】〉”’…,.;:?!)]}", cp); }
bool OpensLine(uint32_t cp) { return OneOf(U"（《「『【〈“‘", cp); }

// What a line may break before: a word (text between blanks), or, in a
// long run of Chinese with no blank (a Chinese sentence), one character
// with the punctuation that must stay with it. A short word keeps its
// Chinese whole: a name such as 自选股.BLK.
struct WrapUnit {
  std::string text;
  bool blank_before = false;  // a blank parts it from the unit before
};

// Columns up to which a word with Chinese in it is kept whole (if the line
// is as wide).
constexpr size_t kWholeWord = 16;

void AddWord(const std::string& word, bool blank_before, size_t width,
             std::vector<WrapUnit>* units) {
  bool wide = false;
  for (size_t i = 0, len; i < word.size() && !wide; i += len)
    wide = IsWide(CodePointAt(word, i, &len));
  if (!wide || DisplayWidth(word) <= std::min(kWholeWord, width)) {
    units->push_back({word, blank_before});
    return;
  }
  bool joins = false;  // the next character belongs to the last unit
  bool first = true;
  for (size_t i = 0, len; i < word.size(); i += len) {
    const uint32_t cp = CodePointAt(word, i, &len);
    if (!first && (joins || ClosesLine(cp)))
      units->back().text += word.substr(i, len);
    else
      units->push_back({word.substr(i, len), first && blank_before});
    first = false;
    joins = !IsWide(cp) || OpensLine(cp);
  }
}

std::vector<WrapUnit> WrapUnits(const std::string& text, size_t width) {
  std::vector<WrapUnit> units;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) AddWord(text.substr(start, end - start), !units.empty(), width, &units);
    start = end + 1;
  }
  return units;
}

std::string Pad(const std::string& cell, size_t width, Table::Align align) {
  const size_t w = DisplayWidth(cell);
  const std::string fill(width > w ? width - w : 0, ' ');
  return align == Table::kLeft ? cell + fill : fill + cell;
}

std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string q = "\"";
  for (char c : cell) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Each column's width: its widest cell or its header. Within `width`
// columns (0: no limit) the widest are narrowed a column at a time, none
// below its header or 8.
std::vector<size_t> Widths(const std::vector<Table::Column>& columns,
                           const std::vector<std::vector<std::string>>& rows, size_t width,
                           const std::string& indent) {
  std::vector<size_t> widths, least;
  for (const Table::Column& c : columns) {
    widths.push_back(DisplayWidth(c.header));
    least.push_back(std::max<size_t>(DisplayWidth(c.header), 8));
  }
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  if (width == 0) return widths;
  size_t total = DisplayWidth(indent) + 2 * (widths.size() - 1);
  for (size_t w : widths) total += w;
  while (total > width) {
    const size_t widest =
        static_cast<size_t>(std::max_element(widths.begin(), widths.end()) - widths.begin());
    if (widths[widest] <= least[widest]) break;
    --widths[widest];
    --total;
  }
  return widths;
}

struct Layout {
  const std::vector<Table::Column>& columns;
  std::vector<size_t> widths;
  const std::string& indent;
};

// One line of cells, each padded to its column's width, ended by "\n".
std::string Line(const Layout& layout, const std::vector<std::string>& cells) {
  const std::vector<Table::Column>& columns = layout.columns;
  std::string out = layout.indent;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string cell = i < cells.size() ? cells[i] : std::string();
    const bool last = i + 1 == columns.size();
    // The last left-aligned column needs no padding.
    out += last && columns[i].align == Table::kLeft ? cell
                                                    : Pad(cell, layout.widths[i], columns[i].align);
    if (!last) out += "  ";
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\n";
}

// A row of cells wrapped within their columns: as many lines as its
// longest cell takes.
std::string WrappedRow(const Layout& layout, const std::vector<std::string>& row) {
  std::vector<std::vector<std::string>> wrapped;
  size_t height = 1;
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    wrapped.push_back(Wrap(i < row.size() ? row[i] : std::string(), layout.widths[i]));
    height = std::max(height, wrapped.back().size());
  }
  std::string out;
  for (size_t k = 0; k < height; ++k) {
    std::vector<std::string> cells;
    for (const auto& lines : wrapped) cells.push_back(k < lines.size() ? lines[k] : "");
    out += Line(layout, cells);
  }
  return out;
}

}  // namespace

size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    size_t len;
    width += IsWide(CodePointAt(utf8, i, &len)) ? 2 : 1;
    i += len;
  }
  return width;
}

std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const WrapUnit& unit : WrapUnits(text, width)) {
    const std::string gap = !line.empty() && unit.blank_before ? " " : "";
    if (!line.empty() && DisplayWidth(line) + gap.size() + DisplayWidth(unit.text) > width) {
      lines.push_back(line);
      line = unit.text;
    } else {
      line += gap + unit.text;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string Table::Render(const std::string& indent) const { return RenderWithin(0, indent); }

std::string Table::RenderWithin(size_t width, const std::string& indent) const {
  const Layout layout{columns_, Widths(columns_, rows_, width, indent), indent};
  std::vector<std::string> headers;
  std::vector<std::string> rules;
  for (size_t i = 0; i < columns_.size(); ++i) {
    headers.push_back(columns_[i].header);
    rules.push_back(std::string(layout.widths[i], '-'));
  }
  std::string out = Line(layout, headers);
  out += Line(layout, rules);
  for (const auto& row : rows_) out += width == 0 ? Line(layout, row) : WrappedRow(layout, row);
  return out;
}

std::string Table::RenderCsv() const {
  std::string out;
  for (size_t i = 0; i < columns_.size(); ++i) out += (i ? "," : "") + CsvCell(columns_[i].header);
  out += "\n";
  for (const auto& row : rows_) {
    for (size_t i = 0; i < columns_.size(); ++i)
      out += (i ? "," : "") + CsvCell(i < row.size() ? row[i] : std::string());
    out += "\n";
  }
  return out;
}

std::string Sparkline(const std::vector<double>& values, size_t width) {
  static const char* const kBlocks[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                         "\u2585", "\u2586", "\u2587", "\u2588"};
  const size_t first = values.size() > width ? values.size() - width : 0;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = first; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) continue;
    lo = std::min(lo, values[i]);
    hi = std::max(hi, values[i]);
  }
  std::string out;
  for (size_t i = first; i < values.size(); ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) {
      out += " ";
      continue;
    }
    const int level = hi > lo ? static_cast<int>(std::lround((v - lo) / (hi - lo) * 7.0)) : 3;
    out += kBlocks[level];
  }
  return out;
}

// std::to_chars without a format is the shortest round trip of the type
// given: a float that the host passed as 58.58 prints as 58.58.
std::string FloatText(float v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
std::string DoubleText(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

bool IsWidenedFloat(double v) {
  if (!std::isfinite(v)) return true;
  if (std::fabs(v) > std::numeric_limits<float>::max()) return false;
  return static_cast<double>(static_cast<float>(v)) == v;
}

std::string WidenedText(double v) {
  return IsWidenedFloat(v) ? FloatText(static_cast<float>(v)) : DoubleText(v);
}

}  // namespace kfxtool
