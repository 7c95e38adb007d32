#include "kfx/text/codepage_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "kfx/call/host.h"
#include "kfx/text/messages.h"

namespace kfxtool {
namespace {

// `codepage`: what the library's file names are read in.
struct CodepageCommand : Command {
  void Add(CLI::App& app) override {
    CLI::App* codepage = app.add_subcommand("codepage", Tr(Msg::kCodepageAbout));
    codepage->footer(Tr(Msg::kCodepageFooter));
    codepage->callback([] { fmt::print("{}\n", AnsiCodePage()); });
  }
};

}  // namespace

std::unique_ptr<Command> MakeCodepageCommand(int* /*exit_code*/) {
  auto command = std::make_unique<CodepageCommand>();
  return command;
}

}  // namespace kfxtool
