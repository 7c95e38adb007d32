#include "host/frame.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "host/log.h"
#include "platform/mutex.h"

namespace kfx {

// Whole export calls are serialised: the pool and the file functions take no
// lock of their own, and the host may call from several threads.
Mutex g_call_lock;

namespace {

bool ArgGate(const TFormulaCall& call) {
  return call.Arg1 != nullptr && call.ArgMark < 0 && call.Arg2 != nullptr;
}

constexpr char kNotInRange[] = "argument is not a number in range";

// The low 32 bits of a whole number held in a double; false outside int64.
bool LowBits(double whole, int32_t* bits) {
  // 2^63 is the first double above the int64 range; -2^63 is still inside it.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return false;
  *bits = static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole))));
  return true;
}

// The nearest whole number, halves to even; false for NaN, infinities and
// values outside int64.
bool Rounded(float value, int32_t* whole) {
  // Worked out without the FPU rounding mode, which the host may have changed.
  double x = value;
  if (!std::isfinite(x)) return false;
  double low = std::floor(x);
  double diff = x - low;
  double nearest = low;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(low, 2.0) != 0.0)) nearest = low + 1.0;
  return LowBits(nearest, whole);
}

// "KMEM1 answered -1: <why>".
void LogFailedCall(const char* name, float error_value, const char* why) {
  char answered[64];
  std::snprintf(answered, sizeof answered, " answered %g: ", static_cast<double>(error_value));
  Log(std::string(name) + answered + why);
}

}  // namespace

void Fail(const std::string& why) { throw CallError(why); }

void Fail(const std::string& why, const Status& cause) { Fail(why + ": " + cause.ToString()); }

int32_t RoundArg(float value) {
  int32_t whole = 0;
  if (!Rounded(value, &whole)) Fail(kNotInRange);
  return whole;
}

Status RoundedArg(float value, int32_t* whole) {
  return Rounded(value, whole) ? Status::OK() : Status::InvalidArgument(kNotInRange);
}

int32_t TruncArg(float value) {
  double x = value;
  int32_t whole = 0;
  if (!std::isfinite(x) || !LowBits(std::trunc(x), &whole)) Fail(kNotInRange);
  return whole;
}

const TBar& LastBar(const TFormulaCall& call) {
  if (call.Bars == nullptr) Fail("no bars");
  return call.Bars[call.BarCount - 1];
}

int32_t RunExport(const TFormulaCall* call, ExportBody body, float error_value, const char* name) {
  if (call == nullptr) return -1;
  // Wraps like the host's 32-bit arithmetic, also for the lowest BarCount.
  const int32_t last = static_cast<int32_t>(static_cast<uint32_t>(call->BarCount) - 1u);
  if (call->BarCount <= 0 || call->Results == nullptr) return last;
  float& result = call->Results[last];
  result = 0.0f;
  if (!ArgGate(*call)) return last;
  MutexLock lock(&g_call_lock);
  try {
    body(*call, result);
  } catch (const std::exception& e) {
    result = error_value;
    if (LogOn()) LogFailedCall(name, error_value, e.what());
  } catch (...) {
    result = error_value;
    if (LogOn()) LogFailedCall(name, error_value, "unknown failure");
  }
  return last;
}

}  // namespace kfx
