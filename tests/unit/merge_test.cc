// Saves that merge with what another process wrote: the other process is
// played by replacing a file as a host's save does (a new file renamed over
// it) between this host's load and its save. Every store and the pool keep
// the other's changes and add their own; for one key the later save wins; a
// removal or a clear acts on what the file holds when it is saved. Then the
// look the saver takes each second, the lock shared with other processes,
// and files another program holds for a moment.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "host/busy_retry.h"
#include "host/log.h"
#include "status_matchers.h"
#include "store/data_lock.h"
#include "store/memstore.h"
#include "store/pool_file.h"
#include "store/store_text.h"
#include "test_env.h"

namespace kfx {
namespace {

using Lines = std::vector<std::string>;

// What another host's save does: a new file renamed over the old one.
void OtherHostWrites(const std::string& path, const std::string& data) {
  WriteAll(path + ".other", data);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

float Call(ExportFn fn, const std::string& code, std::vector<float> args) {
  HostCall c;
  c.code = code;
  c.args = std::move(args);
  return c.Run(fn);
}

// A pool file of entries with these codes, at entries 0, 1, ...
std::string PoolFileOf(const std::vector<std::string>& codes) {
  std::string file(kPoolFileBytes, '\0');
  for (size_t i = 0; i < codes.size(); ++i) {
    file[i * sizeof(TPoolEntry)] = static_cast<char>(codes[i].size());
    file.replace(i * sizeof(TPoolEntry) + 1, codes[i].size(), codes[i]);
  }
  return file;
}

// The codes a pool file holds, in entry order.
Lines PoolCodes(const std::string& file) {
  Lines codes;
  for (size_t at = 0; at + sizeof(TPoolEntry) <= file.size(); at += sizeof(TPoolEntry)) {
    const size_t n = static_cast<unsigned char>(file[at]);
    if (n > 0) codes.push_back(file.substr(at + 1, n));
  }
  return codes;
}

class MergeTest : public LibraryTest {
 protected:
  // Unloads, lets the file start as `start`, loads, lets another host write
  // `theirs`, makes this host's calls and waits for its save.
  void Run(const std::string& name, const std::string& start, const std::string& theirs,
           const std::function<void()>& ours) {
    Unload();
    WriteAll(DataPath(name), start);
    Load();
    OtherHostWrites(DataPath(name), theirs);
    ours();
    JoinSavers();
  }
  Lines FileLines(const std::string& name) { return SplitStoreText(ReadAll(DataPath(name))); }
};

TEST_F(MergeTest, EachStoreKeepsTheOthersChangesAndAddsItsOwn) {
  const std::string kValues = "KMEMDATA2.kfx", kTags = "KMEMBLK.kfx";
  struct Case {
    const char* what;
    std::string file, start, theirs;
    std::function<void()> ours;
    Lines merged;  // the file's lines after this host's save
  } cases[] = {
      {"values: disjoint keys",
       kValues,
       "",
       "A6ASH600000=2.000\r\n",
       [] {
         Call(KMEM2, "600000", {1, 5, 1.5f});
       },
       {"A6ASH600000=2.000", "A5ASH600000=1.500"}},
      {"values: the same key, the later save wins",
       kValues,
       "A5ASH600000=1.000\r\n",
       "A5ASH600000=9.000\r\n",
       [] {
         Call(KMEM2, "600000", {1, 5, 1.5f});
       },
       {"A5ASH600000=1.500"}},
      {"values: a removal takes what the file holds",
       kValues,
       "A5ASH600000=1.000\r\n",
       "A5ASH600000=2.000\r\nA7ASH600000=3.000\r\n",
       [] {
         Call(KMEM2, "600000", {3, 5});
       },
       {"A7ASH600000=3.000"}},
      {"values: a number's removal too",
       kValues,
       "A5ASH600000=1.000\r\n",
       "A5ASZ000001=2.000\r\nA5ASH600000=1.000\r\nA7ASH600000=3.000\r\n",
       [] {
         Call(KMEM2, "600000", {4, 5});
       },
       {"A7ASH600000=3.000"}},
      {"values: a clear too",
       kValues,
       "",
       "A7ASH600000=3.000\r\n",
       [] {
         Call(KMEM2, "600000", {5, 0});
       },
       {}},
      {"tags: disjoint",
       kTags,
       "",
       "A6ASH600000\r\n",
       [] {
         Call(KMEMBLK, "600000", {1, 5});
       },
       {"A6ASH600000", "A5ASH600000"}},
      {"tags: an untag takes what the file holds",
       kTags,
       "A5ASH600000\r\n",
       "A4ASH600000\r\nA5ASH600000\r\n",
       [] {
         Call(KMEMBLK, "600000", {0, 5});
       },
       {"A4ASH600000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(c.file, c.start, c.theirs, c.ours);
    EXPECT_EQ(FileLines(c.file), c.merged);
    // Memory took the merged file: the next save leaves it as it is.
    const std::string saved = ReadAll(DataPath(c.file));
    Unload();
    EXPECT_EQ(ReadAll(DataPath(c.file)), saved);
    Load();
  }
}

TEST_F(MergeTest, SlotsKeepTheOthersAndTheLaterSaveWinsASlot) {
  Lines theirs(2000);
  theirs[8] = "2.000";
  theirs[9] = "4.000";
  Run("KMEMDATA1.kfx", "", JoinStoreText(theirs), [] {
    Call(KMEM1, "", {1, 7, 1.5f});
    Call(KMEM1, "", {1, 9, 3.0f});
  });
  const Lines slots = FileLines("KMEMDATA1.kfx");
  ASSERT_EQ(slots.size(), 2000u);
  EXPECT_EQ(slots[7], "1.500");
  EXPECT_EQ(slots[8], "2.000");
  EXPECT_EQ(slots[9], "3.000");
  EXPECT_EQ(Call(KMEM1, "", {0, 8}), 2.0f);  // memory holds the other's slot too
}

TEST_F(MergeTest, ThePoolKeepsTheOthersEntriesAndAddsItsOwn) {
  Run("KStock.kfx", "", PoolFileOf({"B"}), [] { Call(KSTK, "A", {1, 0, 5}); });
  EXPECT_EQ(PoolCodes(ReadAll(DataPath("KStock.kfx"))), (Lines{"B", "A"}));
  EXPECT_EQ(Call(KSTK, "B", {2, 5}), 1.0f);
  // A clear of an entry takes it out of the file as it then is.
  Run("KStock.kfx", PoolFileOf({"A"}), PoolFileOf({"C", "A"}), [] { Call(KSTK, "A", {0, 1}); });
  EXPECT_EQ(PoolCodes(ReadAll(DataPath("KStock.kfx"))), (Lines{"C"}));
  // The unload's dump shows the merged pool.
  Unload();
  EXPECT_EQ(SplitStoreText(ReadAll(DataPath("KStock2.kfx")))[0], "C,");
  Load();
}

TEST_F(MergeTest, AHostThatChangedNothingLeavesTheOthersFile) {
  OtherHostWrites(DataPath("KMEMDATA2.kfx"), "A6ASH600000=2.000\r\n");
  OtherHostWrites(DataPath("KStock.kfx"), PoolFileOf({"B"}));
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA2.kfx")), "A6ASH600000=2.000\r\n");
  EXPECT_EQ(PoolCodes(ReadAll(DataPath("KStock.kfx"))), (Lines{"B"}));
}

// A host a moment behind the file: another host saved lines this one has
// not read yet, and this one removes them, or writes a value its memory
// holds already. The change still reaches the file, made on what the file
// holds: memory's answer does not decide what is journaled.
TEST_F(MergeTest, ChangesThatFindNothingInMemoryStillReachTheFile) {
  struct Case {
    const char* what;
    const char* name;
    std::string start, theirs;
    ExportFn fn;
    std::vector<float> args;
    float answer;
    Lines after;  // the file's first lines after the save
  } cases[] = {
      {"KMEM2 removes a number",
       "KMEMDATA2.kfx",
       "A1ASH600000=1.000\r\n",
       "A1ASH600000=1.000\r\nA5ASZ000001=2.000\r\nA5ASH600000=3.000\r\n",
       KMEM2,
       {4, 5},
       1,
       {"A1ASH600000=1.000"}},
      {"KMEM2 removes a key",
       "KMEMDATA2.kfx",
       "A1ASH600000=1.000\r\n",
       "A1ASH600000=1.000\r\nA5ASZ000001=2.000\r\nA5ASH600000=3.000\r\n",
       KMEM2,
       {3, 5},
       0,
       {"A1ASH600000=1.000", "A5ASZ000001=2.000"}},
      {"KMEM2 writes the value memory holds",
       "KMEMDATA2.kfx",
       "A5ASH600000=1.000\r\n",
       "A5ASH600000=9.000\r\n",
       KMEM2,
       {1, 5, 1},
       0,
       {"A5ASH600000=1.000"}},
      {"KMEMBLK untags",
       "KMEMBLK.kfx",
       "",
       "A5ASH600000\r\nA6ASH600000\r\n",
       KMEMBLK,
       {0, 5},
       0,
       {"A6ASH600000"}},
      {"KMEMBLK tags what memory holds",
       "KMEMBLK.kfx",
       "A5ASH600000\r\n",
       "",
       KMEMBLK,
       {1, 5},
       0,
       {"A5ASH600000"}},
      {"KMEM1 writes the value memory holds",
       "KMEMDATA1.kfx",
       "1.500\r\n",
       "9.000\r\n",
       KMEM1,
       {1, 0, 1.5f},
       0,
       {"1.500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Unload();
    WriteAll(DataPath(c.name), c.start);
    Load();
    StopSavers();  // no look of the saver's: memory stays behind the file
    EXPECT_EQ(Call(c.fn, "600000", {2, 9}), 0.0f);  // a read, with the first look
    OtherHostWrites(DataPath(c.name), c.theirs);
    EXPECT_EQ(Call(c.fn, "600000", c.args), c.answer);
    Unload();
    Lines lines = FileLines(c.name);
    lines.resize(std::min(lines.size(), c.after.size()));
    EXPECT_EQ(lines, c.after);
    Load();
  }
}

TEST_F(MergeTest, APoolEntryClearedByAHostThatNeverHeldItLeavesTheFile) {
  Unload();
  WriteAll(DataPath("KStock.kfx"), PoolFileOf({"000001"}));
  Load();
  StopSavers();
  EXPECT_EQ(Call(KSTK, "000001", {2, 0}), 0.0f);  // the first look
  OtherHostWrites(DataPath("KStock.kfx"), PoolFileOf({"000001", "600000"}));
  EXPECT_EQ(Call(KSTK, "600000", {0, 1}), 1.0f);  // clears its own entry
  Unload();
  EXPECT_EQ(PoolCodes(ReadAll(DataPath("KStock.kfx"))), Lines{"000001"});
  Load();
}

// The look at the files starts with the load: a host's first call, however
// long after its load, finds what another host saved meanwhile, before the
// saver's thread (which that call starts) looks each second: its look comes
// a second later, too late for the call.
TEST_F(MergeTest, AHostIdleSinceItsLoadFindsTheOthersSaveAtItsFirstCall) {
  Unload();
  Load();
  Lines slots(2000, "");
  slots[7] = "7.000";
  OtherHostWrites(DataPath("KMEMDATA1.kfx"), JoinStoreText(slots));
  OtherHostWrites(DataPath("KMEMDATA2.kfx"), "A5ASH600000=7.000\r\n");
  EXPECT_EQ(Call(KMEM1, "", {0, 7}), 7.0f);
  EXPECT_EQ(Call(KMEM2, "600000", {2, 5}), 7.0f);
}

TEST_F(MergeTest, AnIdleHostSeesTheOthersChangesSoon) {
  EXPECT_EQ(Call(KMEM2, "600000", {2, 6}), 0.0f);  // its first call starts the saver's looks
  OtherHostWrites(DataPath("KMEMDATA2.kfx"), "A6ASH600000=2.000\r\n");
  OtherHostWrites(DataPath("KStock.kfx"), PoolFileOf({"B"}));
  EXPECT_TRUE(Eventually([] { return Call(KMEM2, "600000", {2, 6}) == 2.0f; }));
  EXPECT_TRUE(Eventually([] { return Call(KSTK, "B", {2, 5}) == 1.0f; }));
}

TEST_F(MergeTest, AtProcessExitTheOthersFileIsMergedToo) {
  EXPECT_EQ(Call(KMEM2, "600000", {1, 5, 1.5f}), 1.0f);
  JoinSavers();
  StopSavers();
  EXPECT_EQ(Call(KMEM2, "600000", {1, 7, 3.0f}), 1.0f);  // in memory only
  OtherHostWrites(DataPath("KMEMDATA2.kfx"), "A5ASH600000=1.500\r\nA6ASH600000=2.000\r\n");
  EXPECT_TRUE(SaveStores(/*process_ending=*/true));
  EXPECT_EQ(FileLines("KMEMDATA2.kfx"),
            (Lines{"A5ASH600000=1.500", "A6ASH600000=2.000", "A7ASH600000=3.000"}));
}

// The lock of a file shared with other processes: a second handle of the
// lock file plays another host.
TEST_F(MergeTest, ASaveWaitsForAnotherHostsHoldOfItsFile) {
  std::unique_ptr<DataLock> other;
  ASSERT_OK(DataLock::Open(DefaultEnv(), host_.path() + "/", &other));
  const std::string path = DataPath("KMEMDATA2.kfx");
  Status why;
  ASSERT_TRUE(other->Lock(path, 0, &why));
  const std::string before = ReadAll(path);
  EXPECT_EQ(Call(KMEM2, "600000", {1, 5, 1.5f}), 1.0f);
  EXPECT_FALSE(Eventually([&] { return ReadAll(path) != before; }, 300));
  other->Unlock(path);
  EXPECT_TRUE(Eventually([&] { return FileLines("KMEMDATA2.kfx") == Lines{"A5ASH600000=1.500"}; }));
}

TEST_F(MergeTest, AHoldThatNeverEndsIsWaitedForABoundedTime) {
  env_.SetEnvironmentVariable(kLogVariable, host_ / "log");
  Unload();
  Load();
  env_.Fail(FaultEnv::kLock);  // every byte held by another process for good
  EXPECT_EQ(Call(KMEM2, "600000", {1, 5, 1.5f}), 1.0f);
  JoinSavers();
  EXPECT_EQ(FileLines("KMEMDATA2.kfx"), Lines{"A5ASH600000=1.500"});
  env_.Heal();
  Unload();
  EXPECT_NE(
      ReadAll(host_ / "log")
          .find("another process held the lock of " + DataPath("KMEMDATA2.kfx") + " for 2000 ms"),
      std::string::npos);
}

// Files the calls open, held for a moment by another program: a few tries
// pass, a hold longer than the patience fails the call with the cause.
TEST_F(MergeTest, AFileAnotherProgramHoldsBrieflyIsWaitedFor) {
  ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
  ::mkdir((host_ / "USERDATA/SelfData").c_str(), 0777);
  ::mkdir((host_ / "USERDATA/SelfData/a1").c_str(), 0777);
  struct Case {
    const char* what;
    FaultEnv::Op op;
    const char* path;  // a part of it
    std::function<float()> call;
    float answer;
  } cases[] = {
      {"a block file replaced", FaultEnv::kWrite, ".BLK",
       [] {
         return Call(KBLK, "600000", {1, 0});
       },
       1},
      {"a block file read", FaultEnv::kRead, ".BLK",
       [this] {
         // The host program edited it: read again.
         WriteAll(host_ / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK",
                  std::string("\xA5\x00\x51\xFFSH600000\0\0\0\0SH600009\0\0\0\0", 28));
         return Call(KBLK, "600000", {6, 0});
       },
       1},
      {"a history file opened", FaultEnv::kRead, "SH600001.dat",
       [] {
         return Call(KSAVE, "600001", {1, 2});
       },
       1},
      {"a history file made", FaultEnv::kWrite, "SH600002.dat",
       [] {
         return Call(KSAVE, "600002", {1, 2});
       },
       1},
      {"a marker made", FaultEnv::kWrite, "SH600000.a",
       [] {
         return Call(KDIR, "600000", {1, 1});
       },
       1},
      {"a marker removed", FaultEnv::kDelete, "SH600000.a",
       [] {
         return Call(KDIR, "600000", {1, 0});
       },
       1},
  };
  WriteAll(host_ / "USERDATA/SelfData/a1/SH600001.dat", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = env_.injected(c.op);
    env_.Hold(c.op, c.path, kBusyTries - 1);
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_EQ(env_.injected(c.op) - before, kBusyTries - 1);
    env_.Heal();
  }
  // Held longer: the call fails with the system's reason.
  WriteAll(host_ / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK",
           std::string("\xA5\x00\x51\xFFSH600000\0\0\0\0", 16));
  env_.Hold(FaultEnv::kRead, ".BLK", kBusyTries);
  EXPECT_EQ(Call(KBLK, "600000", {6, 0}), -1.0f);
}

}  // namespace
}  // namespace kfx
