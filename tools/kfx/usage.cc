#include "kfx/usage.h"

#include <fmt/format.h>

#include "kfx/bars.h"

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

// What the argument library said, in the tool's words.
std::string Message(const CLI::ParseError& e, const CLI::App* command) {
  const std::string what = e.what();
  // By type: an error of a subcommand may carry the subcommand's name instead of its own.
  auto is = [&](auto* type) { return dynamic_cast<decltype(type)>(&e) != nullptr; };
  const std::string cmd = command != nullptr ? "kfx " + command->get_name() : "kfx";
  if (is(static_cast<const CLI::RequiredError*>(nullptr)) && command == nullptr)
    return "no command given: call, run, show, init, backup, restore, codepage or help";
  if (is(static_cast<const CLI::ExtrasError*>(nullptr))) {
    const std::string extra = After(what);
    if (extra.rfind("-", 0) == 0 && !LooksLikeNegativeNumber(extra.substr(0, extra.find(' '))))
      return fmt::format("{} has no option {}", cmd, extra);
    return fmt::format("{}: unexpected {}", cmd, extra);
  }
  if (is(static_cast<const CLI::ArgumentMismatch*>(nullptr)) ||
      is(static_cast<const CLI::RequiredError*>(nullptr))) {
    // "--date: 1 required TEXT missing", "script is required".
    const std::string option = what.substr(0, what.find_first_of(": "));
    const CLI::Option* o = command != nullptr ? command->get_option_no_throw(option) : nullptr;
    std::string about = o != nullptr ? o->get_description() : std::string();
    about = about.substr(0, about.find(" ("));
    return fmt::format("{} needs {}{}", option.rfind("-", 0) == 0 ? option : cmd,
                       option.rfind("-", 0) == 0 ? "a value" : option,
                       about.empty() ? "" : " (" + about + ")");
  }
  if (is(static_cast<const CLI::ConversionError*>(nullptr))) {
    // "Could not convert: --price = abc"
    const std::string rest = After(what);
    const size_t eq = rest.find(" = ");
    if (eq != std::string::npos)
      return fmt::format("{} cannot take {}", rest.substr(0, eq), rest.substr(eq + 3));
  }
  return what;
}

}  // namespace

std::string UsageLine(const CLI::App& app, const CLI::ParseError& e,
                      const std::vector<std::string>& words) {
  const CLI::App* command = Command(app, words);
  std::string line =
      fmt::format("{} ({} shows the usage)", Message(e, command),
                  command != nullptr ? "kfx help " + command->get_name() : std::string("kfx help"));
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr || words.empty() || words[0] != "call")
    return line;
  for (const std::string& w : words) {
    if (w == "--") break;
    if (!LooksLikeNegativeNumber(w) || std::string(e.what()).find(w) == std::string::npos) continue;
    return line + fmt::format("; {} reads as an option: write {}", w,
                              CallWithSeparator(*app.get_subcommand("call"), words));
  }
  return line;
}

}  // namespace kfxtool
