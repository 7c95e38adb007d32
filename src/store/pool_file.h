// The stock pool on disk: the pool file read at load and written back at
// unload, and the text dumps written at both moments.
#pragma once

#include <string>

namespace kfx {

// Clears the pool and, when the pool file exists, fills it from the file and
// writes the load dump. Fails when the file cannot be read or the dump written.
void LoadPool();
// Writes the unload dump, then the pool file. A pool file that exists but was
// never read into memory is left as it is. Fails when a write fails.
void SavePool();
// One line per entry, in index order: the code, ",", the entry date, CR LF.
void WritePoolDump(const std::string& path);
// Returns the pool to its state before any load: every byte zero, nothing read.
void ReleasePool();

}  // namespace kfx
