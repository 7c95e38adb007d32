// kfx: tries the library's exports the way the host calls them, runs
// scripted scans through it, and shows the data it keeps.
//   kfx call EXPORT [ARG...]   one call: load, call, unload
//   kfx run SCRIPT             a scan in one load
//   kfx show [SECTION...]      the data folder as tables or JSON
//   kfx init [DIR]             the host's folders, as the host has them
//   kfx --version              kfx and its version
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exports/export_list.h"
#include "host/log.h"
#include "host/times.h"
#include "kfx/bars.h"
#include "kfx/console.h"
#include "kfx/host.h"
#include "kfx/host_layout.h"
#include "kfx/interrupt.h"
#include "kfx/run.h"
#include "kfx/script.h"
#include "kfx/show.h"
#include "kfx/table.h"
#include "kfx/tool_error.h"
#include "platform/env.h"
#include "store/library.h"
#include "version.h"

namespace kfxtool {
namespace {

// Built from the library's own export table, so the names `call` accepts follow that table without
// a second list to maintain.
std::vector<std::string> ExportList() {
  return {std::begin(kfx::kExportNames), std::end(kfx::kExportNames)};
}

// The most bars `call` gives a stock, one a day: 20,000 days reach back 54
// years, further than any stock's daily history on the host, and a slip of
// the keyboard cannot take gigabytes.
constexpr int kMostBars = 20000;

// 1234567 as "1,234,567".
std::string Thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come form whole groups of three: for 1234567
    // that is before index 1 (6 left) and index 4 (3 left). The test on i keeps 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// An empty line prints nothing, so callers can hand over the result of NoUserdataWarning or
// MissingFoldersNote without testing it first.
void Warn(const std::string& line) {
  if (!line.empty()) fmt::print(stderr, "kfx: {}\n", line);
}

constexpr char kVerboseHelp[] =
    "the library's diagnostic log on stderr: why calls answer their error value, saves "
    "that fail, what loading could not do";

// Turns the diagnostic log of the library loaded next to standard error: it
// reads its setting from the environment as it loads.
void LogToStandardError() { SetEnvironment(kfx::kLogVariable, "stderr"); }

// Holds both the options of `call` and the code that acts on them. CLI11 writes the parsed words
// straight into these fields and then runs the callback, which keeps `this`, so the object must
// stay at its address until parsing is over. Initial values must be in place before Add, because
// capture_default_str copies them into the help text at that moment.
struct CallCommand {
  std::string export_name;
  std::vector<std::string> args;
  std::string code, date = "2020-01-02", time = "15:00:00", lib = DefaultLibraryName(), hold;
  double price = 10;
  int bars = 1, mark = -1;
  bool returned = false, verbose = false;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "call",
        "One call of an export: load the library as the host does, call, print the "
        "answer, unload");
    // The transform also replaces what was typed with the list's spelling, so "ksave" arrives in
    // Run as "KSAVE". Library::Find and MissingFolders both compare names exactly and depend on
    // this.
    c->add_option("export", export_name, "the export to call")
        ->required()
        ->transform(CLI::IsMember(ExportList(), CLI::ignore_case));
    c->add_option("args", args,
                  "up to four arguments: numbers, or - for one the formula leaves out")
        ->expected(0, 4);
    c->add_option("--code", code, "stock code of the call (default: empty)");
    c->add_option("--date", date, "day of the last bar, Y-M-D")->capture_default_str();
    c->add_option("--time", time, "local time (UTC+8) of the last bar, H:M:S")
        ->capture_default_str();
    c->add_option("--price", price, "price of the bars")->capture_default_str();
    c->add_option("--bars", bars,
                  fmt::format("number of bars, one a day up to --date (1 to {})", kMostBars))
        ->capture_default_str();
    c->add_option("--mark", mark, "the call record's argument mark")->capture_default_str();
    c->add_option("--lib", lib, "the library, beside this program unless a full path")
        ->capture_default_str();
    c->add_flag("--returned", returned, "also print the index the export returned");
    c->add_flag("-v,--verbose", verbose, kVerboseHelp);
    c->add_option("--hold", hold,
                  "keep this file (beside this program unless a full path) open for writing "
                  "during the call, as another program editing it would");
    // Runs inside app.parse once the options are filled in, so a ToolError thrown by Run passes
    // through CLI11 and reaches the handlers in Main.
    c->callback([this] { Run(); });
  }

