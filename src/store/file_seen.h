// What this process last knew of a file that other processes write too, and
// the one rule for telling whether the file is still that file.
//
// A stamp (size, times, volume, file number) is cheap, but it can repeat:
// file systems hand a freed file number to the next new file at once (ext4
// reuses an inode, NTFS a file record; FAT has none), and file times can be
// coarse (FAT and exFAT keep 2 s, some shares and copy tools as much) or set
// back. Two stamps alike prove the file unchanged only when the earlier one
// was taken once the file's times had settled: a later write then cannot
// give it the same times. Otherwise the content decides, by a hash of the
// bytes this process last read or wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace kfx {

// How long after a file's last change its stamp proves that change was the
// last: more than the coarsest time step of the file systems in use.
constexpr int64_t kSettleNs = 2000000000;

struct FileSeen {
  enum State { kUnknown, kAbsent, kStamped } state = kUnknown;
  FileStamp stamp;    // kStamped: taken before the bytes were read, or after they were written
  uint64_t hash = 0;  // kStamped: of those bytes
};

uint64_t ContentHash(std::string_view bytes);

// Stamps the file at path; kUnknown when it cannot tell (the cause then
// in *cause, if given). The hash is left for the caller to fill.
FileSeen Look(Env* env, const std::string& path, Status* cause = nullptr);
// A file seen with these bytes: stamped as `seen` is, hashed.
FileSeen WithBytes(FileSeen seen, std::string_view bytes);

// True when the stamp `now` alone proves the file is what `then` saw.
bool StampProves(const FileSeen& then, const FileSeen& now);

// The file at path as it is now, beside what was seen of it before.
struct FileNow {
  FileSeen seen;      // its stamp now; hashed when it was read
  bool same = false;  // it is still what was seen before
  bool read = false;  // `bytes` hold its content, read after the stamp
  std::string bytes;
};

// Looks at the file at path again: the stamp decides where it proves the
// file is what `then` saw; otherwise the file is read and its hash decides,
// or, given the bytes `then` is of (`known`), the bytes themselves: a
// caller that keeps them is spared a hash of an unchanged file (now->seen
// then keeps then's hash). An error when the file cannot be stamped, or
// read where it must be.
Status LookAgain(Env* env, const std::string& path, const FileSeen& then, FileNow* now,
                 const std::string* known = nullptr);

// The bytes of the file looked at, read now where the look did not read
// them (the stamp proved the file), and hashed.
Status ReadLooked(Env* env, const std::string& path, FileNow* now);

}  // namespace kfx
