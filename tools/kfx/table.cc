#include "kfx/table.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kfxtool {

namespace {

bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6);
}

std::string Pad(const std::string& cell, size_t width, Table::Align align) {
  const size_t w = DisplayWidth(cell);
  // The sizes are unsigned, so without the test a cell wider than its column would wrap to a huge
  // fill.
  const std::string fill(width > w ? width - w : 0, ' ');
  return align == Table::kLeft ? cell + fill : fill + cell;
}

std::string CsvCell(const std::string& cell) {
  // A quote inside a quoted cell is doubled: a"b becomes "a""b".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string q = "\"";
  for (char c : cell) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length, and a stray continuation byte counts as one so that
    // the loop moves on. For E4 B8 AD the length is 3, the mask 0x0F leaves 4, and the two later
    // bytes bring it to 0x4E2D, which is wide.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    width += IsWide(cp) ? 2 : 1;
    i += len;
  }
  return width;
}

std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && DisplayWidth(line) + 1 + DisplayWidth(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string Table::Render(const std::string& indent) const { return RenderWithin(0, indent); }

std::string Table::RenderWithin(size_t width, const std::string& indent) const {
  std::vector<size_t> widths, least;
  for (const Column& c : columns_) {
    widths.push_back(DisplayWidth(c.header));
    least.push_back(std::max<size_t>(DisplayWidth(c.header), 8));
  }
  for (const auto& row : rows_)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  if (width > 0) {
    size_t total = DisplayWidth(indent) + 2 * (widths.size() - 1);
    for (size_t w : widths) total += w;
    while (total > width) {
      const size_t widest =
          static_cast<size_t>(std::max_element(widths.begin(), widths.end()) - widths.begin());
      if (widths[widest] <= least[widest]) break;
      --widths[widest];
      --total;
    }
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out = indent;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const std::string cell = i < cells.size() ? cells[i] : std::string();
      const bool last = i + 1 == columns_.size();
      // The last left-aligned column needs no padding.
      out += last && columns_[i].align == kLeft ? cell : Pad(cell, widths[i], columns_[i].align);
      if (!last) out += "  ";
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::vector<std::string> headers;
  std::vector<std::string> rules;
  for (size_t i = 0; i < columns_.size(); ++i) {
    headers.push_back(columns_[i].header);
    rules.push_back(std::string(widths[i], '-'));
  }
  std::string out = line(headers);
  out += line(rules);
  for (const auto& row : rows_) {
    if (width == 0) {
      out += line(row);
      continue;
    }
    // A row of wrapped cells takes as many lines as its longest cell.
    std::vector<std::vector<std::string>> wrapped;
    size_t height = 1;
    for (size_t i = 0; i < columns_.size(); ++i) {
      wrapped.push_back(Wrap(i < row.size() ? row[i] : std::string(), widths[i]));
      height = std::max(height, wrapped.back().size());
    }
    for (size_t k = 0; k < height; ++k) {
      std::vector<std::string> cells;
      for (const auto& lines : wrapped) cells.push_back(k < lines.size() ? lines[k] : "");
      out += line(cells);
    }
  }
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
  // The scale below is taken from the shown values alone, so an older peak does not flatten the
  // line.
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
    // The values 10, 15 and 20 give levels 0, 4 and 7. When all finite values are equal, the fixed
    // level 3 avoids a division by zero.
    const int level = hi > lo ? static_cast<int>(std::lround((v - lo) / (hi - lo) * 7.0)) : 3;
    out += kBlocks[level];
  }
  return out;
}

// std::to_chars without a format is the shortest round trip of the type
// given: a float that the host passed as 58.58 prints as 58.58.
std::string FloatText(float v) {
  // to_chars writes no terminating zero, so the end of the text comes from the returned pointer.
  // The shortest form of a float or double fits well within 32 bytes.
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
std::string DoubleText(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace kfxtool
