#include "store/library.h"

#include <exception>
#include <string>
#include <vector>

#include "host/busy_retry.h"
#include "host/codes.h"
#include "host/log.h"
#include "platform/busy_env.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "platform/locale.h"
#include "store/block_store.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/memstore.h"
#include "store/save_targets.h"
#include "store/saver.h"

namespace kfx {

namespace {

// The files the library keeps in its data folder, less StoreExt.
const char* const kOwnFiles[] = {kTagStoreName, kSlotStoreName, kValueStoreName,
                                 kPoolFileName, kLoadDumpName,  kUnloadDumpName};

// Set at load and released at unload; heap-held so that no static destructor
// can run before the unload steps that read it.
LibraryPaths* g_paths = nullptr;

// The saver's work, by what it saves.
bool SaveInBackground(SaveTarget target) {
  StoreKind kind;
  return !StoreOfTarget(target, &kind) || SaveStoreInBackground(kind);
}

// Removes the temporary files of writes that a killed host or a power cut
// stopped short, and only those: each write holds its file's lock (that of
// its set folder for a marker) while its temporary file exists, so another
// host's write in progress is waited for and then has no temporary file left.
// `set_folder`: the temporary files are markers'.
void RemoveStoppedWrites(Env* env, const std::string& dir, const std::string& name,
                         bool set_folder = false) {
  for (const std::string& temp : TempFilesIn(env, dir, name)) {
    FileHold hold(set_folder ? dir : TempTarget(temp), kLockWaitMs, /*or_go_on=*/false);
    if (!hold.held()) continue;
    const Status removed = env->RemoveFile(temp);
    if (!removed.ok() && !removed.IsNotFound())
      Log("a stopped write's temporary file stays", removed);
  }
}

// The stopped writes beside the library's own files, the markers in the set
// folders, the block files, and the history files in the numbered folders
// a<n> and the shared files a<n>.oth beside them. Each lies in a folder of
// its own kind, listed once.
void RemoveLeftovers(Env* env, const LibraryPaths& p) {
  for (const char* name : kOwnFiles) RemoveStoppedWrites(env, p.store_dir, name + p.store_ext);
  std::vector<DirEntry> entries;
  int32_t n;
  if (env->ListFolder(p.store_dir, "*", &entries).ok()) {
    for (const DirEntry& e : entries)
      if (e.is_folder && NumberNamed(e.name, &n))
        RemoveStoppedWrites(env, PathIn(p.store_dir, e.name), kMarkerPattern, true);
  }
  RemoveStoppedWrites(env, BlockDir(p.host_dir), std::string("*") + kBlockFileExt);
  const std::string histories = SelfDataDir(p.host_dir);
  RemoveStoppedWrites(env, histories, kSharedHistoryPattern);
  if (env->ListFolder(histories, kHistoryFolderPattern, &entries).ok()) {
    for (const DirEntry& e : entries)
      if (e.is_folder && HistoryFolderNumber(e.name, &n))
        RemoveStoppedWrites(env, PathIn(histories, e.name), "*");
  }
}

Status Load() {
  StartLog();
  SetBusyWaitReport(LogBusyWait);
  auto* paths = new LibraryPaths;
  delete g_paths;
  g_paths = paths;
  Env* env = GetEnv();
  const Status named = StoreExtFor(env->ModulePath(), &paths->store_ext);
  if (!named.ok()) {
    // The files are kept all the same, under a name no other copy derives.
    paths->store_ext = ".txt";
    Log("the library's own file name is not known (" + named.ToString() +
        "): the data files take the extension .txt");
  }
  paths->host_dir = FolderOf(env->HostExePath());
  paths->store_dir = StoreDirOf(paths->host_dir);
  Log("loaded: data folder " + paths->store_dir + ", data file extension " + paths->store_ext);
  // One level only: without USERDATA the folder stays missing and loading
  // goes on. A folder made now has its entry synced at once (the first load
  // only): every file synced into it later would be lost with it otherwise.
  if (!env->FolderExists(paths->store_dir)) {
    const Status made = env->CreateFolder(paths->store_dir);
    if (made.ok()) {
      const Status synced = env->SyncFiles({paths->store_dir});
      if (!synced.ok()) Log("the new data folder's entry may not be on the disk yet", synced);
    } else if (!env->FolderExists(UserDataDir(paths->host_dir))) {
      Log("no folder USERDATA in " + paths->host_dir +
          ": nothing is kept on disk in this run (the folder must be made outside the library)");
    } else {
      Log("the data folder cannot be made: nothing is kept on disk in this run", made);
    }
  }
  OpenLibraryLock(paths->host_dir);
  RemoveLeftovers(env, *paths);
  const Status loaded = LoadStores();
  if (!loaded.ok()) return loaded;
  LoadPool();
  BeginBackgroundSaves();
  StartSaving(SaveInBackground, LookForChanges);
  return Status::OK();
}

// Each file is replaced on its own, atomically, so a failed write ends no
// other step: stopping there would lose the changes kept for the files after it.
void Unload(bool process_ending) {
  SaveStores(process_ending);  // stops the saver first
  if (!process_ending) ForgetBlockFiles();
}

// After the unload steps, whether they failed or not, nothing of this
// loading stays in memory.
void Release() {
  CloseLibraryLock();
  SetBusyWaitReport(nullptr);
  delete g_paths;
  g_paths = nullptr;
}

}  // namespace

Status StoreExtFor(const std::string& module_path, std::string* ext) {
  if (module_path.empty()) return Status::InvalidArgument("no module path");
  std::string name = module_path.substr(NameStart(GetLocale(), module_path));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string own_ext = name.substr(dot);
    name.erase(name.find(own_ext), own_ext.size());
  }
  *ext = "." + Trim(name);
  return Status::OK();
}

std::string FolderOf(const std::string& path) {
  return path.substr(0, NameStart(GetLocale(), path));
}

void LibraryEvent(int32_t reason, bool process_ending) {
  // Loading and unloading never report a failure to the host; the log tells it.
  if (reason == kLoadReason) {
    try {
      const Status loaded = Load();
      if (!loaded.ok())
        Log("loading stopped, the steps after this one were not done: " + loaded.ToString());
    } catch (const std::exception& e) {
      Log(std::string("loading stopped, the steps after this one were not done: ") + e.what());
    } catch (...) {
      Log("loading stopped: unknown failure");
    }
  }
  if (reason == kUnloadReason) {
    if (process_ending) {
      LogAtProcessEnd();
      LockAnewAtProcessEnd();
      GetEnv()->CloseFilesOfEndedThreads();
    }
    try {
      Unload(process_ending);
    } catch (const std::exception& e) {
      Log(std::string("unload: ") + e.what());
    } catch (...) {
      Log("unload: unknown failure");
    }
    Release();
    StopLog();
  }
}

Status Paths(const LibraryPaths** paths) {
  if (g_paths == nullptr) return Status::NotLoaded("library not loaded");
  *paths = g_paths;
  return Status::OK();
}

Status StoreFile(const std::string& name, std::string* path) {
  const LibraryPaths* p = nullptr;
  const Status loaded = Paths(&p);
  if (loaded.ok()) *path = StoreFileIn(p->store_dir, name, p->store_ext);
  return loaded;
}

}  // namespace kfx
