// `kfx restore FOLDER`: a backup's data put back in place under a host
// folder, so that the data is as the backup holds it.
//
// First, touching nothing: the backup's list is read (every line as kfx
// writes it, every place one of the data's) and every file of the backup
// checked against it (there, of its size and SHA-256); then the data there
// now is read and compared with the backup's. A file that holds data
// (data_files.h: HoldsData) and that restoring would lose counts as newer
// than the backup: one changed since the moment the backup was of (or up to
// two seconds before it, as file times may lag), and one the backup does not
// have. Newer files stop the restore unless it is forced; files the backup
// does not have that hold nothing stay as they are, and so do folders.
// Then, holding the data folder's lock over every file, the data is stamped
// again (anything changed since it was compared, and the comparison is made
// anew) and each file that differs is replaced atomically, each one missing
// written, each one the backup lacks removed, each folder missing made.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

struct RestoreOptions {
  std::string host_dir;  // ending with a separator
  std::string folder;    // the backup's
  bool force = false;    // overwrite and remove newer files too
};

struct RestoreReport {
  // Lines that say why nothing was restored (a damaged backup, newer data),
  // the last one the summary; empty when the data was restored.
  std::vector<std::string> refused;
  std::string taken, version;  // of the backup
  size_t unchanged = 0, written = 0, replaced = 0, removed = 0, folders_made = 0;
  std::vector<std::string> newer_overwritten, newer_removed;  // forced, as shown
  std::vector<std::string> older_replaced;  // files with data older than the backup
};

// Restores; a failure to read or write is a ToolError saying how far the
// restore got.
RestoreReport Restore(const RestoreOptions& options);

}  // namespace kfxtool
