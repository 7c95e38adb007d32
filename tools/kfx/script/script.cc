#include "kfx/script/script.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "exports/export_list.h"
#include "kfx/help/export_help.h"
#include "kfx/help/usage.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {

namespace {

bool IsExportName(const std::string& upper) {
  for (const char* e : kfx::kExportNames)
    if (upper == e) return true;
  return false;
}

// The export names, in ordinal order, as a list in the language chosen.
std::string ExportNames() {
  std::string names;
  for (const char* e : kfx::kExportNames)
    names += (names.empty() ? "" : Tr(Msg::kListSeparator)) + std::string(e);
  return names;
}

struct Token {
  enum Kind { kNumber, kName, kOp, kEnd };
  Kind kind;
  std::string text;
};

// How the script's text is encoded: UTF-8, or the system's code page, whose
// letters beyond ASCII come as GBK pairs (a lead byte 81-FE, then a byte
// 40-FE), so that the second byte of a pair, which may be "{" or "}", is
// never read as punctuation.
struct Text {
  const std::string& s;
  bool utf8;

  // The bytes of the character at i.
  size_t CharLen(size_t i) const {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    if (utf8)
      CodePointAt(s, i, &n);
    else if (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) {
      const unsigned char t = static_cast<unsigned char>(s[i + 1]);
      n = t >= 0x40 && t <= 0xFE && t != 0x7F ? 2 : 1;
    }
    return std::min(n, s.size() - i);
  }

  // A letter of a name: ASCII letters, digits after the first, "_", and the
  // script's letters beyond ASCII (Chinese ones among them) but not its
  // punctuation (full-width forms, CJK symbols, quotation marks).
  bool IsNameChar(size_t i, bool first) const {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return std::isalpha(c) || c == '_' || (!first && std::isdigit(c));
    if (!utf8) return c < 0xA1 || c > 0xA9;  // GBK's symbol rows are A1-A9
    const uint32_t cp = CodePoint(i);
    return !((cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
             (cp >= 0xFF00 && cp <= 0xFFEF));
  }

  // Of UTF-8 text only.
  uint32_t CodePoint(size_t i) const {
    size_t n;
    return CodePointAt(s, i, &n);
  }
};

// The script with the full-width forms a Chinese input method types (，（）：
// ；＝ and the ideographic space) as their ASCII characters, outside double
// quotes: "入池 ：＝ KSTK（1，2）；" reads as "入池 := KSTK(1,2);".
std::string HalfWidth(const std::string& text, bool utf8) {
  const Text t{text, utf8};
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (size_t i = 0; i < text.size();) {
    const size_t n = t.CharLen(i);
    if (text[i] == '"') quoted = !quoted;
    if (n > 1 && !quoted) {
      if (utf8) {
        const uint32_t cp = t.CodePoint(i);
        if (cp == 0x3000 || (cp >= 0xFF01 && cp <= 0xFF5E)) {
          out += cp == 0x3000 ? ' ' : static_cast<char>(cp - 0xFEE0);
          i += n;
          continue;
        }
      } else {
        // GBK: A1A1 the ideographic space, A3A1-A3FE the full-width forms.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xA1 && trail == 0xA1) || (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)) {
          out += lead == 0xA1 ? ' ' : static_cast<char>(trail - 0x80);
          i += n;
          continue;
        }
      }
    }
    out.append(text, i, n);
    i += n;
  }
  return out;
}

// The line's tokens; the caller has removed the comment. Names come as
// `shown` gives them: the form the answers and messages show.
std::vector<Token> Tokenize(const Text& line, const std::string& file, int line_no,
                            const std::function<std::string(const std::string&)>& shown) {
  std::vector<Token> tokens;
  const std::string& s = line.s;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(s[i + 1]))) {
      size_t j = i;
      while (j < s.size() &&
             (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
              ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
        ++j;
      tokens.push_back({Token::kNumber, s.substr(i, j - i)});
      i = j;
    } else if (line.IsNameChar(i, true)) {
      size_t j = i;
      while (j < s.size() && line.IsNameChar(j, false)) j += line.CharLen(j);
      tokens.push_back({Token::kName, shown(s.substr(i, j - i))});
      i = j;
    } else {
      const std::string two = s.substr(i, 2);
      if (two == "<=" || two == ">=" || two == "==" || two == "!=") {
        tokens.push_back({Token::kOp, two});
        i += 2;
      } else if (two == ":=" || c == ':') {
        // A formula's "NAME := ..." and "NAME : ..." name a call as "=" does.
        tokens.push_back({Token::kOp, "="});
        i += two == ":=" ? 2 : 1;
      } else if (two == "<>") {
        FailAt(file, line_no, Tr(Msg::kScriptNotEqual));
      } else if (std::string("+-*/(),=<>").find(static_cast<char>(c)) != std::string::npos) {
        tokens.push_back({Token::kOp, std::string(1, static_cast<char>(c))});
        ++i;
      } else {
        FailAt(file, line_no,
               Tr(Msg::kScriptUnexpectedChar, EscapeControls(shown(s.substr(i, line.CharLen(i))))));
      }
    }
  }
  tokens.push_back({Token::kEnd, ""});
  return tokens;
}

