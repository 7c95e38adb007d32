#include "kfx/backup/backup.h"

#include <map>
#include <set>

#include "host/times.h"
#include "kfx/backup/backup_list.h"
#include "kfx/backup/data_files.h"
#include "kfx/backup/data_hold.h"
#include "kfx/backup/sha256.h"
#include "kfx/backup/stamped_read.h"
#include "kfx/init/host_layout.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"
#include "version.h"

namespace kfxtool {

namespace {

// Rounds of looking at the data again before it counts as changing too fast
// to copy.
constexpr int kRounds = 4;

// Now, with the offset of the local clock from UTC to the quarter hour.
BackupTime TimeNow() {
  BackupTime t;
  t.utc_ms = SystemTimeMs();
  const kfx::ClockTime c = kfx::GetEnv()->LocalNow();
  const int64_t local_ms =
      (kfx::DayOfDate(c.year, c.month, c.day) - kfx::DayOfDate(1970, 1, 1)) * 86400000 +
      ((int64_t{c.hour} * 60 + c.minute) * 60 + c.second) * 1000 + c.millisecond;
  const int64_t quarters =
      (local_ms - t.utc_ms + (local_ms >= t.utc_ms ? 450000 : -450000)) / 900000;
  t.offset_minutes = static_cast<int>(quarters * 15);
  return t;
}

struct Copy {
  StampedRead read;  // its bytes dropped once written into the backup
  ListedFile listed;
};

class Backer {
 public:
  Backer(const std::string& host_dir, const std::string& dest)
      : host_dir_(host_dir), dest_(dest), env_(kfx::GetEnv()) {}

  BackupReport Run() {
    BackupReport report;
    DataListing listing = ListData(host_dir_);
    MakeIn(listing.folders);
    for (const std::string& rel : listing.files) Put(rel, Read(rel));
    DataHold hold(host_dir_);
    // Without a data folder no copy of the library has its lock file there.
    if (!hold.available() && env_->FolderExists(kfx::StoreDirOf(host_dir_)))
      report.unlocked = hold.why();
    BackupTime taken;
    bool whole = false, held_long = false;
    for (int round = 0; round < kRounds && !whole; ++round)
      whole = LookAgain(&hold, &held_long, &taken, &listing);
    if (!whole)
      throw ToolError(Tr(Msg::kBackupKeptChanging,
                         held_long ? Tr(Msg::kBackupTooManyFiles, copies_.size()) : "",
                         NameText(dest_.substr(0, dest_.size() - 1)), kBackupListName));
    WriteList(listing, taken, &report);
    return report;
  }

 private:
  StampedRead Read(const std::string& rel) {
    return ReadStamped(PathUnder(host_dir_, rel), ShownRel(rel));
  }

  // One round of looking at the data again, which brings the backup up to
  // it and tells whether the copy is whole: taken in a hold short enough,
  // or, without the hold, with nothing changed since the round before.
  bool LookAgain(DataHold* hold, bool* held_long, BackupTime* taken, DataListing* listing) {
    // After a hold that took too long, the rounds go without it: the copy
    // is whole once one finds nothing changed since the last.
    const bool locked = hold->available() && !*held_long;
    if (locked) hold->Take();
    *taken = TimeNow();
    // What is there now, and each file not proven as copied read again.
    *listing = ListData(host_dir_);
    std::map<std::string, StampedRead> again = ReadUnproven(listing->files);
    const uint32_t held_ms = locked ? hold->Release() : 0;
    bool changed = DropGone(listing->files);
    MakeIn(listing->folders);
    for (auto& [rel, read] : again) changed |= Put(rel, std::move(read));
    const bool whole = locked ? held_ms <= kHoldMostMs : !changed;
    *held_long |= locked && !whole;
    return whole;
  }

  // Each file there now that its stamp does not prove to be as copied, read
  // again.
  std::map<std::string, StampedRead> ReadUnproven(const std::vector<std::string>& files) {
    std::map<std::string, StampedRead> again;
    for (const std::string& rel : files) {
      kfx::FileStamp now;
      const auto copied = copies_.find(rel);
      if (copied != copies_.end() && env_->StampFile(PathUnder(host_dir_, rel), &now).ok() &&
          ProvenUnchanged(copied->second.read, now))
        continue;
      again[rel] = Read(rel);
    }
    return again;
  }

