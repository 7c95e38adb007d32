// kfx: tries the library's exports the way the host calls them, runs
// scripted scans through it, and shows the data it keeps.
//   kfx call EXPORT [ARG...]   one call: load, call, unload
//   kfx run SCRIPT             a scan in one load
//   kfx show [SECTION...]      the data folder as tables or JSON
//   kfx --version              kfx and its version
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kfx/bars.h"
#include "kfx/console.h"
#include "kfx/host.h"
#include "kfx/run.h"
#include "kfx/script.h"
#include "kfx/show.h"
#include "kfx/tool_error.h"
#include "platform/env.h"
#include "store/library.h"
#include "version.h"

namespace kfxtool {
namespace {

std::vector<std::string> ExportList() { return {std::begin(kExportNames), std::end(kExportNames)}; }

struct CallCommand {
  std::string export_name;
  std::vector<std::string> args;
  std::string code, date = "2020-01-02", time = "15:00:00", lib = DefaultLibraryName(), hold;
  double price = 10;
  int bars = 1, mark = -1;
  bool returned = false;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "call",
        "One call of an export: load the library as the host does, call, print the "
        "answer, unload");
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
    c->add_option("--bars", bars, "number of bars, one a day up to --date")->capture_default_str();
    c->add_option("--mark", mark, "the call record's argument mark")->capture_default_str();
    c->add_option("--lib", lib, "the library, beside this program unless a full path")
        ->capture_default_str();
    c->add_flag("--returned", returned, "also print the index the export returned");
    c->add_option("--hold", hold,
                  "keep this file (beside this program unless a full path) open for writing "
                  "during the call, as another program editing it would");
    c->callback([this] { Run(); });
  }

  void Run() const {
    CallSpec spec;
    for (const std::string& a : args) {
      double v = 0;
      if (a != "-" && !ParseNumber(a, &v))
        throw ToolError(fmt::format("argument {} is not a number", a), kExitUsage);
      spec.args.push_back(static_cast<float>(v));
      spec.present.push_back(a != "-");
    }
    while (spec.args.size() < 4) {
      spec.args.push_back(0.0f);
      spec.present.push_back(false);
    }
    Date d;
    if (!ParseDate(date, &d)) throw ToolError("--date takes Y-M-D (1902 to 2037)", kExitUsage);
    spec.year = d.year;
    spec.month = d.month;
    spec.day = d.day;
    int h = -1, m = -1, s = -1;
    if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 59)
      throw ToolError("--time takes H:M:S", kExitUsage);
    spec.seconds_of_day = h * 3600 + m * 60 + s;
    spec.code = code;
    spec.price = static_cast<float>(price);
    spec.bar_count = bars;
    spec.arg_mark = mark;

    const std::string path = LibraryPath(lib);
    Library library(path);
    if (!library.ok()) throw ToolError("cannot load the library " + path);
    ExportFn fn = library.Find(export_name);
    if (fn == nullptr) throw ToolError("the library has no export " + export_name);
    std::unique_ptr<HeldFile> held;
    if (!hold.empty()) {
      held.reset(new HeldFile(LibraryPath(hold)));
      if (!held->ok()) throw ToolError("cannot open " + hold + " for writing");
    }
    const CallResult r = Invoke(fn, spec);
    if (returned)
      fmt::print("{:.9g} {}\n", static_cast<double>(r.answer), r.returned);
    else
      fmt::print("{:.9g}\n", static_cast<double>(r.answer));
  }
};

// A file named by the user or a script: read whole, or a ToolError.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (!kfx::GetEnv()->FileExists(path) || !kfx::GetEnv()->ReadFile(path, &bytes))
    throw ToolError("cannot read " + path);
  return bytes;
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
}

