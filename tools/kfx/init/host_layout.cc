#include "kfx/init/host_layout.h"

#include "host/frame.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"
#include "platform/env.h"
#include "store/data_paths.h"

namespace kfxtool {

std::vector<std::string> HostFolders() {
  return {kfx::UserDataDir(""), kfx::StoreDirOf(""), kfx::BlockDir(""), kfx::SelfDataDir("")};
}

void MakeFolders(const std::string& dir) {
  kfx::Env* env = kfx::GetEnv();
  std::vector<std::string> levels;
  for (size_t at = dir.find_first_of("/\\", 1); at != std::string::npos;
       at = dir.find_first_of("/\\", at + 1))
    levels.push_back(dir.substr(0, at));
  // Only the levels below the deepest one there are made: the server of a
  // network share (\\server) is no folder, nor one to make.
  size_t from = levels.size();
  while (from > 0 && !env->FolderExists(levels[from - 1])) --from;
  for (size_t i = from; i < levels.size(); ++i) {
    const std::string& level = levels[i];
    if (level.empty() || level.back() == ':') continue;
    const kfx::Status made = env->CreateFolder(level);
    if (!made.ok())
      throw ToolError(Tr(Msg::kLayoutCannotMake, NameText(level), NameText(made.reason())));
  }
}

std::vector<MadeFolder> MakeHostFolders(const std::string& dir) {
  kfx::Env* env = kfx::GetEnv();
  MakeFolders(dir);
  std::vector<MadeFolder> done;
  for (const std::string& name : HostFolders()) {
    MadeFolder f{name, false};
    if (!env->FolderExists(dir + name)) {
      const kfx::Status made = env->CreateFolder(dir + name);
      if (!made.ok())
        throw ToolError(Tr(Msg::kLayoutCannotMake, NameText(dir + name), NameText(made.reason())));
      f.made = true;
    }
    done.push_back(f);
  }
  return done;
}

std::string NoUserdataWarning(const std::string& host_dir) {
  if (kfx::GetEnv()->FolderExists(kfx::UserDataDir(host_dir))) return "";
  return Tr(Msg::kLayoutNoUserdata, NameText(host_dir));
}

std::vector<std::string> MissingFolders(const std::string& host_dir, const std::string& export_name,
                                        float first_arg) {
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
  for (int32_t n : folders) {
    const std::string folder = kfx::HistoryFolder("", n);
    if (env->FolderExists(host_dir + folder)) continue;
    warnings.push_back(Tr(Msg::kLayoutSharedHistory, NameText(folder), n,
                          NameText(kfx::SharedHistoryFile(folder)), NameText(folder)));
  }
  return warnings;
}

std::string MissingFoldersNote(const std::string& export_name,
                               const std::vector<std::string>& missing) {
  if (missing.empty()) return "";
  // kfx init makes SelfData but, like the host, none of KSAVE's numbered
  // folders: the second, when there is one, is a<n> in it.
  if (missing.size() == 1) return Tr(Msg::kLayoutNeeds, export_name, NameText(missing[0]));
  return Tr(Msg::kLayoutNeedsNumbered, export_name, NameText(missing[0]), NameText(missing[1]),
            NameText(missing[0]), NameText(missing[1]));
}

}  // namespace kfxtool
