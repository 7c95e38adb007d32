// The data folder's lock over every file at once (kfx::DataLock::LockAll),
// for the moment a backup proves its copy whole or a restore puts files in
// place. Other kfx processes' writes wait meanwhile, but only up to
// kfx::kLockWaitMs, after which they write anyway: a hold must stay short.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "store/data_lock.h"

namespace kfxtool {

// How long a hold may last and still count: well inside the time another
// process waits for it, which its own waiting for other holds may have
// shortened.
constexpr uint32_t kHoldMostMs = kfx::kLockWaitMs / 2;

class DataHold {
 public:
  // Opens the lock file of the data under host_dir (ending with a
  // separator), when its data folder is there.
  explicit DataHold(const std::string& host_dir);
  ~DataHold();
  DataHold(const DataHold&) = delete;
  DataHold& operator=(const DataHold&) = delete;

  // False when there is no lock file to hold (no data folder, or it cannot
  // be opened: why() tells); then no kfx process keeps its writes apart.
  bool available() const { return lock_ != nullptr; }
  const std::string& why() const { return why_; }

  // Takes every file's lock, waiting a while for other processes' holds to
  // end; a ToolError when they do not.
  void Take();
  // Lets go; the milliseconds it was held.
  uint32_t Release();

 private:
  std::unique_ptr<kfx::DataLock> lock_;
  std::string why_;
  bool held_ = false;
  uint32_t taken_at_ = 0;
};

}  // namespace kfxtool
