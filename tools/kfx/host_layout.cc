/*
 * Makes the host's folders and words the warnings about missing ones. HostFolders gives the
 * relative names, which MakeHostFolders creates below a given folder once MakeFolders has made
 * that folder and its parents. The other functions only look: MissingFolders yields the list that
 * MissingFoldersNote puts into a sentence, and KsaveFolder yields a folder number of the kind
 * SharedHistoryWarnings checks. Host folders are joined to names by plain concatenation, so they
 * must end with a separator.
 */
#include "kfx/host_layout.h"

#include <fmt/format.h>

#include "host/frame.h"
#include "kfx/system.h"
#include "kfx/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"

namespace kfxtool {

std::vector<std::string> HostFolders() {
  return {kfx::UserDataDir(""), kfx::StoreDirOf(""), kfx::BlockDir(""), kfx::SelfDataDir("")};
}

void MakeFolders(const std::string& dir) {
  kfx::Env* env = kfx::GetEnv();
  std::vector<std::string> levels;
  // The search starts at 1, so a leading separator is no level of its own: "/a/b/" gives "/a" and
  // "/a/b". Text after the last separator is not a level and would not be made.
  for (size_t at = dir.find_first_of("/\\", 1); at != std::string::npos;
       at = dir.find_first_of("/\\", at + 1))
    levels.push_back(dir.substr(0, at));
  // Only the levels below the deepest one there are made: the server of a
  // network share (\\server) is no folder, nor one to make.
  size_t from = levels.size();
  while (from > 0 && !env->FolderExists(levels[from - 1])) --from;
  for (size_t i = from; i < levels.size(); ++i) {
    const std::string& level = levels[i];
    // A bare drive such as "C:" is no folder to create.
    if (level.empty() || level.back() == ':') continue;
    const kfx::Status made = env->CreateFolder(level);
    if (!made.ok())
      throw ToolError("cannot make the folder " + NameText(level) + ": " + NameText(made.reason()));
  }
}

std::vector<MadeFolder> MakeHostFolders(const std::string& dir) {
  kfx::Env* env = kfx::GetEnv();
  MakeFolders(dir);
  std::vector<MadeFolder> done;
  // Parents come before children in HostFolders, which matters because folders are created one
  // level at a time. A failure throws and leaves the folders made so far in place.
  for (const std::string& name : HostFolders()) {
    MadeFolder f{name, false};
    if (!env->FolderExists(dir + name)) {
      if (!env->CreateFolder(dir + name).ok())
        throw ToolError("cannot make the folder " + dir + name);
      f.made = true;
    }
    done.push_back(f);
  }
  return done;
}

std::string NoUserdataWarning(const std::string& host_dir) {
  if (kfx::GetEnv()->FolderExists(kfx::UserDataDir(host_dir))) return "";
  return fmt::format(
      "warning: the host folder {} has no USERDATA folder: the library keeps nothing there, and "
      "what a call stores is gone when it unloads (kfx init makes the host's folders)",
      NameText(host_dir));
}

std::vector<std::string> MissingFolders(const std::string& host_dir, const std::string& export_name,
                                        float first_arg) {
  // An export other than KSAVE and KBLK wants nothing, so its list is empty. first_arg is read
  // only for KSAVE with SelfData missing.
  std::vector<std::string> wanted;
  if (export_name == "KSAVE") {
    wanted = {kfx::SelfDataDir("")};
    // Without its folder a<n>, KSAVE keeps folder n in the file a<n>.oth,
    // so a<n> is named only when SelfData itself is missing.
    if (!kfx::GetEnv()->FolderExists(host_dir + wanted[0]))
      wanted.push_back(kfx::HistoryFolder("", kfx::RoundArg(first_arg)));
  } else if (export_name == "KBLK") {
    wanted = {kfx::BlockDir("")};
  }
  std::vector<std::string> missing;
  for (const std::string& w : wanted)
    if (!kfx::GetEnv()->FolderExists(host_dir + w)) missing.push_back(w);
  return missing;
}

bool KsaveFolder(const float* const args[4], int32_t* folder) {
  // Written as !(x > limit) so that a NaN is refused too. A value of exactly -999999 is refused,
  // -999998 passes. *folder is left untouched whenever the answer is false.
  if (args[0] == nullptr || !(*args[0] > 0) || args[1] == nullptr || !(*args[1] > -999999.0f))
    return false;
  try {
    *folder = kfx::RoundArg(*args[0]);
  } catch (const kfx::CallError&) {
    return false;  // the call fails before it names a folder
  }
  return true;
}

std::vector<std::string> SharedHistoryWarnings(const std::string& host_dir,
                                               const std::set<int32_t>& folders) {
  kfx::Env* env = kfx::GetEnv();
  std::vector<std::string> warnings;
  if (!env->FolderExists(kfx::SelfDataDir(host_dir))) return warnings;  // MissingFolders says so
  // The set holds each number once and in rising order, so there is at most one warning per folder
  // number.
  for (int32_t n : folders) {
    const std::string folder = kfx::HistoryFolder("", n);
    if (env->FolderExists(host_dir + folder)) continue;
    warnings.push_back(fmt::format(
        "warning: {0} is missing: KSAVE({1}, ...) keeps the values of every stock in the one "
        "shared file {2}, so a read answers whichever stock's value was written last (make the "
        "folder {0} for a file per stock)",
        folder, n, kfx::SharedHistoryFile(folder)));
  }
  return warnings;
}

std::string MissingFoldersNote(const std::string& export_name,
                               const std::vector<std::string>& missing) {
  if (missing.empty()) return "";
  std::string names;
  for (const std::string& m : missing) names += (names.empty() ? "" : " and ") + m;
  // kfx init makes SelfData but, like the host, none of KSAVE's numbered folders.
  const bool numbered = missing.size() > 1;
  return fmt::format("{} needs {} in the host folder, which {} missing (kfx init makes {})",
                     export_name, names, numbered ? "are" : "is",
                     numbered ? missing[0] + "; make " + missing[1] + " for a file per stock"
                              : "the host's folders");
}

}  // namespace kfxtool
