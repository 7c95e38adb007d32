// The stock pool on disk: the pool file's records, and the text dumps
// written after the load and at the unload for people to read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/status.h"
#include "store/file_note.h"
#include "store/pool.h"

namespace kfx {

// The pool file: the 5001 entries' bytes, as they are in memory.
constexpr size_t kPoolFileBytes = sizeof(TPoolEntry) * kPoolEntries;

// Reads a pool file's bytes into `table`, kPoolEntries entries cleared
// beforehand, as the load does: bytes past the last entry are ignored, a
// partial last record fills the start of its entry and leaves the rest as
// cleared, and a text length above 10 reads as 10. Each of these is noted
// in `notes` when given.
void ReadPoolFile(const std::string& data, TPoolEntry* table, std::vector<FileNote>* notes);

// Writes the text dump of `table` to path: one line per entry, in index
// order: the code, ",", the entry date, CR LF.
Status WritePoolDump(const std::string& path, const PoolTable& table);

}  // namespace kfx
