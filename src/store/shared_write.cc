#include "store/shared_write.h"

#include "host/log.h"

namespace kfx {

namespace {

class AsSeen : public ReplaceCheck {
 public:
  AsSeen(Env* env, const std::string& path, const FileSeen& seen)
      : env_(env), path_(path), seen_(seen) {}

  Status BeforeReplace() override {
    FileNow now;
    const Status looked = LookAgain(env_, path_, seen_, &now);
    if (!looked.ok()) return looked;
    if (!now.same) return Changed("written by another process since it was read");
    return Status::OK();
  }

  // The displaced file is the one checked when its bytes are the ones
  // seen. Its stamp proves nothing here: a file number freed a moment ago
  // comes back at once, and times this close together can be alike.
  Status AfterReplace(const std::string& displaced_path) override {
    std::string bytes;
    const Status read = env_->ReadFile(displaced_path, &bytes);
    if (read.ok() && seen_.state == FileSeen::kStamped && ContentHash(bytes) == seen_.hash)
      return Status::OK();
    return Changed("replaced by another process at the same moment");
  }

 private:
  Status Changed(const char* why) const { return Status::Changed("replace", path_, why); }

  Env* const env_;
  const std::string& path_;
  const FileSeen& seen_;
};

}  // namespace

Status ReplaceIfAsSeen(Env* env, const std::string& path, const std::string& data, FileSeen* seen,
                       bool sync) {
  AsSeen check(env, path, *seen);
  const Status written = env->WriteFileAtomic(path, data, sync, &check);
  if (!written.ok()) return written;
  // Stamped under the hold: this process's own write, whose bytes it knows.
  *seen = WithBytes(Look(env, path), data);
  return written;
}

Status StillTheOpenFile(UpdateFile* file, uint64_t size, const FileSeen* seen) {
  FileStamp open;
  const Status s = file->Stamp(&open);
  if (!s.ok()) return s;
  if (seen != nullptr && (open.volume != seen->stamp.volume || open.file_id != seen->stamp.file_id))
    return Status::Changed("write", "", "replaced since it was read");
  if (open.size != size) return Status::Changed("write", "", "written by another process");
  return s;
}

Status WroteTheNamedFile(Env* env, const std::string& path, UpdateFile* file) {
  FileStamp open, named;
  Status s = file->Stamp(&open);
  if (s.ok()) s = env->StampFile(path, &named);
  if (s.IsNotFound()) return Status::Changed("write", path, "removed while it was written");
  if (!s.ok()) {
    // The bytes are in the file opened by that name a moment ago, and no
    // stamp tells of another file there since: the write stands, so that
    // the answer says what the file holds.
    Log("cannot check the file just written", s);
    return Status::OK();
  }
  if (open.volume != named.volume || open.file_id != named.file_id)
    return Status::Changed("write", path, "replaced while it was written");
  return s;
}

Status Explain(const std::string& why, const Status& cause) {
  std::string text = why + ": " + cause.ToString();
  if (cause.IsChanged()) return Status::Changed("", "", std::move(text));
  return Status::IOError("", "", std::move(text));
}

}  // namespace kfx
