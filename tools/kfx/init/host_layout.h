// The host folder's layout as the host has it, for first steps: the library
// keeps its data only where these folders exist, and says nothing when they
// do not, so the tool says it instead.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kfxtool {

// The folders of a host installation the library works in, relative to the
// host's folder and parents first: USERDATA and, in it, KData (the library's
// own), block (watch-lists, KBLK) and SelfData (value histories, KSAVE).
std::vector<std::string> HostFolders();

// What `kfx init` did with one folder.
struct MadeFolder {
  std::string name;   // relative to the host's folder, with the system's separator
  bool made = false;  // false: it was there already
};

// Makes the folder `dir` (ending with a separator) and its missing parents,
// one level at a time as the system creates folders; a level that cannot be
// made is a ToolError.
void MakeFolders(const std::string& dir);

// Makes the host's folders in `dir` (ending with a separator), and `dir`
// itself if needed; a folder that cannot be made is a ToolError.
std::vector<MadeFolder> MakeHostFolders(const std::string& dir);

// A warning for `call` and `run` when host_dir (ending with a separator) has
// no USERDATA: the library then loads but keeps nothing. Empty when it has.
std::string NoUserdataWarning(const std::string& host_dir);

// Folders that a call of `export_name` with `first_arg` needs and host_dir
// lacks: KSAVE needs USERDATA/SelfData (and SelfData/a<n> for a file per
// stock), KBLK USERDATA/block. Named relative to host_dir.
std::vector<std::string> MissingFolders(const std::string& host_dir, const std::string& export_name,
                                        float first_arg);

// The folder number a KSAVE call with these arguments (null: left out)
// works in, a<n>; false for a call that does nothing (a folder not above 0,
// no value above -999999) or whose folder is no whole number.
bool KsaveFolder(const float* const args[4], int32_t* folder);

// A warning for each KSAVE folder number of `folders` whose folder
// USERDATA/SelfData/a<n> is missing while SelfData is there: KSAVE then keeps
// the values of every stock in one shared file a<n>.oth, and a read answers
// whichever stock's value came last. Empty when none is missing.
std::vector<std::string> SharedHistoryWarnings(const std::string& host_dir,
                                               const std::set<int32_t>& folders);

// A line that tells why a call answered -1 when folders it needs are
// missing; empty when none is.
std::string MissingFoldersNote(const std::string& export_name,
                               const std::vector<std::string>& missing);

}  // namespace kfxtool
