/*
 * Turns an optional host folder into a prefix for names: "d" gains kPathSep, "d/" stays, empty
 * means ExeFolder().
 */
#include "kfx/init/host_dir.h"

#include "kfx/call/host.h"
#include "kfx/system/system.h"
#include "platform/env.h"

namespace kfxtool {

std::string HostDirOf(const std::string& host) {
  std::string dir = host.empty() ? ExeFolder() : host;
  const char last = dir.empty() ? '\0' : dir.back();
  if (last != '/' && last != '\\') dir += kfx::kPathSep;
  return dir;
}

}  // namespace kfxtool
