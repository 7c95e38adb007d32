// The Env a test installed in place of DefaultEnv(), which GetEnv()
// answers; set only by the test support library (testing/hooks.h).
#pragma once

#include <atomic>

#include "platform/env.h"

namespace kfx {
namespace env_internal {

extern std::atomic<Env*> g_installed;

}  // namespace env_internal
}  // namespace kfx
