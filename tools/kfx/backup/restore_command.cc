#include "kfx/backup/restore_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "kfx/backup/restore.h"
#include "kfx/init/host_dir.h"
#include "kfx/system/system.h"
#include "kfx/text/counts.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

// Files named one by one; the rest are counted.
void PrintNamed(const std::string& what, const std::vector<std::string>& names) {
  constexpr size_t kMost = 20;
  for (size_t i = 0; i < names.size() && i < kMost; ++i)
    fmt::print("  {}\n", Tr(Msg::kNamedFile, what, names[i]));
  if (names.size() > kMost) fmt::print("  {}\n", Tr(Msg::kNamedMore, names.size() - kMost, what));
}

struct RestoreCommand : Command {
  std::string folder, host;
  bool force = false;
  int* exit_code;

  void Add(CLI::App& app) override {
    CLI::App* c = app.add_subcommand("restore", Tr(Msg::kRestoreAbout));
    c->add_option(Tr(Msg::kArgBackupFolder), folder, Tr(Msg::kRestoreFolderHelp));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->add_flag("--force", force, Tr(Msg::kRestoreForceHelp));
    c->footer(Tr(Msg::kRestoreFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty()) throw ToolError(Tr(Msg::kRestoreNeedsFolder), kExitUsage);
    RestoreOptions options;
    options.host_dir = HostDirOf(host);
    options.folder = folder;
    options.force = force;
    const RestoreReport r = Restore(options);
    if (!r.refused.empty()) {
      for (const std::string& line : r.refused) Say(line);
      *exit_code = kExitFailure;
      return;
    }
    fmt::print("{}\n", Tr(Msg::kRestoreDone, r.taken, r.version, NameText(options.host_dir)));
    fmt::print("  {}\n", Tr(Msg::kRestoreCounts,
                            Counted(static_cast<long long>(r.unchanged + r.written + r.replaced),
                                    Msg::kFilesOne, Msg::kFiles),
                            Thousands(static_cast<long long>(r.unchanged)),
                            Thousands(static_cast<long long>(r.written)),
                            Thousands(static_cast<long long>(r.replaced)),
                            Thousands(static_cast<long long>(r.removed)),
                            Counted(static_cast<long long>(r.folders_made), Msg::kFoldersOne,
                                    Msg::kFolders)));
    PrintNamed(Tr(Msg::kRestoreOverwritten), r.newer_overwritten);
    PrintNamed(Tr(Msg::kRestoreRemoved), r.newer_removed);
    PrintNamed(Tr(Msg::kRestoreReplaced), r.older_replaced);
  }
};

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand(int* exit_code) {
  auto command = std::make_unique<RestoreCommand>();
  command->exit_code = exit_code;
  return command;
}

}  // namespace kfxtool
