// kfx: tries the library's exports the way the host calls them, runs
// scripted scans through it, and shows the data it keeps.
//   kfx call EXPORT [ARG...]   one call: load, call, unload
//   kfx run SCRIPT             a scan in one load
//   kfx show [SECTION...]      the data folder as tables or JSON
//   kfx init [DIR]             the host's folders, as the host has them
//   kfx backup FOLDER          all of kfx's data, copied into a new folder
//   kfx restore FOLDER         a backup's data put back in place
//   kfx help [COMMAND|EXPORT]  the usage, or an export's arguments
//   kfx --version              kfx and its version
// Each command owns its options and its work in its room (call/, show/,
// backup/, init/, help/, text/); this file is their table and the start-up:
// the language, the argument library's set-up, errors as exit codes.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kfx/backup/backup_command.h"
#include "kfx/backup/restore_command.h"
#include "kfx/call/call_command.h"
#include "kfx/call/export_named.h"
#include "kfx/call/host.h"
#include "kfx/call/pe_version.h"
#include "kfx/call/run_command.h"
#include "kfx/command.h"
#include "kfx/help/help_command.h"
#include "kfx/help/usage.h"
#include "kfx/init/init_command.h"
#include "kfx/show/show_command.h"
#include "kfx/system/system.h"
#include "kfx/text/codepage_command.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"
#include "version.h"

