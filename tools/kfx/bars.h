// Stock bars for a run: dates, prices and the CSV file that holds them.
#pragma once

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

// A CSV of bars: a header naming at least the columns code, date and close
// (or price), in any order and any letter case, then one bar a line. Other
// columns are ignored. Bars may come in any order; a stock's bars are sorted
// by date, and a date twice for one stock is an error. Stocks in the order of
// their first line. Errors name the file and line.
std::vector<Series> ParseBarsCsv(const std::string& text, const std::string& file_name);

// Stock codes separated by blanks or line breaks; "#" starts a comment.
std::vector<std::string> ParseCodeList(const std::string& text);

// A number, all of the text; false otherwise.
bool ParseNumber(const std::string& text, double* value);

// "file:line: message" as a ToolError.
[[noreturn]] void FailAt(const std::string& file_name, int line, const std::string& message);

}  // namespace kfxtool
