// What the library's log says was not kept, for the line `call` and `run`
// end with: a store or the pool not saved at unload, a call's write that
// failed, a marker or folder not made or not removed, a load that stopped.
// Failures the library makes up for itself (a background save that the
// unload repeats) are not counted.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// True for a message (LogMessage) that tells of data not kept.
bool TellsNotKept(const std::string& message);

// One line naming what was not kept and why, from the messages of a load,
// or empty when nothing was lost: the files grouped by folder and reason,
// named from the host's folder (host_dir, ending with its separator) on,
// without the temporary suffix a failed replacement left on them:
//   data not kept: KMEMBLK.kfx, KMEMDATA2.kfx and KStock2.kfx in
//   USERDATA/KData not saved: Permission denied
// `verbose`: the messages were shown, so no hint of -v.
std::string NotKeptLine(const std::vector<std::string>& messages, const std::string& host_dir,
                        bool verbose);

// True when data was not kept because the system denied the access (no
// permission to write, a read-only folder or disk): what README.txt's
// "When nothing is saved" tells a user to do about.
bool DeniedAccess(const std::vector<std::string>& messages);

// True for a system's reason that is a denied access: POSIX's words, or
// Windows' in any language with the error number after them (5: access
// denied, 19: write-protected).
bool IsAccessDenied(const std::string& reason);

}  // namespace kfxtool
