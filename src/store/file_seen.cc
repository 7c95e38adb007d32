/*
 * Tells whether a file is still what the process last read or wrote, trying the cheap evidence
 * first. LookAgain takes a stamp, lets StampProves judge it, and reads the content only when the
 * stamp settles nothing. The stamp is taken before the read, so a write landing between them
 * leaves an older stamp beside newer bytes, and a later look can notice. All state lives in the
 * caller's FileSeen and FileNow.
 */
#include "store/file_seen.h"

#include <algorithm>
#include <cstring>

namespace kfx {

namespace {

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  // taken_ns is left out, as it tells when the look happened and not what the file is.
  return a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns &&
         a.volume == b.volume && a.file_id == b.file_id;
}

bool Settled(const FileStamp& stamp) {
  // A stamp taken 1.5 s after the later of the two times is not settled. A file time in the future
  // gives a negative difference and so is not settled either.
  return stamp.taken_ns - std::max(stamp.modified_ns, stamp.changed_ns) >= kSettleNs;
}

}  // namespace

uint64_t ContentHash(std::string_view bytes) {
  // Multiply-and-fold over four lanes of eight bytes, then the rest: it only
  // has to tell two contents of one file apart within one process, never
  // resist an adversary, and it runs over whole stores on the saver's thread.
  constexpr uint64_t kPrime = 0x9E3779B97F4A7C15u;
  uint64_t lane[4] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                      0x082EFA98EC4E6C89u};
  size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i + 8 * k, sizeof word);
      lane[k] = (lane[k] ^ word) * kPrime;
      lane[k] ^= lane[k] >> 32;
    }
  }
  // Starting from the length makes it count in the result. For 70 bytes the lanes take 64 and the
  // last loop the other 6.
  uint64_t h = bytes.size();
  for (uint64_t l : lane) h = (h ^ l) * kPrime;
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kPrime;
  return h ^ (h >> 29);
}

FileSeen Look(Env* env, const std::string& path, Status* cause) {
  FileSeen seen;
  const Status stamped = env->StampFile(path, &seen.stamp);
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
  // Two failed looks prove nothing, so kUnknown never matches itself.
  if (then.state != now.state || now.state == FileSeen::kUnknown) return false;
  if (now.state == FileSeen::kAbsent) return true;
  // The earlier stamp is the one that must have settled: if it was taken too soon, a later write
  // could still have produced equal times.
  return SameStamp(then.stamp, now.stamp) && Settled(then.stamp);
}

Status LookAgain(Env* env, const std::string& path, const FileSeen& then, FileNow* now,
                 const std::string* known) {
  Status cause;
  now->seen = Look(env, path, &cause);
  now->read = false;
  now->bytes.clear();
  now->same = StampProves(then, now->seen);
  if (now->seen.state == FileSeen::kUnknown) return cause;
  // When the stamp proved the file, bytes stay empty and seen.hash stays 0 until ReadLooked fills
  // them.
  if (now->same || now->seen.state != FileSeen::kStamped) return Status::OK();
  const Status read = env->ReadFile(path, &now->bytes);
  if (read.IsNotFound()) {  // gone since the stamp
    now->seen = FileSeen();
    now->seen.state = FileSeen::kAbsent;
    // A file that was absent before, appeared for the stamp and vanished again counts as
    // unchanged.
    now->same = then.state == FileSeen::kAbsent;
    return Status::OK();
  }
  if (!read.ok()) return read;
  now->read = true;
  if (known != nullptr && then.state == FileSeen::kStamped && now->bytes == *known) {
    now->same = true;
    now->seen.hash = then.hash;
    return Status::OK();
  }
  now->seen.hash = ContentHash(now->bytes);
  now->same = then.state == FileSeen::kStamped && now->seen.hash == then.hash;
  return Status::OK();
}

// Does not stamp again or revise `same`, and a file that has vanished is an error here, unlike in
// LookAgain.
Status ReadLooked(Env* env, const std::string& path, FileNow* now) {
  if (now->read) return Status::OK();
  const Status read = env->ReadFile(path, &now->bytes);
  if (!read.ok()) return read;
  now->read = true;
  now->seen.hash = ContentHash(now->bytes);
  return read;
}

}  // namespace kfx
