// A folder where the library expects one of its data files: it counts as a
// file that cannot be read, like any other, so the calls that need it answer
// -1 and the folder is left as it was, instead of being read as an empty
// file that every later save then fails to replace.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "exports/exports.h"
#include "store/memstore.h"
#include "test_env.h"

namespace kfx {
namespace {

class UnreadablePathTest : public LibraryTest {};

TEST_F(UnreadablePathTest, AFolderInPlaceOfAFileIsUnreadable) {
  struct Call {
    ExportFn fn;
    std::vector<float> args;
    float answer;
  };
  struct Case {
    const char* path;  // under the host folder
    std::vector<Call> calls;
    const char* not_written;  // a file the load never got to write, or ""
  } cases[] = {
      // Loading ends at the store: it and the stores after it have no list.
      {"USERDATA/KData/KMEMBLK.kfx", {{KMEMBLK, {1, 5}, -1}, {KMEM1, {0, 7}, -1}}, ""},
      {"USERDATA/KData/KMEMDATA1.kfx", {{KMEM1, {1, 7, 1.5f}, -1}, {KMEM2, {1, 5, 2}, -1}}, ""},
      {"USERDATA/KData/KMEMDATA2.kfx", {{KMEM2, {1, 5, 2}, -1}, {KMEM1, {1, 7, 1.5f}, 1}}, ""},
      // The pool stays in memory only; its load dump is never written.
      {"USERDATA/KData/KStock.kfx", {{KSTK, {1, 0, 5, 7}, 1}}, "USERDATA/KData/KStock1.kfx"},
      {"USERDATA/SelfData/a1/SH600000.dat",
       {{KSAVE, {1, 8888}, -1}, {KSAVE, {1, 3}, -1}, {KSAVE, {1, 3, 1}, -1}},
       ""},
      {"USERDATA/SelfData/a1.oth", {{KSAVE, {1, 8888}, -1}, {KSAVE, {1, 3}, -1}}, ""},
      {"USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
       "1.BLK",
       {{KBLK, {2, 1}, -1}, {KBLK, {6, 1}, -1}, {KBLK, {1, 1}, -1}, {KBLK, {0, 1}, -1}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Unload();
    ScratchDir host;
    ::mkdir((host / "USERDATA").c_str(), 0777);
    for (const char* dir : {"KData", "SelfData", "block"})
      ::mkdir((host / "USERDATA/" + dir).c_str(), 0777);
    const std::string path = host / c.path;
    const std::string parent = path.substr(0, path.rfind('/'));
    ::mkdir(parent.c_str(), 0777);
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    env_.SetHostExePath(host / "host");
    Load();
    for (const Call& call : c.calls) {
      HostCall hc;
      hc.code = "600000";
      hc.args = call.args;
      EXPECT_EQ(hc.Run(call.fn), call.answer) << call.args[0];
    }
    JoinSavers();
    Unload();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(Names(path).empty());
    for (const std::string& name : Names(parent))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    if (*c.not_written != '\0') {
      EXPECT_FALSE(Exists(host / c.not_written));
    }
    env_.SetHostExePath(host_ / "host");
    Load();
  }
}

}  // namespace
}  // namespace kfx
