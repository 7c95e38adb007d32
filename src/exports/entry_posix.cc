// The shared object's load and unload: dlopen runs the constructor, dlclose
// (or the end of the process) the destructor.
#include "store/library.h"

namespace {

__attribute__((constructor)) void OnLoad() { kfx::LibraryEvent(kfx::kLoadReason); }
__attribute__((destructor)) void OnUnload() { kfx::LibraryEvent(kfx::kUnloadReason); }

}  // namespace
