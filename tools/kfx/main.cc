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
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exports/export_list.h"
#include "host/codes.h"
#include "host/times.h"
#include "kfx/backup.h"
#include "kfx/backup_list.h"
#include "kfx/bars.h"
#include "kfx/console.h"
#include "kfx/export_help.h"
#include "kfx/host.h"
#include "kfx/host_layout.h"
#include "kfx/interrupt.h"
#include "kfx/library_log.h"
#include "kfx/messages.h"
#include "kfx/not_kept.h"
#include "kfx/pe_version.h"
#include "kfx/progress.h"
#include "kfx/restore.h"
#include "kfx/run.h"
#include "kfx/script.h"
#include "kfx/show.h"
#include "kfx/stock_codes.h"
#include "kfx/system.h"
#include "kfx/table.h"
#include "kfx/tool_error.h"
#include "kfx/usage.h"
#include "platform/env.h"
#include "store/library.h"
#include "version.h"

namespace kfxtool {
namespace {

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
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// A line on stderr, as UTF-8 whatever it holds: a name of the system that
// reached it unconverted is converted here.
void Say(const std::string& line) {
  fmt::print(stderr, "kfx: {}\n", IsUtf8(line) ? line : NameText(line));
}

void Warn(const std::string& line) {
  if (!line.empty()) Say(line);
}

constexpr char kVerboseHelp[] =
    "the library's diagnostic log on stderr: why calls answer their error value, saves "
    "that fail, what loading could not do";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The export a command line names, in upper case; a usage error for another name.
std::string ExportNamed(const std::string& name) {
  for (const std::string& e : ExportList())
    if (Upper(name) == e) return e;
  std::string names;
  for (const std::string& e : ExportList()) names += (names.empty() ? "" : " ") + e;
  throw ToolError(fmt::format("unknown export {} (one of {})", name, names), kExitUsage);
}

// After the unload of `call` and `run`: the warnings of where the library
// keeps the data and, last, what it could not keep, which makes the exit
// status 1.
void EndOfLoad(const std::vector<std::string>& warnings, const std::vector<std::string>& messages,
               const std::string& host_dir, bool verbose, int* exit_code) {
  for (const std::string& w : warnings) Warn(w);
  const std::string lost = NotKeptLine(messages, host_dir, verbose);
  if (lost.empty()) return;
  Say(NameText(lost));
  *exit_code = kExitFailure;
}

// The library's log of the load that `load` makes, answered after the
// unload; when the load fails, what the library said before is shown still.
template <typename Load>
std::vector<std::string> Logged(LibraryLog* log, const Load& load) {
  try {
    load();
  } catch (...) {
    log->Finish();  // what the library said before the load was given up
    throw;
  }
  return log->Finish();
}

struct CallCommand {
  std::string export_name;
  std::vector<std::string> args;
  std::string code, date = "2020-01-02", time = "15:00:00", lib = DefaultLibraryName(), hold;
  // Numbers as typed: the tool, not the argument library, says what is wrong with them.
  std::string price = "10", bars = "1", mark = "-1";
  bool returned = false, verbose = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "call",
        "One call of an export: load the library as the host does, call, print the "
        "answer, unload");
    c->add_option("export", export_name,
                  "the export to call (kfx help EXPORT tells its arguments)");
    c->add_option("args", args,
                  "two to four arguments: numbers, or - for one the formula leaves out");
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
    c->footer(
        "After the answer, a line on stderr names what the library could not keep (a file not "
        "saved, and why), and the exit status is 1. Warnings tell of a call that works on a "
        "stock without --code, of a code written with its market (SH600000), and of KSAVE "
        "values kept in a shared file.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (export_name.empty())
      throw ToolError("kfx call needs an export and its arguments: kfx call EXPORT ARG...",
                      kExitUsage);
    const std::string name = ExportNamed(export_name);
    CallRequest call;
    ParseArgs(name, &call);
    ParseWhen(&call);
    ParseBars(&call);
    call.code = code;
    const std::string path = LibraryPath(lib);
    const std::string host_dir = ExeFolder();
    CallResult r;
    LibraryLog log(verbose);
    Warn(log.problem());
    const std::vector<std::string> messages =
        Logged(&log, [&] { r = CallOnce(name, call, path, host_dir); });
    // Unloaded: the library has written its files.
    if (returned)
      fmt::print("{} {}\n", FloatText(r.answer), r.returned);
    else
      fmt::print("{}\n", FloatText(r.answer));
    std::fflush(stdout);
    if (r.answer == -1.0f)
      Warn(MissingFoldersNote(name, MissingFolders(host_dir, name, call.args[0])));
    EndOfLoad(Warnings(name, call, host_dir), messages, host_dir, verbose, exit_code);
  }