struct RunCommand {
  std::string script_path, lib = DefaultLibraryName(), from, until;
  bool csv = false, all = false, skip_missing = false, quiet = false;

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
    c->add_flag("-q,--quiet", quiet, "no summary line on stderr");
    c->footer(
        "Script format: see docs/tool.md. Example line:  up = KSTK(1, 2, CLOSE) if CHANGE >= 5");
    c->callback([this] { Run(); });
  }

  void Run() const {
    const size_t cut = script_path.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "" : script_path.substr(0, cut + 1);
    const Script script =
        ParseScript(ReadWhole(script_path), script_path,
                    [&](const std::string& p) { return ReadWhole(IsAbsolute(p) ? p : dir + p); });
    RunOptions options;
    options.library_path = LibraryPath(lib);
    options.every_bar = all;
    options.skip_missing = skip_missing;
    options.progress = IsTerminal(stderr);
    Date d;
    if (!from.empty() && !ParseDate(from, &d)) throw ToolError("--from takes Y-M-D", kExitUsage);
    options.from = from.empty() ? 0 : d.Key();
    if (!until.empty() && !ParseDate(until, &d)) throw ToolError("--until takes Y-M-D", kExitUsage);
    options.until = until.empty() ? 0 : d.Key();
    const RunReport report = RunScript(script, options);
    if (!report.skipped.empty()) {
      std::string names;
      for (const std::string& s : report.skipped) names += (names.empty() ? "" : ", ") + s;
      fmt::print(stderr, "kfx: the library has no {}; those calls were skipped\n", names);
    }
    fmt::print("{}", csv ? report.answers.RenderCsv() : report.answers.Render(""));
    std::fflush(stdout);
    if (!quiet)
      fmt::print(stderr, "ran {} evaluations ({} calls) of {} stocks in {:.2f} s, one load\n",
                 report.evaluations, report.calls, script.stocks.size(), report.seconds);
  }
};

struct ShowCommand {
  std::vector<std::string> sections;
  std::string host, ext, code, lib = DefaultLibraryName();
  bool json = false;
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
    const char last = options.host_dir.empty() ? '\0' : options.host_dir.back();
    if (last != '/' && last != '\\') options.host_dir += kfx::kPathSep;
    options.ext = !ext.empty() ? (ext[0] == '.' ? ext : "." + ext) : kfx::StoreExtFor(lib);
    options.sections = sections;
    options.code = code;
    options.json = json;
    const ShowReport report = Show(options);
    fmt::print("{}", report.output);
    std::fflush(stdout);
    for (const std::string& p : report.problems) fmt::print(stderr, "kfx: {}\n", p);
    if (!report.problems.empty()) *exit_code = kExitFailure;
  }
};

int Main(int argc, char** argv) {
  int exit_code = 0;
  CLI::App app{
      "kfx: call the library's exports as the host does, run scans through it, and "
      "show the data it keeps."};
  app.name("kfx");
  app.set_version_flag("--version", "kfx " KFX_VERSION,
                       "Print the version (kfx " KFX_VERSION ") and exit");
  app.require_subcommand(1, 1);
  CallCommand call;
  RunCommand run;
  ShowCommand show;
  show.exit_code = &exit_code;
  call.Add(app);
  run.Add(app);
  show.Add(app);
  CLI::App* codepage =
      app.add_subcommand("codepage", "Print the ANSI code page file names are read in (0: bytes)");
  codepage->callback([] { fmt::print("{}\n", AnsiCodePage()); });
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Show this help, or a command's");
  help->add_option("command", topic, "call, run or show");
  help->callback([&] {
    CLI::App* sub = nullptr;
    if (topic == "call" || topic == "run" || topic == "show")
      sub = app.get_subcommand(topic);
    else if (!topic.empty())
      throw ToolError("no command " + topic + " (call, run, show)", kExitUsage);
    // Straight from the formatter: App::help() would describe `help` itself.
    fmt::print(
        "{}", sub != nullptr
                  ? sub->get_formatter()->make_help(sub, "kfx " + topic, CLI::AppFormatMode::Normal)
                  : app.get_formatter()->make_help(&app, "kfx", CLI::AppFormatMode::Normal));
  });
  app.footer("The user guide: docs/guide.md; the tool: docs/tool.md.");
  // "-.5" would read as an option: write it "-0.5".
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::string& w : words)
    if (w.size() > 2 && w[0] == '-' && w[1] == '.' && w[2] >= '0' && w[2] <= '9') w.insert(1, "0");
  std::reverse(words.begin(), words.end());  // CLI11 takes the arguments last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    fmt::print(stderr, "kfx: {} (kfx help shows the usage)\n", e.what());
    return kExitUsage;
  } catch (const ToolError& e) {
    std::fflush(stdout);
    fmt::print(stderr, "kfx: {}\n", e.what());
    return e.exit_code();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    fmt::print(stderr, "kfx: {}\n", e.what());
    return kExitFailure;
  }
  return exit_code;
}

}  // namespace
}  // namespace kfxtool

int main(int argc, char** argv) { return kfxtool::Main(argc, argv); }
