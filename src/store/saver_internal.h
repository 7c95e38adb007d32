// The background saver's state, for saver.cc and the test support library
// (testing/hooks.h), which sets its delays and waits for its saves.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/mutex.h"
#include "store/saver.h"

namespace kfx {

struct Saver {
  Mutex mu;
  CondVar cv;  // a change noted, a save ended, or the stop
  SaveFunction save GUARDED_BY(mu) = nullptr;
  LookFunction look GUARDED_BY(mu) = nullptr;
  bool accepting GUARDED_BY(mu) = false;              // between StartSaving and StopSaving
  bool thread_started GUARDED_BY(mu) = false;         // the thread runs (or is being started)
  bool watch_tried GUARDED_BY(mu) = false;            // WatchFiles started it, or tried to
  uint32_t last_look GUARDED_BY(mu) = 0;              // tick of the last look at the files
  int saving GUARDED_BY(mu) = -1;                     // the target being saved
  uint32_t first[kSaveTargets] GUARDED_BY(mu) = {};   // tick of the first change of the burst
  uint32_t failed[kSaveTargets] GUARDED_BY(mu) = {};  // tick of the last failed save
  // The pause after it; 0 when the last save worked.
  uint32_t retry[kSaveTargets] GUARDED_BY(mu) = {};
  uint32_t quiet GUARDED_BY(mu) = 250;
  uint32_t longest GUARDED_BY(mu) = 2000;
  uint32_t thread_starts GUARDED_BY(mu) = 0;
  // Read without mu on the calls' path.
  std::atomic<bool> pending[kSaveTargets] = {};   // a save of the target is scheduled
  std::atomic<uint32_t> last[kSaveTargets] = {};  // tick of the last change
  std::atomic<bool> stopping{false};
  std::atomic<bool> watching{false};  // WatchFiles has nothing more to do

  Mutex sync_mu;
  std::unordered_set<std::string> to_sync GUARDED_BY(sync_mu);
};

// The one saver of the process.
Saver& TheSaver();
// True while a save of some target is scheduled or being made; mu held.
// Without `retries`, a save scheduled again after it failed does not count.
bool AnyPending(Saver& s, bool retries = true) REQUIRES(s.mu);

}  // namespace kfx
