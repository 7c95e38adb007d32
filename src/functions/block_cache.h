// The block files read lately, kept parsed. Each use checks the file with
// one stamp and trusts the parsed copy while the stamp proves the file
// unchanged (file_seen.h); otherwise the file is read again, and parsed
// again only when its bytes differ from those the copy was made from. What
// the library itself wrote it knows, bytes and stamp.
#pragma once

#include <string>

#include "host/frame.h"
#include "store/block_file.h"
#include "store/file_seen.h"

namespace kfx {

// What a block file holds.
struct BlockContent {
  // The file the bytes are of. Its hash is not kept (the bytes are): an
  // edit that checks the file before it writes hashes them (WithBytes).
  FileSeen seen;
  std::string bytes;    // the file as read, or as the library wrote it
  std::string scanned;  // what the scan gathered, which edits start from
  BlockCodes codes;     // that text cleaned, which counts and lookups read
  BlockScanState end;   // where the scan stands after the bytes
  // Cleaning took nothing from the scanned text: lookups in the codes find
  // what a search of it finds.
  bool clean = false;
  // The bytes are exactly what an edit that keeps the text writes.
  bool whole = false;
  // The bytes begin what an edit that keeps the text writes (a file cut
  // short in its last entry, at most): an add may append to them.
  bool appendable = false;
};

// The content of the block file at path; a missing file is an empty block.
// Fails the call when the file exists but cannot be read, or when a folder
// or anything else that cannot be queried is of its name. Valid until the
// next call of any function here.
const BlockContent& ReadBlock(const std::string& path) REQUIRES(g_call_lock);

// After the library has written these bytes, the whole file, to path; `seen`
// is the file written.
void BlockWritten(const std::string& path, const std::string& bytes, const FileSeen& seen)
    REQUIRES(g_call_lock);
// After the library has added `tail` to the end of the bytes ReadBlock gave
// for path, to add `code` to the block.
void BlockAppended(const std::string& path, const std::string& tail, const std::string& code)
    REQUIRES(g_call_lock);
// After an edit that failed: the next use reads the file again.
void ForgetBlock(const std::string& path) REQUIRES(g_call_lock);

}  // namespace kfx