// A statement line: [NAME =] EXPORT(arg, ...) [if CONDITION], or
// NAME = EXPRESSION [if CONDITION].
class StatementParser {
 public:
  StatementParser(std::vector<Token> tokens, const std::string& file, int line,
                  const std::map<std::string, size_t>& names)
      : tokens_(std::move(tokens)), file_(file), line_(line), names_(names) {}

  Statement Parse() {
    Statement s;
    s.line = line_;
    if (Peek(1).kind == Token::kOp && Peek(1).text == "=") {
      s.name = Next().text;
      Next();
      CheckNewName(s.name);
      // A name given a value, not a call: "Z := Y * 2", as in a formula.
      if (!IsCall()) s.value = ParseExpr();
    }
    if (!s.value) {
      ParseCall(&s);
      // "Z := KMEM2(2, 1) + 1": a call stands alone, its name goes on.
      if (Peek().kind == Token::kOp && std::string("+-*/").find(Peek().text) != std::string::npos)
        Fail(Tr(Msg::kScriptCallInExpression, s.export_name));
    }
    if (Peek().kind == Token::kName && Upper(Peek().text) == "IF") {
      Next();
      s.condition = ParseOr();
    }
    if (Peek().kind != Token::kEnd) Fail(Tr(Msg::kScriptUnexpected, Peek().text));
    return s;
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const { FailAt(file_, line_, message); }

  // An export's name and "(" ahead; a name unknown to the script before "("
  // is taken for an export misspelt.
  bool IsCall() const {
    return Peek().kind == Token::kName && Peek(1).kind == Token::kOp && Peek(1).text == "(" &&
           !names_.count(Peek().text);
  }

  void ParseCall(Statement* s) {
    if (Peek().kind != Token::kName) Fail(Tr(Msg::kScriptExpectedExport, Found()));
    const std::string name = Next().text;
    s->export_name = Upper(name);
    if (!IsExportName(s->export_name)) {
      const std::vector<std::string> exports(std::begin(kfx::kExportNames),
                                             std::end(kfx::kExportNames));
      const std::string near = Nearest(s->export_name, exports, 2);
      Fail(near.empty() ? Tr(Msg::kScriptUnknownExport, name, ExportNames())
                        : Tr(Msg::kScriptUnknownExportNear, name, near, ExportNames()));
    }
    if (!Accept("(")) Fail(Tr(Msg::kScriptExpectedOpen, s->export_name, Found()));
    if (!IsOp(")")) {
      do {
        s->args.push_back(ParseExpr());
      } while (Accept(","));
    }
    if (!Accept(")")) Fail(Tr(Msg::kScriptExpectedCloseArgs, s->export_name, Found()));
    if (s->args.size() > 4) Fail(Tr(Msg::kScriptTooManyArgs, s->export_name));
    if (s->args.size() < 2) Fail(TooFewArguments(s->export_name));
  }

  // What stands where something else was expected.
  std::string Found() const {
    return Peek().kind == Token::kEnd ? Tr(Msg::kScriptFoundEnd)
                                      : Tr(Msg::kScriptFoundText, Peek().text);
  }

  const Token& Peek(size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool IsOp(const char* op) const { return Peek().kind == Token::kOp && Peek().text == op; }
  bool Accept(const char* op) {
    if (!IsOp(op)) return false;
    Next();
    return true;
  }
  void CheckNewName(const std::string& name) const {
    const std::string up = Upper(name);
    if (up == "CLOSE" || up == "C" || up == "PREV" || up == "CHANGE" || up == "BAR" || up == "IF" ||
        up == "AND" || up == "OR" || IsExportName(up))
      Fail(Tr(Msg::kScriptReserved, name));
    if (names_.count(name)) Fail(Tr(Msg::kScriptNameTwice, name));
  }

  static std::unique_ptr<Expr> Node(Expr::Kind kind, std::unique_ptr<Expr> a = nullptr,
                                    std::unique_ptr<Expr> b = nullptr) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
  }

  std::unique_ptr<Expr> ParseExpr() {
    auto left = ParseTerm();
    for (;;) {
      if (Accept("+"))
        left = Node(Expr::kAdd, std::move(left), ParseTerm());
      else if (Accept("-"))
        left = Node(Expr::kSub, std::move(left), ParseTerm());
      else
        return left;
    }
  }

  std::unique_ptr<Expr> ParseTerm() {
    auto left = ParseFactor();
    for (;;) {
      if (Accept("*"))
        left = Node(Expr::kMul, std::move(left), ParseFactor());
      else if (Accept("/"))
        left = Node(Expr::kDiv, std::move(left), ParseFactor());
      else
        return left;
    }
  }

  std::unique_ptr<Expr> ParseFactor() {
    if (Accept("-")) return Node(Expr::kNeg, ParseFactor());
    if (Accept("(")) {
      auto e = ParseExpr();
      if (!Accept(")")) Fail(Tr(Msg::kScriptExpectedClose, Found()));
      return e;
    }
    const std::string found = Found();
    const Token t = Next();
    if (t.kind == Token::kNumber) {
      auto e = Node(Expr::kNumber);
      if (!ParseNumber(t.text, &e->number)) Fail(Tr(Msg::kScriptNotNumber, t.text));
      return e;
    }
    if (t.kind == Token::kName) {
      const std::string up = Upper(t.text);
      if (up == "CLOSE" || up == "C") return Node(Expr::kClose);
      if (up == "PREV") return Node(Expr::kPrev);
      if (up == "CHANGE") return Node(Expr::kChange);
      if (up == "BAR") return Node(Expr::kBar);
      auto it = names_.find(t.text);
      if (it != names_.end()) {
        auto e = Node(Expr::kAnswer);
        e->answer = it->second;
        return e;
      }
      if (IsExportName(up)) Fail(Tr(Msg::kScriptCallInExpression, up));
      Fail(Tr(Msg::kScriptUnknownName, t.text));
    }
    Fail(Tr(Msg::kScriptExpectedValue, found));
  }

  std::unique_ptr<Condition> ParseOr() {
    auto left = ParseAnd();
    while (Peek().kind == Token::kName && Upper(Peek().text) == "OR") {
      Next();
      auto c = std::make_unique<Condition>();
      c->kind = Condition::kOr;
      c->a = std::move(left);
      c->b = ParseAnd();
      left = std::move(c);
    }
    return left;
  }

  std::unique_ptr<Condition> ParseAnd() {
    auto left = ParseCompare();
    while (Peek().kind == Token::kName && Upper(Peek().text) == "AND") {
      Next();
      auto c = std::make_unique<Condition>();
      c->kind = Condition::kAnd;
      c->a = std::move(left);
      c->b = ParseCompare();
      left = std::move(c);
    }
    return left;
  }

  std::unique_ptr<Condition> ParseCompare() {
    static const std::pair<const char*, Condition::Kind> kOps[] = {
        {"<=", Condition::kLessEq},   {">=", Condition::kGreaterEq}, {"==", Condition::kEqual},
        {"!=", Condition::kNotEqual}, {"<", Condition::kLess},       {">", Condition::kGreater}};
    auto c = std::make_unique<Condition>();
    c->left = ParseExpr();
    for (const auto& [text, kind] : kOps) {
      if (Accept(text)) {
        c->kind = kind;
        c->right = ParseExpr();
        return c;
      }
    }
    Fail(Tr(IsOp("=") ? Msg::kScriptUseEqualEqual : Msg::kScriptExpectedComparison));
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  const std::string& file_;
  int line_;
  const std::map<std::string, size_t>& names_;
};

// The words of a directive, separated by blanks; a word in double quotes
// ("my bars.csv") may hold blanks, and comes without its quotes.
std::vector<std::string> DirectiveWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// One instruction of a script and its line. A line holds one, or several
// ended by ";" as in a formula; "#" and formula comments {...} are gone.
struct Piece {
  int line;
  std::string text;
};

// The script's instructions. Comments run from "#" to the end of the line,
// or from "{" to "}" across lines; neither starts inside double quotes.
std::vector<Piece> Pieces(const Text& t, const std::string& file) {
  const std::string& text = t.s;
  std::vector<Piece> pieces;
  std::string piece;
  int line = 1, brace_line = 0;  // where an open {...} comment starts
  bool quoted = false;
  auto end_piece = [&] {
    // Blank as DirectiveWords takes it, so that every piece kept has a word.
    if (std::any_of(piece.begin(), piece.end(), [](unsigned char c) { return !std::isspace(c); }))
      pieces.push_back({line, piece});
    piece.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (quoted) FailAt(file, line, Tr(Msg::kScriptQuoteOpen));
      end_piece();
      ++line;
    } else if (t.CharLen(i) > 1) {
      // A letter beyond ASCII, whole: the second byte of a GBK pair is no "}".
      if (brace_line == 0) piece.append(text, i, t.CharLen(i));
      i += t.CharLen(i) - 1;
    } else if (brace_line != 0) {
      if (c == '}') brace_line = 0;
    } else if (quoted) {
      piece += c;
      quoted = c != '"';
    } else if (c == '"') {
      piece += c;
      quoted = true;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '{') {
      brace_line = line;
      piece += ' ';
    } else if (c == '}') {
      FailAt(file, line, Tr(Msg::kScriptBraceUnopened));
    } else if (c == ';') {
      end_piece();
    } else {
      piece += c;
    }
  }
  if (quoted) FailAt(file, line, Tr(Msg::kScriptQuoteOpen));
  if (brace_line != 0) FailAt(file, brace_line, Tr(Msg::kScriptBraceOpen));
  end_piece();
  return pieces;
}

// A name followed by "(", by ":" (":=") or by "=" (not "=="): a call or a
// name given a value, not a directive.
bool LooksLikeStatement(const Text& t) {
  const std::string& line = t.s;
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size() || !t.IsNameChar(i, true)) return false;
  while (i < line.size() && t.IsNameChar(i, false)) i += t.CharLen(i);
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size()) return false;
  return line[i] == '(' || line[i] == ':' ||
         (line[i] == '=' && (i + 1 == line.size() || line[i + 1] != '='));
}

