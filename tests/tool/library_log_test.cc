// The words of the library's log the tool adds to: a file the library
// waited for in vain because the system denied the access.
#include "kfx/call/library_log.h"

#include <gtest/gtest.h>

#include "kfx/call/not_kept.h"

namespace kfxtool {
namespace {

TEST(LibraryLog, AWaitThatEndsInADeniedAccessIsTold) {
  const std::string waited =
      "2024-05-01 09:31:12.045 [4242] C:\\host\\USERDATA\\KData\\KMEM.kfx still refused after "
      "225 ms (held by another program, or not writable): ";
  const struct {
    std::string line;
    bool denied;
  } cases[] = {
      {waited + "open C:\\host\\USERDATA\\KData\\KMEM.kfx: Access is denied. (5)", true},
      {waited + "open C:\\host\\USERDATA\\KData\\KMEM.kfx: 拒绝访问。 (5)", true},
      {waited + "open /h/USERDATA/KData/KMEM.kfx: Permission denied", true},
      {waited + "open /h/USERDATA/KData/KMEM.kfx: Read-only file system", true},
      {"another process held the lock of C:\\h\\KMEM.kfx for 2000 ms: written without it: open "
       "C:\\h\\kfx.lock: Access denied. (5) (1 repeat not written since its last line)",
       true},
      // Another program's hold, and a wait that ended well.
      {waited + "open C:\\host\\KMEM.kfx: The process cannot access the file (32)", false},
      {waited + "open C:\\host\\KMEM.kfx: error (15)", false},
      {waited + "open C:\\host\\KMEM.kfx: error (15) (2 repeats not written)", false},
      {"another process held the lock of C:\\h\\KMEM.kfx for 2000 ms: written without it: open "
       "C:\\h\\kfx.lock: The process cannot access the file (32)",
       false},
      {"C:\\host\\KMEM.kfx was held by another program: done after 50 ms", false},
      // Denied, but no wait.
      {"KSAVE answered -1: cannot open the history file: open /h/a1/x: Permission denied", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TellsAccessDenied(c.line), c.denied) << c.line;
}

TEST(LibraryLog, DataNotKeptForADeniedAccessIsTold) {
  EXPECT_TRUE(
      DeniedAccess({"unload: KMEMBLK not saved: create /h/USERDATA/KData/KMEMBLK.kfx: "
                    "Permission denied"}));
  EXPECT_TRUE(DeniedAccess({"loaded: data folder /h/USERDATA/KData",
                            "KDIR answered 0: a marker cannot be made: create "
                            "C:\\h\\USERDATA\\KData\\1\\SH.a: Access is denied. (5)"}));
  // Not kept for another reason, and denied but kept after all.
  EXPECT_FALSE(
      DeniedAccess({"unload: KMEMBLK not saved: write /h/KMEMBLK.kfx: No space left on "
                    "device"}));
  EXPECT_FALSE(
      DeniedAccess({"background save of KMEMDATA1 failed: rename /h/KMEMDATA1.kfx: "
                    "Permission denied"}));
}

}  // namespace
}  // namespace kfxtool
