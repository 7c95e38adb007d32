/*
 * Registers the init subcommand and, when it is parsed, makes the host's folders and prints one
 * row for each, telling whether it was made or already there.
 */
#include "kfx/init/init_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>

#include "kfx/call/host.h"
#include "kfx/init/host_layout.h"
#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"
#include "kfx/text/table.h"
#include "platform/env.h"

namespace kfxtool {
namespace {

struct InitCommand : Command {
  std::string dir;

  void Add(CLI::App& app) override {
    CLI::App* c = app.add_subcommand("init", Tr(Msg::kInitAbout));
    c->add_option(Tr(Msg::kArgDir), dir, Tr(Msg::kHostHelp));
    c->footer(Tr(Msg::kInitFooter));
    // The callback keeps this, so the command object must outlive the parsing of app.
    c->callback([this] { Run(); });
  }

  void Run() const {
    std::string host = dir.empty() ? ExeFolder() : dir;
    if (host.back() != '/' && host.back() != '\\') host += kfx::kPathSep;
    fmt::print("{}\n", Tr(Msg::kInitHostFolder, NameText(host)));
    const std::string made = Tr(Msg::kInitMade), there = Tr(Msg::kInitThere);
    const size_t width = std::max({size_t{6}, DisplayWidth(made), DisplayWidth(there)});
    // All folders are made before the first row is printed, so a ToolError leaves only the heading
    // line.
    for (const MadeFolder& f : MakeHostFolders(host)) {
      const std::string& word = f.made ? made : there;
      // Padded by terminal columns, not bytes: a word 4 columns wide in a width of 6 gets 2
      // spaces.
      fmt::print("  {}{} {}\n", word, std::string(width - DisplayWidth(word), ' '), f.name);
    }
    fmt::print("{}\n", Tr(Msg::kInitKsaveNote, kfx::kPathSep));
  }
};

}  // namespace

std::unique_ptr<Command> MakeInitCommand(int* /*exit_code*/) {
  auto command = std::make_unique<InitCommand>();
  return command;
}

}  // namespace kfxtool
