/*
 * Decides which files and folders under a host folder are the library's data, and lists them.
 * DataKindOf judges a path by its place and name alone, without looking at the disk. ListData
 * walks the folders and keeps what it accepts, and the parser of a backup's list asks the same
 * function, so both go by one layout. Relative paths use "/" throughout; PathUnder turns them into
 * paths of the platform.
 */
#include "kfx/backup/data_files.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "platform/file_names.h"
#include "store/block_file.h"
#include "store/data_paths.h"

namespace kfxtool {

namespace {

// The library's own files in the data folder, less their extension.
const char* const kStoreNames[] = {kfx::kTagStoreName, kfx::kSlotStoreName, kfx::kValueStoreName,
                                   kfx::kPoolFileName};
const char* const kPoolListNames[] = {kfx::kLoadDumpName, kfx::kUnloadDumpName};

// Gives at least one part, "" for an empty text, so names.back() in DataKindOf has something to
// answer.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// A folder of the layout, relative to the host folder, as names.
std::vector<std::string> NamesOf(const std::string& relative_dir) {
  return Split(relative_dir, kfx::kPathSep);
}

bool SameLetter(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

// Windows matches names without regard to ASCII letter case, and so does the library's listing.
bool StartsLike(const std::string& name, const std::string& start) {
  if (name.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (!SameLetter(name[i], start[i])) return false;
  return true;
}
// The name must be longer than the ending: a file called just ".a" does not end like ".a".
bool EndsLike(const std::string& name, const std::string& end) {
  return name.size() > end.size() && StartsLike(name.substr(name.size() - end.size()), end);
}

// A file of any copy of the library, whatever its extension: its name,
// ".", the extension.
template <size_t n>
bool IsOneOf(const std::string& name, const char* const (&own)[n]) {
  for (const char* o : own) {
    const size_t length = std::char_traits<char>::length(o);
    // Something must follow the dot. For the own name "KStock", "KStock.kfx" matches, "KStock." is
    // too short, and "KStock1.kfx" fails because "1" stands where the dot should.
    if (name.size() > length + 1 && StartsLike(name, o) && name[length] == '.') return true;
  }
  return false;
}

const std::string& MarkerEnd() {
  static const std::string end = std::string(kfx::kMarkerPattern).substr(1);  // "*.a" less "*"
  return end;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string rel;
  for (const std::string& n : names) rel += (rel.empty() ? "" : "/") + n;
  return rel;
}

// Serves one listing: List and the methods it calls add to listing_ as they go, so a second List
// on the same object would repeat the entries.
class Lister {
 public:
  explicit Lister(const std::string& host_dir) : host_dir_(host_dir), env_(kfx::GetEnv()) {}

  DataListing List() {
    // No user data folder gives an empty listing, not an error.
    if (!env_->FolderExists(kfx::UserDataDir(host_dir_))) return listing_;
    // This folder is listed but not walked, so whatever else lies in it beside the three folders
    // below is passed over.
    listing_.folders.push_back(Joined(NamesOf(kfx::UserDataDir(""))));
    for (const std::string& dir : {kfx::StoreDirOf(""), kfx::SelfDataDir(""), kfx::BlockDir("")})
      Walk(Joined(NamesOf(dir)));
    return listing_;
  }

 private:
  // The entries of a folder of the data, by name, less the temporary files
  // of writes in progress or stopped; false when it is not there.
  bool Entries(const std::string& rel, std::vector<kfx::DirEntry>* entries) {
    const std::string dir = PathUnder(host_dir_, rel);
    if (!env_->FolderExists(dir)) return false;
    const kfx::Status listed = env_->ListFolder(dir, "*", entries);
    if (!listed.ok())
      throw ToolError(Tr(Msg::kDataCannotList, ShownRel(rel), NameText(listed.reason())));
    std::set<std::string> temps;
    // The temporary files come with their folder in front; the + 1 drops the separator too,
    // leaving bare names to compare with the entries.
    for (const std::string& t : kfx::TempFilesIn(env_, dir, "*"))
      temps.insert(t.substr(dir.size() + 1));
    entries->erase(std::remove_if(entries->begin(), entries->end(),
                                  [&](const kfx::DirEntry& e) {
                                    // Only files are dropped; a folder with such a name goes on to
                                    // be judged by DataKindOf.
                                    return !e.is_folder && temps.count(e.name) != 0;
                                  }),
                   entries->end());
    // Sorted by bytes, so the listing does not depend on the order in which the file system gives
    // the entries.
    std::sort(entries->begin(), entries->end(),
              [](const kfx::DirEntry& a, const kfx::DirEntry& b) { return a.name < b.name; });
    // Added before Walk goes into the inner folders, which keeps parents ahead of their children
    // as the backup's list requires.
    listing_.folders.push_back(rel);
    return true;
  }

  // Adds the entry of the folder rel that is data; answers its path when it
  // is a folder of the data, to be listed in turn.
  std::string Take(const std::string& rel, const kfx::DirEntry& e) {
    const std::string path = rel + "/" + e.name;
    const DataKind kind = DataKindOf(path, e.is_folder);
    if (kind == DataKind::kNone) return "";
    // A folder refused here is not walked: it alone is named in unkeepable, not the files in it.
    if (!KeepableNames(path)) {
      listing_.unkeepable.push_back(path);
      return "";
    }
    if (kind == DataKind::kFolder) return path;
    listing_.files.push_back(path);
    return "";
  }

  // The data in the folder rel, and in the folders of the data in it.
  void Walk(const std::string& rel) {
    std::vector<kfx::DirEntry> entries;
    if (!Entries(rel, &entries)) return;
    std::vector<std::string> inner;
    for (const kfx::DirEntry& e : entries) {
      const std::string folder = Take(rel, e);
      if (!folder.empty()) inner.push_back(folder);
    }
    // This ends soon: below the three folders walked first, DataKindOf accepts only folders
    // directly inside them.
    for (const std::string& folder : inner) Walk(folder);
  }

  const std::string host_dir_;
  kfx::Env* const env_;
  DataListing listing_;
};

}  // namespace

// The number of names picks the rule. USERDATA/SelfData/a1/SH600000.dat has four, two more than
// the history folder, so it is a history if "a1" passes HistoryFolderNumber.
DataKind DataKindOf(const std::string& rel, bool folder) {
  const std::vector<std::string> names = Split(rel, '/');
  const std::vector<std::string> store = NamesOf(kfx::StoreDirOf(""));
  const std::vector<std::string> histories = NamesOf(kfx::SelfDataDir(""));
  const std::vector<std::string> blocks = NamesOf(kfx::BlockDir(""));
  // Strictly inside dir, whose own names must match exactly, letter case included.
  auto under = [&](const std::vector<std::string>& dir) {
    return names.size() > dir.size() && std::equal(dir.begin(), dir.end(), names.begin());
  };
  const size_t depth = names.size();
  int32_t n;
  // The fixed folders count only as folders; a file by one of these names is no data.
  if (names == NamesOf(kfx::UserDataDir("")) || names == store || names == histories ||
      names == blocks)
    return folder ? DataKind::kFolder : DataKind::kNone;
  const std::string& last = names.back();
  if (under(store) && depth == store.size() + 1) {
    if (folder) return kfx::NumberNamed(last, &n) ? DataKind::kFolder : DataKind::kNone;
    if (IsOneOf(last, kStoreNames)) return DataKind::kOwnFile;
    return IsOneOf(last, kPoolListNames) ? DataKind::kPoolList : DataKind::kNone;
  }
  if (under(store) && depth == store.size() + 2)
    return !folder && kfx::NumberNamed(names[store.size()], &n) && EndsLike(last, MarkerEnd())
               ? DataKind::kMarker
               : DataKind::kNone;
  if (under(histories) && depth == histories.size() + 1) {
    if (folder) return kfx::HistoryFolderNumber(last, &n) ? DataKind::kFolder : DataKind::kNone;
    return kfx::SharedHistoryNumber(last, &n) ? DataKind::kHistory : DataKind::kNone;
  }
  // Any file name will do here; the folder's name alone decides.
  if (under(histories) && depth == histories.size() + 2)
    return !folder && kfx::HistoryFolderNumber(names[histories.size()], &n) ? DataKind::kHistory
                                                                            : DataKind::kNone;
  if (under(blocks) && depth == blocks.size() + 1)
    return !folder && EndsLike(last, kfx::kBlockFileExt) ? DataKind::kBlock : DataKind::kNone;
  return DataKind::kNone;
}

bool KeepableNames(const std::string& rel) {
  // One name that fails refuses the whole path, folders included.
  for (const std::string& name : Split(rel, '/'))
    if (!kfx::IsPortableFileName(kfx::GetLocale(), name)) return false;
  return true;
}

DataListing ListData(const std::string& host_dir) { return Lister(host_dir).List(); }

std::string PathUnder(const std::string& dir, const std::string& rel) {
  std::string path = dir + rel;
  // Replaces only in the part after dir, which is kept as given and must end with a separator
  // unless it is empty.
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(dir.size()), path.end(), '/',
               kfx::kPathSep);
  return path;
}

std::string ShownRel(const std::string& rel) { return NameText(PathUnder("", rel)); }

// Tells files with content from those that are there but empty. A marker counts by being there,
// whatever its bytes; a pool list never counts; a block file equal to the one written for no
// entries does not.
bool HoldsData(DataKind kind, const std::string& bytes) {
  if (kind == DataKind::kMarker) return true;
  if (kind == DataKind::kPoolList) return false;
  if (kind == DataKind::kBlock && bytes == kfx::FormatBlockFile("")) return false;
  // The length 4 is needed: without it the string would stop at its leading NUL, and a file of
  // blanks or zeros would count as data. "\r\n" answers false, "0\r\n" true.
  return bytes.find_first_not_of(std::string("\0\r\n ", 4)) != std::string::npos;
}

}  // namespace kfxtool
