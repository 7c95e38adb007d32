// Ctrl-C during a long run: instead of ending the process at once (and
// losing everything the library holds in memory), it raises a flag that the
// run checks before each call, so the run can unload the library first.
#pragma once

namespace kfxtool {

// While one of these lives, the first Ctrl-C (SIGINT; on Windows the console's
// Ctrl-C or Ctrl-Break) only raises the flag; a second one ends the process as
// usual, for a user who will not wait.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

// Whether Ctrl-C was pressed since the catcher was made.
bool Interrupted();

// The exit status of a program ended by Ctrl-C, as shells report it.
constexpr int kExitInterrupted = 130;

}  // namespace kfxtool