  // Checks all input before the library is loaded, so a usage error never starts it. The order
  // after that is fixed: set the log variable, load, call, unload, and only then print the answer.
  void Run() const {
    CallSpec spec;
    for (const std::string& a : args) {
      // For "-" the value stays 0 and only the false entry in `present` marks the argument as left
      // out; Invoke then passes a null pointer, which differs from passing a real 0.
      double v = 0;
      if (a != "-" && !ParseNumber(a, &v))
        throw ToolError(fmt::format("argument {} is not a number", a), kExitUsage);
      spec.args.push_back(static_cast<float>(v));
      spec.present.push_back(a != "-");
    }
    // Filling up to four keeps args and present equally long, which Invoke relies on when it
    // indexes both, and makes args[0] valid for the missing-folders note even when no argument was
    // given.
    while (spec.args.size() < 4) {
      spec.args.push_back(0.0f);
      spec.present.push_back(false);
    }
    Date d;
    if (!ParseDate(date, &d)) throw ToolError("--date takes Y-M-D (1902 to 2037)", kExitUsage);
    spec.year = d.year;
    spec.month = d.month;
    spec.day = d.day;
    // sscanf leaves fields it cannot read untouched; the count of 3 refuses a time such as
    // "15:00", which has no seconds.
    int h = -1, m = -1, s = -1;
    if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 59)
      throw ToolError("--time takes H:M:S", kExitUsage);
    spec.seconds_of_day = h * 3600 + m * 60 + s;
    // This range check comes before the start-date check below, which multiplies the bar count.
    // Bar times before 1970 are normal: 20,000 bars up to the default date begin 19,999 days
    // earlier, in 1965, with a negative time. Only times that do not fit 32 bits are refused.
    if (bars < 1 || bars > kMostBars)
      throw ToolError(fmt::format("--bars takes 1 to {} (bars of one stock)", kMostBars),
                      kExitUsage);
    // Bar times are 32-bit seconds since 1970: the first bar must not lie
    // before 1901-12-14.
    if (kfx::LocalBarTime(d.year, d.month, d.day, spec.seconds_of_day) - int64_t{bars - 1} * 86400 <
        INT32_MIN)
      throw ToolError(fmt::format("{} bars up to {} start before 1901-12-14, the earliest bar "
                                  "time; take fewer bars or a later --date",
                                  bars, date),
                      kExitUsage);
    spec.code = code;
    spec.price = static_cast<float>(price);
    spec.bar_count = bars;
    spec.arg_mark = mark;

    const std::string path = LibraryPath(lib);
    const std::string host_dir = ExeFolder();
    CallResult r;
    // Has to come before the Library object is made, since the setting is looked up only during
    // loading.
    if (verbose) LogToStandardError();
    {
      // This block exists for its closing brace: leaving it unloads the library, and also does so
      // when one of the checks below throws. The answer is copied out to `r`, which outlives the
      // block.
      Library library(path);
      if (!library.ok()) throw ToolError(LoadFailure(library, path));
      ExportFn fn = library.Find(export_name);
      if (fn == nullptr) throw ToolError("the library has no export " + export_name);
      Warn(NoUserdataWarning(host_dir));
      // Declared after `library`, so it is destroyed first: the held file is closed before the
      // unload begins. The hold therefore covers the call itself but not what the library writes
      // while unloading. Swapping the two declarations would extend the hold over the unload.
      std::unique_ptr<HeldFile> held;
      if (!hold.empty()) {
        held.reset(new HeldFile(LibraryPath(hold)));
        if (!held->ok()) throw ToolError("cannot open " + hold + " for writing");
      }
      r = Invoke(fn, spec);
    }  // unloaded: the library has written its files
    if (returned)
      fmt::print("{} {}\n", FloatText(r.answer), r.returned);
    else
      fmt::print("{}\n", FloatText(r.answer));
    // Pushes the answer out before a warning may follow on stderr, so the two appear in that order
    // when both go to the same place.
    std::fflush(stdout);
    // -1 is taken as the sign of a failed call, but it can have other causes; MissingFoldersNote
    // returns an empty line when no needed folder is absent, and then nothing is added.
    if (r.answer == -1.0f)
      Warn(MissingFoldersNote(export_name, MissingFolders(host_dir, export_name, spec.args[0])));
  }
};