struct UniverseCode {
  std::string code;
  int line;
};

// What the directives gather, put together once the whole script is read.
struct Gathered {
  std::vector<UniverseCode> universe;
  std::vector<Series> csv;
  std::string csv_name;  // as shown; empty without a bars-file
  int csv_line = 0;
  std::vector<std::pair<Bar, int>> common;  // `bar` lines
};

// The script being read, as its directives name and read other files.
struct Source {
  const std::string& file_name;
  bool utf8;  // a UTF-8 script names its files in UTF-8; others in the system's code page
  const FileReader& read;
  const ReadProgress& progress;
  int line = 0;  // the line in hand
};

std::string Shown(const Source& src, const std::string& path) {
  return src.utf8 ? EscapeControls(path) : NameText(path);
}

// A file the script names, as text; what keeps it from being read is the
// line's error.
std::string Load(const Source& src, const std::string& path) {
  try {
    return FileText(src.read(src.utf8 ? NameFromUtf8(path) : path), Shown(src, path));
  } catch (const ToolError& e) {
    FailAt(src.file_name, src.line, e.what());
  }
}

void Need(const Source& src, const std::vector<std::string>& words, size_t n,
          const std::string& form) {
  if (words.size() != n) FailAt(src.file_name, src.line, Tr(Msg::kScriptUse, form));
}

