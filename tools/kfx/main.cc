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
#include "host/frame.h"
#include "host/times.h"
#include "kfx/backup/backup.h"
#include "kfx/backup/backup_list.h"
#include "kfx/backup/restore.h"
#include "kfx/call/host.h"
#include "kfx/call/interrupt.h"
#include "kfx/call/library_log.h"
#include "kfx/call/not_kept.h"
#include "kfx/call/pe_version.h"
#include "kfx/call/run.h"
#include "kfx/call/stock_codes.h"
#include "kfx/help/export_help.h"
#include "kfx/help/usage.h"
#include "kfx/init/host_layout.h"
#include "kfx/script/bars.h"
#include "kfx/script/script.h"
#include "kfx/show/show.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"
#include "kfx/text/progress.h"
#include "kfx/text/table.h"
#include "kfx/text/tool_error.h"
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

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "1 evaluation", "3 evaluations": a count with its noun, in the language chosen.
std::string Counted(long long n, Msg one, Msg many) {
  return Tr(n == 1 ? one : many, Thousands(n));
}

// The export a command line names, in upper case; a usage error for another name.
std::string ExportNamed(const std::string& name) {
  for (const std::string& e : ExportList())
    if (Upper(name) == e) return e;
  std::string names;
  for (const std::string& e : ExportList())
    names += (names.empty() ? "" : Tr(Msg::kListSeparator)) + e;
  const std::string near = Nearest(Upper(name), ExportList(), 2);
  throw ToolError(near.empty() ? Tr(Msg::kUnknownExport, name, names)
                               : Tr(Msg::kUnknownExportNear, name, near, names),
                  kExitUsage);
}