  // The arguments as typed: two to four, each a number or "-" for one the
  // formula leaves out; the formula leaves out those after them too.
  void ParseArgs(const std::string& name, CallRequest* call) const {
    if (args.size() > 4)
      throw ToolError(fmt::format("{} takes at most 4 arguments, not {}: {}", name, args.size(),
                                  ExportSignature(name)),
                      kExitUsage);
    if (args.size() < 2)
      throw ToolError(TooFewArguments(name) + " (write - for one the formula leaves out)",
                      kExitUsage);
    for (const std::string& a : args) {
      double v = 0;
      if (a != "-" && !ParseNumber(a, &v))
        throw ToolError(fmt::format("argument {} is not a number", a), kExitUsage);
      call->args.push_back(static_cast<float>(v));
      call->present.push_back(a != "-");
    }
    while (call->args.size() < 4) {
      call->args.push_back(0.0f);
      call->present.push_back(false);
    }
  }

  // --date and --time: the day and the local time of the last bar.
  void ParseWhen(CallRequest* call) const {
    Date d;
    if (!ParseDate(date, &d)) throw ToolError("--date takes Y-M-D (1902 to 2037)", kExitUsage);
    call->year = d.year;
    call->month = d.month;
    call->day = d.day;
    int h = -1, m = -1, s = -1;
    if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 59)
      throw ToolError("--time takes H:M:S", kExitUsage);
    call->seconds_of_day = h * 3600 + m * 60 + s;
  }

  // --price, --bars and --mark, after the last bar's day and time.
  void ParseBars(CallRequest* call) const {
    double price_value = 0, bars_value = 0, mark_value = 0;
    if (!ParseNumber(price, &price_value))
      throw ToolError(fmt::format("--price takes a number, not {}", price), kExitUsage);
    if (!ParseNumber(bars, &bars_value) || bars_value != std::floor(bars_value) || bars_value < 1 ||
        bars_value > kMostBars)
      throw ToolError(fmt::format("--bars takes 1 to {} (bars of one stock)", kMostBars),
                      kExitUsage);
    if (!ParseNumber(mark, &mark_value) || mark_value != std::floor(mark_value) ||
        mark_value < INT32_MIN || mark_value > INT32_MAX)
      throw ToolError(fmt::format("--mark takes a whole number, not {}", mark), kExitUsage);
    const int n = static_cast<int>(bars_value);
    // Bar times are 32-bit seconds since 1970: the first bar must not lie
    // before 1901-12-14.
    if (kfx::LocalBarTime(call->year, call->month, call->day, call->seconds_of_day) -
            int64_t{n - 1} * 86400 <
        INT32_MIN)
      throw ToolError(fmt::format("{} bars up to {} start before 1901-12-14, the earliest bar "
                                  "time; take fewer bars or a later --date",
                                  n, date),
                      kExitUsage);
    call->price = static_cast<float>(price_value);
    call->bar_count = n;
    call->arg_mark = static_cast<int32_t>(mark_value);
  }

  // One load of the library, the call and the unload, as the host makes them.
  CallResult CallOnce(const std::string& name, const CallRequest& call, const std::string& path,
                      const std::string& host_dir) const {
    Library library(path);
    if (!library.ok()) throw ToolError(NameText(LoadFailure(library, path)));
    ExportFn fn = library.Find(name);
    if (fn == nullptr) throw ToolError("the library has no export " + name);
    Warn(NoUserdataWarning(host_dir));
    std::unique_ptr<HeldFile> held;
    if (!hold.empty()) {
      held.reset(new HeldFile(LibraryPath(hold)));
      if (!held->ok()) throw ToolError("cannot open " + NameText(hold) + " for writing");
    }
    return Invoke(fn, call);
  }

