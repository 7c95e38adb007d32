#include "host/log.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#include "host/text.h"
#include "platform/env.h"
#include "platform/mutex.h"
#include "platform/no_destructor.h"

namespace kfx {

namespace log_internal {
std::atomic<bool> g_on{false};
}  // namespace log_internal

namespace {

// Messages whose repeats are counted; the one written longest ago makes
// room for a new one.
constexpr size_t kRecentMessages = 64;

struct Recent {
  std::string message;
  uint32_t written_at;  // tick count of its last line
  uint64_t held_back;   // repeats since then
};

struct LogState {
  Mutex mu;
  std::atomic<bool> process_ending{false};
  bool to_stderr GUARDED_BY(mu) = false;
  std::string path GUARDED_BY(mu);  // the file, unless to_stderr
  std::vector<Recent> recent GUARDED_BY(mu);
};

// Built once in static storage and never destroyed: the saver's thread and
// the unload may log after static destructors ran.
LogState& State() {
  static NoDestructor<LogState> state;
  return *state;
}

// Holds the log's lock, or fails to at a process exit rather than wait.
// The analysis takes it as held: a caller touches the log's state only
// after held() said so.
class SCOPED_CAPABILITY LogLock {
 public:
  // Unchecked: the lock is tried, not taken, while the process ends.
  explicit LogLock(LogState& s) ACQUIRE(s.mu) NO_THREAD_SAFETY_ANALYSIS : s_(s) {
    if (s_.process_ending.load()) {
      held_ = s_.mu.TryLock();
    } else {
      s_.mu.Lock();
      held_ = true;
    }
  }
  // Unchecked: lets go only of a lock the constructor had.
  ~LogLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (held_) s_.mu.Unlock();
  }
  bool held() const { return held_; }

 private:
  LogState& s_;
  bool held_ = false;
};

std::string WithCount(const std::string& message, uint64_t held_back) {
  if (held_back == 0) return message;
  return message + " (" + std::to_string(held_back) + (held_back == 1 ? " repeat" : " repeats") +
         " not written since its last line)";
}

// Writes one line; the lock is held, so lines never mix.
void Emit(LogState& s, Env* env, const std::string& message) REQUIRES(s.mu) {
  const ClockTime t = env->LocalNow();
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%llu] ", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.millisecond,
                static_cast<unsigned long long>(env->ThreadId()));
  const std::string line = stamp + message + kSystemLineEnd;
  if (s.to_stderr) {
    env->WriteStandardError(line);
  } else {
    // A log file that cannot be written loses the line; nothing else does.
    (void)env->AppendToFile(s.path, line);
  }
  env->DebuggerOutput(line);
}

// Writes the counts held back, and forgets every message.
void EmitHeldBack(LogState& s, Env* env) REQUIRES(s.mu) {
  for (const Recent& r : s.recent)
    if (r.held_back > 0) Emit(s, env, WithCount(r.message, r.held_back));
  std::vector<Recent>().swap(s.recent);
}

}  // namespace

void StartLog() {
  Env* env = GetEnv();
  LogState& s = State();
  try {
    const std::string setting(TrimView(env->EnvironmentVariable(kLogVariable)));
    LogLock lock(s);
    s.process_ending.store(false);
    s.to_stderr = setting == "stderr" || setting == "-";
    s.path = s.to_stderr ? std::string() : setting;
    s.recent.clear();
    log_internal::g_on.store(!setting.empty());
  } catch (...) {
    log_internal::g_on.store(false);  // no memory for the setting: the log stays off
  }
}

void StopLog() {
  if (!LogOn()) return;
  LogState& s = State();
  LogLock lock(s);
  if (!lock.held()) return;
  try {
    EmitHeldBack(s, GetEnv());
  } catch (...) {
  }
  log_internal::g_on.store(false);
  std::vector<Recent>().swap(s.recent);
  std::string().swap(s.path);
}

void LogAtProcessEnd() { State().process_ending.store(true); }

void Log(const std::string& message) noexcept {
  if (!LogOn()) return;
  LogState& s = State();
  LogLock lock(s);
  if (!lock.held()) return;
  try {
    Env* env = GetEnv();
    const uint32_t now = env->TickCount();
    Recent* r = nullptr;
    for (Recent& each : s.recent)
      if (each.message == message) r = &each;
    if (r != nullptr && now - r->written_at < kLogRepeatMs) {  // wraps with the tick count
      ++r->held_back;
      return;
    }
    uint64_t held_back = 0;
    if (r != nullptr) {
      held_back = r->held_back;
      r->held_back = 0;
      r->written_at = now;
    } else {
      if (s.recent.size() == kRecentMessages) {
        // The oldest message's count is told before it is forgotten.
        size_t oldest = 0;
        for (size_t i = 1; i < s.recent.size(); ++i)
          if (now - s.recent[i].written_at > now - s.recent[oldest].written_at) oldest = i;
        const Recent gone = s.recent[oldest];
        s.recent.erase(s.recent.begin() + static_cast<std::ptrdiff_t>(oldest));
        if (gone.held_back > 0) Emit(s, env, WithCount(gone.message, gone.held_back));
      }
      s.recent.push_back(Recent{message, now, 0});
    }
    Emit(s, env, WithCount(message, held_back));
  } catch (...) {
    // No memory for the line: it is lost.
  }
}

void Log(const std::string& what, const Status& cause) noexcept {
  if (!LogOn()) return;
  try {
    Log(what + ": " + cause.ToString());
  } catch (...) {
  }
}

}  // namespace kfx
