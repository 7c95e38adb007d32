// The line that names what the library could not keep, from its log's
// messages: which messages count, how files are named and grouped.
#include "kfx/call/not_kept.h"

#include <gtest/gtest.h>

namespace kfxtool {
namespace {

const std::string kHost = "/opt/host/";

TEST(NotKept, NamesTheFilesByFolderAndReason) {
  const struct {
    std::vector<std::string> messages;
    std::string line;  // empty: nothing lost
  } cases[] = {
      {{}, ""},
      // Not losses: what loads and reads say, and a background save that the
      // unload makes up for.
      {{"loaded: data folder /opt/host/USERDATA/KData, data file extension .kfx",
        "KSAVE answered -1: cannot read the history file: read /opt/host/USERDATA/SelfData/a1/"
        "SH600000.dat: Is a directory",
        "background save of KMEMDATA1 failed: rename /opt/host/USERDATA/KData/KMEMDATA1.kfx: "
        "Permission denied",
        "KMEM1 answered -1: memory store absent"},
       ""},
      // The temporary file of a failed replacement names its target.
      {{"unload: KMEMBLK not saved: create /opt/host/USERDATA/KData/KMEMBLK.kfx.~41-2.tmp: "
        "Permission denied",
        "unload: KMEMDATA2 not saved: create /opt/host/USERDATA/KData/KMEMDATA2.kfx.~41-3.tmp: "
        "Permission denied",
        "unload: pool dump cannot be written: create /opt/host/USERDATA/KData/KStock2.kfx.~41-4."
        "tmp: Permission denied"},
       "data not kept: KMEMBLK.kfx, KMEMDATA2.kfx and KStock2.kfx in USERDATA/KData not saved: "
       "Permission denied (-v shows each failure)"},
      // Folders and reasons apart; a file that failed twice named once.
      {{"KSAVE answered -1: cannot write the history file: create /opt/host/USERDATA/SelfData/"
        "a1.oth.~7-1.tmp: No space left on device",
        "KDIR answered 0: a marker cannot be made: create "
        "/opt/host/USERDATA/KData/4/SH.a.~7-2.tmp: "
        "Permission denied",
        "KDIR answered 0: a marker cannot be made: create "
        "/opt/host/USERDATA/KData/4/SH.a.~7-3.tmp: "
        "Permission denied",
        "KSAVE answered -1: cannot open the history file: open /opt/host/USERDATA/SelfData/a2/"
        "600000: Permission denied",
        "KDIR: a marker cannot be removed: delete /opt/host/USERDATA/KData/4/r.a: Permission "
        "denied"},
       "data not kept: a1.oth in USERDATA/SelfData not saved: No space left on device; SH.a and "
       "r.a in USERDATA/KData/4 not saved: Permission denied; 600000 in USERDATA/SelfData/a2 not "
       "saved: Permission denied (-v shows each failure)"},
      // A load that stopped at a file it could not read, and a failure that
      // names no file of the host's folder.
      {{"loading stopped, the steps after this one were not done: store file unreadable: read "
        "/opt/host/USERDATA/KData/KMEMDATA1.kfx: Permission denied",
        "unload: KMEMDATA2 not saved: std::bad_alloc"},
       "data not kept: loading stopped at USERDATA/KData/KMEMDATA1.kfx, which cannot be read: "
       "Permission denied; unload: KMEMDATA2 not saved: std::bad_alloc (-v shows each failure)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotKeptLine(c.messages, kHost, false), c.line);
}

TEST(NotKept, ManyFilesAreCountedAndWindowsPathsNamed) {
  std::vector<std::string> messages;
  for (int i = 0; i < 9; ++i)
    messages.push_back(
        "KDIR answered 0: a marker cannot be made: create C:\\host\\USERDATA\\KData\\1\\"
        "SH60000" +
        std::to_string(i) + ".a.~5-" + std::to_string(i) + ".tmp: Access is denied. (5)");
  EXPECT_EQ(NotKeptLine(messages, "C:\\host\\", true),
            "data not kept: SH600000.a, SH600001.a, SH600002.a, SH600003.a, SH600004.a, SH600005.a "
            "and 3 more in USERDATA\\KData\\1 not saved: Access is denied. (5)");
}

}  // namespace
}  // namespace kfxtool
