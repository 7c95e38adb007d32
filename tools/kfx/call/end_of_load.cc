#include "kfx/call/end_of_load.h"

#include "kfx/call/not_kept.h"
#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "kfx/text/say.h"
#include "kfx/text/tool_error.h"

namespace kfxtool {

void EndOfLoad(const std::vector<std::string>& warnings, const std::vector<std::string>& messages,
               const std::string& host_dir, bool verbose, int* exit_code) {
  for (const std::string& w : warnings) Warn(w);
  const std::string lost = NotKeptLine(messages, host_dir, verbose);
  if (lost.empty()) return;
  Say(NameText(lost) + (DeniedAccess(messages) ? Tr(Msg::kNotKeptSeeReadme) : ""));
  *exit_code = kExitFailure;
}

}  // namespace kfxtool
