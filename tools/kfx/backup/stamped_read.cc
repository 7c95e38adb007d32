#include "kfx/backup/stamped_read.h"

#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "store/file_seen.h"

namespace kfxtool {

StampedRead ReadStamped(const std::string& path, const std::string& shown) {
  kfx::Env* env = kfx::GetEnv();
  StampedRead r;
  r.stamped = env->StampFile(path, &r.stamp).ok();
  const kfx::Status read = env->ReadFile(path, &r.bytes);
  if (read.IsNotFound()) return r;
  if (!read.ok()) throw ToolError(Tr(Msg::kDataCannotRead, shown, NameText(read.reason())));
  r.present = true;
  return r;
}

bool ProvenUnchanged(const StampedRead& then, const kfx::FileStamp& now) {
  if (!then.present || !then.stamped) return false;
  // The library's one rule for what a stamp proves.
  kfx::FileSeen before, after;
  before.state = after.state = kfx::FileSeen::kStamped;
  before.stamp = then.stamp;
  after.stamp = now;
  return kfx::StampProves(before, after);
}

}  // namespace kfxtool
