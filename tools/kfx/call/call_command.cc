#include "kfx/call/call_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/times.h"
#include "kfx/call/end_of_load.h"
#include "kfx/call/export_named.h"
#include "kfx/call/host.h"
#include "kfx/call/library_log.h"
#include "kfx/call/stock_codes.h"
#include "kfx/help/export_help.h"
#include "kfx/init/host_layout.h"
#include "kfx/script/bars.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/table.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

// The most bars `call` gives a stock, one a day: 20,000 days reach back 54
// years, further than any stock's daily history on the host, and a slip of
// the keyboard cannot take gigabytes.
constexpr int kMostBars = 20000;

struct CallCommand : Command {
  std::string export_name;
  std::vector<std::string> args;
  std::string code, date = "2020-01-02", time = "15:00:00", lib = DefaultLibraryName(), hold;
  // Numbers as typed: the tool, not the argument library, says what is wrong with them.
  std::string price = "10", bars = "1", mark = "-1";
  bool returned = false, verbose = false;
  int* exit_code;

  void Add(CLI::App& app) override {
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

}  // namespace

std::unique_ptr<Command> MakeCallCommand(int* exit_code) {
  auto command = std::make_unique<CallCommand>();
  command->exit_code = exit_code;
  return command;
}

}  // namespace kfxtool
