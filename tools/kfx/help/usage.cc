#include "kfx/help/usage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "kfx/script/bars.h"
#include "kfx/text/messages.h"
#include "kfx/text/table.h"

namespace kfxtool {

namespace {

// The text after the first ": " of a message of the argument library.
std::string After(const std::string& what) {
  const size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// The subcommand the words name, or null.
const CLI::App* Command(const CLI::App& app, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w.rfind("-", 0) == 0) continue;
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == w) return sub;
    return nullptr;
  }
  return nullptr;
}

// A word that CLI11 takes for an option but the user meant as a number:
// -inf and -nan (CLI11 lets only plain negative numbers through).
bool LooksLikeNegativeNumber(const std::string& word) {
  double v;
  return word.size() > 1 && word[0] == '-' && word[1] != '-' && ParseNumber(word, &v);
}

// `kfx call ...` as CLI11 takes it when a word is a negative number it
// reads as an option: options first, then --, the export and its arguments.
std::string CallWithSeparator(const CLI::App& call, const std::vector<std::string>& words) {
  std::string options, arguments;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const CLI::Option* o = w.rfind("--", 0) == 0 && w.find('=') == std::string::npos
                               ? call.get_option_no_throw(w)
                               : nullptr;
    if (o == nullptr) {
      (w.rfind("--", 0) == 0 ? options : arguments) += " " + w;
      continue;
    }
    options += " " + w;
    if (o->get_type_size_max() > 0 && i + 1 < words.size()) options += " " + words[++i];
  }
  return "kfx call" + options + " --" + arguments;
}

// The commands of `app`: "call, run, show, ... or help".
std::string Commands(const CLI::App& app) {
  const std::vector<const CLI::App*> subs = app.get_subcommands({});
  std::string out;
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) out += Tr(i + 1 == subs.size() ? Msg::kListOr : Msg::kListComma);
    out += subs[i]->get_name();
  }
  return out;
}

// What the argument library said, in the tool's words.
std::string Message(const CLI::ParseError& e, const CLI::App* app, const CLI::App* command) {
  const std::string what = e.what();
  // By type: an error of a subcommand may carry the subcommand's name instead of its own.
  auto is = [&](auto* type) { return dynamic_cast<decltype(type)>(&e) != nullptr; };
  const std::string cmd = command != nullptr ? "kfx " + command->get_name() : "kfx";
  if (is(static_cast<const CLI::RequiredError*>(nullptr)) && command == nullptr)
    return Tr(Msg::kNoCommand, Commands(*app));
  if (is(static_cast<const CLI::ExtrasError*>(nullptr))) {
    // The words left over, in the order typed (the error's text has them
    // last first, as the argument library takes them).
    std::string extra;
    for (const std::string& w : (command != nullptr ? command : app)->remaining())
      extra += (extra.empty() ? "" : " ") + w;
    if (extra.empty()) extra = After(what);
    if (extra.rfind("-", 0) == 0 && !LooksLikeNegativeNumber(extra.substr(0, extra.find(' '))))
      return Tr(Msg::kNoSuchOption, cmd, extra);
    return Tr(Msg::kUnexpectedWords, cmd, extra);
  }
  if (is(static_cast<const CLI::ArgumentMismatch*>(nullptr)) ||
      is(static_cast<const CLI::RequiredError*>(nullptr))) {
    // "--date: 1 required TEXT missing", "script is required", "--code: At Most
    // 1 required but received 2".
    const std::string option = what.substr(0, what.find_first_of(": "));
    if (what.find(": At Most ") != std::string::npos) return Tr(Msg::kOptionOnce, option);
    const CLI::Option* o = command != nullptr ? command->get_option_no_throw(option) : nullptr;
    std::string about = o != nullptr ? o->get_description() : std::string();
    // The description up to its first bracket: "day of the last bar, Y-M-D".
    for (const char* open : {" (", "（"}) about = about.substr(0, about.find(open));
    const std::string said = about.empty() ? std::string() : Tr(Msg::kInBrackets, about);
    if (option.rfind("-", 0) == 0) return Tr(Msg::kNeedsValue, option, said);
    return Tr(Msg::kNeedsArgument, cmd, option, said);
  }
  if (is(static_cast<const CLI::ConversionError*>(nullptr))) {
    // "Could not convert: --price = abc"
    const std::string rest = After(what);
    const size_t eq = rest.find(" = ");
    if (eq != std::string::npos)
      return Tr(Msg::kCannotTake, rest.substr(0, eq), rest.substr(eq + 3));
  }
  // The argument library's other errors, which this tool's options do not
  // make; in its words, after the tool's.
  return Tr(Msg::kCommandLineError, what);
}

bool PlainInShells(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string("-_.,:/\\+=@").find(c) != std::string::npos;
}

// Columns of the help: what an 80-column console shows without wrapping.
constexpr size_t kHelpWidth = 79;

