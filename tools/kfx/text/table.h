// Text output: aligned tables, terminal sparklines and number texts.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// Columns of cells, each column left or right aligned, padded to its widest
// cell by display width (a CJK character takes two columns).
class Table {
 public:
  enum Align { kLeft, kRight };
  struct Column {
    std::string header;
    Align align;
  };

  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }

  // The header, a rule and the rows, each line indented and ended by "\n".
  std::string Render(const std::string& indent = "  ") const;
  // The same within `width` columns where it can: the widest columns are
  // narrowed, and their cells wrapped at blanks onto more lines.
  std::string RenderWithin(size_t width, const std::string& indent = "  ") const;
  // The same as CSV: header line, then one line per row; cells holding a
  // comma, a quote or a line break are quoted.
  std::string RenderCsv() const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Columns a UTF-8 text takes on a terminal.
size_t DisplayWidth(const std::string& utf8);

// The text in lines of at most `width` columns, broken at blanks and
// between two Chinese characters, never before closing punctuation (a
// longer word keeps a line of its own).
std::vector<std::string> Wrap(const std::string& text, size_t width);

// The series as a line of block characters, lowest to highest; only the last
// `width` values when there are more.
std::string Sparkline(const std::vector<double>& values, size_t width = 40);

// The shortest text that reads back as the same float ("12.5", "-1", "0.1",
// "58.58"): how every answer and stored float is printed.
std::string FloatText(float v);
// The same for a double.
std::string DoubleText(double v);
// A double that holds a float widened without change (the pool's two
// numbers, stored from the formula's floats) as that float's FloatText
// ("10.6", not "10.600000381469727"); any other double as DoubleText.
std::string WidenedText(double v);
// True when v is a float widened without change (NaN and the infinities too).
bool IsWidenedFloat(double v);

}  // namespace kfxtool
