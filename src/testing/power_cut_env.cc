#include "testing/power_cut_env.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace kfx {

namespace {

constexpr char kOff[] = "the power is off";

std::string Parent(const std::string& path) {
  const size_t sep = path.rfind(kPathSep);
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

bool Below(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& f : folders)
    if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == kPathSep)
      return true;
  return false;
}

std::string TempBeside(const std::string& path) {
  return TempPathFor(path, static_cast<uint32_t>(::getpid()));
}

}  // namespace

// A file of the base Env opened in place: its writes change the node's
// content, which the disk holds only once synced.
class PowerCutFile : public UpdateFile {
 public:
  PowerCutFile(PowerCutEnv* env, std::string path, int node, uint64_t epoch,
               std::unique_ptr<UpdateFile> base)
      : env_(env), path_(std::move(path)), node_(node), epoch_(epoch), base_(std::move(base)) {}

  uint64_t Size() const override { return base_->Size(); }
  Status ReadAt(uint64_t offset, size_t n, std::string* data) override {
    MutexLock l(&env_->mu_);
    return base_->ReadAt(offset, n, data);
  }
  Status WriteEnd(uint64_t offset, const std::string& data) override {
    MutexLock l(&env_->mu_);
    if (env_->off_ || env_->epoch_ != epoch_) return Status::IOError("write", path_, kOff);
    Status s = base_->WriteEnd(offset, data);
    if (s.ok()) env_->nodes_[node_].dirty = true;
    return s;
  }
  Status Append(const std::string& data) override {
    MutexLock l(&env_->mu_);
    if (env_->off_ || env_->epoch_ != epoch_) return Status::IOError("write", path_, kOff);
    Status s = base_->Append(data);
    if (s.ok()) env_->nodes_[node_].dirty = true;
    return s;
  }
  Status Stamp(FileStamp* stamp) override {
    MutexLock l(&env_->mu_);
    return base_->Stamp(stamp);
  }

 private:
  PowerCutEnv* const env_;
  const std::string path_;
  const int node_;
  const uint64_t epoch_;
  const std::unique_ptr<UpdateFile> base_;
};

PowerCutEnv::PowerCutEnv(Env* base, uint32_t seed) : EnvWrapper(base), rng_(seed) {}

PowerCutEnv::Entry& PowerCutEnv::Track(const std::string& path) {
  auto found = entries_.find(path);
  if (found != entries_.end()) return found->second;
  int node = kNone;
  if (base()->FolderExists(path)) {
    node = NewNode(true);
  } else if (base()->FileExists(path)) {
    node = NewNode(false);
    // A file the model cannot read is tracked as empty: the test that
    // reads it back then fails on its content.
    base()->ReadFile(path, &nodes_[node].synced).IgnoreError();
  }
  return entries_[path] = Entry{node, node};
}

int PowerCutEnv::NewNode(bool folder) {
  nodes_.push_back(Node{});
  nodes_.back().folder = folder;
  return static_cast<int>(nodes_.size() - 1);
}

void PowerCutEnv::SyncFolder(const std::string& dir) {
  const std::string prefix = dir + kPathSep;
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find(kPathSep, prefix.size()) == std::string::npos)
      it->second.durable = it->second.current;
  }
  std::vector<Temp> pending;
  for (Temp& t : temps_)
    if (Parent(t.path) != dir) pending.push_back(std::move(t));
  temps_.swap(pending);
}

void PowerCutEnv::Cut() {
  MutexLock l(&mu_);
  off_ = true;
  ++figures_.cuts;
  // Parents come before what they hold (a path sorts before its extensions),
  // so a folder that did not reach the disk takes its content with it.
  std::vector<std::string> gone;
  std::map<std::string, int> placed;
  for (const auto& [path, e] : entries_) {
    if (Below(path, gone)) continue;
    placed[path] = CutEntry(path, e, &gone);
  }
  LeaveTemps(placed, gone);
  entries_.clear();
  nodes_.clear();
  temps_.clear();
  ++epoch_;
}

int PowerCutEnv::CutEntry(const std::string& path, const Entry& e, std::vector<std::string>* gone) {
  int keep = e.durable;
  if (e.current != e.durable) {
    const bool reached = Coin();
    keep = reached ? e.current : e.durable;
    ++(reached ? figures_.entries_kept : figures_.entries_undone);
  }
  if (keep == kNone) {
    if (base()->FolderExists(path)) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      gone->push_back(path);
    } else if (base()->FileExists(path)) {
      // The cut's own step on the scratch disk: a file left behind shows in
      // the test that looks at the folder.
      base()->RemoveFile(path).IgnoreError();
    }
    return keep;
  }
  const Node& node = nodes_[keep];
  if (node.folder) {
    // A folder not made back shows in the test that looks for it.
    if (!base()->FolderExists(path)) base()->CreateFolder(path).IgnoreError();
  } else if (keep != e.current || node.dirty) {
    CutFile(path, node, keep == e.current);
  }
  return keep;
}

void PowerCutEnv::CutFile(const std::string& path, const Node& node, bool current) {
  std::string now;
  const bool read = base()->ReadFile(path, &now).ok();
  std::string content = node.synced;
  if (read && current && !content.empty() && now.size() > content.size() &&
      now.compare(0, content.size(), content) == 0) {
    // Grown in place: the disk may hold the start of what was added. (A
    // file never synced comes back empty, as a new file may.)
    const size_t added = now.size() - content.size();
    const size_t kept =
        append_kept_ >= 0 ? std::min<size_t>(append_kept_, added) : (Coin() ? added : 0);
    content = now.substr(0, content.size() + kept);
    figures_.appends_kept += kept > 0;
  }
  if (!read || now != content) ++figures_.files_reverted;
  // A file not put back shows in the test that reads it.
  base()->WriteFileAtomic(path, content, /*sync=*/false).IgnoreError();
}