// A file named by the user or a script: read whole, or a ToolError.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (!kfx::GetEnv()->FileExists(path) || !kfx::GetEnv()->ReadFile(path, &bytes).ok())
    throw ToolError("cannot read " + path);
  return bytes;
}

// Follows the same rule as LibraryPath: a leading slash of either kind or a colon anywhere. A
// drive path such as "C:\x" thus counts as absolute on every platform, and so does a relative name
// containing a colon. An empty path is relative.
bool IsAbsolute(const std::string& path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
}

// Options and action of `run`, tied to CLI11 in the same way as CallCommand. The scan itself is
// done by RunScript; this type turns the options into RunOptions and decides what goes to stdout
// and what to stderr.
struct RunCommand {
  std::string script_path, lib = DefaultLibraryName(), from, until;
  bool csv = false, all = false, skip_missing = false, quiet = false, verbose = false;
  // Points at Main's exit status and must be set before parsing, because the callback writes
  // through it when a run is stopped. Run can be const since it changes the target, not the
  // pointer.
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "run", "Run a scan script through the library in one load and print the answers");
    c->add_option("script", script_path, "the script file")->required();
    c->add_flag("--csv", csv, "print the answers as CSV");
    c->add_flag("--all", all, "a row for every bar, not only each stock's last");
    c->add_option("--lib", lib, "the library, beside this program unless a full path")
        ->capture_default_str();
    c->add_flag("--skip-missing", skip_missing,
                "run without the calls of exports the library lacks (say which)");
    c->add_option("--from", from,
                  "evaluate the formula from this day on (Y-M-D); earlier bars "
                  "are only history");
    c->add_option("--until", until, "the last day of the run (Y-M-D): later bars do not exist yet");
    c->add_flag("-q,--quiet", quiet, "no progress bar and no summary line on stderr");
    c->add_flag("-v,--verbose", verbose,
                std::string(kVerboseHelp) + " (no progress bar: the log's lines take its place)");
    c->footer(
        "Script format: see docs/tool.md. Example line:  up = KSTK(1, 2, CLOSE) if CHANGE >= 5\n"
        "Ctrl-C stops the run before its next call and unloads the library, which writes its "
        "data; the exit status is then 130.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    // Files named in a script are looked up beside the script, not in the current folder: for
    // "scans/a.txt" the prefix is "scans/", so "b.csv" is read as "scans/b.csv". A script path
    // without a separator gives an empty prefix, which means the current folder.
    const size_t cut = script_path.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "" : script_path.substr(0, cut + 1);
    const Script script =
        ParseScript(ReadWhole(script_path), script_path,
                    [&](const std::string& p) { return ReadWhole(IsAbsolute(p) ? p : dir + p); });
    RunOptions options;
    options.library_path = LibraryPath(lib);
    options.host_dir = ExeFolder();
    options.every_bar = all;
    options.skip_missing = skip_missing;
    // The bar is drawn only on a terminal, so a redirected stderr does not fill up with it, and
    // not together with the log, whose lines share that stream.
    options.progress = !quiet && !verbose && IsTerminal(stderr);
    Date d;
    if (!from.empty() && !ParseDate(from, &d)) throw ToolError("--from takes Y-M-D", kExitUsage);
    // Key 0 stands for no limit. `d` is shared by both options, so this key must be taken before
    // --until is parsed into the same variable.
    options.from = from.empty() ? 0 : d.Key();
    if (!until.empty() && !ParseDate(until, &d)) throw ToolError("--until takes Y-M-D", kExitUsage);
    options.until = until.empty() ? 0 : d.Key();
    Warn(NoUserdataWarning(options.host_dir));
    if (verbose) LogToStandardError();
    const RunReport report = RunScript(script, options);
    // A stopped run prints none of its answers, only the count on stderr. The exit status is
    // passed on through the pointer because the callback returns nothing.
    if (report.stopped) {
      fmt::print(stderr,
                 "kfx: stopped by Ctrl-C after {} of {} evaluations ({} calls); the library was "
                 "unloaded and has written its data\n",
                 Thousands(report.evaluations), Thousands(report.planned), Thousands(report.calls));
      *exit_code = kExitInterrupted;
      return;
    }
    if (!report.skipped.empty()) {
      std::string names;
      for (const std::string& s : report.skipped) names += (names.empty() ? "" : ", ") + s;
      fmt::print(stderr, "kfx: the library has no {}; those calls were skipped\n", names);
    }
    // Only the answers go to stdout; warnings, notes and the summary go to stderr, so the CSV can
    // be piped into another program without stray lines.
    fmt::print("{}", csv ? report.answers.RenderCsv() : report.answers.Render(""));
    std::fflush(stdout);
    // Notes and the list of skipped exports appear even with --quiet, which silences only the
    // progress bar and the summary below.
    for (const std::string& note : report.notes) Warn(note);
    if (!quiet)
      fmt::print(stderr, "ran {} evaluations ({} calls) of {} stocks in {:.2f} s, one load\n",
                 report.evaluations, report.calls, script.stocks.size(), report.seconds);
  }
};