// After the unload of `call` and `run`: the warnings of where the library
// keeps the data and, last, what it could not keep, which makes the exit
// status 1.
void EndOfLoad(const std::vector<std::string>& warnings, const std::vector<std::string>& messages,
               const std::string& host_dir, bool verbose, int* exit_code) {
  for (const std::string& w : warnings) Warn(w);
  const std::string lost = NotKeptLine(messages, host_dir, verbose);
  if (lost.empty()) return;
  Say(NameText(lost) + (DeniedAccess(messages) ? Tr(Msg::kNotKeptSeeReadme) : ""));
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
    CLI::App* c = app.add_subcommand("call", Tr(Msg::kCallAbout));
    c->add_option(Tr(Msg::kArgExport), export_name, Tr(Msg::kCallExportHelp));
    c->add_option(Tr(Msg::kArgArgs), args, Tr(Msg::kCallArgsHelp));
    c->add_option("--code", code, Tr(Msg::kCallCodeHelp));
    c->add_option("--date", date, Tr(Msg::kCallDateHelp))->capture_default_str();
    c->add_option("--time", time, Tr(Msg::kCallTimeHelp))->capture_default_str();
    c->add_option("--price", price, Tr(Msg::kCallPriceHelp))->capture_default_str();
    c->add_option("--bars", bars, Tr(Msg::kCallBarsHelp, kMostBars))->capture_default_str();
    // The host's word that switches a call on: the library acts only on a
    // negative one, so 0 or more tries a call that it must ignore.
    c->add_option("--mark", mark, Tr(Msg::kCallMarkHelp))->capture_default_str();
    c->add_option("--lib", lib, Tr(Msg::kLibHelp))->capture_default_str();
    c->add_flag("--returned", returned, Tr(Msg::kCallReturnedHelp));
    c->add_flag("-v,--verbose", verbose, Tr(Msg::kVerboseHelp));
    c->add_option("--hold", hold, Tr(Msg::kCallHoldHelp));
    c->footer(Tr(Msg::kCallFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (export_name.empty()) throw ToolError(Tr(Msg::kCallNeedsExport), kExitUsage);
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
      throw ToolError(Tr(Msg::kTooManyArguments, name, args.size(), ExportSignature(name)),
                      kExitUsage);
    if (args.size() < 2) throw ToolError(TooFewArguments(name) + Tr(Msg::kWriteDash), kExitUsage);
    for (const std::string& a : args) {
      double v = 0;
      if (a != "-" && !ParseNumber(a, &v)) throw ToolError(Tr(Msg::kNotANumber, a), kExitUsage);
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
    if (!ParseDate(date, &d)) throw ToolError(Tr(Msg::kDateTakes), kExitUsage);
    call->year = d.year;
    call->month = d.month;
    call->day = d.day;
    int h = -1, m = -1, s = -1;
    if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3 || h < 0 || h > 23 || m < 0 ||
        m > 59 || s < 0 || s > 59)
      throw ToolError(Tr(Msg::kTimeTakes), kExitUsage);
    call->seconds_of_day = h * 3600 + m * 60 + s;
  }

  // --price, --bars and --mark, after the last bar's day and time.
  void ParseBars(CallRequest* call) const {
    double price_value = 0, bars_value = 0, mark_value = 0;
    if (!ParseNumber(price, &price_value)) throw ToolError(Tr(Msg::kPriceTakes, price), kExitUsage);
    if (!ParseNumber(bars, &bars_value) || bars_value != std::floor(bars_value) || bars_value < 1 ||
        bars_value > kMostBars)
      throw ToolError(Tr(Msg::kBarsTakes, kMostBars), kExitUsage);
    if (!ParseNumber(mark, &mark_value) || mark_value != std::floor(mark_value) ||
        mark_value < INT32_MIN || mark_value > INT32_MAX)
      throw ToolError(Tr(Msg::kMarkTakes, mark), kExitUsage);
    const int n = static_cast<int>(bars_value);
    // Bar times are 32-bit seconds since 1970: the first bar must not lie
    // before 1901-12-14.
    if (kfx::LocalBarTime(call->year, call->month, call->day, call->seconds_of_day) -
            int64_t{n - 1} * 86400 <
        INT32_MIN)
      throw ToolError(Tr(Msg::kBarsTooEarly, n, date), kExitUsage);
    call->price = static_cast<float>(price_value);
    call->bar_count = n;
    call->arg_mark = static_cast<int32_t>(mark_value);
  }

  // One load of the library, the call and the unload, as the host makes them.
  CallResult CallOnce(const std::string& name, const CallRequest& call, const std::string& path,
                      const std::string& host_dir) const {
    Library library(path);
    if (!library.ok()) throw ToolError(LoadFailure(library, path));
    ExportFn fn = library.Find(name);
    if (fn == nullptr) throw ToolError(Tr(Msg::kNoSuchExportInLibrary, name));
    Warn(NoUserdataWarning(host_dir));
    std::unique_ptr<HeldFile> held;
    if (!hold.empty()) {
      held.reset(new HeldFile(LibraryPath(hold)));
      if (!held->ok()) throw ToolError(Tr(Msg::kCannotHold, NameText(hold)));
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
  if (env->FolderExists(path)) throw ToolError(Tr(Msg::kIsAFolder, NameText(path)));
  std::string bytes;
  const kfx::Status read = env->ReadFile(path, &bytes);
  if (!read.ok()) throw ToolError(Tr(Msg::kCannotRead, NameText(path), NameText(read.reason())));
  return bytes;
}

struct RunCommand {
  std::string script_path, lib = DefaultLibraryName(), from, until;
  bool csv = false, all = false, skip_missing = false, quiet = false, verbose = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand("run", Tr(Msg::kRunAbout));
    c->add_option(Tr(Msg::kArgScript), script_path, Tr(Msg::kRunScriptHelp));
    c->add_flag("--csv", csv, Tr(Msg::kRunCsvHelp));
    c->add_flag("--all", all, Tr(Msg::kRunAllHelp));
    c->add_option("--lib", lib, Tr(Msg::kLibHelp))->capture_default_str();
    c->add_flag("--skip-missing", skip_missing, Tr(Msg::kRunSkipMissingHelp));
    c->add_option("--from", from, Tr(Msg::kRunFromHelp));
    c->add_option("--until", until, Tr(Msg::kRunUntilHelp));
    c->add_flag("-q,--quiet", quiet, Tr(Msg::kRunQuietHelp));
    c->add_flag("-v,--verbose", verbose, Tr(Msg::kVerboseHelp) + Tr(Msg::kRunVerboseMore));
    c->footer(Tr(Msg::kRunFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (script_path.empty()) throw ToolError(Tr(Msg::kRunNeedsScript), kExitUsage);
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
    if (!from.empty() && !ParseDate(from, &d))
      throw ToolError(Tr(Msg::kDayTakes, "--from"), kExitUsage);
    options->from = from.empty() ? 0 : d.Key();
    if (!until.empty() && !ParseDate(until, &d))
      throw ToolError(Tr(Msg::kDayTakes, "--until"), kExitUsage);
    options->until = until.empty() ? 0 : d.Key();
    if (options->from != 0 && options->until != 0 && options->from > options->until)
      throw ToolError(Tr(Msg::kFromAfterUntil, from, until), kExitUsage);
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
            reading.reset(
                new Progress(draw, static_cast<long long>(total), Tr(Msg::kProgressBarLines)));
          reading->Update(static_cast<long long>(done));
        });
  }

  // After a Ctrl-C: how far the run came, and what the library could not keep.
  void Stopped(const RunReport& report, const std::vector<std::string>& messages,
               const std::string& host_dir) const {
    Say(Tr(Msg::kStopped, Thousands(report.evaluations),
           Counted(report.planned, Msg::kEvaluationsOne, Msg::kEvaluations),
           Counted(report.calls, Msg::kCallsOne, Msg::kCalls)));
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
      for (const std::string& s : report.skipped)
        names += (names.empty() ? "" : Tr(Msg::kListComma)) + s;
      Say(Tr(Msg::kSkipped, names));
    }
    fmt::print("{}", csv ? report.answers.RenderCsv() : report.answers.Render(""));
    std::fflush(stdout);
    for (const std::string& note : report.notes) Warn(note);
    if (!quiet)
      fmt::print(
          stderr, "{}\n",
          Tr(Msg::kRanSummary, Counted(report.evaluations, Msg::kEvaluationsOne, Msg::kEvaluations),
             Counted(report.calls, Msg::kCallsOne, Msg::kCalls),
             Counted(static_cast<long long>(script.stocks.size()), Msg::kStocksOne, Msg::kStocks),
             report.seconds));
    EndOfLoad(SharedHistoryWarnings(host_dir, report.history_folders), messages, host_dir, verbose,
              exit_code);
  }
};

struct InitCommand {
  std::string dir;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand("init", Tr(Msg::kInitAbout));
    c->add_option(Tr(Msg::kArgDir), dir, Tr(Msg::kHostHelp));
    c->footer(Tr(Msg::kInitFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    std::string host = dir.empty() ? ExeFolder() : dir;
    if (host.back() != '/' && host.back() != '\\') host += kfx::kPathSep;
    fmt::print("{}\n", Tr(Msg::kInitHostFolder, NameText(host)));
    const std::string made = Tr(Msg::kInitMade), there = Tr(Msg::kInitThere);
    const size_t width = std::max({size_t{6}, DisplayWidth(made), DisplayWidth(there)});
    for (const MadeFolder& f : MakeHostFolders(host)) {
      const std::string& word = f.made ? made : there;
      fmt::print("  {}{} {}\n", word, std::string(width - DisplayWidth(word), ' '), f.name);
    }
    fmt::print("{}\n", Tr(Msg::kInitKsaveNote, kfx::kPathSep));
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
void PrintNamed(const std::string& what, const std::vector<std::string>& names) {
  constexpr size_t kMost = 20;
  for (size_t i = 0; i < names.size() && i < kMost; ++i)
    fmt::print("  {}\n", Tr(Msg::kNamedFile, what, names[i]));
  if (names.size() > kMost) fmt::print("  {}\n", Tr(Msg::kNamedMore, names.size() - kMost, what));
}

struct BackupCommand {
  std::string folder, host;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand("backup", Tr(Msg::kBackupAbout));
    c->add_option(Tr(Msg::kArgNewFolder), folder, Tr(Msg::kBackupFolderHelp));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->footer(Tr(Msg::kBackupFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty()) throw ToolError(Tr(Msg::kBackupNeedsFolder), kExitUsage);
    const std::string host_dir = HostDirOf(host);
    const BackupReport r = Backup(host_dir, folder);
    if (!r.unlocked.empty()) Say(Tr(Msg::kBackupUnlocked, r.unlocked));
    fmt::print("{}\n", Tr(Msg::kBackupDone, NameText(host_dir), NameText(folder)));
    fmt::print(
        "  {}\n",
        Tr(Msg::kBackupCounts,
           Counted(static_cast<long long>(r.files), Msg::kFilesOne, Msg::kFiles),
           Counted(static_cast<long long>(r.bytes), Msg::kBytesOne, Msg::kBytes),
           Counted(static_cast<long long>(r.folders), Msg::kFoldersOne, Msg::kFolders), r.taken));
    fmt::print("  {}\n", Tr(Msg::kBackupListed, kBackupListName));
    std::fflush(stdout);
    for (const std::string& name : r.left_out) Say(Tr(Msg::kNotBackedUp, name));
    if (!r.left_out.empty()) *exit_code = kExitFailure;
  }
};

struct RestoreCommand {
  std::string folder, host;
  bool force = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand("restore", Tr(Msg::kRestoreAbout));
    c->add_option(Tr(Msg::kArgBackupFolder), folder, Tr(Msg::kRestoreFolderHelp));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->add_flag("--force", force, Tr(Msg::kRestoreForceHelp));
    c->footer(Tr(Msg::kRestoreFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty()) throw ToolError(Tr(Msg::kRestoreNeedsFolder), kExitUsage);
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
    fmt::print("{}\n", Tr(Msg::kRestoreDone, r.taken, r.version, NameText(options.host_dir)));
    fmt::print("  {}\n", Tr(Msg::kRestoreCounts,
                            Counted(static_cast<long long>(r.unchanged + r.written + r.replaced),
                                    Msg::kFilesOne, Msg::kFiles),
                            Thousands(static_cast<long long>(r.unchanged)),
                            Thousands(static_cast<long long>(r.written)),
                            Thousands(static_cast<long long>(r.replaced)),
                            Thousands(static_cast<long long>(r.removed)),
                            Counted(static_cast<long long>(r.folders_made), Msg::kFoldersOne,
                                    Msg::kFolders)));
    PrintNamed(Tr(Msg::kRestoreOverwritten), r.newer_overwritten);
    PrintNamed(Tr(Msg::kRestoreRemoved), r.newer_removed);
    PrintNamed(Tr(Msg::kRestoreReplaced), r.older_replaced);
  }
};

// The show sections and the exports whose data each holds: a user may name
// a section by its export (kfx show KMEM2), in any letter case.
struct ShowAlias {
  const char* section;
  const char* exports;  // as listed in the help
};
constexpr ShowAlias kShowAliases[] = {{"pool", "KSTK"},       {"kmem2", "KMEM2, KMEMDATA2"},
                                      {"kmemblk", "KMEMBLK"}, {"kmem1", "KMEM1, KMEMDATA1"},
                                      {"history", "KSAVE"},   {"blocks", "KBLK"},
                                      {"sets", "KDIR"}};

// The show section a word of the command line names: a section's name or
// one of its exports, in any letter case; a usage error for another word.
std::string SectionNamed(const std::string& word) {
  for (const char* s : kShowSections)
    if (Lower(word) == s) return s;
  std::vector<std::string> sections;
  for (const ShowAlias& a : kShowAliases) {
    sections.push_back(a.section);
    for (const std::string& e : Words(a.exports))
      if (Upper(word) == e) return a.section;
  }
  for (const std::string& e : ExportList())
    if (Upper(word) == e) throw ToolError(Tr(Msg::kShowNoDataOf, e), kExitUsage);
  std::string near = Nearest(Lower(word), sections, 2);
  // A near miss of an export (kstock for KSTK) names the export.
  for (const ShowAlias& a : kShowAliases)
    if (near.empty()) near = Nearest(Upper(word), Words(a.exports), 2);
  throw ToolError(
      near.empty() ? Tr(Msg::kShowNoSection, word) : Tr(Msg::kShowNoSectionNear, word, near),
      kExitUsage);
}

struct ShowCommand {
  std::vector<std::string> sections;
  std::string host, ext, code, lib = DefaultLibraryName();
  bool json = false;
  int* exit_code;

  void Add(CLI::App& app) {
    CLI::App* c = app.add_subcommand("show", Tr(Msg::kShowAbout));
    std::string listed;
    for (const ShowAlias& a : kShowAliases) {
      std::string exports;
      for (const std::string& e : Words(a.exports))
        exports += (exports.empty() ? "" : Tr(Msg::kListComma)) + e;
      listed +=
          (listed.empty() ? "" : Tr(Msg::kListComma)) + a.section + Tr(Msg::kInBrackets, exports);
    }
    c->add_option(Tr(Msg::kArgSections), sections, Tr(Msg::kShowSectionsHelp, listed));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->add_option("--ext", ext, Tr(Msg::kShowExtHelp));
    c->add_option("--lib", lib, Tr(Msg::kShowLibHelp))->capture_default_str();
    c->add_option("--code", code, Tr(Msg::kShowCodeHelp));
    c->add_flag("--json", json, Tr(Msg::kShowJsonHelp));
    c->footer(Tr(Msg::kShowFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    ShowOptions options;
    for (const std::string& section : sections) options.sections.push_back(SectionNamed(section));
    options.host_dir = HostDirOf(host);
    if (!ext.empty()) {
      options.ext = ext[0] == '.' ? ext : "." + ext;
    } else {
      kfx::FailOnError(kfx::StoreExtFor(lib, &options.ext));  // an empty name: no extension
    }
    options.code = code;
    options.json = json;
    const ShowReport report = Show(options);
    fmt::print("{}", report.output);
    std::fflush(stdout);
    for (const std::string& p : report.problems) Say(p);
    if (!report.problems.empty()) *exit_code = kExitFailure;
  }
};

// `codepage`: what the library's file names are read in.
void AddCodepage(CLI::App& app) {
  CLI::App* codepage = app.add_subcommand("codepage", Tr(Msg::kCodepageAbout));
  codepage->footer(Tr(Msg::kCodepageFooter));
  codepage->callback([] { fmt::print("{}\n", AnsiCodePage()); });
}

struct HelpCommand {
  std::string topic;
  std::string commands;  // every command's name, for the help and its error

  // Added last, so that it lists every command, itself too.
  void Add(CLI::App& app) {
    CLI::App* help = app.add_subcommand("help", Tr(Msg::kHelpAbout));
    for (const CLI::App* sub : app.get_subcommands({}))
      commands += (commands.empty() ? "" : Tr(Msg::kListComma)) + sub->get_name();
    std::string exports;
    for (const std::string& e : ExportList())
      exports += (exports.empty() ? "" : Tr(Msg::kListComma)) + e;
    help->add_option(Tr(Msg::kArgTopic), topic, Tr(Msg::kHelpTopicHelp, commands, exports));
    help->callback([this, &app] { Run(app); });
  }

  void Run(CLI::App& app) const {
    CLI::App* sub = nullptr;
    for (CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == Lower(topic)) sub = c;
    const std::string about_export = sub == nullptr ? ExportHelp(topic) : std::string();
    if (!about_export.empty()) {
      fmt::print("{}", about_export);
      return;
    }
    if (sub == nullptr && !topic.empty()) {
      std::vector<std::string> names;
      for (const CLI::App* c : app.get_subcommands({})) names.push_back(c->get_name());
      const std::string near_command = Nearest(Lower(topic), names, 2);
      const std::string near_export = Nearest(Upper(topic), ExportList(), 3);
      const std::string near = !near_command.empty() ? near_command : near_export;
      throw ToolError(near.empty() ? Tr(Msg::kHelpNoTopic, topic, commands)
                                   : Tr(Msg::kHelpNoTopicNear, topic, near, commands),
                      kExitUsage);
    }
    // Straight from the formatter: App::help() would describe `help` itself.
    std::string text =
        sub != nullptr ? sub->get_formatter()->make_help(sub, "kfx " + sub->get_name(),
                                                         CLI::AppFormatMode::Normal)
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
  // Shown in the help; main takes it off the command line before the parse.
  std::string lang_word;
  app.add_option("--lang", lang_word, Tr(Msg::kLangHelp));
  app.require_subcommand(1, 1);
  Commands commands;
  commands.Add(app, &exit_code);
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->group(Tr(Msg::kHelpCommandsGroup));
    // A word typed where the usage line names it needs no type beside its name.
    for (CLI::Option* o :
         sub->get_options([](const CLI::Option* o) { return o->get_positional(); }))
      o->type_name("");
    // Made with the command, before the options' group was set.
    if (sub->get_help_ptr() != nullptr) sub->get_help_ptr()->group(Tr(Msg::kHelpOptionsGroup));
  }
  app.footer(Tr(Msg::kAppFooter));
  // Started from Explorer, with a console of its own that closes as it ends:
  // a word on how to use it, until a key is pressed.
  if (argc <= 1 && ConsoleIsOwn()) {
    fmt::print("{}", Tr(Msg::kDoubleClickHelp, KFX_VERSION));
    std::fflush(stdout);
    WaitForKey();
    return 0;
  }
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
  return exit_code;
}

}  // namespace
}  // namespace kfxtool

int main(int argc, char** argv) { return kfxtool::Main(argc, argv); }
