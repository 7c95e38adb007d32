// The DLL entry point: process attach loads, process detach unloads, and
// thread notifications reach LibraryEvent, which ignores them.
#include <windows.h>

#include "store/library.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  kfx::LibraryEvent(static_cast<int32_t>(reason));
  return TRUE;
}