// Options and action of `init`. It loads no library and keeps no exit status: a folder that cannot
// be made ends it through MakeHostFolders' ToolError, and folders made before that point stay.
struct InitCommand {
  std::string dir;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "init", "Make the host's folders (USERDATA, and KData, block and SelfData in it)");
    c->add_option("dir", dir, "the host's folder (default: this program's folder)");
    c->footer(
        "The library keeps its data only where USERDATA exists, and it uses the USERDATA beside "
        "the program that loads it: for kfx call and kfx run, the one beside kfx. Folders that "
        "are there already are left as they are.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    std::string host = dir.empty() ? ExeFolder() : dir;
    // MakeHostFolders joins names to this text directly and creates only levels that a separator
    // follows. Without this step "host" would give "hostUSERDATA". Either slash is accepted as an
    // ending, so none is doubled.
    if (host.back() != '/' && host.back() != '\\') host += kfx::kPathSep;
    fmt::print("host folder {}\n", host);
    for (const MadeFolder& f : MakeHostFolders(host))
      fmt::print("  {:<6} {}\n", f.made ? "made" : "there", f.name);
    fmt::print(
        "KSAVE(n, ...) keeps a file per stock in USERDATA{0}SelfData{0}a<n>: make the folders "
        "your formulas name (without one, its stocks share USERDATA{0}SelfData{0}a<n>.oth).\n",
        kfx::kPathSep);
  }
};

