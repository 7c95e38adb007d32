#include "store/file_seen.h"

#include <algorithm>

#include "host/busy_retry.h"

namespace kfx {

namespace {

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns &&
         a.volume == b.volume && a.file_id == b.file_id;
}

bool Settled(const FileStamp& stamp) {
  return stamp.taken_ns - std::max(stamp.modified_ns, stamp.changed_ns) >= kSettleNs;
}

}  // namespace

uint64_t ContentHash(std::string_view bytes) {
  // FNV-1a over 64 bits, eight bytes a step and then the rest: it only has
  // to tell apart two contents of one file, never resist an adversary.
  uint64_t h = 14695981039346656037u;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(bytes[i + b]);
    h = (h ^ word) * 1099511628211u;
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211u;
  return (h ^ bytes.size()) * 1099511628211u;
}

FileSeen Look(Env* env, const std::string& path, Status* cause) {
  FileSeen seen;
  const Status stamped = WhileBusy(path, [&] { return env->StampFile(path, &seen.stamp); });
  seen.state = stamped.ok()           ? FileSeen::kStamped
               : stamped.IsNotFound() ? FileSeen::kAbsent
                                      : FileSeen::kUnknown;
  if (cause != nullptr) *cause = stamped;
  return seen;
}

FileSeen WithBytes(FileSeen seen, std::string_view bytes) {
  seen.hash = ContentHash(bytes);
  return seen;
}

bool StampProves(const FileSeen& then, const FileSeen& now) {
  if (then.state != now.state || now.state == FileSeen::kUnknown) return false;
  if (now.state == FileSeen::kAbsent) return true;
  return SameStamp(then.stamp, now.stamp) && Settled(then.stamp);
}

Status LookAgain(Env* env, const std::string& path, const FileSeen& then, FileNow* now) {
  Status cause;
  now->seen = Look(env, path, &cause);
  now->read = false;
  now->bytes.clear();
  now->same = StampProves(then, now->seen);
  if (now->seen.state == FileSeen::kUnknown) return cause;
  if (now->same || now->seen.state != FileSeen::kStamped) return Status::OK();
  const Status read = WhileBusy(path, [&] { return env->ReadFile(path, &now->bytes); });
  if (read.IsNotFound()) {  // gone since the stamp
    now->seen = FileSeen();
    now->seen.state = FileSeen::kAbsent;
    now->same = then.state == FileSeen::kAbsent;
    return Status::OK();
  }
  if (!read.ok()) return read;
  now->read = true;
  now->seen.hash = ContentHash(now->bytes);
  now->same = then.state == FileSeen::kStamped && now->seen.hash == then.hash;
  return Status::OK();
}

}  // namespace kfx
