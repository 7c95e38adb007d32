#include "kfx/backup/restore.h"

#include <map>
#include <set>

#include "kfx/backup/backup_list.h"
#include "kfx/backup/data_files.h"
#include "kfx/backup/data_hold.h"
#include "kfx/backup/sha256.h"
#include "kfx/backup/stamped_read.h"
#include "kfx/call/host.h"
#include "kfx/help/usage.h"
#include "kfx/init/host_layout.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "store/data_paths.h"

namespace kfxtool {

namespace {

// Times the data is compared anew, under the hold, before it counts as
// changing too fast to restore.
constexpr int kRounds = 3;
// A file's time of change may lag the clock that stamped the backup.
constexpr int64_t kLagMs = 2000;
// Files named one by one in a message; the rest are counted.
constexpr size_t kNamedMost = 20;

enum class Act { kKeep, kWrite, kReplace, kRemove, kLeave };

// One file of the data or of the backup, and what the restore does with it.
struct Step {
  std::string rel;
  DataKind kind = DataKind::kNone;
  const ListedFile* listed = nullptr;  // the backup's; null when it has none
  StampedRead now;                     // the file there now, without its bytes
  std::string now_sha256;
  bool holds_data = false;
  Act act = Act::kKeep;
  bool newer = false;  // restoring loses data written after the backup
};

std::string Fold(const std::string& rel) {
  std::string folded = rel;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Up to kNamedMost lines, and one that counts the rest.
void AddNamed(const std::vector<std::string>& lines, std::vector<std::string>* out) {
  for (size_t i = 0; i < lines.size() && i < kNamedMost; ++i) out->push_back(lines[i]);
  if (lines.size() > kNamedMost)
    out->push_back(Tr(Msg::kRestoreAndMore, lines.size() - kNamedMost));
}

// The folder a path lies in.
std::string FolderOfPath(const std::string& path) {
  return path.substr(0, kfx::NameStart(kfx::GetLocale(), path) - 1);
}

// Takes rel out of the names listed, or the one that differs from it only
// in letter case where names are looked up so (Windows); false for none.
bool TakeListed(std::set<std::string>* listed, const std::string& rel) {
  if (listed->erase(rel) != 0) return true;
  for (auto it = listed->begin(); it != listed->end(); ++it) {
    if (Fold(*it) != Fold(rel)) continue;
    listed->erase(it);
    return true;
  }
  return false;
}

class Restorer {
 public:
  explicit Restorer(const RestoreOptions& options)
      : opt_(options), env_(kfx::GetEnv()), src_(options.folder) {
    while (src_.size() > 1 && (src_.back() == '/' || src_.back() == '\\')) src_.pop_back();
    src_ += kfx::kPathSep;
  }

  RestoreReport Run() {
    RestoreReport report;
    if (!env_->FolderExists(src_.substr(0, src_.size() - 1)))
      throw ToolError(Tr(Msg::kRestoreNoFolder, Shown()));
    if (!env_->FolderExists(opt_.host_dir))
      throw ToolError(Tr(Msg::kRestoreNoHostFolder, NameText(opt_.host_dir)));
    if (!ReadList(&report)) return report;
    report.taken = TimeText(list_.taken);
    report.version = list_.version;
    Plan();
    if (!CheckBackup(&report) || Refused(&report)) return report;
    MakeDataFolder(&report);
    DataHold hold(opt_.host_dir);
    for (int round = 0;; ++round) {
      if (round == kRounds) throw ToolError(Tr(Msg::kRestoreKeptChanging));
      if (hold.available()) hold.Take();
      if (StillAsPlanned()) break;
      if (hold.available()) hold.Release();
      Plan();
      if (Refused(&report)) return report;
      LoadNeeded();
    }
    std::vector<std::string> touched;
    std::string failure;
    PutInPlace(&report, &touched, &failure);
    if (hold.available()) hold.Release();
    // The files are in place; a sync that fails leaves only their way to the
    // disk in doubt, which the restore cannot undo.
    env_->SyncFiles(touched).IgnoreError();
    if (!failure.empty())
      throw ToolError(Tr(Msg::kRestoreStopped, failure,
                         report.written + report.replaced + report.removed, Command(opt_.force)));
    for (const Step& s : steps_) {
      const std::string shown = ShownRel(s.rel);
      if (s.act == Act::kKeep) ++report.unchanged;
      if (s.act == Act::kReplace && s.newer) report.newer_overwritten.push_back(shown);
      if (s.act == Act::kReplace && !s.newer && s.holds_data)
        report.older_replaced.push_back(shown);
      if (s.act == Act::kRemove) report.newer_removed.push_back(shown);
    }
    return report;
  }

 private:
  std::string Shown() const { return NameText(opt_.folder); }

  // The command line that restores this backup again, as the user pastes
  // it: the folder as given and, unless it is the tool's own (the default),
  // the host folder, each quoted where a command prompt needs it.
  std::string Command(bool force) const {
    std::vector<std::string> words = {"kfx", "restore"};
    if (force) words.push_back("--force");
    if (opt_.host_dir != ExeFolder()) {
      // Without the separator the tool added, unless it ends a drive (C:\)
      // or is the root.
      std::string host = opt_.host_dir;
      if (host.size() > 1 && host[host.size() - 2] != ':') host.pop_back();
      words.push_back("--host");
      words.push_back(NameText(host));
    }
    words.push_back(Shown());
    return CommandLine(words);
  }

  bool ReadList(RestoreReport* report) {
    std::string text;
    const std::string path = src_ + kBackupListName;
    const kfx::Status read = env_->ReadFile(path, &text);
    if (read.IsNotFound()) throw ToolError(Tr(Msg::kRestoreNoList, Shown(), kBackupListName));
    if (!read.ok())
      throw ToolError(Tr(Msg::kRestoreCannotReadList, NameText(path), NameText(read.reason())));
    std::vector<std::string> problems;
    if (ParseBackupList(text, &list_, &problems)) return true;
    for (const std::string& p : problems)
      report->refused.push_back(Tr(Msg::kRestoreListProblem, kBackupListName, p));
    report->refused.push_back(Tr(Msg::kRestoreDamaged, Shown()));
    return false;
  }

  // What the restore would do, from the data there now.
  void Plan() {
    steps_.clear();
    std::map<std::string, Step> by_rel;
    for (const ListedFile& f : list_.files) {
      Step& s = by_rel[f.rel];
      s.rel = f.rel;
      s.kind = DataKindOf(f.rel, false);
      s.listed = &f;
    }
    const DataListing listing = ListData(opt_.host_dir);
    for (const std::string& rel : listing.files) {
      Step& s = by_rel[rel];
      s.rel = rel;
      s.kind = DataKindOf(rel, false);
      Look(&s);
    }
    // Where names are looked up without regard to letter case (Windows),
    // a backup's KStock.kfx is the kstock.kfx there now: one file.
    std::set<std::string> same_file;
    for (auto& [rel, s] : by_rel) {
      if (s.listed == nullptr || s.now.present || !env_->FileExists(PathUnder(opt_.host_dir, rel)))
        continue;
      Look(&s);
      same_file.insert(Fold(rel));
    }
    for (auto& [rel, s] : by_rel) {
      if (s.listed == nullptr && same_file.count(Fold(rel)) != 0) continue;
      Decide(&s);
      steps_.push_back(std::move(s));
    }
  }

  void Look(Step* s) {
    s->now = ReadStamped(PathUnder(opt_.host_dir, s->rel), ShownRel(s->rel));
    s->now_sha256 = Sha256Hex(s->now.bytes);
    s->holds_data = s->now.present && HoldsData(s->kind, s->now.bytes);
    s->now.bytes.clear();
  }

  void Decide(Step* s) const {
    s->newer = false;
    if (s->listed == nullptr) {
      s->act = s->now.present && s->holds_data ? Act::kRemove : Act::kLeave;
      s->newer = s->act == Act::kRemove;
      return;
    }
    if (!s->now.present) {
      s->act = Act::kWrite;
    } else if (s->now_sha256 == s->listed->sha256) {
      s->act = Act::kKeep;
    } else {
      s->act = Act::kReplace;
      s->newer = s->holds_data && (!s->now.stamped || s->now.stamp.modified_ns / 1000000 >
                                                          list_.taken.utc_ms - kLagMs);
    }
  }

  // Every file of the backup there and as its list says; the bytes of those
  // to put in place kept.
  bool CheckBackup(RestoreReport* report) {
    std::vector<std::string> problems;
    std::set<std::string> needed = Needed();
    for (const ListedFile& f : list_.files) {
      std::string bytes;
      const std::string problem = ReadBackupFile(f, &bytes);
      if (!problem.empty()) {
        problems.push_back(problem);
      } else if (needed.count(f.rel) != 0) {
        bytes_[f.rel] = std::move(bytes);
      }
    }
    if (problems.empty()) return true;
    AddNamed(problems, &report->refused);
    report->refused.push_back(Tr(Msg::kRestoreDamaged, Shown()));
    return false;
  }

  std::set<std::string> Needed() const {
    std::set<std::string> needed;
    for (const Step& s : steps_)
      if (s.act == Act::kWrite || s.act == Act::kReplace) needed.insert(s.rel);
    return needed;
  }

  // The backup's copy of f, checked; what is wrong with it, or empty.
  std::string ReadBackupFile(const ListedFile& f, std::string* bytes) {
    const std::string path = PathUnder(src_, f.rel);
    const std::string shown = ShownRel(f.rel);
    const kfx::Status read = env_->ReadFile(path, bytes);
    if (read.IsNotFound()) return Tr(Msg::kRestoreMissingFile, shown);
    if (!read.ok()) return Tr(Msg::kRestoreUnreadableFile, shown, NameText(read.reason()));
    if (bytes->size() != f.size) return Tr(Msg::kRestoreWrongSize, shown, bytes->size(), f.size);
    if (Sha256Hex(*bytes) != f.sha256) return Tr(Msg::kRestoreWrongSha, shown);
    return "";
  }

  // After a new plan: the bytes it needs that were not needed before.
  void LoadNeeded() {
    for (const Step& s : steps_) {
      if ((s.act != Act::kWrite && s.act != Act::kReplace) || bytes_.count(s.rel) != 0) continue;
      const std::string problem = ReadBackupFile(*s.listed, &bytes_[s.rel]);
      if (!problem.empty()) throw ToolError(Tr(Msg::kRestoreBackupChanged, problem));
    }
  }

  // Newer files stop an unforced restore: the lines that say so.
  bool Refused(RestoreReport* report) const {
    if (opt_.force) return false;
    std::vector<std::string> newer;
    for (const Step& s : steps_) {
      if (!s.newer) continue;
      newer.push_back(Tr(s.act == Act::kRemove ? Msg::kRestoreNewerFile : Msg::kRestoreChangedFile,
                         ShownRel(s.rel)));
    }
    if (newer.empty()) return false;
    AddNamed(newer, &report->refused);
    report->refused.push_back(Tr(newer.size() == 1 ? Msg::kRestoreRefused1 : Msg::kRestoreRefused,
                                 newer.size(), TimeText(list_.taken), Command(true)));
    return true;
  }

  // The data folder, where the lock file lies.
  void MakeDataFolder(RestoreReport* report) {
    const std::string store = kfx::StoreDirOf(opt_.host_dir);
    bool listed = false;
    for (const std::string& rel : list_.folders) listed |= PathUnder(opt_.host_dir, rel) == store;
    if (!listed || env_->FolderExists(store)) return;
    report->folders_made += env_->FolderExists(kfx::UserDataDir(opt_.host_dir)) ? 1 : 2;
    MakeFolders(store + kfx::kPathSep);
  }

  // Under the hold: the data is as the plan found it.
  bool StillAsPlanned() {
    const DataListing listing = ListData(opt_.host_dir);
    std::set<std::string> there(listing.files.begin(), listing.files.end());
    for (Step& s : steps_) {
      const bool listed_now = s.now.present ? TakeListed(&there, s.rel) : there.count(s.rel) != 0;
      if (listed_now != s.now.present) return false;
      if (!s.now.present) continue;
      kfx::FileStamp now;
      if (env_->StampFile(PathUnder(opt_.host_dir, s.rel), &now).ok() &&
          ProvenUnchanged(s.now, now))
        continue;
      const std::string before = s.now_sha256;
      Look(&s);
      if (!s.now.present || s.now_sha256 != before) return false;
    }
    return there.empty();
  }

  // Under the hold: the folders made, the files written, replaced and
  // removed. The first failure stops it, in *failure.
  void PutInPlace(RestoreReport* report, std::vector<std::string>* touched, std::string* failure) {
    for (const std::string& rel : list_.folders) {
      const std::string path = PathUnder(opt_.host_dir, rel);
      if (env_->FolderExists(path)) continue;
      const kfx::Status made = env_->CreateFolder(path);
      if (!made.ok()) {
        *failure = NameText(made.ToString());
        return;
      }
      ++report->folders_made;
      touched->push_back(path);
    }
    for (const Step& s : steps_) {
      const std::string path = PathUnder(opt_.host_dir, s.rel);
      kfx::Status done;
      if (s.act == Act::kWrite || s.act == Act::kReplace) {
        const std::string& bytes = bytes_[s.rel];
        done = env_->WriteFileAtomic(path, bytes, /*sync=*/false);
        if (done.ok()) touched->push_back(path);
        if (done.ok()) ++(s.act == Act::kWrite ? report->written : report->replaced);
      } else if (s.act == Act::kRemove) {
        done = env_->RemoveFile(path);
        if (done.ok()) touched->push_back(FolderOfPath(path));
        if (done.ok()) ++report->removed;
      }
      if (!done.ok()) {
        *failure = NameText(done.ToString());
        return;
      }
    }
  }

  const RestoreOptions& opt_;
  kfx::Env* const env_;
  std::string src_;  // the backup's folder, ending with a separator
  BackupList list_;
  std::vector<Step> steps_;
  std::map<std::string, std::string> bytes_;  // checked copies of the files to put in place
};

}  // namespace

RestoreReport Restore(const RestoreOptions& options) { return Restorer(options).Run(); }

}  // namespace kfxtool