// Options and action of `show`. It passes them to Show, which returns the finished text and a list
// of problems, so this command never loads the library; --lib serves only to derive the file
// extension.
struct ShowCommand {
  std::vector<std::string> sections;
  std::string host, ext, code, lib = DefaultLibraryName();
  bool json = false;
  // Same arrangement as in RunCommand: Main sets it before parsing.
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c =
        app.add_subcommand("show", "Show the library's data files as tables or JSON, reading only");
    std::vector<std::string> names(std::begin(kShowSections), std::end(kShowSections));
    c->add_option("sections", sections, "what to show (default: all)")->check(CLI::IsMember(names));
    c->add_option("--host", host, "the host's folder (default: this program's folder)");
    c->add_option("--ext", ext, "the data file extension (default: from the library's name)");
    c->add_option("--lib", lib, "the library's file name, for the extension")
        ->capture_default_str();
    c->add_option("--code", code,
                  "only stocks whose code holds this text; lists every day of "
                  "their histories");
    c->add_flag("--json", json, "one JSON document instead of tables");
    c->footer(
        "Shows USERDATA under the host's folder: the stock pool, the three memory stores, value "
        "histories, block files and marker sets. Nothing is changed. A damaged file is shown as "
        "far as it reads, each damage is one line on stderr, and the exit status is 1.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    ShowOptions options;
    options.host_dir = host.empty() ? ExeFolder() : host;
    // The zero character stands in for an empty folder name, on which back() must not be called.
    const char last = options.host_dir.empty() ? '\0' : options.host_dir.back();
    if (last != '/' && last != '\\') options.host_dir += kfx::kPathSep;
    // An explicit --ext wins over the library's name, and its dot is optional: "abc" and ".abc"
    // both give ".abc".
    options.ext = !ext.empty() ? (ext[0] == '.' ? ext : "." + ext) : kfx::StoreExtFor(lib);
    options.sections = sections;
    options.code = code;
    options.json = json;
    const ShowReport report = Show(options);
    fmt::print("{}", report.output);
    std::fflush(stdout);
    for (const std::string& p : report.problems) fmt::print(stderr, "kfx: {}\n", p);
    // Damage does not hold back the output, which is already printed here; it only turns the exit
    // status into a failure, so a script can notice it.
    if (!report.problems.empty()) *exit_code = kExitFailure;
  }
};

// A word that CLI11 takes for an option but the user meant as a number:
// -inf and -nan (CLI11 lets only plain negative numbers through).
bool LooksLikeNegativeNumber(const std::string& word) {
  double v;
  // The length test leaves out a lone "-", which marks an absent argument, and the test of the
  // second character leaves out long options and the "--" separator.
  return word.size() > 1 && word[0] == '-' && word[1] != '-' && ParseNumber(word, &v);
}

// `kfx call ...` as CLI11 takes it when a word is a negative number it
// reads as an option: options first, then --, the export and its arguments.
std::string CallWithSeparator(const CLI::App& call, const std::vector<std::string>& words) {
  // Sorts the words into two strings and joins them around "--". For example, "call KRDM -inf
  // --code 5" becomes "kfx call --code 5 -- KRDM -inf". The loop starts at 1 because word 0 is
  // "call" itself.
  std::string options, arguments;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Only a known long option without "=" is looked up, since its value may be the next word.
    // "--code=5" already carries its value and is moved as one word, as is a long option CLI11
    // does not know.
    const CLI::Option* o = w.rfind("--", 0) == 0 && w.find('=') == std::string::npos
                               ? call.get_option_no_throw(w)
                               : nullptr;
    if (o == nullptr) {
      (w.rfind("--", 0) == 0 ? options : arguments) += " " + w;
      continue;
    }
    options += " " + w;
    // A flag such as --returned has a maximum size of 0 and takes nothing along; --code does, and
    // advancing `i` keeps its value from being sorted again as an argument.
    if (o->get_type_size_max() > 0 && i + 1 < words.size()) options += " " + words[++i];
  }
  return "kfx call" + options + " --" + arguments;
}

// The usage error's line, with a way out when a negative number was taken
// for an option: after `--`, put before the export, every word is an argument.
std::string UsageLine(const CLI::App& app, const CLI::ParseError& e,
                      const std::vector<std::string>& words) {
  // This part is the answer to every usage error. The hint is added only when CLI11 complains of
  // leftover words, the command is `call`, and the message names a word that is a negative number.
  std::string line = fmt::format("kfx: {} (kfx help shows the usage)", e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr || words.empty() || words[0] != "call")
    return line;
  for (const std::string& w : words) {
    // Words after the separator are arguments already, so none of them can have been mistaken for
    // an option.
    if (w == "--") break;
    if (!LooksLikeNegativeNumber(w) || std::string(e.what()).find(w) == std::string::npos) continue;
    return line + fmt::format("; {} reads as an option: write {}", w,
                              CallWithSeparator(*app.get_subcommand("call"), words));
  }
  return line;
}

