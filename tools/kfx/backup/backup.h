// `kfx backup FOLDER`: all of kfx's data under a host folder (data_files.h)
// copied into a new folder, as plain files in the same layout, with the list
// kfx-backup.txt (backup_list.h) of each file's size and SHA-256.
//
// The copy is of one moment, also while hosts write: every file is read
// once without the lock, stamped just before; then, holding the data
// folder's lock over every file, the folders are listed again and each file
// stamped, and those whose stamp does not prove them unchanged since their
// read (new, changed, or changed too shortly before it) are read again
// there. So the copy is the data as it was at that moment, and the hold
// lasts only the stamps and those few reads. After a hold that took too long
// (a host that waited for it may have written without it), the data is
// looked at again without the hold until a look finds nothing changed; so
// too where there is no lock file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kfxtool {

struct BackupReport {
  std::string taken;  // the moment, as the list names it
  size_t files = 0, folders = 0;
  uint64_t bytes = 0;
  // Data whose names a restore would refuse, not copied.
  std::vector<std::string> left_out;
  // Why no lock kept other processes' writes apart; empty when one did.
  std::string unlocked;
};

// Backs up the data under host_dir (ending with a separator) into the new
// folder `folder`; a folder or file of that name already there, no
// USERDATA, or a file that cannot be read or written is a ToolError.
BackupReport Backup(const std::string& host_dir, const std::string& folder);

}  // namespace kfxtool
