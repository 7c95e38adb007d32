#include "kfx/backup/data_hold.h"

#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"

namespace kfxtool {

namespace {

// A host's holds last one file's write each; a busy scan leaves moments
// between them all the same.
constexpr uint32_t kTakeWaitMs = 10000;

}  // namespace

DataHold::DataHold(const std::string& host_dir) {
  kfx::Env* env = kfx::GetEnv();
  if (!env->FolderExists(kfx::StoreDirOf(host_dir))) {
    why_ = Tr(Msg::kHoldNoDataFolder);
    return;
  }
  const kfx::Status opened = kfx::DataLock::Open(env, host_dir, &lock_);
  if (!opened.ok()) why_ = NameText(opened.ToString());
}

DataHold::~DataHold() {
  if (held_) lock_->UnlockAll();
}

void DataHold::Take() {
  kfx::Status why;
  if (!lock_->LockAll(kTakeWaitMs, &why)) {
    if (why.IsBusy()) throw ToolError(Tr(Msg::kHoldBusy, kTakeWaitMs / 1000));
    throw ToolError(Tr(Msg::kHoldCannotLock, NameText(why.ToString())));
  }
  held_ = true;
  taken_at_ = kfx::GetEnv()->TickCount();
}

uint32_t DataHold::Release() {
  const uint32_t held_ms = kfx::GetEnv()->TickCount() - taken_at_;
  lock_->UnlockAll();
  held_ = false;
  return held_ms;
}

}  // namespace kfxtool