// Builds the command line, parses it and turns the outcome into an exit status. Each command's
// work happens in a callback inside app.parse, so the command objects, `topic` and `commands` must
// outlive that call, and the try block covers the work as well as the parsing.
int Main(int argc, char** argv) {
  int exit_code = 0;
  CLI::App app{
      "kfx: call the library's exports as the host does, run scans through it, and "
      "show the data it keeps."};
  app.name("kfx");
  app.set_version_flag("--version", "kfx " KFX_VERSION,
                       "Print the version (kfx " KFX_VERSION ") and exit");
  // Exactly one command is needed: a bare `kfx` and two commands in one line are both usage
  // errors.
  app.require_subcommand(1, 1);
  CallCommand call;
  RunCommand run;
  ShowCommand show;
  InitCommand init;
  // Has to be set before the parse below, during which the callbacks write through these pointers.
  run.exit_code = &exit_code;
  show.exit_code = &exit_code;
  call.Add(app);
  run.Add(app);
  show.Add(app);
  init.Add(app);
  CLI::App* codepage =
      app.add_subcommand("codepage", "Print the ANSI code page file names are read in (0: bytes)");
  codepage->footer(
      "On Windows the library names its files in the system's ANSI code page; the host's "
      "block files have GBK names (code page 936). Elsewhere file names are bytes and this "
      "prints 0.");
  codepage->callback([] { fmt::print("{}\n", AnsiCodePage()); });
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Show this help, or a command's");
  std::string commands;
  // The empty filter makes CLI11 return every command defined so far; the overload without an
  // argument would return only those parsed, which are none yet. The loop comes after `help` is
  // added, so that command is listed too.
  for (const CLI::App* sub : app.get_subcommands({}))
    commands += (commands.empty() ? "" : ", ") + sub->get_name();
  help->add_option("command", topic, "a command: " + commands);
  help->callback([&] {
    CLI::App* sub = nullptr;
    for (CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == topic) sub = c;
    // An empty topic leaves `sub` null and means the help of the whole program; only a name that
    // matches no command is an error.
    if (sub == nullptr && !topic.empty())
      throw ToolError(fmt::format("no command {} ({})", topic, commands), kExitUsage);
    // Straight from the formatter: App::help() would describe `help` itself.
    std::string text =
        sub != nullptr
            ? sub->get_formatter()->make_help(sub, "kfx " + topic, CLI::AppFormatMode::Normal)
            : app.get_formatter()->make_help(&app, "kfx", CLI::AppFormatMode::Normal);
    if (!text.empty() && text.back() != '\n') text += '\n';  // after a footer
    fmt::print("{}", text);
  });
  app.footer("The user guide: docs/guide.md; the tool: docs/tool.md.");
  // "-.5" would read as an option: write it "-0.5".
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::string& w : words)
    if (w.size() > 2 && w[0] == '-' && w[1] == '.' && w[2] >= '0' && w[2] <= '9') w.insert(1, "0");
  // Kept for UsageLine, which needs the words as the user ordered them: `words` is reversed next,
  // and the parser then takes it by reference and uses it up.
  const std::vector<std::string> in_order = words;
  std::reverse(words.begin(), words.end());  // CLI11 takes the arguments last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
    // their text. Only the others are usage errors.
    if (e.get_exit_code() == 0) return app.exit(e);
    fmt::print(stderr, "{}\n", UsageLine(app, e, in_order));
    return kExitUsage;
  } catch (const ToolError& e) {
    // The command may have printed part of its output before it threw; flushing puts that ahead of
    // the error line.
    std::fflush(stdout);
    fmt::print(stderr, "kfx: {}\n", e.what());
    return e.exit_code();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    fmt::print(stderr, "kfx: {}\n", e.what());
    return kExitFailure;
  }
  // Still 0 unless `run` was stopped by Ctrl-C or `show` found problems; other failures left
  // through the handlers above.
  return exit_code;
}

}  // namespace
}  // namespace kfxtool

int main(int argc, char** argv) { return kfxtool::Main(argc, argv); }
