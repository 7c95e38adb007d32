// The data a backup copies and a restore puts back, under a host folder:
// USERDATA with KData, SelfData and block; in KData the library's own files
// (the stores, the pool and its text lists, of every copy of the library
// whatever its file name) and KDIR's numbered set folders with their
// markers; in SelfData KSAVE's history folders a<n> with their files and the
// shared files a<n>.oth beside them; in block the block files. Not the lock
// file, nor the temporary files of writes, nor anything else in those
// folders: that is not kfx's.
//
// A place of the data is named by its path relative to the host folder with
// "/" between the names on every platform, as a backup's list writes it: no
// double-byte character holds that byte, and Windows takes it too.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// kPoolList: the pool's text lists KStock1 and KStock2, which every load and
// unload writes anew from the pool and nothing reads back.
enum class DataKind { kNone, kFolder, kOwnFile, kPoolList, kMarker, kHistory, kBlock };

// What rel names in the data's layout, by its folders and the pattern of its
// last name: kNone for anything else ("..", an absolute path, a file of
// another program).
DataKind DataKindOf(const std::string& rel, bool folder);
// True when each name of rel is one Windows keeps as it is (no separator,
// device name, trailing dot or blank, control byte).
bool KeepableNames(const std::string& rel);

struct DataListing {
  std::vector<std::string> folders;  // parents first
  std::vector<std::string> files;
  std::vector<std::string> unkeepable;  // data whose names a restore would refuse
};

// The data under host_dir (ending with a separator); a folder of it that
// cannot be listed is a ToolError.
DataListing ListData(const std::string& host_dir);

// rel as a path under dir (ending with a separator), with the system's separator.
std::string PathUnder(const std::string& dir, const std::string& rel);
// rel as the tool shows it: the system's separator, as text for the terminal.
std::string ShownRel(const std::string& rel);

// Whether a file's bytes hold anything a load reads: a marker always (it is
// its stock's place in the set), a block file any stock, the pool's lists
// never, any other file a byte but zero, CR, LF or blank (an empty store, a
// cleared pool and blank history records hold nothing).
bool HoldsData(DataKind kind, const std::string& bytes);

}  // namespace kfxtool
