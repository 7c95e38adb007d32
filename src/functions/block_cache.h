// The block files read lately, kept parsed. Each use checks the file with
// one stamp (size, modification time, identity) and reads it again when the
// stamp differs. A stamp taken within two seconds of the file's last change
// proves nothing, as a file system's clock may give two writes that close
// together the same time: such a file is read on every use until it has been
// left alone for longer.
#pragma once

#include <string>

#include "functions/block_file.h"

namespace kfx {

// What a block file holds.
struct BlockContent {
  std::string scanned;  // what the scan gathered, which edits start from
  BlockCodes codes;     // that text cleaned, which counts and lookups read
};

// The content of the block file at path; a missing file is an empty block.
// Fails the call when the file exists but cannot be read, or when a folder
// or anything else that cannot be queried is of its name. Valid until the
// next call of either function.
const BlockContent& ReadBlock(const std::string& path);

// After the library has written these bytes to the block file at path.
void BlockWritten(const std::string& path, const std::string& bytes);

}  // namespace kfx
