// KBLK's block files as the library reads and edits them. Counts and lookups
// read a parsed copy of each file read lately, trusted while one stamp shows
// the file unchanged (file_seen.h); an edit is a read-merge-write of the file
// as it is now, under the file's hold (data_lock.h), replaced only while it
// is still the file read (shared_write.h), or appended to in place.
#pragma once

#include <cstdint>
#include <string>

#include "host/frame.h"
#include "platform/status.h"

namespace kfx {

// Runs KBLK's operation `op` (set_operations.h) on the block file at path
// for the market code `code`, and answers into *answer: the entries counted,
// 1 or 0 for the lookup, 1 for an edit (every other operation rewrites the
// file from what was read, when that changes it). A missing file is an
// empty block. InvalidArgument for a code an add, a removal or a lookup
// cannot take; a failure to read, lock or write the file otherwise, the
// file left as it was. The parsed copies are the call lock's.
Status BlockOperation(int32_t op, const std::string& path, const std::string& code, float* answer)
    REQUIRES(g_call_lock);

// Unload step: the parsed copies go with the load that read them (a host
// that frees the library frees their memory too). Takes the call lock, so
// not for a process that is ending, whose killed threads may hold it.
void ForgetBlockFiles() EXCLUDES(g_call_lock);

}  // namespace kfx
