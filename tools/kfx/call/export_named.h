// The library's exports by name, as the command line names them.
#pragma once

#include <string>
#include <vector>

namespace kfxtool {

// The export names in ordinal order.
std::vector<std::string> ExportList();

// The export a command line names, in upper case; a usage error for another name.
std::string ExportNamed(const std::string& name);

}  // namespace kfxtool
