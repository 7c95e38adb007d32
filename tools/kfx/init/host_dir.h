// The host folder a command works on.
#pragma once

#include <string>

namespace kfxtool {

// The host folder a command names with --host, ending with a separator;
// the tool's own folder without one.
std::string HostDirOf(const std::string& host);

}  // namespace kfxtool