// A name and its description on a line of the help, the description from
// column `width` on and wrapped within the console's width; a name as wide
// or wider puts it on the next line.
std::string HelpLine(const std::string& name, const std::string& description, size_t width) {
  const std::string shown = "  " + name;
  std::string out = shown;
  const size_t used = DisplayWidth(shown);
  if (description.empty()) return out + "\n";
  out += used >= width ? "\n" + std::string(width, ' ') : std::string(width - used, ' ');
  const size_t room = kHelpWidth > width + 20 ? kHelpWidth - width : 20;
  std::istringstream paragraphs(description);
  bool first = true;
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    for (const std::string& line : Wrap(paragraph, room)) {
      out += (first ? "" : "\n" + std::string(width, ' ')) + line;
      first = false;
    }
  }
  return out + "\n";
}

class Formatter : public CLI::Formatter {
 public:
  // The argument library puts a colon after its headings: the language's own.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
    const std::string colon = Tr(Msg::kHelpColon);
    if (colon == ":") return text;
    for (const Msg heading : {Msg::kHelpUsageLabel, Msg::kHelpOptionsGroup, Msg::kHelpCommandsGroup,
                              Msg::kHelpPositionalsLabel}) {
      const std::string label = Tr(heading) + ":";
      for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        if (at == 0 || text[at - 1] == '\n') {
          // "用法：kfx run": a full-width colon needs no blank after it.
          const size_t blank = at + label.size();
          text.replace(at + label.size() - 1, blank < text.size() && text[blank] == ' ' ? 2 : 1,
                       colon);
        }
    }
    return text;
  }
  // The words after the options, wrapped within the console's width.
  std::string make_footer(const CLI::App* app) const override {
    const std::string footer = CLI::Formatter::make_footer(app);
    std::istringstream paragraphs(footer);
    std::string out;
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
      for (const std::string& line : Wrap(paragraph, kHelpWidth)) out += line + "\n";
    }
    return footer.empty() ? footer : out;
  }
  // "--date TEXT=2020-01-02"; in Chinese the default is said in words.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string opts = CLI::Formatter::make_option_opts(opt);
    const std::string value = opt->get_default_str();
    const size_t at = value.empty() ? std::string::npos : opts.find("=" + value);
    if (at != std::string::npos) opts.replace(at, value.size() + 1, Tr(Msg::kHelpDefault, value));
    return opts;
  }
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return HelpLine(make_option_name(opt, is_positional) + make_option_opts(opt),
                    make_option_desc(opt), get_column_width());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return HelpLine(sub->get_display_name(true), sub->get_description(), get_column_width());
  }
};

}  // namespace

std::shared_ptr<CLI::Formatter> HelpFormatter() {
  const std::shared_ptr<CLI::Formatter> f = std::make_shared<Formatter>();
  f->label("Usage", Tr(Msg::kHelpUsageLabel));
  f->label("OPTIONS", Tr(Msg::kHelpOptionsLabel));
  f->label("SUBCOMMAND", Tr(Msg::kHelpCommandLabel));
  f->label("SUBCOMMANDS", Tr(Msg::kHelpCommandLabel));
  f->label("Positionals", Tr(Msg::kHelpPositionalsLabel));
  f->label("TEXT", Tr(Msg::kHelpTextLabel));
  f->label("REQUIRED", Tr(Msg::kHelpRequiredLabel));
  return f;
}

std::string QuotedArg(const std::string& word) {
  if (!word.empty() && std::all_of(word.begin(), word.end(), PlainInShells)) return word;
  // Backslashes before a quote are doubled, and the quote escaped, as the
  // program's command-line reader takes them.
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out += std::string(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  return out + std::string(2 * backslashes, '\\') + "\"";
}

std::string CommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + QuotedArg(w);
  return line;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string Nearest(const std::string& word, const std::vector<std::string>& names, size_t most) {
  std::string best;
  size_t best_distance = most + 1;
  for (const std::string& n : names) {
    const size_t d = EditDistance(word, n);
    if (d < best_distance) {
      best = n;
      best_distance = d;
    }
  }
  return best;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ' && c != ',') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

std::string UsageLine(const CLI::App& app, const CLI::ParseError& e,
                      const std::vector<std::string>& words) {
  const CLI::App* command = Command(app, words);
  std::string line =
      Tr(Msg::kShowsTheUsage, Message(e, &app, command),
         command != nullptr ? "kfx help " + command->get_name() : std::string("kfx help"));
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr || words.empty() || words[0] != "call")
    return line;
  for (const std::string& w : words) {
    if (w == "--") break;
    if (!LooksLikeNegativeNumber(w) || std::string(e.what()).find(w) == std::string::npos) continue;
    return line + Tr(Msg::kReadsAsOption, w, CallWithSeparator(*app.get_subcommand("call"), words));
  }
  return line;
}

}  // namespace kfxtool
