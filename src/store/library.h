// Loading and unloading the library, and the paths every data file is named by.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kfx {

struct LibraryPaths {
  std::string host_dir;   // the host executable's folder, ending with its separator
  std::string store_dir;  // StoreDirOf(host_dir), no separator at the end
  std::string store_ext;  // "." + the library's own file name without its extension
};

// The system's reasons for the library's notifications: the process loads
// it (DLL_PROCESS_ATTACH) or unloads it (DLL_PROCESS_DETACH).
constexpr int32_t kLoadReason = 1;
constexpr int32_t kUnloadReason = 0;

// Runs the load steps for kLoadReason and the unload steps for kUnloadReason; every
// other reason does nothing. Neither reports a failure: a failing step ends
// its sequence silently. `process_ending` marks the unload of a Windows
// process that is exiting, whose other threads have been ended already.
void LibraryEvent(int32_t reason, bool process_ending = false);

// The paths of the loaded library; NotLoaded when it is not loaded.
Status Paths(const LibraryPaths** paths);

// StoreDir + separator + name + StoreExt: a file the library keeps for
// itself; NotLoaded when the library is not loaded.
Status StoreFile(const std::string& name, std::string* path);

// The data file extension for a module path: "." + the file name less its
// extension (its first occurrence, letter case kept) and outer blanks.
// InvalidArgument for an empty path.
Status StoreExtFor(const std::string& module_path, std::string* ext);
// The folder part of an executable's path, up to and including the last separator.
std::string FolderOf(const std::string& path);

}  // namespace kfx
