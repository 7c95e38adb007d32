/*
 * Reads a file whole along with its stamp, and later judges by a newer stamp whether those bytes
 * still stand.
 */
#include "kfx/stamped_read.h"

#include "host/busy_retry.h"
#include "kfx/system.h"
#include "kfx/tool_error.h"

namespace kfxtool {

namespace {

// As the library's block cache and store reloads judge a file's time.
constexpr int64_t kSettleNs = 2000000000;

}  // namespace

StampedRead ReadStamped(const std::string& path, const std::string& shown) {
  kfx::Env* env = kfx::GetEnv();
  StampedRead r;
  // Stamped before reading, so a write in between leaves an older stamp that no longer matches the
  // file.
  r.stamped = env->StampFile(path, &r.stamp).ok();
  const kfx::Status read = kfx::WhileBusy(path, [&] { return env->ReadFile(path, &r.bytes); });
  if (read.IsNotFound()) return r;
  if (!read.ok()) throw ToolError("cannot read " + shown + ": " + NameText(read.reason()));
  r.present = true;
  return r;
}

bool ProvenUnchanged(const StampedRead& then, const kfx::FileStamp& now) {
  // Equal stamps are not enough: a file modified 1 s before its stamp was taken stays unproven, as
  // kSettleNs asks for 2 s.
  const kfx::FileStamp& a = then.stamp;
  return then.present && then.stamped && a.size == now.size && a.modified_ns == now.modified_ns &&
         a.volume == now.volume && a.file_id == now.file_id &&
         a.taken_ns - a.modified_ns >= kSettleNs;
}

}  // namespace kfxtool
