// PowerCutEnv: what a cut leaves of each kind of change, synced or not. Each
// case runs under many seeds and gathers what the files held after the cut:
// exactly the outcomes a real disk allows must come, every one of them.
#include "testing/power_cut_env.h"

#include <sys/stat.h>

#include <functional>
#include <set>

#include "status_matchers.h"
#include "test_env.h"

namespace kfx {
namespace {

constexpr uint32_t kSeeds = 32;

// What a path holds: "-" for nothing, "dir" for a folder, else "=" and the content.
std::string Held(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  if (S_ISDIR(st.st_mode)) return "dir";
  return "=" + ReadAll(path);
}

// The temporary files beside `name` in dir.
int Temps(const std::string& dir, const std::string& name) {
  int n = 0;
  for (const std::string& e : Names(dir)) n += e.compare(0, name.size() + 2, name + ".~") == 0;
  return n;
}

struct Case {
  const char* what;
  // Runs on the env in a fresh folder `d` holding the file "old" (content
  // "old", on the disk) and the folder "dir".
  std::function<void(PowerCutEnv& env, const std::string& d)> act;
  const char* path;                // observed after the cut, below d
  std::set<std::string> outcomes;  // what it may hold then; each must come
};

std::set<std::string> Outcomes(const Case& c, std::set<int>* temps) {
  std::set<std::string> seen;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    ScratchDir d(MemoryFolder());
    WriteAll(d / "old", "old");
    ::mkdir((d / "dir").c_str(), 0777);
    PowerCutEnv env(DefaultEnv(), seed);
    c.act(env, d.path());
    env.Cut();
    seen.insert(Held(d / c.path));
    if (temps != nullptr) temps->insert(Temps(d.path(), "old") + Temps(d.path(), "new"));
  }
  return seen;
}

TEST(PowerCutEnv, KeepsWhatWasSyncedAndForgetsTheRestEitherWay) {
  const Case cases[] = {
      {"replaced and synced",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.WriteFileAtomic(d + "/old", "new", true));
       },
       "old",
       {"=new"}},
      {"replaced unsynced: the data first, then the rename",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.WriteFileAtomic(d + "/old", "new", false));
       },
       "old",
       {"=old", "=new"}},
      {"made unsynced: the entry may come without the data",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.WriteFileAtomic(d + "/new", "new", false));
       },
       "new",
       {"-", "="}},
      {"made unsynced, then synced",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.WriteFileAtomic(d + "/new", "new", false));
         EXPECT_OK(env.SyncFiles({d + "/new"}));
       },
       "new",
       {"=new"}},
      {"made new, never overwriting",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.CreateNewFile(d + "/new", "new"));
       },
       "new",
       {"-", "="}},
      {"changed in place unsynced",
       [](PowerCutEnv& env, const std::string& d) {
         std::unique_ptr<UpdateFile> f;
         ASSERT_OK(env.OpenForUpdate(d + "/old", &f));
         EXPECT_OK(f->WriteEnd(1, "LD!"));
       },
       "old",
       {"=old"}},
      {"grown in place unsynced: all of it or none",
       [](PowerCutEnv& env, const std::string& d) {
         std::unique_ptr<UpdateFile> f;
         ASSERT_OK(env.OpenForUpdate(d + "/old", &f));
         EXPECT_OK(f->WriteEnd(3, "er"));
       },
       "old",
       {"=old", "=older"}},
      {"changed in place, then synced",
       [](PowerCutEnv& env, const std::string& d) {
         std::unique_ptr<UpdateFile> f;
         ASSERT_OK(env.OpenForUpdate(d + "/old", &f));
         EXPECT_OK(f->WriteEnd(1, "LD!"));
         EXPECT_OK(env.SyncFiles({d + "/old"}));
       },
       "old",
       {"=oLD!"}},
      {"removed unsynced",
       [](PowerCutEnv& env, const std::string& d) { EXPECT_OK(env.RemoveFile(d + "/old")); },
       "old",
       {"-", "=old"}},
      {"removed, then its folder synced",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.RemoveFile(d + "/old"));
         EXPECT_OK(env.SyncFiles({d}));
       },
       "old",
       {"-"}},
      {"a removal synced along with another file of its folder",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.RemoveFile(d + "/old"));
         EXPECT_OK(env.WriteFileAtomic(d + "/new", "new", true));
       },
       "old",
       {"-"}},
      {"a file synced in a folder whose own entry is not",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.CreateFolder(d + "/made"));
         EXPECT_OK(env.WriteFileAtomic(d + "/made/f", "f", true));
       },
       "made/f",
       {"-", "=f"}},
      {"the same, with the folder synced",
       [](PowerCutEnv& env, const std::string& d) {
         EXPECT_OK(env.CreateFolder(d + "/made"));
         EXPECT_OK(env.WriteFileAtomic(d + "/made/f", "f", true));
         EXPECT_OK(env.SyncFiles({d + "/made"}));
       },
       "made/f",
       {"=f"}},
      {"a folder made, and its parent never synced",
       [](PowerCutEnv& env, const std::string& d) { EXPECT_OK(env.CreateFolder(d + "/dir/sub")); },
       "dir/sub",
       {"-", "dir"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcomes(c, nullptr), c.outcomes) << c.what;
}

