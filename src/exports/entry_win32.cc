// The DLL entry point: process attach loads, process detach unloads, and
// thread notifications reach LibraryEvent, which ignores them.
#include <windows.h>

#include "store/library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // A detach with `reserved` set comes from a process that is exiting: every
  // other thread has been ended, perhaps inside one of the library's locks.
  kfx::LibraryEvent(static_cast<int32_t>(reason),
                    reason == DLL_PROCESS_DETACH && reserved != nullptr);
  return TRUE;
}
