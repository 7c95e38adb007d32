#include "kfx/call/library_log.h"

#include <fmt/format.h>

#include <cstdio>

#include "host/codes.h"
#include "host/log.h"
#include "kfx/call/host.h"
#include "kfx/call/not_kept.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "platform/env.h"

namespace kfxtool {

namespace {

constexpr std::chrono::milliseconds kLookEvery(100);

}  // namespace

std::string LogMessage(const std::string& line) {
  // The time has no "]", the thread's number is in brackets.
  const size_t open = line.find(" [");
  const size_t close = open == std::string::npos ? open : line.find("] ", open);
  return close == std::string::npos ? line : line.substr(close + 2);
}

bool TellsAccessDenied(const std::string& line) {
  return (line.find(" still refused after ") != std::string::npos ||
          line.find(" held the lock of ") != std::string::npos) &&
         IsAccessDenied(line);
}

LibraryLog::LibraryLog(bool echo) : echo_(echo) {
  kfx::Env* env = kfx::DefaultEnv();
  const std::string setting = kfx::Trim(env->EnvironmentVariable(kfx::kLogVariable));
  user_setting_ = env->EnvironmentVariable(kfx::kLogVariable);
  if (setting == "stderr" || setting == "-") echo_ = true;
  if (!setting.empty() && !echo_) user_file_ = setting;
  path_ = NewTempFile(&problem_);
  if (!path_.empty()) {
    SetEnvironment(kfx::kLogVariable, path_);
  } else if (echo_) {
    SetEnvironment(kfx::kLogVariable, "stderr");  // shown, though not collected
  }
}

LibraryLog::~LibraryLog() {
  SetEnvironment(kfx::kLogVariable, user_setting_);
  // A scratch log left behind holds nothing of the user's.
  if (!path_.empty()) kfx::DefaultEnv()->RemoveFile(path_).IgnoreError();
}

void LibraryLog::Read() {
  if (path_.empty()) return;
  std::string bytes;
  if (!ReadFrom(path_, read_, &bytes)) return;
  read_ += bytes.size();
  partial_ += bytes;
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = partial_.substr(start, end - start);
    all_ += line + '\n';
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (echo_) fmt::print(stderr, "{}\n", NameText(line));
    if (echo_ && !told_denied_ && TellsAccessDenied(line)) {
      fmt::print(stderr, "kfx: {}\n", Tr(Msg::kLogAccessDenied));
      told_denied_ = true;
    }
    messages_.push_back(LogMessage(line));
  }
  partial_.erase(0, start);
  if (echo_) std::fflush(stderr);
}

void LibraryLog::Follow() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_look_ < kLookEvery) return;
  last_look_ = now;
  Read();
}

std::vector<std::string> LibraryLog::Finish() {
  Read();
  if (!user_file_.empty() && !all_.empty()) {
    // The lines the library would have added there itself; a file that
    // cannot be written loses them, as the library's own log would.
    (void)kfx::DefaultEnv()->AppendToFile(user_file_, all_);
  }
  return messages_;
}

}  // namespace kfxtool
