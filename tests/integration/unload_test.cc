// kfx.so must leave the process at dlclose, as a DLL does at FreeLibrary:
// the unload steps run then, and a later load starts from the files again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "host_folder.h"

namespace kfx {
namespace {

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST(Unload, DlcloseUnmapsTheLibrary) {
  const char* library = std::getenv("KFX_LIBRARY");
  ASSERT_NE(library, nullptr);
  if (std::string(library).find(".dll") != std::string::npos) GTEST_SKIP() << "native only";
  HostFolder host;  // a private copy, so no other load shares its mapping
  const std::string path = host / host.library_name();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "KRDM"), nullptr);
  EXPECT_TRUE(Mapped(path));
  ASSERT_EQ(dlclose(handle), 0);
  EXPECT_FALSE(Mapped(path));
}

}  // namespace
}  // namespace kfx
