/*
 * Turns a host folder, a store folder, a number or a stock code into a path string, and reads
 * numbers and codes back out of file names. Nothing here opens or checks a file. Joined paths go
 * through PathIn, while UserDataDir appends directly because host_dir already ends with its
 * separator. The two directions must stay in step: a name HistoryFolder or SharedHistoryFile
 * builds has to be one that the matching number reader accepts.
 */
#include "store/data_paths.h"

#include <charconv>

#include "host/codes.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "platform/locale.h"

namespace kfx {

namespace {

// The host's names of its two own-picks blocks, in the GBK code page its
// systems use: 自选股 and 我的自选.
constexpr char kStocksBlock[] = "\xD7\xD4\xD1\xA1\xB9\xC9";
constexpr char kPicksBlock[] = "\xCE\xD2\xB5\xC4\xD7\xD4\xD1\xA1";

constexpr char kHistoryPrefix[] = "a";
constexpr char kSharedHistoryExt[] = ".oth";
constexpr char kMarkerExt[] = ".a";

// Folds only the ASCII letters A to Z, so the result does not depend on the locale and bytes of a
// multibyte character must match exactly.
bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string UserDataDir(const std::string& host_dir) { return host_dir + "USERDATA"; }

std::string StoreDirOf(const std::string& host_dir) {
  return PathIn(UserDataDir(host_dir), "KData");
}

std::string BlockDir(const std::string& host_dir) { return PathIn(UserDataDir(host_dir), "block"); }

std::string SelfDataDir(const std::string& host_dir) {
  return PathIn(UserDataDir(host_dir), "SelfData");
}

std::string PathIn(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  return path.append(dir).append(1, kPathSep).append(name);
}

std::string StoreFileIn(const std::string& store_dir, const std::string& name,
                        const std::string& ext) {
  return PathIn(store_dir, name + ext);
}

bool NumberNamed(const std::string& text, int32_t* n) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  // Printing the value back is what refuses second spellings: from_chars reads "007" as 7, but 7
  // prints as "7", so the texts differ. Trailing characters leave r.ptr short of the end, and an
  // overflow sets r.ec. *n is left untouched on failure.
  if (r.ec != std::errc() || r.ptr != end || std::to_string(value) != text) return false;
  *n = value;
  return true;
}

std::string HistoryFolder(const std::string& host_dir, int32_t n) {
  return PathIn(SelfDataDir(host_dir), kHistoryPrefix + std::to_string(n));
}

std::string SharedHistoryFile(const std::string& history_folder) {
  return history_folder + kSharedHistoryExt;
}

bool HistoryFolderNumber(const std::string& name, int32_t* n) {
  return name.size() > 1 && SameLetters(name.substr(0, 1), kHistoryPrefix) &&
         NumberNamed(name.substr(1), n);
}

bool SharedHistoryNumber(const std::string& name, int32_t* n) {
  // sizeof counts the closing null, so ext is 4 here. "a7.OTH" is cut to "a7", which then yields
  // 7.
  const size_t ext = sizeof kSharedHistoryExt - 1;
  return name.size() > ext && SameLetters(name.substr(name.size() - ext), kSharedHistoryExt) &&
         HistoryFolderNumber(name.substr(0, name.size() - ext), n);
}

std::string BlockFile(const std::string& host_dir, int32_t block, bool picks) {
  std::string name = picks ? kPicksBlock : kStocksBlock;
  // Blocks 0 and -2 therefore share one file, while block 3 gets its own with "3" after the base
  // name.
  if (block > 0) name += std::to_string(block);
  return PathIn(BlockDir(host_dir), name + kBlockFileExt);
}

std::string SetFolder(const std::string& store_dir, int32_t set) {
  return PathIn(store_dir, std::to_string(set));
}

std::string MarkerFile(const std::string& set_folder, const std::string& market_code) {
  return PathIn(set_folder, market_code + kMarkerExt);
}

std::string MarkerCode(const std::string& marker_name) {
  const size_t ext = sizeof kMarkerExt - 1;
  // Cuts by length alone, without looking at the ending: "SH600000.a" gives "SH600000". The caller
  // passes names already matched as markers.
  return marker_name.size() >= ext ? marker_name.substr(0, marker_name.size() - ext) : marker_name;
}

Status HistoryFileName(const std::string& code, int32_t selector, std::string* name) {
  if (selector != 0 && selector != 9) {
    *name = ToMarketCode(code) + ".dat";
  } else {
    // This must come before the next line, which reads the first character to choose the form.
    if (code.empty()) return Status::InvalidArgument("no stock code to name the history file by");
    *name = (code[0] == '0' || code[0] == '9') ? "SH" + code + ".dat" : code;
  }
  // The finished name is checked, not the code, so *name is already set when this fails; use it
  // only on OK.
  if (!IsPortableFileName(GetLocale(), *name))
    return Status::InvalidArgument("stock code cannot be a file name");
  return Status::OK();
}

}  // namespace kfx
