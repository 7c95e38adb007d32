// An Env wrapper for tests that models what a power cut leaves on the disk.
// It passes every call to a base Env and keeps, beside it, what the disk is
// sure to hold: the content of each file as of its last sync, and each
// folder entry (a file or folder created, replaced by a rename, or removed)
// as of the last sync of its folder. Cut() then forgets what was not synced:
// each file goes back to its synced content (empty when it never had one),
// and each entry change not yet synced either reached the disk or did not,
// chosen by a seeded coin per entry, as a real file system may have written
// some of its pending changes and not others. A rename that did not reach
// the disk may leave its temporary file behind.
//
// Only what the Env promises counts: WriteFileAtomic with `sync` has the data
// and the rename on the disk; without it, the data of a file that replaces
// another and nothing else; SyncFiles puts a file's content, or a folder's
// entries, and the entry in its parent folder on the disk. Files the wrapper never changed are
// taken as they were when it first met them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/mutex.h"

namespace kfx {

class PowerCutEnv : public EnvWrapper {
 public:
  PowerCutEnv(Env* base, uint32_t seed);

  // The power fails: from now on every change is refused, as by a machine
  // that is off, and the files are put back to what the disk holds.
  void Cut();
  // The machine runs again: changes are taken, and all that is on the disk
  // now counts as synced.
  void PowerOn();
  // What a cut keeps of a file that grew in place since its last sync (an
  // append not yet synced): -1, a coin keeps all of it or none; n >= 0, its
  // first n bytes (all, when it is shorter).
  void KeepOfAppends(int bytes);

  struct Figures {
    int cuts = 0;
    int entries_kept = 0;    // unsynced entry changes that reached the disk
    int entries_undone = 0;  // ... and those that did not
    int files_reverted = 0;  // files whose unsynced content was lost
    int temps_left = 0;      // temporary files a cut left behind
    int appends_kept = 0;    // files whose unsynced append the disk held, in part or whole
  };
  Figures figures();

  Status ReadFile(const std::string& path, std::string* data) override;
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check = nullptr) override;
  Status SyncFiles(const std::vector<std::string>& paths) override;
  Status CreateNewFile(const std::string& path, const std::string& data) override;
  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override;
  Status StampFile(const std::string& path, FileStamp* stamp) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  Status CreateFolder(const std::string& path) override;
  Status RemoveFile(const std::string& path) override;
  Status ListFolder(const std::string& dir, const std::string& pattern,
                    std::vector<DirEntry>* entries) override;
  Status AppendToFile(const std::string& path, const std::string& data) override;

 private:
  friend class PowerCutFile;
  static constexpr int kNone = -1;

  // A file's or folder's body, apart from the names it has.
  struct Node {
    bool folder = false;
    std::string synced;  // a file's content on the disk
    bool dirty = false;  // a file's content now differs from `synced`
  };
  // A name in a folder: the node the disk's entry holds, and the one it holds now.
  struct Entry {
    int durable = kNone;
    int current = kNone;
  };
  // A temporary file a write made beside `target`, whose removal (by the
  // rename, or after the link) is not yet synced.
  struct Temp {
    std::string path, target;
    int node;
    bool renamed;  // gone with the rename; otherwise removed after a link
  };

  // The entry of path, met as it is on the disk the first time.
  Entry& Track(const std::string& path) REQUIRES(mu_);
  int NewNode(bool folder) REQUIRES(mu_);
  // The folder's entries, as they are now, are on the disk.
  void SyncFolder(const std::string& dir) REQUIRES(mu_);
  // What a cut leaves of one entry: the node it keeps (kNone when gone);
  // a folder gone is added to *gone.
  int CutEntry(const std::string& path, const Entry& e, std::vector<std::string>* gone)
      REQUIRES(mu_);
  // A file whose kept node is not on the disk as it is: its synced content,
  // and of a file grown in place (`current`) maybe part of what was added.
  void CutFile(const std::string& path, const Node& node, bool current) REQUIRES(mu_);
  // Temporary files whose removal did not reach the disk may come back.
  void LeaveTemps(const std::map<std::string, int>& placed, const std::vector<std::string>& gone)
      REQUIRES(mu_);
  bool Coin() REQUIRES(mu_) { return (rng_() & 1) != 0; }

  Mutex mu_;
  std::mt19937 rng_ GUARDED_BY(mu_);
  bool off_ GUARDED_BY(mu_) = false;
  int append_kept_ GUARDED_BY(mu_) = -1;
  uint64_t epoch_ GUARDED_BY(mu_) = 0;  // counts cuts; nodes of an earlier epoch are gone
  std::map<std::string, Entry> entries_ GUARDED_BY(mu_);
  std::vector<Node> nodes_ GUARDED_BY(mu_);
  std::vector<Temp> temps_ GUARDED_BY(mu_);
  Figures figures_ GUARDED_BY(mu_);
};

}  // namespace kfx
