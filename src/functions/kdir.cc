// KDIR: numbered sets of stocks, held as one marker file per stock in one
// folder per set under the data folder. Only a marker's name and existence
// carry meaning; whatever else puts markers into a set folder counts too.
#include <optional>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "store/set_operations.h"
#include "host/busy_retry.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/log.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "store/data_lock.h"
#include "store/data_paths.h"
#include "store/library.h"
#include "store/marker_file.h"
#include "store/saver.h"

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
  Status s = WhileBusy(marker, [&] { return env->StampFile(marker, &stamp); });
  if (!s.ok()) return s;
  if (stamp.size != 0) return Status::Exists("create", marker, "a marker is there");
  return WhileBusy(marker, [&] { return env->WriteFileAtomic(marker, content, /*sync=*/false); });
}

// Creates the marker unless something of its name exists (Exists then).
Status CreateMarker(Env* env, const std::string& marker, const std::string& content) {
  return WhileBusy(marker, [&] { return env->CreateNewFile(marker, content); });
}

// Removes a marker; a file another program holds is waited for briefly.
Status RemoveMarker(Env* env, const std::string& marker) {
  return WhileBusy(marker, [&] { return env->RemoveFile(marker); });
}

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
// between the processes of the library. The price is taken by reference:
// its four bytes go into the marker as the host passed them.
float Add(Env* env, const SetPaths& p, const float& price) {
  FileHold hold(p.set_dir);
  if (!hold.status().ok()) Fail("cannot lock the set folder", hold.status());
  const std::string content = MarkerContent(price);
  Status made = CreateMarker(env, p.marker, content);
  if (!made.ok() && !made.IsExists() && EnsureFolder(env, p.store_dir) &&
      EnsureFolder(env, p.set_dir)) {
    made = CreateMarker(env, p.marker, content);
  }
  if (made.IsExists()) made = MendEmptyMarker(env, p.marker, content);
  if (made.ok()) {
    SyncLater(p.marker);
    return 1;
  }
  if (!made.IsExists()) Log("KDIR answered 0: a marker cannot be made", made);
  return 0;
}

// Operations 2 and 3: every entry matching the pattern counts, whatever its
// attributes, and subfolders too; only files can be removed. The clear
// answers how many it removed.
float CountOrClear(Env* env, const SetPaths& p, int32_t op) {
  std::optional<FileHold> hold;
  if (op == kClear) hold.emplace(p.set_dir);
  if (hold && !hold->status().ok()) Fail("cannot lock the set folder", hold->status());
  std::vector<DirEntry> entries;
  const Status listed = env->ListFolder(p.set_dir, kMarkerPattern, &entries);
  if (!listed.ok()) Fail("cannot list the set folder", listed);
  if (op == kCount) return static_cast<float>(entries.size());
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
  return static_cast<float>(removed);
}

}  // namespace

void Kdir(const TFormulaCall& call, float& result) {
  const int32_t set = RoundArg(*call.Arg1);
  const int32_t op = RoundArg(*call.Arg2);
  const TBar& bar = LastBar(call);
  // Checked before any folder is made: a code that cannot name a file touches nothing.
  const std::string market = CallMarketCode(call);
  Env* env = GetEnv();
  SetPaths p;
  const LibraryPaths* paths = nullptr;
  FailOnError(Paths(&paths));
  p.store_dir = paths->store_dir;
  p.set_dir = SetFolder(p.store_dir, set);
  p.marker = MarkerFile(p.set_dir, market);
  if (!IsPortableFileName(env, p.marker.substr(NameStart(env, p.marker))))
    Fail("stock code cannot be a file name");

  // A marker is looked at, removed or made straight away: where it exists,
  // so do its folders. Only a marker that must be written, and the other
  // operations, make the data folder and the set folder when missing, and
  // answer 0 when they cannot be made.
  switch (op) {
    case kContains:
      result = env->FileExists(p.marker) ? 1.0f : 0.0f;
      return;
    case kRemove:
      result = Remove(env, p);
      return;
    case kAdd:
      result = Add(env, p, bar.Price);
      return;
    default:
      if (!EnsureFolder(env, p.store_dir) || !EnsureFolder(env, p.set_dir)) return;
      // Any other operation answers 0, but the folders are made.
      if (op == kCount || op == kClear) result = CountOrClear(env, p, op);
      return;
  }
}

}  // namespace kfx
