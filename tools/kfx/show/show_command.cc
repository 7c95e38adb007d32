#include "kfx/show/show_command.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "host/frame.h"
#include "kfx/call/export_named.h"
#include "kfx/call/host.h"
#include "kfx/help/usage.h"
#include "kfx/init/host_dir.h"
#include "kfx/show/show.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"
#include "store/library.h"

namespace kfxtool {
namespace {

// The show sections and the exports whose data each holds: a user may name
// a section by its export (kfx show KMEM2), in any letter case.
struct ShowAlias {
  const char* section;
  const char* exports;  // as listed in the help
};
constexpr ShowAlias kShowAliases[] = {{"pool", "KSTK"},       {"kmem2", "KMEM2, KMEMDATA2"},
                                      {"kmemblk", "KMEMBLK"}, {"kmem1", "KMEM1, KMEMDATA1"},
                                      {"history", "KSAVE"},   {"blocks", "KBLK"},
                                      {"sets", "KDIR"}};

// The show section a word of the command line names: a section's name or
// one of its exports, in any letter case; a usage error for another word.
std::string SectionNamed(const std::string& word) {
  for (const char* s : kShowSections)
    if (Lower(word) == s) return s;
  std::vector<std::string> sections;
  for (const ShowAlias& a : kShowAliases) {
    sections.push_back(a.section);
    for (const std::string& e : Words(a.exports))
      if (Upper(word) == e) return a.section;
  }
  for (const std::string& e : ExportList())
    if (Upper(word) == e) throw ToolError(Tr(Msg::kShowNoDataOf, e), kExitUsage);
  std::string near = Nearest(Lower(word), sections, 2);
  // A near miss of an export (kstock for KSTK) names the export.
  for (const ShowAlias& a : kShowAliases)
    if (near.empty()) near = Nearest(Upper(word), Words(a.exports), 2);
  throw ToolError(
      near.empty() ? Tr(Msg::kShowNoSection, word) : Tr(Msg::kShowNoSectionNear, word, near),
      kExitUsage);
}

struct ShowCommand : Command {
  std::vector<std::string> sections;
  std::string host, ext, code, lib = DefaultLibraryName();
  bool json = false;
  int* exit_code;

  void Add(CLI::App& app) override {
    CLI::App* c = app.add_subcommand("show", Tr(Msg::kShowAbout));
    std::string listed;
    for (const ShowAlias& a : kShowAliases) {
      std::string exports;
      for (const std::string& e : Words(a.exports))
        exports += (exports.empty() ? "" : Tr(Msg::kListComma)) + e;
      listed +=
          (listed.empty() ? "" : Tr(Msg::kListComma)) + a.section + Tr(Msg::kInBrackets, exports);
    }
    c->add_option(Tr(Msg::kArgSections), sections, Tr(Msg::kShowSectionsHelp, listed));
    c->add_option("--host", host, Tr(Msg::kHostHelp));
    c->add_option("--ext", ext, Tr(Msg::kShowExtHelp));
    c->add_option("--lib", lib, Tr(Msg::kShowLibHelp))->capture_default_str();
    c->add_option("--code", code, Tr(Msg::kShowCodeHelp));
    c->add_flag("--json", json, Tr(Msg::kShowJsonHelp));
    c->footer(Tr(Msg::kShowFooter));
    c->callback([this] { Run(); });
  }

  void Run() const {
    ShowOptions options;
    for (const std::string& section : sections) options.sections.push_back(SectionNamed(section));
    options.host_dir = HostDirOf(host);
    if (!ext.empty()) {
      options.ext = ext[0] == '.' ? ext : "." + ext;
    } else {
      kfx::FailOnError(kfx::StoreExtFor(lib, &options.ext));  // an empty name: no extension
    }
    options.code = code;
    options.json = json;
    const ShowReport report = Show(options);
    fmt::print("{}", report.output);
    std::fflush(stdout);
    for (const std::string& p : report.problems) Say(p);
    if (!report.problems.empty()) *exit_code = kExitFailure;
  }
};

}  // namespace

std::unique_ptr<Command> MakeShowCommand(int* exit_code) {
  auto command = std::make_unique<ShowCommand>();
  command->exit_code = exit_code;
  return command;
}

}  // namespace kfxtool