void PowerCutEnv::LeaveTemps(const std::map<std::string, int>& placed,
                             const std::vector<std::string>& gone) {
  for (const Temp& t : temps_) {
    const auto target = placed.find(t.target);
    const bool moved = t.renamed && target != placed.end() && target->second == t.node;
    if (moved || Below(t.path, gone)) continue;
    if (!Coin() || !base()->FolderExists(Parent(t.path))) continue;
    if (!base()->WriteFileAtomic(t.path, nodes_[t.node].synced, /*sync=*/false).ok()) continue;
    ++figures_.temps_left;
  }
}

void PowerCutEnv::KeepOfAppends(int bytes) {
  MutexLock l(&mu_);
  append_kept_ = bytes;
}

void PowerCutEnv::PowerOn() {
  MutexLock l(&mu_);
  off_ = false;
}

PowerCutEnv::Figures PowerCutEnv::figures() {
  MutexLock l(&mu_);
  return figures_;
}

Status PowerCutEnv::ReadFile(const std::string& path, std::string* data) {
  MutexLock l(&mu_);
  return base()->ReadFile(path, data);
}

Status PowerCutEnv::WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                                    ReplaceCheck* check) {
  // Asked before the disk's lock is taken: the check looks at the files
  // through this Env. One process's writes meet no other writer here.
  if (check != nullptr) {
    const Status checked = check->BeforeReplace();
    if (!checked.ok()) return checked;
  }
  MutexLock l(&mu_);
  if (off_) return Status::IOError("write", path, kOff);
  // A file that replaces another has its data on the disk before the rename.
  const int replaced = Track(path).current;
  const bool data_synced = sync || (replaced != kNone && !nodes_[replaced].folder);
  // The base need not sync: what the disk holds is kept here.
  Status s = base()->WriteFileAtomic(path, data, /*sync=*/false);
  if (!s.ok()) return s;
  const int node = NewNode(false);
  nodes_[node].synced = data_synced ? data : std::string();
  nodes_[node].dirty = !data_synced;
  entries_[path].current = node;
  if (sync) {
    SyncFolder(Parent(path));
  } else {
    temps_.push_back(Temp{TempBeside(path), path, node, true});
  }
  return s;
}

Status PowerCutEnv::SyncFiles(const std::vector<std::string>& paths) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("sync", paths.empty() ? "" : paths.front(), kOff);
  for (const std::string& path : paths) {
    const Entry& e = Track(path);
    if (e.current == kNone) continue;
    Node& node = nodes_[e.current];
    if (node.folder) {
      SyncFolder(path);
    } else if (base()->ReadFile(path, &node.synced).ok()) {
      node.dirty = false;
    }
    SyncFolder(Parent(path));
  }
  return Status::OK();
}

Status PowerCutEnv::CreateNewFile(const std::string& path, const std::string& data) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("create", path, kOff);
  Track(path);
  const Status made = base()->CreateNewFile(path, data);
  if (!made.ok()) return made;
  const int node = NewNode(false);
  nodes_[node].dirty = true;
  entries_[path].current = node;
  temps_.push_back(Temp{TempBeside(path), path, node, false});
  return made;
}

Status PowerCutEnv::OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("open", path, kOff);
  Entry& e = Track(path);
  std::unique_ptr<UpdateFile> opened;
  const Status result = base()->OpenForUpdate(path, &opened);
  if (!result.ok()) return result;
  if (e.current == kNone) {  // made meanwhile by someone else: on the disk as it is
    const int node = NewNode(false);
    // Unreadable: tracked as empty, as in Track.
    base()->ReadFile(path, &nodes_[node].synced).IgnoreError();
    e = Entry{node, node};
  }
  file->reset(new PowerCutFile(this, path, e.current, epoch_, std::move(opened)));
  return result;
}

Status PowerCutEnv::StampFile(const std::string& path, FileStamp* stamp) {
  MutexLock l(&mu_);
  return base()->StampFile(path, stamp);
}

bool PowerCutEnv::FileExists(const std::string& path) {
  MutexLock l(&mu_);
  return base()->FileExists(path);
}

bool PowerCutEnv::FolderExists(const std::string& path) {
  MutexLock l(&mu_);
  return base()->FolderExists(path);
}

Status PowerCutEnv::CreateFolder(const std::string& path) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("create folder", path, kOff);
  Track(path);
  Status s = base()->CreateFolder(path);
  if (s.ok()) entries_[path].current = NewNode(true);
  return s;
}

Status PowerCutEnv::RemoveFile(const std::string& path) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("delete", path, kOff);
  Track(path);
  Status s = base()->RemoveFile(path);
  if (s.ok()) entries_[path].current = kNone;
  return s;
}

Status PowerCutEnv::AppendToFile(const std::string& path, const std::string& data) {
  MutexLock l(&mu_);
  if (off_) return Status::IOError("append", path, kOff);
  Entry& e = Track(path);
  Status s = base()->AppendToFile(path, data);
  if (!s.ok()) return s;
  if (e.current == kNone) e.current = NewNode(false);  // made by the append
  nodes_[e.current].dirty = true;
  return s;
}

Status PowerCutEnv::ListFolder(const std::string& dir, const std::string& pattern,
                               std::vector<DirEntry>* entries) {
  MutexLock l(&mu_);
  return base()->ListFolder(dir, pattern, entries);
}

}  // namespace kfx
