// KDIR: numbered sets of stocks, held as one marker file per stock in one
// folder per set under the data folder. Only a marker's name and existence
// carry meaning; whatever else puts markers into a set folder counts too.
#include <optional>
#include <string>
#include <vector>

#include "functions/functions.h"
#include "functions/set_operations.h"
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
// leaves it empty or whole.
bool MendEmptyMarker(Env* env, const std::string& marker, const std::string& content) {
  FileStamp stamp;
  if (!WhileBusy(marker, [&] { return env->StampFile(marker, &stamp); }).ok() || stamp.size != 0)
    return false;
  return WhileBusy(marker, [&] { return env->WriteFileAtomic(marker, content, /*sync=*/false); })
      .ok();
}

// Creates the marker unless something of its name exists.
CreateResult CreateMarker(Env* env, const std::string& marker, const std::string& content,
                          Status* status) {
  CreateResult made = CreateResult::kFailed;
  WhileBusy(marker, [&] {
    made = env->CreateNewFile(marker, content, status);
    return *status;
  });
  return made;
}

// Removes a marker; a file another program holds is waited for briefly.
Status RemoveMarker(Env* env, const std::string& marker) {
  return WhileBusy(marker, [&] { return env->RemoveFile(marker); });
}

}  // namespace

void Kdir(const TFormulaCall& call, float& result) {
  const int32_t set = RoundArg(*call.Arg1);
  const int32_t op = RoundArg(*call.Arg2);
  const TBar& bar = LastBar(call);
  // Checked before any folder is made: a code that cannot name a file touches nothing.
  const std::string market = CallMarketCode(call);

  Env* env = GetEnv();
  const std::string& store_dir = Paths().store_dir;
  const std::string set_dir = SetFolder(store_dir, set);
  const std::string marker = MarkerFile(set_dir, market);
  if (!IsPortableFileName(env, marker.substr(NameStart(env, marker))))
    Fail("stock code cannot be a file name");

  // A marker is looked at, removed or made straight away: where it exists,
  // so do its folders. Only a marker that must be written, and the other
  // operations, make the data folder and the set folder when missing, and
  // answer 0 when they cannot be made.
  switch (op) {
    case kContains:
      result = env->FileExists(marker) ? 1.0f : 0.0f;
      return;
    case kRemove:
      // A marker that cannot be removed is not reported. The removal reaches
      // the disk with the next sync of its folder.
      if (env->FileExists(marker)) {
        const Status removed = RemoveMarker(env, marker);
        if (removed.ok()) {
          SyncLater(set_dir);
        } else {
          Log("KDIR: a marker cannot be removed", removed);
        }
        result = 1.0f;
      }
      return;
    case kAdd: {
      // Never overwrites a marker: an existing one (or anything of its name)
      // answers 0, and so does a marker that cannot be written. Only an empty
      // one is written whole. Adds and clears of a set are kept apart
      // between the processes of the library.
      FileHold hold(set_dir);
      const std::string content = MarkerContent(bar.Price);
      Status status;
      CreateResult made = CreateMarker(env, marker, content, &status);
      if (made == CreateResult::kFailed && EnsureFolder(env, store_dir) &&
          EnsureFolder(env, set_dir)) {
        made = CreateMarker(env, marker, content, &status);
      }
      if (made == CreateResult::kCreated ||
          (made == CreateResult::kExists && MendEmptyMarker(env, marker, content))) {
        SyncLater(marker);
        result = 1.0f;
      } else if (made == CreateResult::kFailed) {
        Log("KDIR answered 0: a marker cannot be made", status);
      }
      return;
    }
    default:
      break;
  }
  if (!EnsureFolder(env, store_dir) || !EnsureFolder(env, set_dir)) return;
  if (op != kCount && op != kClear) return;  // nothing, but the folders are made
  // Every entry matching the pattern counts, whatever its attributes, and
  // subfolders too; only files can be removed.
  std::optional<FileHold> hold;
  if (op == kClear) hold.emplace(set_dir);
  std::vector<DirEntry> entries;
  const Status listed = env->ListFolder(set_dir, kMarkerPattern, &entries);
  if (!listed.ok()) Fail("cannot list the set folder", listed);
  if (op == kCount) {
    result = static_cast<float>(entries.size());
    return;
  }
  size_t removed = 0;
  for (const DirEntry& e : entries) {
    if (e.is_folder) continue;
    const Status s = RemoveMarker(env, PathIn(set_dir, e.name));
    if (s.ok()) {
      ++removed;
    } else {
      Log("KDIR: a marker cannot be removed", s);
    }
  }
  if (removed > 0) SyncLater(set_dir);
  result = static_cast<float>(removed);
}

}  // namespace kfx