// A path with blanks must be quoted.
void NeedPath(const Source& src, const std::vector<std::string>& words, const char* directive) {
  if (words.size() > 2) {
    std::string path = words[1];
    for (size_t i = 2; i < words.size(); ++i) path += " " + words[i];
    FailAt(src.file_name, src.line, Tr(Msg::kScriptQuotePath, directive, Shown(src, path)));
  }
  Need(src, words, 2, Tr(Msg::kScriptPathForm, directive));
}

void ParseBarsFile(const Source& src, const std::vector<std::string>& words, Gathered* g) {
  NeedPath(src, words, "bars-file");
  if (!g->csv_name.empty()) FailAt(src.file_name, src.line, Tr(Msg::kScriptSecondBarsFile));
  if (!g->common.empty()) FailAt(src.file_name, src.line, Tr(Msg::kScriptBarsMix));
  g->csv_name = Shown(src, words[1]);
  g->csv_line = src.line;
  g->csv = ParseBarsCsv(Load(src, words[1]), g->csv_name, src.progress);
}

void ParseBarLine(const Source& src, const std::vector<std::string>& words, Gathered* g) {
  Need(src, words, 3, "bar Y-M-D PRICE");
  if (!g->csv_name.empty()) FailAt(src.file_name, src.line, Tr(Msg::kScriptBarsMix));
  Bar bar;
  double price;
  if (!ParseDate(words[1], &bar.date)) FailAt(src.file_name, src.line, Tr(Msg::kNoDate, words[1]));
  if (!ParseNumber(words[2], &price)) FailAt(src.file_name, src.line, Tr(Msg::kNoPrice, words[2]));
  bar.close = static_cast<float>(price);
  for (const auto& [other, other_line] : g->common)
    if (other.date.Key() == bar.date.Key())
      FailAt(src.file_name, src.line, Tr(Msg::kScriptSecondBar, words[1], other_line));
  g->common.push_back({bar, src.line});
}

