// The stock pool on disk: the pool file read at load and written back at
// unload, and the text dumps written at both moments.
#pragma once

#include <string>
#include <vector>

#include "platform/mutex.h"
#include "store/file_note.h"
#include "store/pool.h"

namespace kfx {

// Reads a pool file's bytes into `table`, kPoolEntries entries cleared
// beforehand, as the load does: bytes past the last entry are ignored, a
// partial last record fills the start of its entry and leaves the rest as
// cleared, and a text length above 10 reads as 10. Each of these is noted
// in `notes` when given.
void ReadPoolFile(const std::string& data, TPoolEntry* table, std::vector<FileNote>* notes);

// Clears the pool and, when the pool file exists, fills it from the file and
// writes the load dump. Fails when the file cannot be read (a folder of its
// name cannot) or the dump written.
void LoadPool();
// Writes the unload dump, then the pool file. A pool file that exists but was
// never read into memory is left as it is. Fails when a write fails.
void SavePool();
// One line per entry, in index order: the code, ",", the entry date, CR LF.
void WritePoolDump(const std::string& path);
// Returns the pool to its state before any load: every byte zero, nothing read.
void ReleasePool();

// The pool's lock, held by a KSTK call for the whole of its work, and by the
// background saver while it copies the table.
class LockedPool {
 public:
  LockedPool();
  ~LockedPool();
  LockedPool(const LockedPool&) = delete;
  LockedPool& operator=(const LockedPool&) = delete;
  // A change to the table, to be written in the background.
  void Changed();
};

// The saver's work for the pool: the table copied under its lock and written
// to the pool file without it.
void SavePoolInBackground();
// Writes the pool file while the process ends and every other thread is
// gone: skipped when a call died holding the pool's lock mid-change (the
// file keeps the last whole save).
void SavePoolAtProcessEnd();

}  // namespace kfx
