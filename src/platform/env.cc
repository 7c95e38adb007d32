#include "platform/env.h"

#include <atomic>

namespace kfx {

namespace {
std::atomic<Env*> g_env{nullptr};
}  // namespace

Env* GetEnv() {
  Env* env = g_env.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

void SetEnv(Env* env) { g_env.store(env, std::memory_order_release); }

}  // namespace kfx
