#include "platform/locale.h"

namespace kfx {

namespace locale_internal {
std::atomic<HostLocale*> g_installed{nullptr};
}  // namespace locale_internal

HostLocale* GetLocale() {
  HostLocale* locale = locale_internal::g_installed.load(std::memory_order_acquire);
  return locale != nullptr ? locale : DefaultLocale();
}

}  // namespace kfx
