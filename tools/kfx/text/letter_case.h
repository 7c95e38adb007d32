// Words of the command line in upper or lower case (ASCII letters only:
// export, command and section names).
#pragma once

#include <string>

namespace kfxtool {

std::string Upper(std::string s);
std::string Lower(std::string s);

}  // namespace kfxtool
