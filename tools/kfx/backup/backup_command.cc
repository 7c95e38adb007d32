/*
 * Adds the `backup` subcommand to the tool's command line. Parsing fills folder and host through
 * the options that Add binds, and the callback then has Run make the copy and print its summary.
 * MakeBackupCommand supplies the exit_code pointer that Run may write through.
 */
#include "kfx/backup/backup_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "kfx/backup/backup.h"
#include "kfx/backup/backup_list.h"
#include "kfx/init/host_dir.h"
#include "kfx/system/system.h"
#include "kfx/text/counts.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

struct BackupCommand : Command {
  std::string folder, host;
  int* exit_code;

  void Add(CLI::App& app) override {
    CLI::App* c = app.add_subcommand("backup", Tr(Msg::kBackupAbout));
    c->add_option(Tr(Msg::kArgNewFolder), folder, Tr(Msg::kBackupFolderHelp));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->footer(Tr(Msg::kBackupFooter));
    // The callback keeps this and the options refer to the members, so the command must neither
    // move nor die before parsing ends.
    c->callback([this] { Run(); });
  }

  void Run() const {
    if (folder.empty()) throw ToolError(Tr(Msg::kBackupNeedsFolder), kExitUsage);
    const std::string host_dir = HostDirOf(host);
    const BackupReport r = Backup(host_dir, folder);
    if (!r.unlocked.empty()) Say(Tr(Msg::kBackupUnlocked, r.unlocked));
    fmt::print("{}\n", Tr(Msg::kBackupDone, NameText(host_dir), NameText(folder)));
    fmt::print(
        "  {}\n",
        Tr(Msg::kBackupCounts,
           Counted(static_cast<long long>(r.files), Msg::kFilesOne, Msg::kFiles),
           Counted(static_cast<long long>(r.bytes), Msg::kBytesOne, Msg::kBytes),
           Counted(static_cast<long long>(r.folders), Msg::kFoldersOne, Msg::kFolders), r.taken));
    fmt::print("  {}\n", Tr(Msg::kBackupListed, kBackupListName));
    // Pushes the summary out first, so that it stays ahead of the names below even where Say
    // writes to another stream.
    std::fflush(stdout);
    for (const std::string& name : r.left_out) Say(Tr(Msg::kNotBackedUp, name));
    // The backup stands and is listed even so; with nothing left out, the caller's exit code is
    // not touched.
    if (!r.left_out.empty()) *exit_code = kExitFailure;
  }
};

}  // namespace

std::unique_ptr<Command> MakeBackupCommand(int* exit_code) {
  auto command = std::make_unique<BackupCommand>();
  command->exit_code = exit_code;
  return command;
}

}  // namespace kfxtool
