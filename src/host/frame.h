// The frame every export runs through: the result slot, the argument gate,
// the library-wide call lock, and errors caught into the export's error value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/call.h"
#include "platform/mutex.h"
#include "platform/status.h"

namespace kfx {

// A failure inside an export's work. The frame answers it with the export's
// error value; nothing the work did before is rolled back.
class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& why);
// Fails with `why` followed by the system's account of the failure.
[[noreturn]] void Fail(const std::string& why, const Status& cause);
// Fails the call with the failure's own text when `s` is one: where a
// function turns what the stores answered into its call's answer.
inline void FailOnError(const Status& s) {
  if (!s.ok()) Fail(s.ToString());
}

// An export's work: reads its arguments, does its job and writes its answer
// into `result` (which reads 0 until then). It may throw CallError, or any
// other exception, to fail the call.
using ExportBody = void (*)(const TFormulaCall& call, float& result);

// The library-wide call lock: RunExport holds it around each export's work,
// so the state only that work touches (the block cache, KRDM's seed) needs
// no lock of its own. The host may call from several threads.
extern Mutex g_call_lock;

// Runs one export call and returns BarCount - 1. With BarCount <= 0 there is
// no result slot: nothing is written and nothing runs. A failure is answered
// with `error_value` and logged under the export's `name`.
int32_t RunExport(const TFormulaCall* call, ExportBody body, float error_value, const char* name)
    EXCLUDES(g_call_lock);

// The nearest whole number, halves to even, formed as a 64-bit integer whose
// low 32 bits are the result. NaN, infinities and values outside the signed
// 64-bit range fail the call.
int32_t RoundArg(float value);
// The same for the stores, which fail no call: an argument out of range is
// answered as InvalidArgument.
Status RoundedArg(float value, int32_t* whole);
// The same, truncated toward zero instead of rounded.
int32_t TruncArg(float value);

// An optional argument's value, or `absent` when the host passed none.
inline float OptionalArg(const float* arg, float absent) { return arg != nullptr ? *arg : absent; }

// The last bar of the call; fails when the host passed no bars.
const TBar& LastBar(const TFormulaCall& call);

}  // namespace kfx
