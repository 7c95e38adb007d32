#include "kfx/call/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "host/frame.h"
#include "host/times.h"
#include "kfx/call/host.h"
#include "kfx/call/interrupt.h"
#include "kfx/init/host_layout.h"
#include "kfx/text/messages.h"
#include "kfx/text/progress.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {

namespace {

using Clock = std::chrono::steady_clock;

struct StockRun {
  const Series* series;
  std::vector<kfx::TBar> bars;
  size_t next = 0;  // the next bar to evaluate
};

std::string AnswerText(float v) { return FloatText(v); }

std::string KeyText(int key) {
  Date d;
  d.year = key / 10000;
  d.month = key / 100 % 100;
  d.day = key % 100;
  return DateText(d);
}

// Why --from and --until leave nothing to evaluate, with the days the bars span.
std::string EmptyRange(const Script& script, const RunOptions& options) {
  int first = 0, last = 0;
  for (const Series& s : script.stocks) {
    for (const Bar& b : s.bars) {
      if (first == 0 || b.date.Key() < first) first = b.date.Key();
      last = std::max(last, b.date.Key());
    }
  }
  std::string range;
  if (options.from != 0 && options.until != 0)
    range = Tr(Msg::kRunRangeFromTo, KeyText(options.from), KeyText(options.until));
  else if (options.from != 0)
    range = Tr(Msg::kRunRangeFrom, KeyText(options.from));
  else
    range = Tr(Msg::kRunRangeUntil, KeyText(options.until));
  return Tr(Msg::kRunEmptyRange, range, script.file_name, KeyText(first), KeyText(last));
}

// The answers' columns: date, code, then one per named call.
Table AnswerTable(const Script& script) {
  std::vector<Table::Column> columns = {{"date", Table::kLeft}, {"code", Table::kLeft}};
  for (const Statement& s : script.statements)
    if (!s.name.empty()) columns.push_back({s.name, Table::kRight});
  return Table(columns);
}

// The bars as the library is to see them, and how many evaluations a whole
// run makes, known before the library is loaded.
struct Plan {
  std::vector<Series> series;    // the script's, without the bars after --until
  std::vector<StockRun> stocks;  // one per series, pointing into it
  size_t most_bars = 1;
  long long total = 0;
};

void PlanRun(const Script& script, const RunOptions& options, Plan* plan) {
  plan->series = script.stocks;
  for (Series& s : plan->series)
    if (options.until != 0)
      s.bars.erase(std::remove_if(s.bars.begin(), s.bars.end(),
                                  [&](const Bar& b) { return b.date.Key() > options.until; }),
                   s.bars.end());
  for (const Series& s : plan->series) {
    StockRun run{&s, {}, 0};
    for (const Bar& b : s.bars) {
      if (b.date.Key() >= options.from && !script.last_bar_only) ++plan->total;
      kfx::TBar bar = {};
      bar.Time = static_cast<int32_t>(
          kfx::LocalBarTime(b.date.year, b.date.month, b.date.day, script.seconds_of_day));
      bar.Price = b.close;
      run.bars.push_back(bar);
    }
    plan->most_bars = std::max(plan->most_bars, run.bars.size());
    if (script.last_bar_only && !s.bars.empty() && s.bars.back().date.Key() >= options.from)
      ++plan->total;
    plan->stocks.push_back(std::move(run));
  }
}

// The export of each statement, in order; null for one the library lacks
// when --skip-missing lets the run go on without it (the report names it).
std::vector<ExportFn> FindExports(const Library& library, const Script& script,
                                  const RunOptions& options, RunReport* report) {
  std::vector<ExportFn> fns;
  std::set<std::string> missing;
  for (const Statement& s : script.statements) {
    fns.push_back(s.value ? nullptr : library.Find(s.export_name));
    if (fns.back() != nullptr || s.value) continue;
    if (!options.skip_missing)
      throw ToolError(Tr(Msg::kRunNoExportAt, script.file_name, s.line, s.export_name));
    missing.insert(s.export_name);
  }
  report->skipped.assign(missing.begin(), missing.end());
  return fns;
}

// Per call of the script: how often it answered -1, and for KSAVE in
// which folders, to name the folders that were missing.
struct Failures {
  std::vector<long long> count;
  std::vector<std::set<int32_t>> folders;
};

// What the evaluations of one load share: the exports, the answers of the
// bar in hand and where the run's results go.
struct Evaluation {
  const Script& script;
  const RunOptions& options;
  std::vector<ExportFn> fns;    // null: skipped, or a value with no call
  std::vector<float> results;   // room for an export's answer on each bar
  std::vector<double> answers;  // of each statement on the bar in hand
  std::vector<bool> ran;        // whether its condition let it run there
  Failures* failures;
  RunReport* report;
  Progress* progress;
};

// What the expressions read on the stock's bar `count` (from 1).
BarContext ContextOf(const std::vector<Bar>& bars, size_t count,
                     const std::vector<double>* answers) {
  BarContext ctx;
  ctx.close = bars[count - 1].close;
  ctx.prev = count > 1 ? bars[count - 2].close : ctx.close;
  ctx.change = ctx.prev != 0 ? (ctx.close - ctx.prev) / ctx.prev * 100.0 : 0.0;
  ctx.bar = static_cast<double>(count);
  ctx.answers = answers;
  return ctx;
}

// Statement i's call on the stock's first `count` bars, as a formula makes it.
void Call(Evaluation* e, size_t i, const StockRun& stock, size_t count, const BarContext& ctx) {
  const Statement& s = e->script.statements[i];
  float args[4];
  const float* given[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t k = 0; k < s.args.size(); ++k) {
    args[k] = static_cast<float>(s.args[k]->Eval(ctx));
    given[k] = &args[k];
  }
  const CallResult r = InvokeOnBars(e->fns[i], stock.series->code.c_str(), stock.bars.data(),
                                    static_cast<int32_t>(count), given, e->results.data());
  e->answers[i] = r.answer;
  e->ran[i] = true;
  ++e->report->calls;
  int32_t folder;
  if (s.export_name == "KSAVE" && KsaveFolder(given, &folder))
    e->report->history_folders.insert(folder);
  if (r.answer == -1.0f) {
    ++e->failures->count[i];
    if (!s.args.empty()) e->failures->folders[i].insert(kfx::RoundArg(args[0]));
  }
}

// The row of the stock's bar `count`: its date, code and the named answers.
void AddRow(const Evaluation& e, const StockRun& stock, size_t count) {
  std::vector<std::string> row = {DateText(stock.series->bars[count - 1].date), stock.series->code};
  for (size_t i = 0; i < e.script.statements.size(); ++i)
    if (!e.script.statements[i].name.empty())
      row.push_back(e.ran[i] ? AnswerText(static_cast<float>(e.answers[i])) : "");
  e.report->answers.AddRow(std::move(row));
}

// The formula once on the stock's first `count` bars: each call in order.
void Evaluate(Evaluation* e, const StockRun& stock, size_t count) {
  // Checked before each call, and here for formulas whose calls' conditions fail.
  if (Interrupted()) {
    e->report->stopped = true;
    return;
  }
  const std::vector<Bar>& bars = stock.series->bars;
  const BarContext ctx = ContextOf(bars, count, &e->answers);
  for (size_t i = 0; i < e->script.statements.size(); ++i) {
    const Statement& s = e->script.statements[i];
    e->answers[i] = 0;
    e->ran[i] = false;
    if (s.condition && !s.condition->Eval(ctx)) continue;
    if (s.value) {
      e->answers[i] = s.value->Eval(ctx);
      e->ran[i] = true;
      continue;
    }
    if (e->fns[i] == nullptr) continue;
    if (Interrupted()) {
      e->report->stopped = true;
      return;
    }
    Call(e, i, stock, count, ctx);
  }
  ++e->report->evaluations;
  e->progress->Update(e->report->evaluations);
  if (e->options.log != nullptr) e->options.log->Follow();
  if (!e->options.every_bar && count != bars.size()) return;
  AddRow(*e, stock, count);
}

// Every evaluation of the plan, until a Ctrl-C stops the run.
void EvaluateAll(Evaluation* e, Plan* plan) {
  const RunOptions& options = e->options;
  if (e->script.last_bar_only) {
    for (StockRun& s : plan->stocks)
      if (!e->report->stopped && !s.bars.empty() &&
          s.series->bars.back().date.Key() >= options.from)
        Evaluate(e, s, s.bars.size());
    return;
  }
  // Day by day: on each date, every stock with a bar that day, in order.
  std::set<int> dates;
  for (const Series& s : plan->series)
    for (const Bar& b : s.bars) dates.insert(b.date.Key());
  for (int date : dates) {
    for (StockRun& s : plan->stocks) {
      if (e->report->stopped) break;
      if (s.next >= s.bars.size() || s.series->bars[s.next].date.Key() != date) continue;
      ++s.next;
      if (date >= options.from) Evaluate(e, s, s.next);
    }
  }
}

// One load of the library: the exports looked up, every evaluation of the
// plan, and the unload, in which the library writes its data.
void RunInOneLoad(const Script& script, const RunOptions& options, Plan* plan, Failures* failures,
                  RunReport* report) {
  // Made before the library and so gone after it: a Ctrl-C during the
  // unload waits for the library to write.
  InterruptCatcher catcher;
  Library library(options.library_path);
  if (!library.ok()) throw ToolError(LoadFailure(library, options.library_path));
  std::vector<ExportFn> fns = FindExports(library, script, options, report);
  Progress progress(options.progress, plan->total, Tr(Msg::kProgressEvaluations));
  const size_t n = script.statements.size();
  Evaluation e{script,
               options,
               std::move(fns),
               std::vector<float>(plan->most_bars),
               std::vector<double>(n),
               std::vector<bool>(n),
               failures,
               report,
               &progress};
  EvaluateAll(&e, plan);
}

// For each call that answered -1, the folders it would have kept data in that
// are not there: the likely reason, in the notes.
void NoteMissingFolders(const Script& script, const RunOptions& options, const Failures& failures,
                        RunReport* report) {
  for (size_t i = 0; i < script.statements.size(); ++i) {
    const long long failed = failures.count[i];
    if (failed == 0) continue;
    const std::string& name = script.statements[i].export_name;
    std::set<std::string> missing;
    for (int32_t folder : failures.folders[i])
      for (const std::string& m :
           MissingFolders(options.host_dir, name, static_cast<float>(folder)))
        missing.insert(m);
    if (missing.empty()) continue;
    report->notes.push_back(
        Tr(Msg::kRunAnsweredFailed, script.file_name, script.statements[i].line, name,
           Tr(failed == 1 ? Msg::kTimesOne : Msg::kTimes, failed),
           MissingFoldersNote(name, std::vector<std::string>(missing.begin(), missing.end()))));
  }
}

}  // namespace

RunReport RunScript(const Script& script, const RunOptions& options) {
  RunReport report;
  report.answers = AnswerTable(script);
  Plan plan;
  PlanRun(script, options, &plan);
  report.planned = plan.total;
  if (plan.total == 0) throw ToolError(EmptyRange(script, options));
  const size_t n = script.statements.size();
  Failures failures{std::vector<long long>(n), std::vector<std::set<int32_t>>(n)};
  const Clock::time_point start = Clock::now();
  RunInOneLoad(script, options, &plan, &failures, &report);
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  NoteMissingFolders(script, options, failures, &report);
  return report;
}

}  // namespace kfxtool
