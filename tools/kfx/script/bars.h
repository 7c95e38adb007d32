// Stock bars for a run: dates, prices and the CSV file that holds them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kfxtool {

struct Date {
  int year = 0, month = 0, day = 0;
  int Key() const { return year * 10000 + month * 100 + day; }
};

// "2020-01-02", "2020/1/2" or "20200102"; false for anything else or a day
// the calendar lacks.
bool ParseDate(const std::string& text, Date* date);
std::string DateText(const Date& date);  // 2020-01-02

struct Bar {
  Date date;
  float close = 0;
};

// One stock's bars, oldest first.
struct Series {
  std::string code;
  std::vector<Bar> bars;
};

// The text of a file the tool reads (a script, a CSV, a list of codes),
// without the byte order mark that Excel's "CSV UTF-8" and Notepad put at
// the start of UTF-8. UTF-16 text (Notepad's "Unicode") is a ToolError that
// says how to save the file instead.
std::string FileText(const std::string& bytes, const std::string& file_name);

// Called now and then while a long file is read: lines read, lines in all.
using ReadProgress = std::function<void(size_t done, size_t total)>;

// A CSV of bars: a header naming at least the columns code, date and close
// (or price; in Chinese 代码, 日期 and 收盘), in any order and any letter
// case, then one bar a line. Other
// columns are ignored. Bars may come in any order; a stock's bars are sorted
// by date, and a date twice for one stock is an error. Stocks in the order of
// their first line. Errors name the file and line.
std::vector<Series> ParseBarsCsv(const std::string& text, const std::string& file_name,
                                 const ReadProgress& progress = nullptr);

// Stock codes separated by blanks or line breaks; "#" starts a comment.
std::vector<std::string> ParseCodeList(const std::string& text);

// A number, all of the text; false otherwise.
bool ParseNumber(const std::string& text, double* value);

// "file:line: message" as a ToolError.
[[noreturn]] void FailAt(const std::string& file_name, int line, const std::string& message);

}  // namespace kfxtool