namespace kfxtool {
namespace {

// The commands in the order the help lists them; help last, so that it
// lists every command, itself too.
constexpr CommandMaker kCommands[] = {MakeCallCommand,     MakeRunCommand,    MakeShowCommand,
                                      MakeInitCommand,     MakeBackupCommand, MakeRestoreCommand,
                                      MakeCodepageCommand, MakeHelpCommand};

// The command line's words, a number such as "-.5", which would read as an
// option, written "-0.5".
std::vector<std::string> CommandWords(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::string& w : words)
    if (w.size() > 2 && w[0] == '-' && w[1] == '.' && w[2] >= '0' && w[2] <= '9') w.insert(1, "0");
  return words;
}

// The language the command line names with --lang (taken out of `words`),
// else the system's; false for a --lang the tool does not speak, with the
// word in *bad.
bool TakeLanguage(std::vector<std::string>* words, Lang* lang, std::string* bad) {
  *lang = SystemLanguage();
  for (size_t i = 0; i < words->size(); ++i) {
    const std::string& w = (*words)[i];
    if (w == "--") break;
    std::string value;
    size_t taken = 1;
    if (w.rfind("--lang=", 0) == 0) {
      value = w.substr(7);
    } else if (w == "--lang") {
      if (i + 1 < words->size()) value = (*words)[i + 1];
      taken = i + 1 < words->size() ? 2 : 1;
    } else {
      continue;
    }
    words->erase(words->begin() + static_cast<std::ptrdiff_t>(i),
                 words->begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
    const std::string v = Lower(value);
    if (v == "zh" || v.rfind("zh-", 0) == 0 || v.rfind("zh_", 0) == 0) {
      *lang = Lang::kChinese;
    } else if (v == "en" || v.rfind("en-", 0) == 0 || v.rfind("en_", 0) == 0) {
      *lang = Lang::kEnglish;
    } else {
      *bad = value;
      return false;
    }
  }
  return true;
}

// The words of Windows and DOS programs for their help: /? and -?, which
// name no file or number; /h too when it is all that was typed (elsewhere it
// may be a folder on POSIX).
bool AsksForHelp(const std::string& word, size_t words) {
  return word == "/?" || word == "-?" ||
         (words == 1 && (word == "/h" || word == "/H" || word == "/help"));
}

// The command word of the command line as the tool knows it: a command in
// any letter case is that command, and the help words of other programs ask
// for the help. A word that is no command is a usage error that names what
// was likely meant: an export name is a call, a slip of the keyboard the
// nearest command.
void TakeCommand(std::vector<std::string>* words, const std::vector<std::string>& commands) {
  for (std::string& w : *words)
    if (AsksForHelp(w, words->size())) w = "--help";
  if (words->size() == 1 && (*words)[0] == "--help") (*words)[0] = "help";
  for (size_t i = 0; i < words->size(); ++i) {
    std::string& w = (*words)[i];
    if (w.rfind("-", 0) == 0) continue;
    if (std::find(commands.begin(), commands.end(), Lower(w)) != commands.end()) {
      w = Lower(w);
      return;
    }
    for (const std::string& e : ExportList()) {
      if (Upper(w) != e) continue;
      std::vector<std::string> call = {"kfx", "call", e};
      call.insert(call.end(), words->begin() + static_cast<std::ptrdiff_t>(i + 1), words->end());
      throw ToolError(Tr(Msg::kExportAsCommand, w, CommandLine(call)), kExitUsage);
    }
    std::string listed;
    for (const std::string& c : commands) listed += (listed.empty() ? "" : Tr(Msg::kListComma)) + c;
    const std::string near = Nearest(Lower(w), commands, 2);
    throw ToolError(near.empty() ? Tr(Msg::kNoSuchCommand, w, listed)
                                 : Tr(Msg::kNoSuchCommandNear, w, near, listed),
                    kExitUsage);
  }
}

// The argument library's words in the help, in the language chosen.
void LabelHelp(CLI::App& app) {
  app.formatter(HelpFormatter());
  app.option_defaults()->group(Tr(Msg::kHelpOptionsGroup));
  app.set_help_flag("-h,--help", Tr(Msg::kHelpFlagHelp));
}

// The tool's version, and the version of the library beside it, the one
// the host in this folder loads: the check after copying in a new one.
void AddVersion(CLI::App& app) {
  app.set_version_flag(
      "--version",
      [] {
        std::string text = "kfx " KFX_VERSION "\n" +
                           LibraryVersionText(LibraryPath(DefaultLibraryName()), KFX_VERSION);
        text.pop_back();  // CLI11 ends it with a newline
        return text;
      },
      Tr(Msg::kVersionAndLibraryHelp, DefaultLibraryName()));
}

// Every command of the table on the app, labelled in the language chosen.
void AddCommands(CLI::App& app, std::vector<std::unique_ptr<Command>>* commands, int* exit_code) {
  for (CommandMaker make : kCommands) {
    commands->push_back(make(exit_code));
    commands->back()->Add(app);
  }
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->group(Tr(Msg::kHelpCommandsGroup));
    // A word typed where the usage line names it needs no type beside its name.
    for (CLI::Option* o :
         sub->get_options([](const CLI::Option* o) { return o->get_positional(); }))
      o->type_name("");
    // Made with the command, before the options' group was set.
    if (sub->get_help_ptr() != nullptr) sub->get_help_ptr()->group(Tr(Msg::kHelpOptionsGroup));
  }
}

// The command line parsed and its command run: the exit status of a usage
// error, of a failure or of the command.
int Parse(CLI::App& app, std::vector<std::string> in_order, int* exit_code) {
  try {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    TakeCommand(&in_order, names);
    // CLI11 takes the arguments last first.
    std::vector<std::string> words(in_order.rbegin(), in_order.rend());
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    Say(UsageLine(app, e, in_order));
    return kExitUsage;
  } catch (const ToolError& e) {
    std::fflush(stdout);
    Say(e.what());
    return e.exit_code();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    Say(e.what());
    return kExitFailure;
  }
  return *exit_code;
}

int Main(int argc, char** argv) {
  std::vector<std::string> in_order = CommandWords(argc, argv);
  Lang lang;
  std::string bad_lang;
  const bool lang_ok = TakeLanguage(&in_order, &lang, &bad_lang);
  SetLanguage(lang);
  if (!lang_ok) {
    Say(Tr(Msg::kLangTakes, bad_lang));
    return kExitUsage;
  }
  int exit_code = 0;
  CLI::App app{Tr(Msg::kAppAbout)};
  app.name("kfx");
  LabelHelp(app);
  AddVersion(app);
  // Shown in the help; main takes it off the command line before the parse.
  std::string lang_word;
  app.add_option("--lang", lang_word, Tr(Msg::kLangHelp));
  app.require_subcommand(1, 1);
  std::vector<std::unique_ptr<Command>> commands;
  AddCommands(app, &commands, &exit_code);
  app.footer(Tr(Msg::kAppFooter));
  // Started from Explorer, with a console of its own that closes as it ends:
  // a word on how to use it, until a key is pressed.
  if (argc <= 1 && ConsoleIsOwn()) {
    fmt::print("{}", Tr(Msg::kDoubleClickHelp, KFX_VERSION));
    std::fflush(stdout);
    WaitForKey();
    return 0;
  }
  return Parse(app, std::move(in_order), &exit_code);
}

}  // namespace
}  // namespace kfxtool

int main(int argc, char** argv) { return kfxtool::Main(argc, argv); }
