// Reading the data while a host may write it: each file is stamped just
// before it is read, so that a later stamp can prove that the bytes read
// are still the file's, without reading it again.
#pragma once

#include <string>

#include "platform/env.h"

namespace kfxtool {

struct StampedRead {
  bool present = false;  // false: nothing of the path was there
  bool stamped = false;
  kfx::FileStamp stamp;  // taken just before the read
  std::string bytes;
};

// Stamps and reads the file at path, tried again while another program
// holds it for a moment. A file that cannot be read is a ToolError naming
// it as `shown`.
StampedRead ReadStamped(const std::string& path, const std::string& shown);

// True when `now`, a stamp of the same file taken later, proves that nothing
// wrote it since `then` was read, by the library's rule (store/file_seen.h):
// the same stamp, `then` taken once the file's times had settled.
bool ProvenUnchanged(const StampedRead& then, const kfx::FileStamp& now);

}  // namespace kfxtool
