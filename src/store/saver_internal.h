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
  // Guarded by mu.
  SaveFunction save = nullptr;
  LookFunction look = nullptr;
  bool accepting = false;              // between StartSaving and StopSaving
  bool thread_started = false;         // the thread runs (or is being started)
  bool watch_tried = false;            // WatchFiles started it, or tried to
  uint32_t last_look = 0;              // tick of the last look at the files
  int saving = -1;                     // the target being saved
  uint32_t first[kSaveTargets] = {};   // tick of the first change of the burst
  uint32_t failed[kSaveTargets] = {};  // tick of the last failed save
  uint32_t retry[kSaveTargets] = {};   // the pause after it; 0 when the last save worked
  uint32_t quiet = 250, longest = 2000;
  uint32_t thread_starts = 0;
  // Read without mu on the calls' path.
  std::atomic<bool> pending[kSaveTargets] = {};   // a save of the target is scheduled
  std::atomic<uint32_t> last[kSaveTargets] = {};  // tick of the last change
  std::atomic<bool> stopping{false};
  std::atomic<bool> watching{false};  // WatchFiles has nothing more to do

  Mutex sync_mu;  // guards to_sync
  std::unordered_set<std::string> to_sync;
};

// The one saver of the process.
Saver& TheSaver();
// True while a save of some target is scheduled or being made; mu held.
// Without `retries`, a save scheduled again after it failed does not count.
bool AnyPending(Saver& s, bool retries = true);

}  // namespace kfx