// The seconds of the day that a `time` line names.
int ParseTimeLine(const Source& src, const std::vector<std::string>& words) {
  Need(src, words, 2, "time H:M:S");
  int h = -1, m = -1, s = -1;
  char c1 = 0, c2 = 0;
  std::istringstream t(words[1]);
  t >> h >> c1 >> m >> c2 >> s;
  if (!t || c1 != ':' || c2 != ':' || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
    FailAt(src.file_name, src.line, Tr(Msg::kScriptNoTime, words[1]));
  return h * 3600 + m * 60 + s;
}

// A line that is not a call.
void ParseDirective(const Source& src, const std::vector<std::string>& words, Gathered* g,
                    Script* script) {
  const std::string& d = words[0];
  if (d == "stocks") {
    if (words.size() < 2) FailAt(src.file_name, src.line, Tr(Msg::kScriptUse, "stocks CODE..."));
    for (size_t i = 1; i < words.size(); ++i) g->universe.push_back({words[i], src.line});
  } else if (d == "stocks-file") {
    NeedPath(src, words, "stocks-file");
    for (const std::string& c : ParseCodeList(Load(src, words[1])))
      g->universe.push_back({c, src.line});
  } else if (d == "bars-file") {
    ParseBarsFile(src, words, g);
  } else if (d == "bar") {
    ParseBarLine(src, words, g);
  } else if (d == "time") {
    script->seconds_of_day = ParseTimeLine(src, words);
  } else if (d == "evaluate") {
    Need(src, words, 2, "evaluate each-bar|last-bar");
    if (words[1] != "each-bar" && words[1] != "last-bar")
      FailAt(src.file_name, src.line, Tr(Msg::kScriptUse, "evaluate each-bar|last-bar"));
    script->last_bar_only = words[1] == "last-bar";
  } else {
    FailAt(src.file_name, src.line, Tr(Msg::kScriptNoDirective, Shown(src, d)));
  }
}

// The universe in order, each stock with its bars: from the bars-file, or
// the bar lines for every stock.
void AddStocks(const std::string& file_name, Gathered* g, Script* script) {
  std::set<std::string> seen;
  for (const UniverseCode& u : g->universe)
    if (!seen.insert(u.code).second) FailAt(file_name, u.line, Tr(Msg::kScriptStockTwice, u.code));
  if (!g->csv_name.empty()) {
    if (g->universe.empty()) {
      script->stocks = std::move(g->csv);
    } else {
      for (const UniverseCode& u : g->universe) {
        auto it = std::find_if(g->csv.begin(), g->csv.end(),
                               [&](const Series& s) { return s.code == u.code; });
        if (it == g->csv.end())
          FailAt(file_name, u.line, Tr(Msg::kScriptNoBarsOf, u.code, g->csv_name));
        script->stocks.push_back(std::move(*it));
      }
    }
    if (script->stocks.empty())
      FailAt(file_name, g->csv_line, Tr(Msg::kScriptCsvEmpty, g->csv_name));
  } else if (!g->common.empty()) {
    if (g->universe.empty())
      FailAt(file_name, g->common.front().second, Tr(Msg::kScriptBarsNeedStocks));
    std::vector<Bar> bars;
    for (const auto& b : g->common) bars.push_back(b.first);
    std::stable_sort(bars.begin(), bars.end(),
                     [](const Bar& a, const Bar& b) { return a.date.Key() < b.date.Key(); });
    for (const UniverseCode& u : g->universe) script->stocks.push_back(Series{u.code, bars});
  } else {
    throw ToolError(Tr(Msg::kScriptNoBars, file_name));
  }
}

}  // namespace