  // What the call's stock code and KSAVE's folder tell of where the library
  // keeps the call's data.
  std::vector<std::string> Warnings(const std::string& name, const CallRequest& call,
                                    const std::string& host_dir) const {
    const float* given[4];
    for (size_t i = 0; i < 4; ++i) given[i] = call.present[i] ? &call.args[i] : nullptr;
    std::vector<std::string> warnings;
    const std::string trimmed = kfx::Trim(call.code);
    if (UsesStock(name, given)) {
      std::string typed = name;
      for (const std::string& a : args) typed += " " + a;
      if (trimmed.empty()) warnings.push_back(NoCodeWarning(typed));
      for (const std::string& w : MarketCodeWarnings({trimmed})) warnings.push_back(w);
    }
    int32_t folder;
    if (name == "KSAVE" && KsaveFolder(given, &folder))
      for (const std::string& w : SharedHistoryWarnings(host_dir, {folder})) warnings.push_back(w);
    return warnings;
  }
};

// A file named by the user or a script: read whole, or a ToolError with
// the system's reason.
std::string ReadWhole(const std::string& path) {
  kfx::Env* env = kfx::GetEnv();
  if (env->FolderExists(path)) throw ToolError(NameText(path) + " is a folder, not a file");
  std::string bytes;
  const kfx::Status read = env->ReadFile(path, &bytes);
  if (!read.ok()) throw ToolError("cannot read " + NameText(path) + ": " + NameText(read.reason()));
  return bytes;
}

struct RunCommand {
  std::string script_path, lib = DefaultLibraryName(), from, until;
  bool csv = false, all = false, skip_missing = false, quiet = false, verbose = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "run", "Run a scan script through the library in one load and print the answers");
    c->add_option("script", script_path, "the script file");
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
        "After the answers, a line on stderr names what the library could not keep, and the exit "
        "status is 1.\n"
        "Ctrl-C stops the run before its next call and unloads the library, which writes its "
        "data; the exit status is then 130.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (script_path.empty())
      throw ToolError("kfx run needs a script: kfx run SCRIPT (docs/tool.md tells the format)",
                      kExitUsage);
    RunOptions options;
    ParseDays(&options);
    const bool draw = !quiet && !verbose && IsTerminal(stderr);
    const Script script = ReadScript(draw);
    options.library_path = LibraryPath(lib);
    options.host_dir = ExeFolder();
    options.every_bar = all;
    options.skip_missing = skip_missing;
    options.progress = draw;
    std::vector<std::string> codes;
    for (const Series& s : script.stocks) codes.push_back(s.code);
    for (const std::string& w : MarketCodeWarnings(codes)) Warn(w);
    Warn(NoUserdataWarning(options.host_dir));
    LibraryLog log(verbose);
    Warn(log.problem());
    options.log = &log;
    RunReport report;
    const std::vector<std::string> messages =
        Logged(&log, [&] { report = RunScript(script, options); });
    if (report.stopped) {
      Stopped(report, messages, options.host_dir);
      return;
    }
    Finished(script, report, messages, options.host_dir);
  }

  // --from and --until, as date keys; 0 for one not given.
  void ParseDays(RunOptions* options) const {
    Date d;
    if (!from.empty() && !ParseDate(from, &d)) throw ToolError("--from takes Y-M-D", kExitUsage);
    options->from = from.empty() ? 0 : d.Key();
    if (!until.empty() && !ParseDate(until, &d)) throw ToolError("--until takes Y-M-D", kExitUsage);
    options->until = until.empty() ? 0 : d.Key();
    if (options->from != 0 && options->until != 0 && options->from > options->until)
      throw ToolError(fmt::format("--from {} lies after --until {}", from, until), kExitUsage);
  }

  // The script and the files it names (relative to its folder), with a
  // progress bar while a long bars-file is read when `draw`.
  Script ReadScript(bool draw) const {
    const size_t cut = script_path.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "" : script_path.substr(0, cut + 1);
    std::unique_ptr<Progress> reading;
    return ParseScript(
        ReadWhole(script_path), NameText(script_path),
        [&](const std::string& p) { return ReadWhole(IsAbsolutePath(p) ? p : dir + p); },
        [&](size_t done, size_t total) {
          if (!reading)
            reading.reset(new Progress(draw, static_cast<long long>(total), "lines of bars"));
          reading->Update(static_cast<long long>(done));
        });
  }

  // After a Ctrl-C: how far the run came, and what the library could not keep.
  void Stopped(const RunReport& report, const std::vector<std::string>& messages,
               const std::string& host_dir) const {
    fmt::print(stderr,
               "kfx: stopped by Ctrl-C after {} of {} evaluations ({} calls); the library was "
               "unloaded and has written its data\n",
               Thousands(report.evaluations), Thousands(report.planned), Thousands(report.calls));
    *exit_code = kExitInterrupted;
    const std::string lost = NotKeptLine(messages, host_dir, verbose);
    Warn(NameText(lost));
  }

  // After a whole run: the answers on stdout; on stderr the calls skipped,
  // why calls failed, the summary and what the library could not keep.
  void Finished(const Script& script, const RunReport& report,
                const std::vector<std::string>& messages, const std::string& host_dir) const {
    if (!report.skipped.empty()) {
      std::string names;
      for (const std::string& s : report.skipped) names += (names.empty() ? "" : ", ") + s;
      fmt::print(stderr, "kfx: the library has no {}; those calls were skipped\n", names);
    }
    fmt::print("{}", csv ? report.answers.RenderCsv() : report.answers.Render(""));
    std::fflush(stdout);
    for (const std::string& note : report.notes) Warn(note);
    if (!quiet)
      fmt::print(stderr, "ran {} evaluations ({} calls) of {} stocks in {:.2f} s, one load\n",
                 report.evaluations, report.calls, script.stocks.size(), report.seconds);
    EndOfLoad(SharedHistoryWarnings(host_dir, report.history_folders), messages, host_dir, verbose,
              exit_code);
  }
};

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
    if (host.back() != '/' && host.back() != '\\') host += kfx::kPathSep;
    fmt::print("host folder {}\n", NameText(host));
    for (const MadeFolder& f : MakeHostFolders(host))
      fmt::print("  {:<6} {}\n", f.made ? "made" : "there", f.name);
    fmt::print(
        "KSAVE(n, ...) keeps a file per stock in USERDATA{0}SelfData{0}a<n>: make the folders "
        "your formulas name (without one, its stocks share USERDATA{0}SelfData{0}a<n>.oth).\n",
        kfx::kPathSep);
  }
};

