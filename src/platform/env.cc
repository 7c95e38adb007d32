#include "platform/env.h"

#include <atomic>
#include <string>
#include <vector>

namespace kfx {

namespace {
std::atomic<Env*> g_env{nullptr};
}  // namespace

Env* GetEnv() {
  Env* env = g_env.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

void SetEnv(Env* env) { g_env.store(env, std::memory_order_release); }

std::string TempPathFor(const std::string& path, uint32_t process_id) {
  static std::atomic<uint32_t> seq{0};
  return path + ".~" + std::to_string(process_id) + "-" + std::to_string(++seq) + ".tmp";
}

void RemoveLeftoverTemps(Env* env, const std::string& dir, const std::string& name) {
  std::vector<DirEntry> entries;
  if (!env->ListFolder(dir, name + ".~*.tmp", &entries).ok()) return;
  for (const DirEntry& e : entries)
    if (!e.is_folder) env->RemoveFile(dir + kPathSep + e.name);
}

}  // namespace kfx
