#include "kfx/text/say.h"

#include <fmt/format.h>

#include <cstdio>

#include "kfx/system/system.h"
#include "kfx/text/console.h"

namespace kfxtool {

void Say(const std::string& line) {
  fmt::print(stderr, "kfx: {}\n", IsUtf8(line) ? line : NameText(line));
}

void Warn(const std::string& line) {
  if (!line.empty()) Say(line);
}

}  // namespace kfxtool
