// The script that `kfx run` plays: a stock universe, their bars and the
// export calls a formula makes on each bar. One line each:
//
//   stocks 600000 000001        codes of the universe (the line may repeat)
//   stocks-file universe.txt    codes from a file, blank or line separated
//   bars-file bars.csv          bars from a CSV with the columns code,date,close
//   bar 2020-01-02 10.5         one bar that every stock of the universe has
//   time 15:00:00               local time (UTC+8) of every bar
//   evaluate each-bar           run the formula on every bar (default), or
//   evaluate last-bar           only once per stock, on its whole series
//   [NAME =] EXPORT(arg, ...) [if CONDITION]
//                               one call of an export, in formula order
//   NAME = EXPRESSION [if CONDITION]
//                               a name for a value worked out on each bar
//
// As in a formula, a call may be named with ":=" (or ":") too, and end with
// ";", which may also part several on one line; {...} is a comment, over
// several lines too. A path with blanks goes in double quotes
// (bars-file "my bars.csv"). A UTF-8 byte order mark at the start of a file
// is skipped.
//
// Arguments are expressions of numbers, + - * / and parentheses, and the
// names CLOSE (or C), PREV (the bar before's close), CHANGE (percent from
// PREV to CLOSE), BAR (1 for a stock's first bar) and the NAMEs of earlier
// lines (their answers on this bar; 0 when their condition failed). Names
// may be written in the script's letters beyond ASCII (入池 := ...), and the
// full-width punctuation of a Chinese input method reads as ASCII. A
// condition compares expressions with < <= > >= == != and joins comparisons
// with "and" / "or". "#" starts a comment. Paths are relative to the script.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kfx/script/bars.h"

namespace kfxtool {

// What an expression reads on the bar a formula runs on.
struct BarContext {
  double close = 0, prev = 0, change = 0, bar = 0;
  const std::vector<double>* answers = nullptr;  // of the statements so far
};

struct Expr {
  enum Kind { kNumber, kClose, kPrev, kChange, kBar, kAnswer, kNeg, kAdd, kSub, kMul, kDiv };
  Kind kind = kNumber;
  double number = 0;  // kNumber
  size_t answer = 0;  // kAnswer: index of the statement
  std::unique_ptr<Expr> a, b;
  double Eval(const BarContext& bar) const;
};

struct Condition {
  enum Kind { kLess, kLessEq, kGreater, kGreaterEq, kEqual, kNotEqual, kAnd, kOr };
  Kind kind = kEqual;
  std::unique_ptr<Expr> left, right;  // comparisons
  std::unique_ptr<Condition> a, b;    // kAnd, kOr
  bool Eval(const BarContext& bar) const;
};

struct Statement {
  int line = 0;
  std::string name;             // empty when unnamed; UTF-8
  std::string export_name;      // upper case; empty for a value
  std::unique_ptr<Expr> value;  // NAME = EXPRESSION: no call
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Condition> condition;  // null: always
};

struct Script {
  std::string file_name;
  std::vector<Series> stocks;  // the universe in order, each with its bars
  int seconds_of_day = 15 * 3600;
  bool last_bar_only = false;
  std::vector<Statement> statements;
};

// Reads a file named in the script (path as written, relative to the script)
// and returns its bytes; throws ToolError when it cannot.
using FileReader = std::function<std::string(const std::string& path)>;

// Parses a script from its file's bytes; errors are ToolErrors naming the
// file (file_name, as shown to the user) and line. `progress` follows the
// reading of a long bars-file.
Script ParseScript(const std::string& file_bytes, const std::string& file_name,
                   const FileReader& read, const ReadProgress& progress = nullptr);

}  // namespace kfxtool