// The host folder a command names with --host, ending with a separator;
// the tool's own folder without one.
std::string HostDirOf(const std::string& host) {
  std::string dir = host.empty() ? ExeFolder() : host;
  const char last = dir.empty() ? '\0' : dir.back();
  if (last != '/' && last != '\\') dir += kfx::kPathSep;
  return dir;
}

// Files named one by one; the rest are counted.
void PrintNamed(const char* what, const std::vector<std::string>& names) {
  constexpr size_t kMost = 20;
  for (size_t i = 0; i < names.size() && i < kMost; ++i) fmt::print("  {}: {}\n", what, names[i]);
  if (names.size() > kMost) fmt::print("  ... and {} more {}\n", names.size() - kMost, what);
}

struct BackupCommand {
  std::string folder, host;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand(
        "backup", "Copy all of kfx's data into a new folder, with a list of checksums");
    c->add_option("folder", folder, "the new folder (it must not exist yet)");
    c->add_option("--host", host, "the host's folder (default: this program's folder)");
    c->footer(
        "Copies USERDATA/KData (the stores, the pool and its lists, the marker sets), the "
        "history folders and files of USERDATA/SelfData and the block files of USERDATA/block, "
        "as plain files in the same layout, and lists each with its size and SHA-256 in "
        "kfx-backup.txt. The copy is of one moment, also while a host runs. kfx restore FOLDER "
        "puts it back.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty())
      throw ToolError("kfx backup needs the new folder to copy the data into: kfx backup FOLDER",
                      kExitUsage);
    const std::string host_dir = HostDirOf(host);
    const BackupReport r = Backup(host_dir, folder);
    if (!r.unlocked.empty())
      Say("warning: no lock kept other programs' writes out while the data was copied (" +
          r.unlocked + "); the copy was compared until it stood still");
    fmt::print("backup of the host folder {} in {}\n", NameText(host_dir), NameText(folder));
    fmt::print("  {} files, {} bytes, in {} folders: the data as it was at {}\n",
               Thousands(static_cast<long long>(r.files)),
               Thousands(static_cast<long long>(r.bytes)),
               Thousands(static_cast<long long>(r.folders)), r.taken);
    fmt::print("  {} lists each file with its size and SHA-256; kfx restore puts them back\n",
               kBackupListName);
    std::fflush(stdout);
    for (const std::string& name : r.left_out)
      Say("not backed up: " + name +
          ": a name Windows cannot keep as it is, which kfx restore refuses; rename it to back "
          "it up");
    if (!r.left_out.empty()) *exit_code = kExitFailure;
  }
};

