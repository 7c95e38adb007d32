#include "store/marker_store.h"

#include <optional>
#include <vector>

#include "host/log.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/marker_file.h"
#include "store/saver.h"
#include "store/set_operations.h"
#include "store/shared_write.h"

namespace kfx {

namespace {

// Tests a folder, makes it (one level) when missing and tests it again. A
// folder it made has its entry synced in the background with what goes into
// it: a synced marker is no use in a folder the disk does not hold.
bool EnsureFolder(Env* env, const std::string& path) {
  if (env->FolderExists(path)) return true;
  const Status made = env->CreateFolder(path);
  if (made.ok()) SyncLater(path);
  if (env->FolderExists(path)) return true;  // made, or by someone else meanwhile
  Log("KDIR answered 0: a folder cannot be made", made);
  return false;
}

// An empty marker is what an older version left when the host died between
// creating the marker and writing it, or what a power cut leaves of a marker
// made just before it. The content is replaced whole, so that a crash now
// leaves it empty or whole. OK when it was mended; Exists when the marker
// holds content (it stays as it is); the cause when it could not be mended.
Status MendEmptyMarker(Env* env, const std::string& marker, const std::string& content) {
  FileStamp stamp;
  Status s = env->StampFile(marker, &stamp);
  if (!s.ok()) return s;
  if (stamp.size != 0) return Status::Exists("create", marker, "a marker is there");
  return env->WriteFileAtomic(marker, content, /*sync=*/false);
}

// Creates the marker unless something of its name exists (Exists then).
Status CreateMarker(Env* env, const std::string& marker, const std::string& content) {
  return env->CreateNewFile(marker, content);
}

// Removes a marker; a file another program holds is waited for briefly.
Status RemoveMarker(Env* env, const std::string& marker) { return env->RemoveFile(marker); }

// Where a call's set and marker lie.
struct SetPaths {
  std::string store_dir, set_dir, marker;
};

// Operation 0: a marker that cannot be removed is not reported; the
// removal reaches the disk with the next sync of its folder.
float Remove(Env* env, const SetPaths& p) {
  if (!env->FileExists(p.marker)) return 0;
  const Status removed = RemoveMarker(env, p.marker);
  if (removed.ok()) {
    SyncLater(p.set_dir);
  } else {
    Log("KDIR: a marker cannot be removed", removed);
  }
  return 1;
}

// Operation 1: never overwrites a marker: an existing one (or anything of
// its name) answers 0, and so does a marker that cannot be written. Only an
// empty one is written whole. Adds and clears of a set are kept apart
// between the processes of the library.
Status Add(Env* env, const SetPaths& p, const float& price, float* answer) {
  FileHold hold(p.set_dir);
  if (!hold.status().ok()) return Explain("cannot lock the set folder", hold.status());
  const std::string content = MarkerContent(price);
  Status made = CreateMarker(env, p.marker, content);
  if (!made.ok() && !made.IsExists() && EnsureFolder(env, p.store_dir) &&
      EnsureFolder(env, p.set_dir)) {
    made = CreateMarker(env, p.marker, content);
  }
  if (made.IsExists()) made = MendEmptyMarker(env, p.marker, content);
  if (made.ok()) {
    SyncLater(p.marker);
    *answer = 1;
  } else if (!made.IsExists()) {
    Log("KDIR answered 0: a marker cannot be made", made);
  }
  return Status::OK();
}

// Operations 2 and 3: every entry matching the pattern counts, whatever its
// attributes, and subfolders too; only files can be removed. The clear
// answers how many it removed.
Status CountOrClear(Env* env, const SetPaths& p, int32_t op, float* answer) {
  std::optional<FileHold> hold;
  if (op == kClear) hold.emplace(p.set_dir);
  if (hold && !hold->status().ok()) return Explain("cannot lock the set folder", hold->status());
  std::vector<DirEntry> entries;
  const Status listed = env->ListFolder(p.set_dir, kMarkerPattern, &entries);
  if (!listed.ok()) return Explain("cannot list the set folder", listed);
  if (op == kCount) {
    *answer = static_cast<float>(entries.size());
    return listed;
  }
  size_t removed = 0;
  for (const DirEntry& e : entries) {
    if (e.is_folder) continue;
    const Status s = RemoveMarker(env, PathIn(p.set_dir, e.name));
    if (s.ok()) {
      ++removed;
    } else {
      Log("KDIR: a marker cannot be removed", s);
    }
  }
  if (removed > 0) SyncLater(p.set_dir);
  *answer = static_cast<float>(removed);
  return listed;
}

// The set's folders and its marker of the stock; InvalidArgument for a
// code no file may be named by, checked before any folder is made.
Status SetPathsOf(int32_t set, const std::string& market_code, SetPaths* p) {
  const LibraryPaths* paths = nullptr;
  const Status s = Paths(&paths);
  if (!s.ok()) return s;
  p->store_dir = paths->store_dir;
  p->set_dir = SetFolder(p->store_dir, set);
  p->marker = MarkerFile(p->set_dir, market_code);
  if (!IsPortableFileName(GetLocale(), p->marker.substr(NameStart(GetLocale(), p->marker))))
    return Status::InvalidArgument("stock code cannot be a file name");
  return s;
}

}  // namespace

Status MarkerOperation(int32_t op, int32_t set, const std::string& market_code, const float& price,
                       float* answer) {
  Env* env = GetEnv();
  SetPaths p;
  const Status named = SetPathsOf(set, market_code, &p);
  if (!named.ok()) return named;
  // A marker is looked at, removed or made straight away: where it exists,
  // so do its folders.
  switch (op) {
    case kContains:
      *answer = env->FileExists(p.marker) ? 1.0f : 0.0f;
      return named;
    case kRemove:
      *answer = Remove(env, p);
      return named;
    case kAdd:
      return Add(env, p, price, answer);
    default:
      if (!EnsureFolder(env, p.store_dir) || !EnsureFolder(env, p.set_dir)) return named;
      // Any other operation answers 0, but the folders are made.
      if (op == kCount || op == kClear) return CountOrClear(env, p, op, answer);
      return named;
  }
}

}  // namespace kfx
