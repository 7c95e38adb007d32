/*
 * Plays a parsed script through the library in one load and gathers the answers into a report. The
 * bars are first cut at the --until day and turned into the library's form; then the exports are
 * looked up, and each evaluation runs the statements in script order on one stock's first so many
 * bars. The answers of an evaluation lie in one shared vector, so a statement can read those
 * before it. What depends on the finished run, the time taken and the notes on missing folders, is
 * worked out after the library has unloaded.
 */
#include "kfx/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>

#include "host/frame.h"
#include "host/times.h"
#include "kfx/host.h"
#include "kfx/host_layout.h"
#include "kfx/interrupt.h"
#include "kfx/progress.h"
#include "kfx/tool_error.h"

namespace kfxtool {

namespace {

using Clock = std::chrono::steady_clock;

// `series` and `bars` run in step: series->bars[i] and bars[i] are the same day, the first for
// dates and conditions, the second for the library.
struct StockRun {
  const Series* series;
  std::vector<kfx::TBar> bars;
  size_t next = 0;  // the next bar to evaluate
};

std::string AnswerText(float v) { return FloatText(v); }

// Undoes Date::Key: 20240318 / 10000 is 2024, 20240318 / 100 % 100 is 3 and 20240318 % 100 is 18.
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
  // Reads the script's own bars, not the copy RunScript has cut, so the span named includes days
  // that --until took away.
  for (const Series& s : script.stocks) {
    for (const Bar& b : s.bars) {
      if (first == 0 || b.date.Key() < first) first = b.date.Key();
      last = std::max(last, b.date.Key());
    }
  }
  std::string range;
  if (options.from != 0 && options.until != 0)
    range = fmt::format("from {} to {}", KeyText(options.from), KeyText(options.until));
  else if (options.from != 0)
    range = fmt::format("from {} on", KeyText(options.from));
  else
    range = fmt::format("up to {}", KeyText(options.until));
  return fmt::format(
      "no bar to evaluate {} (--from and --until): the bars of {} run from {} to {}; nothing "
      "was run",
      range, script.file_name, KeyText(first), KeyText(last));
}

}  // namespace