struct RestoreCommand {
  std::string folder, host;
  bool force = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c =
        app.add_subcommand("restore", "Put the data of a backup made by kfx backup back in place");
    c->add_option("folder", folder, "the backup's folder");
    c->add_option("--host", host, "the host's folder (default: this program's folder)");
    c->add_flag("--force", force,
                "restore also over data newer than the backup, and remove the files with data "
                "that the backup does not have (each is named)");
    c->footer(
        "Checks the backup first: every file its list names there, of its size and SHA-256. "
        "Then compares it with the data there now: a file changed after the backup was made, or "
        "one with data that the backup does not have, is newer data, which restoring would lose; "
        "without --force nothing is restored then. Close the host first: a running host writes "
        "what it holds in memory again.");
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty())
      throw ToolError("kfx restore needs the backup's folder: kfx restore FOLDER", kExitUsage);
    RestoreOptions options;
    options.host_dir = HostDirOf(host);
    options.folder = folder;
    options.force = force;
    const RestoreReport r = Restore(options);
    if (!r.refused.empty()) {
      for (const std::string& line : r.refused) Say(line);
      *exit_code = kExitFailure;
      return;
    }
    fmt::print("restored the backup of {} (kfx {}) into the host folder {}\n", r.taken, r.version,
               NameText(options.host_dir));
    fmt::print("  {} files: {} unchanged, {} written, {} replaced; {} removed; {} folders made\n",
               Thousands(static_cast<long long>(r.unchanged + r.written + r.replaced)),
               Thousands(static_cast<long long>(r.unchanged)),
               Thousands(static_cast<long long>(r.written)),
               Thousands(static_cast<long long>(r.replaced)),
               Thousands(static_cast<long long>(r.removed)),
               Thousands(static_cast<long long>(r.folders_made)));
    PrintNamed("overwritten, newer than the backup", r.newer_overwritten);
    PrintNamed("removed, not in the backup", r.newer_removed);
    PrintNamed("replaced, older than the backup", r.older_replaced);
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
    std::string listed;
    for (const std::string& n : names) listed += (listed.empty() ? "" : ", ") + n;
    c->add_option("sections", sections, "what to show (default: all): " + listed);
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
    for (const std::string& section : sections)
      if (std::find(std::begin(kShowSections), std::end(kShowSections), section) ==
          std::end(kShowSections))
        throw ToolError(
            fmt::format("kfx show has no section {} (kfx help show lists them)", section),
            kExitUsage);
    ShowOptions options;
    options.host_dir = HostDirOf(host);
    options.ext = !ext.empty() ? (ext[0] == '.' ? ext : "." + ext) : kfx::StoreExtFor(lib);
    options.sections = sections;
    options.code = code;
    options.json = json;
    const ShowReport report = Show(options);
    fmt::print("{}", report.output);
    std::fflush(stdout);
    for (const std::string& p : report.problems) Say(p);
    if (!report.problems.empty()) *exit_code = kExitFailure;
  }
};

// What a double click on kfx.exe shows: kfx is a program for a command
// prompt. Lines fit an 80-column console (a Chinese character takes two).
constexpr char kDoubleClickHelp[] =
    "kfx " KFX_VERSION
    ": the kfx tool, a program for a command prompt. It tries the\n"
    "library's functions without the host and shows the data they keep.\n"
    "\n"
    "Open a command prompt in this folder, beside kfx.dll: click the address bar\n"
    "of the folder's window, type cmd and press Enter (or Shift+right-click the\n"
    "folder, Open PowerShell window here). Then type, for example:\n"
    "  kfx --version        kfx help        kfx help KSTK        kfx show\n"
    "In PowerShell, type .\\kfx instead of kfx. README.txt tells more.\n"
    "\n"
    "kfx 是在命令提示符中使用的程序。请在本文件夹（kfx.dll 所在处）\n"
    "打开命令提示符：在文件夹窗口的地址栏输入 cmd 并按回车（或按住\n"
    "Shift 右击文件夹，选“在此处打开 PowerShell 窗口”），然后输入\n"
    "kfx help（PowerShell 中输入 .\\kfx help）。详见 README.txt。\n"
    "\n"
    "Press any key to close this window. / 按任意键关闭本窗口。\n";

// `codepage`: what the library's file names are read in.
void AddCodepage(CLI::App& app) {
  CLI::App* codepage =
      app.add_subcommand("codepage", "Print the ANSI code page file names are read in (0: bytes)");
  codepage->footer(
      "On Windows the library names its files in the system's ANSI code page; the host's "
      "block files have GBK names (code page 936). Elsewhere file names are bytes and this "
      "prints 0.");
  codepage->callback([] { fmt::print("{}\n", AnsiCodePage()); });
}

