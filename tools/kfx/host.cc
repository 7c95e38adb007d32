/*
 * Calls the library's exports with a frame built here, and turns a library name into a path.
 * Invoke makes up a run of daily bars and an argument list from a spec, then hands them to
 * InvokeOnBars, which fills the frame, makes the call and picks the last result as the answer.
 */
#include "kfx/host.h"

#include <fmt/format.h>

#include "host/times.h"
#include "platform/env.h"
#include "platform/file_names.h"

namespace kfxtool {

std::string ExeFolder() {
  kfx::Env* env = kfx::DefaultEnv();
  const std::string path = env->HostExePath();
  return path.substr(0, kfx::NameStart(env, path));
}

std::string LoadFailure(const Library& library, const std::string& path) {
  return fmt::format("cannot load the library {}: {}", path, library.error());
}

std::string LibraryPath(const std::string& name) {
  // A colon anywhere counts as absolute, so "C:x.dll" stays as given; "sub/x.dll" is put after
  // ExeFolder(), not the current folder.
  const bool absolute =
      !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos);
  return absolute ? name : ExeFolder() + name;
}

CallResult Invoke(ExportFn fn, const CallSpec& spec) {
  const int32_t n = spec.bar_count > 0 ? spec.bar_count : 0;
  std::vector<kfx::TBar> bars(static_cast<size_t>(n > 0 ? n : 1));
  const int64_t last_stamp =
      kfx::LocalBarTime(spec.year, spec.month, spec.day, spec.seconds_of_day);
  for (int32_t i = 0; i < n; ++i) {
    kfx::TBar& bar = bars[static_cast<size_t>(i)];
    // The last bar falls on the given day: with n = 3, bar 0 lies 2 * 86400 seconds before it.
    bar.Time = static_cast<int32_t>(last_stamp - int64_t{n - 1 - i} * 86400);
    bar.Price = spec.price;
  }
  std::vector<float> results(bars.size(), 0.0f);
  float args[4] = {0, 0, 0, 0};
  const float* given[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < 4 && i < spec.args.size(); ++i) {
    args[i] = spec.args[i];
    if (spec.present[i]) given[i] = &args[i];
  }
  return InvokeOnBars(fn, spec.code.c_str(), bars.data(), spec.bar_count, given, results.data(),
                      spec.arg_mark);
}

CallResult InvokeOnBars(ExportFn fn, const char* code, const kfx::TBar* bars, int32_t bar_count,
                        const float* const args[4], float* results, int32_t arg_mark) {
  kfx::TFormulaCall call = {};
  call.StockCode = code;
  call.BarCount = bar_count;
  call.Bars = bars;
  call.ArgMark = arg_mark;
  call.Arg1 = args[0];
  call.Arg2 = args[1];
  call.Arg3 = args[2];
  call.Arg4 = args[3];
  call.Results = results;
  // Cleared first, so an export that writes no result answers 0 rather than what the caller's
  // buffer held.
  if (bar_count > 0) results[bar_count - 1] = 0.0f;
  CallResult r;
  r.returned = fn(&call);
  r.answer = bar_count > 0 ? results[bar_count - 1] : 0.0f;
  return r;
}

}  // namespace kfxtool