// Throws a ToolError when there is nothing to evaluate, the library does not load or an export is
// missing without skip_missing. An interrupt is no error: the report comes back with `stopped` set
// and the rows made so far.
RunReport RunScript(const Script& script, const RunOptions& options) {
  RunReport report;
  std::vector<Table::Column> columns = {{"date", Table::kLeft}, {"code", Table::kLeft}};
  for (const Statement& s : script.statements)
    if (!s.name.empty()) columns.push_back({s.name, Table::kRight});
  report.answers = Table(columns);

  std::vector<StockRun> stocks;
  // At least 1, so that the results buffer is never empty.
  size_t most_bars = 1;
  long long total = 0;
  // A copy, since the script is const and --until removes bars. Each StockRun points into this
  // vector, so it must not grow or shrink once they are made.
  std::vector<Series> series = script.stocks;
  for (Series& s : series)
    if (options.until != 0)
      s.bars.erase(std::remove_if(s.bars.begin(), s.bars.end(),
                                  [&](const Bar& b) { return b.date.Key() > options.until; }),
                   s.bars.end());
  for (const Series& s : series) {
    StockRun run{&s, {}, 0};
    for (const Bar& b : s.bars) {
      // Bars before --from are not counted but are still converted below: the library sees them as
      // history.
      if (b.date.Key() >= options.from && !script.last_bar_only) ++total;
      kfx::TBar bar = {};
      bar.Time = static_cast<int32_t>(
          kfx::LocalBarTime(b.date.year, b.date.month, b.date.day, script.seconds_of_day));
      bar.Price = b.close;
      run.bars.push_back(bar);
    }
    most_bars = std::max(most_bars, run.bars.size());
    if (script.last_bar_only && !s.bars.empty() && s.bars.back().date.Key() >= options.from)
      ++total;
    stocks.push_back(std::move(run));
  }

  report.planned = total;
  // Thrown before the library is loaded, so a range without bars leaves its data untouched by this
  // run.
  if (total == 0) throw ToolError(EmptyRange(script, options));
  // Per call of the script: how often it answered -1, and for KSAVE in
  // which folders, to name the folders that were missing.
  std::vector<long long> failed(script.statements.size());
  std::vector<std::set<int32_t>> failed_folders(script.statements.size());
  const Clock::time_point start = Clock::now();
  {
    // Made before the library and so gone after it: a Ctrl-C during the
    // unload waits for the library to write.
    InterruptCatcher catcher;
    Library library(options.library_path);
    if (!library.ok()) throw ToolError(LoadFailure(library, options.library_path));
    std::vector<ExportFn> fns;
    std::set<std::string> missing;
    for (const Statement& s : script.statements) {
      // A missing export is kept as a null entry, so that fns[i] stays the function of statement
      // i.
      fns.push_back(library.Find(s.export_name));
      if (fns.back() != nullptr) continue;
      if (!options.skip_missing)
        throw ToolError(fmt::format("{}:{}: the library has no export {}", script.file_name, s.line,
                                    s.export_name));
      missing.insert(s.export_name);
    }
    report.skipped.assign(missing.begin(), missing.end());

    // One buffer serves all calls; it holds as many values as the longest stock has bars, and no
    // call passes a larger count.
    std::vector<float> results(most_bars);
    std::vector<double> answers(script.statements.size());
    std::vector<bool> ran(script.statements.size());
    Progress progress(options.progress, total, "evaluations");

    // Runs the script for one stock as of its bar number `count`, counted from 1; `count` must not
    // be 0, as the bar is read at count - 1.
    auto evaluate = [&](StockRun& stock, size_t count) {
      // Checked before each call, and here for formulas whose calls' conditions fail.
      if (Interrupted()) {
        report.stopped = true;
        return;
      }
      const std::vector<Bar>& bars = stock.series->bars;
      BarContext ctx;
      ctx.close = bars[count - 1].close;
      // The first bar has none before it and takes its own close, which makes the change 0. A
      // close of 11 after 10 gives (11 - 10) / 10 * 100 = 10 percent.
      ctx.prev = count > 1 ? bars[count - 2].close : ctx.close;
      ctx.change = ctx.prev != 0 ? (ctx.close - ctx.prev) / ctx.prev * 100.0 : 0.0;
      ctx.bar = static_cast<double>(count);
      ctx.answers = &answers;
      for (size_t i = 0; i < script.statements.size(); ++i) {
        const Statement& s = script.statements[i];
        // Cleared before the condition is tested: a call that is skipped reads as 0 in later
        // statements, not as the answer left by the stock or day before. `ran` lets the table show
        // a blank there instead of 0.
        answers[i] = 0;
        ran[i] = false;
        if (fns[i] == nullptr || (s.condition && !s.condition->Eval(ctx))) continue;
        if (Interrupted()) {
          // An evaluation broken off here is not counted and adds no row, though the calls it has
          // made stay in report.calls.
          report.stopped = true;
          return;
        }
        float args[4];
        // Arguments the script leaves out stay null, which tells them from a 0. The script's
        // parser refuses more than four, so both arrays suffice.
        const float* given[4] = {nullptr, nullptr, nullptr, nullptr};
        for (size_t k = 0; k < s.args.size(); ++k) {
          args[k] = static_cast<float>(s.args[k]->Eval(ctx));
          given[k] = &args[k];
        }
        const CallResult r = InvokeOnBars(fns[i], stock.series->code.c_str(), stock.bars.data(),
                                          static_cast<int32_t>(count), given, results.data());
        answers[i] = r.answer;
        ran[i] = true;
        ++report.calls;
        int32_t folder;
        if (s.export_name == "KSAVE" && KsaveFolder(given, &folder))
          report.history_folders.insert(folder);
        if (r.answer == -1.0f) {
          ++failed[i];
          if (!s.args.empty()) failed_folders[i].insert(kfx::RoundArg(args[0]));
        }
      }
      ++report.evaluations;
      progress.Update(report.evaluations);
      if (options.log != nullptr) options.log->Follow();
      // The calls are made for each bar either way; without every_bar just the row of the stock's
      // last bar, after the --until cut, is kept.
      if (!options.every_bar && count != bars.size()) return;
      std::vector<std::string> row = {DateText(bars[count - 1].date), stock.series->code};
      // Must pick the same statements in the same order as the columns set up at the start.
      for (size_t i = 0; i < script.statements.size(); ++i)
        if (!script.statements[i].name.empty())
          row.push_back(ran[i] ? AnswerText(static_cast<float>(answers[i])) : "");
      report.answers.AddRow(std::move(row));
    };

    if (script.last_bar_only) {
      // One evaluation a stock, with its whole history as the count.
      for (StockRun& s : stocks)
        if (!report.stopped && !s.bars.empty() && s.series->bars.back().date.Key() >= options.from)
          evaluate(s, s.bars.size());
    } else {
      // Day by day: on each date, every stock with a bar that day, in order.
      std::set<int> dates;
      for (const Series& s : series)
        for (const Bar& b : s.bars) dates.insert(b.date.Key());
      for (int date : dates) {
        for (StockRun& s : stocks) {
          if (report.stopped) break;
          // `next` waits at the stock's first bar not yet reached. With bars on the 1st and 3rd,
          // the stock is passed over on the 2nd. This needs each stock's bars in date order.
          if (s.next >= s.bars.size() || s.series->bars[s.next].date.Key() != date) continue;
          // Moves on even before --from, so that the count includes the earlier bars; once raised,
          // it is the number of bars up to this date.
          ++s.next;
          if (date >= options.from) evaluate(s, s.next);
        }
      }
    }
  }  // the library unloads here, writing its data
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();

  for (size_t i = 0; i < script.statements.size(); ++i) {
    if (failed[i] == 0) continue;
    const std::string& name = script.statements[i].export_name;
    std::set<std::string> missing;
    for (int32_t folder : failed_folders[i])
      for (const std::string& m :
           MissingFolders(options.host_dir, name, static_cast<float>(folder)))
        missing.insert(m);
    // A -1 with no folder missing gets no note.
    if (missing.empty()) continue;
    report.notes.push_back(fmt::format(
        "{}:{}: {} answered -1 {} time{}; {}", script.file_name, script.statements[i].line, name,
        failed[i], failed[i] == 1 ? "" : "s",
        MissingFoldersNote(name, std::vector<std::string>(missing.begin(), missing.end()))));
  }
  return report;
}

}  // namespace kfxtool