struct HelpCommand {
  std::string topic;
  std::string commands;  // every command's name, for the help and its error

  // Added last, so that it lists every command, itself too.
  void Add(CLI::App& app) {
    CLI::App* help =
        app.add_subcommand("help", "Show this help, a command's, or an export's arguments");
    for (const CLI::App* sub : app.get_subcommands({}))
      commands += (commands.empty() ? "" : ", ") + sub->get_name();
    std::string exports;
    for (const std::string& e : ExportList()) exports += (exports.empty() ? "" : ", ") + e;
    help->add_option("topic", topic,
                     "a command (" + commands + "), or an export (" + exports +
                         "): its arguments and operations, from the user guide");
    help->callback([this, &app] { Run(app); });
  }

  void Run(CLI::App& app) const {
    CLI::App* sub = nullptr;
    for (CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == topic) sub = c;
    const std::string about_export = sub == nullptr ? ExportHelp(topic) : std::string();
    if (!about_export.empty()) {
      fmt::print("{}", about_export);
      return;
    }
    if (sub == nullptr && !topic.empty())
      throw ToolError(fmt::format("no command {} ({})", topic, commands), kExitUsage);
    // Straight from the formatter: App::help() would describe `help` itself.
    std::string text =
        sub != nullptr
            ? sub->get_formatter()->make_help(sub, "kfx " + topic, CLI::AppFormatMode::Normal)
            : app.get_formatter()->make_help(&app, "kfx", CLI::AppFormatMode::Normal);
    if (!text.empty() && text.back() != '\n') text += '\n';  // after a footer
    fmt::print("{}", text);
  }
};

// The commands of the command line; each sets *exit_code when it ends with
// a failure that it has told of.
struct Commands {
  CallCommand call;
  RunCommand run;
  ShowCommand show;
  InitCommand init;
  BackupCommand backup;
  RestoreCommand restore;
  HelpCommand help;

  void Add(CLI::App& app, int* exit_code) {
    backup.exit_code = exit_code;
    restore.exit_code = exit_code;
    call.exit_code = exit_code;
    run.exit_code = exit_code;
    show.exit_code = exit_code;
    call.Add(app);
    run.Add(app);
    show.Add(app);
    init.Add(app);
    backup.Add(app);
    restore.Add(app);
    AddCodepage(app);
    help.Add(app);
  }
};

// The command line's words, a number such as "-.5", which would read as an
// option, written "-0.5".
std::vector<std::string> CommandWords(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::string& w : words)
    if (w.size() > 2 && w[0] == '-' && w[1] == '.' && w[2] >= '0' && w[2] <= '9') w.insert(1, "0");
  return words;
}

int Main(int argc, char** argv) {
  int exit_code = 0;
  CLI::App app{
      "kfx: call the library's exports as the host does, run scans through it, and "
      "show the data it keeps."};
  app.name("kfx");
  // The tool's version, and the version of the library beside it, the one
  // the host in this folder loads: the check after copying in a new one.
  app.set_version_flag(
      "--version",
      [] {
        std::string text = "kfx " KFX_VERSION "\n" +
                           LibraryVersionText(LibraryPath(DefaultLibraryName()), KFX_VERSION);
        text.pop_back();  // CLI11 ends it with a newline
        return text;
      },
      Tr(Msg::kVersionAndLibraryHelp, DefaultLibraryName()));
  app.require_subcommand(1, 1);
  Commands commands;
  commands.Add(app, &exit_code);
  app.footer(
      "kfx help EXPORT (kfx help KSTK) shows an export's arguments and operations. The user "
      "guide: docs/guide.md; the tool: docs/tool.md.");
  // Started from Explorer, with a console of its own that closes as it ends:
  // a word on how to use it, until a key is pressed.
  if (argc <= 1 && ConsoleIsOwn()) {
    fmt::print("{}", kDoubleClickHelp);
    std::fflush(stdout);
    WaitForKey();
    return 0;
  }
  const std::vector<std::string> in_order = CommandWords(argc, argv);
  // CLI11 takes the arguments last first.
  std::vector<std::string> words(in_order.rbegin(), in_order.rend());
  try {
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
  return exit_code;
}

}  // namespace
}  // namespace kfxtool

int main(int argc, char** argv) { return kfxtool::Main(argc, argv); }