// A cut keeps as much of an unsynced append as it is told, every length
// from none to all of it.
TEST(PowerCutEnv, KeepsThePartOfAnAppendItIsTold) {
  for (int kept = 0; kept <= 4; ++kept) {
    ScratchDir d(MemoryFolder());
    WriteAll(d / "old", "old");
    PowerCutEnv env(DefaultEnv(), 1);
    env.KeepOfAppends(kept);
    std::unique_ptr<UpdateFile> f;
    ASSERT_OK(env.OpenForUpdate(d / "old", &f));
    ASSERT_OK(f->WriteEnd(3, "-new"));
    f.reset();
    env.Cut();
    EXPECT_EQ(ReadAll(d / "old"), std::string("old-new").substr(0, 3 + kept));
  }
}

// A rename that did not reach the disk may leave its temporary file, as may
// a new file linked into place; a synced write leaves none.
TEST(PowerCutEnv, AnUnsyncedRenameMayLeaveItsTemporaryFile) {
  std::set<int> temps;
  Outcomes({"",
            [](PowerCutEnv& env, const std::string& d) {
              EXPECT_OK(env.WriteFileAtomic(d + "/old", "new", false));
            },
            "old",
            {}},
           &temps);
  EXPECT_EQ(temps, (std::set<int>{0, 1}));
  temps.clear();
  Outcomes({"",
            [](PowerCutEnv& env, const std::string& d) {
              EXPECT_OK(env.CreateNewFile(d + "/new", "new"));
            },
            "new",
            {}},
           &temps);
  EXPECT_EQ(temps, (std::set<int>{0, 1}));
  temps.clear();
  Outcomes({"",
            [](PowerCutEnv& env, const std::string& d) {
              EXPECT_OK(env.WriteFileAtomic(d + "/old", "new", true));
            },
            "old",
            {}},
           &temps);
  EXPECT_EQ(temps, (std::set<int>{0}));
}

TEST(PowerCutEnv, NothingChangesWhileThePowerIsOff) {
  ScratchDir d(MemoryFolder());
  WriteAll(d / "old", "old");
  PowerCutEnv env(DefaultEnv(), 1);
  std::unique_ptr<UpdateFile> open;
  ASSERT_OK(env.OpenForUpdate(d / "old", &open));
  env.Cut();
  EXPECT_FALSE(env.WriteFileAtomic(d / "old", "new", true).ok());
  EXPECT_FALSE(open->WriteEnd(0, "new").ok());
  EXPECT_FALSE(env.RemoveFile(d / "old").ok());
  EXPECT_FALSE(env.CreateFolder(d / "dir").ok());
  EXPECT_FALSE(env.CreateNewFile(d / "new", "new").ok());
  EXPECT_EQ(Names(d.path()), std::vector<std::string>{"old"});
  EXPECT_EQ(ReadAll(d / "old"), "old");
  // Power back: all on the disk counts as synced.
  env.PowerOn();
  EXPECT_OK(env.WriteFileAtomic(d / "new", "new", false));
  EXPECT_OK(env.SyncFiles({d / "new"}));
  env.Cut();
  EXPECT_EQ(ReadAll(d / "new"), "new");
  EXPECT_EQ(ReadAll(d / "old"), "old");
}

}  // namespace
}  // namespace kfx
