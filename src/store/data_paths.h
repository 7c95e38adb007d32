// Where the data lives under the host's folder: every path of a data file or
// folder is built here, for the library, the tool and the tests alike.
// host_dir is the host's folder ending with its separator; "" gives the
// names relative to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kfx {

// USERDATA: the host's data folder. Without it the library keeps nothing.
std::string UserDataDir(const std::string& host_dir);
// USERDATA/KData: the library's own files and KDIR's sets (StoreDir).
std::string StoreDirOf(const std::string& host_dir);
// USERDATA/block: the host's block files, which KBLK edits.
std::string BlockDir(const std::string& host_dir);
// USERDATA/SelfData: KSAVE's history folders.
std::string SelfDataDir(const std::string& host_dir);

// dir + separator + name.
std::string PathIn(const std::string& dir, const std::string& name);

// The library's own files in the data folder, named store_dir + separator +
// name + StoreExt.
constexpr char kTagStoreName[] = "KMEMBLK";
constexpr char kSlotStoreName[] = "KMEMDATA1";
constexpr char kValueStoreName[] = "KMEMDATA2";
constexpr char kPoolFileName[] = "KStock";
constexpr char kLoadDumpName[] = "KStock1";
constexpr char kUnloadDumpName[] = "KStock2";
std::string StoreFileIn(const std::string& store_dir, const std::string& name,
                        const std::string& ext);

// A whole number as the library names folders by it: plain decimal ("7",
// "-3"). False when text is not exactly such a name of a 32-bit number
// ("007", "-0" and "+7" name none).
bool NumberNamed(const std::string& text, int32_t* n);

// KSAVE: folder n of the histories, SelfData/a<n>, and the one file its
// stocks share while that folder is missing, SelfData/a<n>.oth.
std::string HistoryFolder(const std::string& host_dir, int32_t n);
std::string SharedHistoryFile(const std::string& history_folder);
// The number of a history folder's name ("a7"), or of a shared file's
// ("a7.oth", the extension in any letter case, as Windows matches it);
// false for any other name.
bool HistoryFolderNumber(const std::string& name, int32_t* n);
bool SharedHistoryNumber(const std::string& name, int32_t* n);
// The wildcard patterns that list the history folders and the shared files.
constexpr char kHistoryFolderPattern[] = "a*";
constexpr char kSharedHistoryPattern[] = "a*.oth";
// A stock's history file name, in its folder, by KSAVE's naming selector:
// 0 and 9 give the older names, "SH" + code + ".dat" for codes beginning
// with 0 or 9 and the bare code for the rest; every other selector gives
// market code + ".dat". InvalidArgument for a code no file may be named by
// (an empty code under the older names, or a name Windows would change,
// which could reach another stock's file, the folder itself or a device).
Status HistoryFileName(const std::string& code, int32_t selector, std::string* name);

// KBLK: the block file of a block number, in the first base name's series
// (自选股) or with `picks` in the second's (我的自选); blocks 0 and below
// have no number in their name.
std::string BlockFile(const std::string& host_dir, int32_t block, bool picks);
// Every block file's name ends so.
constexpr char kBlockFileExt[] = ".BLK";

// KDIR: set n's folder in the data folder, and a stock's marker in it.
std::string SetFolder(const std::string& store_dir, int32_t set);
std::string MarkerFile(const std::string& set_folder, const std::string& market_code);
// The names KDIR counts as markers, and the code a marker's name holds.
constexpr char kMarkerPattern[] = "*.a";
std::string MarkerCode(const std::string& marker_name);

}  // namespace kfx
