#include "kfx/call/host.h"

#include <fmt/format.h>

#include "host/times.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "platform/env.h"
#include "platform/file_names.h"

namespace kfxtool {

std::string ExeFolder() {
  kfx::Env* env = kfx::DefaultEnv();
  const std::string path = env->HostExePath();
  return path.substr(0, kfx::NameStart(kfx::GetLocale(), path));
}

std::string LoadFailure(const Library& library, const std::string& path) {
  return Tr(Msg::kCannotLoadLibrary, NameText(path), NameText(library.error()));
}

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
}

std::string LibraryPath(const std::string& name) {
  return IsAbsolutePath(name) ? name : ExeFolder() + name;
}

CallResult Invoke(ExportFn fn, const CallRequest& call) {
  const int32_t n = call.bar_count > 0 ? call.bar_count : 0;
  std::vector<kfx::TBar> bars(static_cast<size_t>(n > 0 ? n : 1));
  const int64_t last_stamp =
      kfx::LocalBarTime(call.year, call.month, call.day, call.seconds_of_day);
  for (int32_t i = 0; i < n; ++i) {
    kfx::TBar& bar = bars[static_cast<size_t>(i)];
    bar.Time = static_cast<int32_t>(last_stamp - int64_t{n - 1 - i} * 86400);
    bar.Price = call.price;
  }
  std::vector<float> results(bars.size(), 0.0f);
  float args[4] = {0, 0, 0, 0};
  const float* given[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < 4 && i < call.args.size(); ++i) {
    args[i] = call.args[i];
    if (call.present[i]) given[i] = &args[i];
  }
  return InvokeOnBars(fn, call.code.c_str(), bars.data(), call.bar_count, given, results.data(),
                      call.arg_mark);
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
  if (bar_count > 0) results[bar_count - 1] = 0.0f;
  CallResult r;
  r.returned = fn(&call);
  r.answer = bar_count > 0 ? results[bar_count - 1] : 0.0f;
  return r;
}

}  // namespace kfxtool
