/*
 * Turns the text of a bars CSV into one sorted series per stock, and holds the small parsers for
 * dates, numbers and code lists that the script reader shares. The first line that is neither
 * blank nor a comment is the header and fixes where the columns are; each later line is split,
 * checked into a bar and added to its stock. The first bad line ends the reading with a ToolError
 * that names the file and line, so a caller never gets part of a file.
 */
#include "kfx/script/bars.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

#include "host/times.h"
#include "kfx/text/console.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {

namespace {

// Blanks go first, then one pair of quotes; blanks inside the quotes stay.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string t = s.substr(b, e - b);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
  return t;
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(Trimmed(cell));
  // getline yields no cell after a last comma: "a,b," gives two, and this adds the empty third, so
  // the count agrees with the header's.
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// The whole text must be a number that fits an int; "12x", " 12" and an overflow are false.
// Leading zeros are fine: "08" is 8.
bool ParseInt(const std::string& s, int* v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Where the header puts the columns of a bar.
struct Columns {
  int code = -1, date = -1, close = -1;  // -1 until the header is read
  size_t count = 0;                      // the header's, which every line has
};

// The column a header cell names, in English or in Chinese as the host's
// exports and Excel on a Chinese system write them (UTF-8, or GBK: the
// code page Excel saves a CSV in there).
enum class Column { kOther, kCode, kDate, kClose };

Column ColumnNamed(const std::string& cell) {
  static const std::pair<const char*, Column> kNames[] = {
      {"code", Column::kCode},     {"代码", Column::kCode},    {"股票代码", Column::kCode},
      {"证券代码", Column::kCode}, {"date", Column::kDate},    {"日期", Column::kDate},
      {"交易日期", Column::kDate}, {"close", Column::kClose},  {"price", Column::kClose},
      {"收盘", Column::kClose},    {"收盘价", Column::kClose},
  };
  // Lowered because the table holds its Latin names in lower case. ASCII is valid UTF-8, so plain
  // English headers skip the conversion.
  const std::string name = Lower(IsUtf8(cell) ? cell : GbkToUtf8(cell));
  for (const auto& [text, column] : kNames)
    if (name == text) return column;
  return Column::kOther;
}

// Columns may stand in any order. When two cells name the same column the later one counts, so
// "close,price" reads the price.
Columns ParseHeader(const std::vector<std::string>& cells, const std::string& file_name,
                    int line_no) {
  Columns c;
  for (size_t i = 0; i < cells.size(); ++i) {
    switch (ColumnNamed(cells[i])) {
      case Column::kCode:
        c.code = static_cast<int>(i);
        break;
      case Column::kDate:
        c.date = static_cast<int>(i);
        break;
      case Column::kClose:
        c.close = static_cast<int>(i);
        break;
      case Column::kOther:
        break;
    }
  }
  if (c.code < 0 || c.date < 0 || c.close < 0) FailAt(file_name, line_no, Tr(Msg::kCsvHeader));
  c.count = cells.size();
  return c;
}

// The bar of a line after the header; its stock's code is checked too.
Bar ParseBar(const std::vector<std::string>& cells, const Columns& columns,
             const std::string& file_name, int line_no) {
  // Comes before any cell is read: the column positions are from the header, and a shorter line
  // could lack them.
  if (cells.size() != columns.count)
    FailAt(file_name, line_no, Tr(Msg::kCsvFieldCount, cells.size(), columns.count));
  const std::string& code = cells[static_cast<size_t>(columns.code)];
  Bar bar;
  // A blank inside a code is refused; lists of codes are split at blanks, so such a code could not
  // be named there.
  if (code.empty() || code.find_first_of(" \t") != std::string::npos)
    FailAt(file_name, line_no, Tr(Msg::kCsvNoCode, code));
  if (!ParseDate(cells[static_cast<size_t>(columns.date)], &bar.date))
    FailAt(file_name, line_no, Tr(Msg::kNoDate, cells[static_cast<size_t>(columns.date)]));
  double close;
  if (!ParseNumber(cells[static_cast<size_t>(columns.close)], &close))
    FailAt(file_name, line_no, Tr(Msg::kNoPrice, cells[static_cast<size_t>(columns.close)]));
  bar.close = static_cast<float>(close);
  return bar;
}

// The stocks' bars read so far, stocks in the order of their first line.
struct BarsRead {
  std::vector<Series> series;
  // Positions rather than pointers, which would go stale as the vector grows.
  std::map<std::string, size_t> index;         // code -> its series
  std::map<std::pair<size_t, int>, int> seen;  // (stock, date) -> line
};

void AddBar(const std::string& code, const Bar& bar, const std::string& file_name, int line_no,
            BarsRead* read) {
  // For a known code emplace changes nothing and gives its old position; for a new one the size is
  // the position the series gets in the next step, so the two must stay together.
  auto [it, added] = read->index.emplace(code, read->series.size());
  if (added) read->series.push_back(Series{code, {}});
  auto [dup, fresh] = read->seen.emplace(std::make_pair(it->second, bar.date.Key()), line_no);
  if (!fresh)
    FailAt(file_name, line_no, Tr(Msg::kCsvSecondBar, code, DateText(bar.date), dup->second));
  read->series[it->second].bars.push_back(bar);
}

}  // namespace

// Does not return, which is why callers go on without a return of their own after it.
void FailAt(const std::string& file_name, int line, const std::string& message) {
  throw ToolError(Tr(Msg::kAtLine, file_name, line, message));
}

bool ParseNumber(const std::string& text, double* value) {
  std::string t = text;
  // std::from_chars takes a minus but no plus.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), *value);
  // The value may have been written even when this is false: "12x" leaves 12 there.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool ParseDate(const std::string& text, Date* date) {
  Date d;
  std::string parts[3];
  const size_t sep = text.find_first_of("-/");
  if (sep == std::string::npos) {
    // Without a separator the text must have the form YYYYMMDD, as nothing else tells where the
    // month begins.
    if (text.size() != 8) return false;
    parts[0] = text.substr(0, 4);
    parts[1] = text.substr(4, 2);
    parts[2] = text.substr(6, 2);
  } else {
    // The second separator must be the same as the first, so "2020-1/2" is refused.
    const size_t sep2 = text.find(text[sep], sep + 1);
    if (sep2 == std::string::npos) return false;
    parts[0] = text.substr(0, sep);
    parts[1] = text.substr(sep + 1, sep2 - sep - 1);
    parts[2] = text.substr(sep2 + 1);
  }
  // ParseInt would accept a minus: "2020-1--2" splits into 2020, 1 and -2. A third separator, as
  // in "2020-1-2-3", fails here too.
  for (const std::string& p : parts)
    for (char c : p)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  if (!ParseInt(parts[0], &d.year) || !ParseInt(parts[1], &d.month) || !ParseInt(parts[2], &d.day))
    return false;
  // With four-digit years, the keys compared elsewhere order as the dates do.
  if (d.year < 1902 || d.year > 2037) return false;
  // A day the calendar lacks comes back from its day number as another date.
  const kfx::CivilDate back = kfx::DateOfDay(kfx::DayOfDate(d.year, d.month, d.day));
  if (back.year != d.year || back.month != d.month || back.day != d.day) return false;
  *date = d;
  // The caller's date is written on success alone.
  return true;
}

std::string DateText(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string FileText(const std::string& bytes, const std::string& file_name) {
  static const char kUtf8Bom[] = "\xEF\xBB\xBF";
  // Left in place, the mark would stick to the first header cell, and "code" would not be
  // recognised.
  if (bytes.rfind(kUtf8Bom, 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
    throw ToolError(Tr(Msg::kFileUtf16, file_name));
  return bytes;
}

std::vector<Series> ParseBarsCsv(const std::string& text, const std::string& file_name,
                                 const ReadProgress& progress) {
  // Lines between two reports of progress.
  constexpr int kReportEvery = 1 << 14;
  // Counted just for the reports, to spare the extra pass. A last line without a line break is not
  // in it, so the total can be one short of the lines read.
  const size_t total =
      progress ? static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) : 0;
  BarsRead read;
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  Columns columns;
  while (std::getline(in, line)) {
    ++line_no;
    // 1 << 14 is 16384, so a shorter file makes no report at all.
    if (progress && line_no % kReportEvery == 0) progress(static_cast<size_t>(line_no), total);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped lines have been counted already, so errors name the line as an editor shows it.
    if (Trimmed(line).empty() || Trimmed(line)[0] == '#') continue;
    const std::vector<std::string> cells = SplitCsv(line);
    // ParseHeader sets all three columns or throws, so a negative code column means that no header
    // has been read.
    if (columns.code < 0) {
      columns = ParseHeader(cells, file_name, line_no);
      continue;
    }
    const Bar bar = ParseBar(cells, columns, file_name, line_no);
    AddBar(cells[static_cast<size_t>(columns.code)], bar, file_name, line_no, &read);
  }
  if (columns.code < 0) FailAt(file_name, line_no, Tr(Msg::kCsvNoHeader));
  // RunScript steps through each stock's bars by date and relies on this order.
  for (Series& s : read.series)
    std::stable_sort(s.bars.begin(), s.bars.end(),
                     [](const Bar& a, const Bar& b) { return a.date.Key() < b.date.Key(); });
  // A member of a local is not moved by itself on return; without std::move all the bars would be
  // copied.
  return std::move(read.series);
}

std::vector<std::string> ParseCodeList(const std::string& text) {
  std::vector<std::string> codes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Without a "#" find gives npos, and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string w;
    while (words >> w) codes.push_back(w);
  }
  // Codes given twice are kept; AddStocks in the script reader refuses them.
  return codes;
}

}  // namespace kfxtool
