#include "kfx/call/run_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kfx/call/end_of_load.h"
#include "kfx/call/host.h"
#include "kfx/call/interrupt.h"
#include "kfx/call/library_log.h"
#include "kfx/call/not_kept.h"
#include "kfx/call/run.h"
#include "kfx/call/stock_codes.h"
#include "kfx/init/host_layout.h"
#include "kfx/script/bars.h"
#include "kfx/script/script.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/counts.h"
#include "kfx/text/messages.h"
#include "kfx/text/progress.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"

namespace kfxtool {
namespace {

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

struct RunCommand : Command {
  std::string script_path, lib = DefaultLibraryName(), from, until;
  bool csv = false, all = false, skip_missing = false, quiet = false, verbose = false;
  int* exit_code;

  void Add(CLI::App& app) override {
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

}  // namespace

std::unique_ptr<Command> MakeRunCommand(int* exit_code) {
  auto command = std::make_unique<RunCommand>();
  command->exit_code = exit_code;
  return command;
}

}  // namespace kfxtool
