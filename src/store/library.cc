#include "store/library.h"

#include "host/codes.h"
#include "host/frame.h"
#include "platform/env.h"
#include "store/data_paths.h"
#include "store/memstore.h"
#include "store/pool_file.h"
#include "store/saver.h"

namespace kfx {

namespace {

// The files the library keeps in its data folder, less StoreExt.
const char* const kOwnFiles[] = {kTagStoreName, kSlotStoreName, kValueStoreName,
                                 kPoolFileName, kLoadDumpName,  kUnloadDumpName};

// Set at load and released at unload; heap-held so that no static destructor
// can run before the unload steps that read it.
LibraryPaths* g_paths = nullptr;

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// True for a separator that no double-byte character can hold as its second
// byte: "/" on POSIX, whose byte paths need not be in the ANSI code page.
bool AlwaysSeparates(char c) {
#ifdef _WIN32
  (void)c;
  return false;
#else
  return c == '/';
#endif
}

// Index just past the last separator; the trail byte of a double-byte
// character is never taken for one.
size_t NameStart(const std::string& path) {
  Env* env = GetEnv();
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool lead = env->IsLeadByte(static_cast<unsigned char>(path[i]));
    if (lead && i + 1 < path.size() && !AlwaysSeparates(path[i + 1])) {
      ++i;
    } else if (IsSeparator(path[i])) {
      start = i + 1;
    }
  }
  return start;
}

// The saver's work, by what it saves.
void SaveInBackground(SaveTarget target) {
  switch (target) {
    case kSaveMemBlk:
      return SaveStoreInBackground(kMemBlk);
    case kSaveMemData1:
      return SaveStoreInBackground(kMemData1);
    case kSaveMemData2:
      return SaveStoreInBackground(kMemData2);
    case kSavePool:
      try {
        SavePoolInBackground();
      } catch (...) {
        // The unload writes the pool.
      }
      return;
    default:
      return;
  }
}

void Load() {
  auto* paths = new LibraryPaths;
  delete g_paths;
  g_paths = paths;
  Env* env = GetEnv();
  try {
    paths->store_ext = StoreExtFor(env->ModulePath());
  } catch (...) {
    paths->store_ext = ".txt";
  }
  paths->host_dir = FolderOf(env->HostExePath());
  paths->store_dir = StoreDirOf(paths->host_dir);
  // One level only: without USERDATA the folder stays missing and loading goes on.
  if (!env->FolderExists(paths->store_dir)) env->CreateFolder(paths->store_dir);
  // A host killed while a file was being replaced left its temporary file.
  for (const char* name : kOwnFiles)
    RemoveLeftoverTemps(env, paths->store_dir, name + paths->store_ext);
  LoadStores();
  LoadPool();
  OpenGates();
  StartSaving(SaveInBackground);
}

// Each file is replaced on its own, atomically, so a failed write ends no
// other step: stopping there would lose the changes kept for the files after it.
void Unload(bool process_ending) {
  SaveStores(process_ending);  // stops the saver first
  if (process_ending) {
    SavePoolAtProcessEnd();
  } else {
    SavePool();
  }
}

// After the unload steps, whether they failed or not, nothing of this
// loading stays in memory.
void Release() {
  ReleasePool();
  delete g_paths;
  g_paths = nullptr;
}

}  // namespace

std::string StoreExtFor(const std::string& module_path) {
  if (module_path.empty()) Fail("no module path");
  std::string name = module_path.substr(NameStart(module_path));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot);
    name.erase(name.find(ext), ext.size());
  }
  return "." + Trim(name);
}

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }

void LibraryEvent(int32_t reason, bool process_ending) {
  // Loading and unloading never report a failure to the host.
  if (reason == 1) {
    try {
      Load();
    } catch (...) {
    }
  }
  if (reason == 0) {
    try {
      Unload(process_ending);
    } catch (...) {
    }
    Release();
  }
}

const LibraryPaths& Paths() {
  if (g_paths == nullptr) Fail("library not loaded");
  return *g_paths;
}

std::string StoreFile(const std::string& name) {
  const LibraryPaths& p = Paths();
  return StoreFileIn(p.store_dir, name, p.store_ext);
}

}  // namespace kfx