double Expr::Eval(const BarContext& bar) const {
  switch (kind) {
    case kNumber:
      return number;
    case kClose:
      return bar.close;
    case kPrev:
      return bar.prev;
    case kChange:
      return bar.change;
    case kBar:
      return bar.bar;
    case kAnswer:
      return (*bar.answers)[answer];
    case kNeg:
      return -a->Eval(bar);
    case kAdd:
      return a->Eval(bar) + b->Eval(bar);
    case kSub:
      return a->Eval(bar) - b->Eval(bar);
    case kMul:
      return a->Eval(bar) * b->Eval(bar);
    case kDiv:
      return a->Eval(bar) / b->Eval(bar);
  }
  return 0;
}

bool Condition::Eval(const BarContext& bar) const {
  switch (kind) {
    case kAnd:
      return a->Eval(bar) && b->Eval(bar);
    case kOr:
      return a->Eval(bar) || b->Eval(bar);
    default:
      break;
  }
  const double l = left->Eval(bar), r = right->Eval(bar);
  switch (kind) {
    case kLess:
      return l < r;
    case kLessEq:
      return l <= r;
    case kGreater:
      return l > r;
    case kGreaterEq:
      return l >= r;
    case kEqual:
      return l == r;
    case kNotEqual:
      return l != r;
    default:
      return false;
  }
}

Script ParseScript(const std::string& file_bytes, const std::string& file_name,
                   const FileReader& read, const ReadProgress& progress) {
  Script script;
  script.file_name = file_name;
  std::map<std::string, size_t> names;  // of the calls so far, to their statements
  Gathered gathered;
  const std::string raw = FileText(file_bytes, file_name);
  const bool utf8 = IsUtf8(raw);
  const std::string text = HalfWidth(raw, utf8);
  Source src{file_name, utf8, read, progress};
  const auto shown = [&](const std::string& name) { return Shown(src, name); };
  for (const Piece& piece : Pieces(Text{text, utf8}, file_name)) {
    src.line = piece.line;
    const Text line{piece.text, utf8};
    if (LooksLikeStatement(line)) {
      Statement s =
          StatementParser(Tokenize(line, file_name, src.line, shown), file_name, src.line, names)
              .Parse();
      if (!s.name.empty()) names[s.name] = script.statements.size();
      script.statements.push_back(std::move(s));
      continue;
    }
    ParseDirective(src, DirectiveWords(piece.text), &gathered, &script);
  }
  AddStocks(file_name, &gathered, &script);
  if (std::none_of(script.statements.begin(), script.statements.end(),
                   [](const Statement& s) { return s.value == nullptr; }))
    throw ToolError(Tr(Msg::kScriptNoCalls, file_name));
  return script;
}

}  // namespace kfxtool
