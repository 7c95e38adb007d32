#include "kfx/help/help_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "kfx/call/export_named.h"
#include "kfx/help/export_help.h"
#include "kfx/help/usage.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {
namespace {

struct HelpCommand : Command {
  std::string topic;
  std::string commands;  // every command's name, for the help and its error

  // Added last, so that it lists every command, itself too.
  void Add(CLI::App& app) override {
    CLI::App* help = app.add_subcommand("help", Tr(Msg::kHelpAbout));
    for (const CLI::App* sub : app.get_subcommands({}))
      commands += (commands.empty() ? "" : Tr(Msg::kListComma)) + sub->get_name();
    std::string exports;
    for (const std::string& e : ExportList())
      exports += (exports.empty() ? "" : Tr(Msg::kListComma)) + e;
    help->add_option(Tr(Msg::kArgTopic), topic, Tr(Msg::kHelpTopicHelp, commands, exports));
    help->callback([this, &app] { Run(app); });
  }

  void Run(CLI::App& app) const {
    CLI::App* sub = nullptr;
    for (CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == Lower(topic)) sub = c;
    const std::string about_export = sub == nullptr ? ExportHelp(topic) : std::string();
    if (!about_export.empty()) {
      fmt::print("{}", about_export);
      return;
    }
    if (sub == nullptr && !topic.empty()) {
      std::vector<std::string> names;
      for (const CLI::App* c : app.get_subcommands({})) names.push_back(c->get_name());
      const std::string near_command = Nearest(Lower(topic), names, 2);
      const std::string near_export = Nearest(Upper(topic), ExportList(), 3);
      const std::string near = !near_command.empty() ? near_command : near_export;
      throw ToolError(near.empty() ? Tr(Msg::kHelpNoTopic, topic, commands)
                                   : Tr(Msg::kHelpNoTopicNear, topic, near, commands),
                      kExitUsage);
    }
    // Straight from the formatter: App::help() would describe `help` itself.
    std::string text =
        sub != nullptr ? sub->get_formatter()->make_help(sub, "kfx " + sub->get_name(),
                                                         CLI::AppFormatMode::Normal)
                       : app.get_formatter()->make_help(&app, "kfx", CLI::AppFormatMode::Normal);
    if (!text.empty() && text.back() != '\n') text += '\n';  // after a footer
    fmt::print("{}", text);
  }
};

}  // namespace

std::unique_ptr<Command> MakeHelpCommand(int* /*exit_code*/) {
  auto command = std::make_unique<HelpCommand>();
  return command;
}

}  // namespace kfxtool
