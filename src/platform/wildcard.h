// Folder-listing name matching by the Windows wildcard rules, for platforms
// whose listing API has none.
#pragma once

#include <string>

namespace kfx {

// "*" matches any run of bytes (also none), "?" any one byte; other bytes
// match without regard to ASCII letter case.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace kfx