  // Takes the copies of files that are gone out of the backup; false when
  // none was.
  bool DropGone(const std::vector<std::string>& files) {
    bool changed = false;
    const std::set<std::string> there(files.begin(), files.end());
    for (auto it = copies_.begin(); it != copies_.end();) {
      if (there.count(it->first) != 0) {
        ++it;
        continue;
      }
      // A copy that stays behind is no longer listed, so no restore puts it back.
      env_->RemoveFile(PathUnder(dest_, it->first)).IgnoreError();
      it = copies_.erase(it);
      changed = true;
    }
    return changed;
  }

  // The list of the whole copy, and the report of it.
  void WriteList(const DataListing& listing, const BackupTime& taken, BackupReport* report) {
    BackupList list;
    list.version = KFX_VERSION;
    list.taken = taken;
    list.folders = listing.folders;
    std::vector<std::string> written;
    for (const std::string& rel : listing.folders) written.push_back(PathUnder(dest_, rel));
    for (const auto& [rel, copy] : copies_) {
      list.files.push_back(copy.listed);
      report->bytes += copy.listed.size;
      written.push_back(PathUnder(dest_, rel));
    }
    // The files on the disk before the list that vouches for them.
    const kfx::Status synced = env_->SyncFiles(written);
    if (!synced.ok()) throw ToolError(Tr(Msg::kBackupCannotWrite, NameText(synced.ToString())));
    const kfx::Status saved =
        env_->WriteFileAtomic(dest_ + kBackupListName, FormatBackupList(list), /*sync=*/true);
    if (!saved.ok()) throw ToolError(Tr(Msg::kBackupCannotWrite, NameText(saved.ToString())));
    report->taken = TimeText(taken);
    report->files = list.files.size();
    report->folders = list.folders.size();
    for (const std::string& rel : listing.unkeepable) report->left_out.push_back(ShownRel(rel));
  }

  // Makes the backup's folders of the data's, those not made before.
  void MakeIn(const std::vector<std::string>& folders) {
    for (const std::string& rel : folders)
      if (made_.insert(rel).second) MakeFolders(PathUnder(dest_, rel) + kfx::kPathSep);
  }

  // Writes what was read of rel into the backup, or takes it out of the
  // backup when it is gone; false when the backup held those bytes already.
  bool Put(const std::string& rel, StampedRead read) {
    const std::string path = PathUnder(dest_, rel);
    if (!read.present) {
      if (copies_.erase(rel) == 0) return false;
      // Unlisted from now on: a copy left behind is never restored.
      env_->RemoveFile(path).IgnoreError();
      return true;
    }
    const std::string sha256 = Sha256Hex(read.bytes);
    auto copied = copies_.find(rel);
    const bool same = copied != copies_.end() && copied->second.listed.sha256 == sha256 &&
                      copied->second.listed.size == read.bytes.size();
    if (!same) {
      const kfx::Status written = env_->WriteFileAtomic(path, read.bytes, /*sync=*/false);
      if (!written.ok()) throw ToolError(Tr(Msg::kBackupCannotWrite, NameText(written.ToString())));
    }
    Copy& c = copies_[rel];
    c.listed.rel = rel;
    c.listed.size = read.bytes.size();
    c.listed.sha256 = sha256;
    read.bytes.clear();
    c.read = std::move(read);  // its stamp is the newer proof
    return !same;
  }

  const std::string host_dir_, dest_;
  kfx::Env* const env_;
  std::map<std::string, Copy> copies_;
  std::set<std::string> made_;
};

}  // namespace

BackupReport Backup(const std::string& host_dir, const std::string& folder) {
  kfx::Env* env = kfx::GetEnv();
  std::string dest = folder;
  while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
  if (env->FolderExists(dest) || env->FileExists(dest))
    throw ToolError(Tr(Msg::kBackupThereAlready, NameText(dest)));
  if (!env->FolderExists(kfx::UserDataDir(host_dir)))
    throw ToolError(Tr(Msg::kBackupNoUserdata, NameText(host_dir)));
  dest += kfx::kPathSep;
  MakeFolders(dest);
  return Backer(host_dir, dest).Run();
}

}  // namespace kfxtool
