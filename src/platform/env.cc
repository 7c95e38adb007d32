#include "platform/env.h"
#include "platform/env_internal.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/busy_env.h"
#include "platform/no_destructor.h"

namespace kfx {

namespace env_internal {
std::atomic<Env*> g_installed{nullptr};
}  // namespace env_internal

Env* DefaultEnv() {
  // Never destroyed, like SystemEnv(): the unload may run after static destructors.
  static NoDestructor<BusyEnv> env(SystemEnv());
  return env.get();
}

Env* GetEnv() {
  Env* env = env_internal::g_installed.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

std::string TempPathFor(const std::string& path, uint32_t process_id) {
  static std::atomic<uint32_t> seq{0};
  // The process id separates processes and the counter separates calls within one, as in
  // a.txt.~1234-1.tmp.
  return path + ".~" + std::to_string(process_id) + "-" + std::to_string(++seq) + ".tmp";
}

namespace {

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// True for a name TempPathFor made: ".~", digits, "-", digits, ".tmp" at its end.
bool EndsLikeATemp(const std::string& name) {
  const size_t mark = name.rfind(".~");
  const size_t dash = name.rfind('-');
  // Wraps for a name under four bytes; the size test below runs before ext is used.
  const size_t ext = name.size() - 4;
  return mark != std::string::npos && dash != std::string::npos && dash > mark && name.size() > 4 &&
         name.compare(ext, 4, ".tmp") == 0 && AllDigits(name, mark + 2, dash) &&
         AllDigits(name, dash + 1, ext);
}

}  // namespace

std::vector<std::string> TempFilesIn(Env* env, const std::string& dir, const std::string& name) {
  std::vector<std::string> temps;
  std::vector<DirEntry> entries;
  if (!env->ListFolder(dir, name + ".~*.tmp", &entries).ok()) return temps;
  for (const DirEntry& e : entries)
    if (!e.is_folder && EndsLikeATemp(e.name)) temps.push_back(dir + kPathSep + e.name);
  return temps;
}

std::string TempTarget(const std::string& temp_path) {
  return temp_path.substr(0, temp_path.rfind(".~"));
}

}  // namespace kfx
