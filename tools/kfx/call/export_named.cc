#include "kfx/call/export_named.h"

#include <iterator>

#include "exports/export_list.h"
#include "kfx/help/usage.h"
#include "kfx/text/letter_case.h"
#include "kfx/text/messages.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {

std::vector<std::string> ExportList() {
  return {std::begin(kfx::kExportNames), std::end(kfx::kExportNames)};
}

std::string ExportNamed(const std::string& name) {
  for (const std::string& e : ExportList())
    if (Upper(name) == e) return e;
  std::string names;
  for (const std::string& e : ExportList())
    names += (names.empty() ? "" : Tr(Msg::kListSeparator)) + e;
  const std::string near = Nearest(Upper(name), ExportList(), 2);
  throw ToolError(near.empty() ? Tr(Msg::kUnknownExport, name, names)
                               : Tr(Msg::kUnknownExportNear, name, near, names),
                  kExitUsage);
}

}  // namespace kfxtool
