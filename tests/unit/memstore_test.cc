// The memory stores: loading and writing their files, the background saver
// and its bursts, injected failures, and unloading while the saver runs.
// KMEM1 serves as the store's function.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "exports/exports.h"
#include "platform/env_wrapper.h"
#include "status_matchers.h"
#include "store/memstore.h"
#include "store/saver.h"
#include "store/store_text.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

using Lines = std::vector<std::string>;

// A point where threads stop while it is armed, until let through one by one.
class HoldPoint {
 public:
  void Arm() {
    std::lock_guard<std::mutex> l(mu_);
    armed_ = true;
  }
  // Lets every waiting thread through and stops holding.
  void Disarm() {
    std::lock_guard<std::mutex> l(mu_);
    armed_ = false;
    cv_.notify_all();
  }
  void LetOneThrough() {
    std::lock_guard<std::mutex> l(mu_);
    ++permits_;
    cv_.notify_all();
  }
  // Waits until n threads are held here.
  bool WaitForHeld(int n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return held_ >= n; });
  }
  void Pass() {
    std::unique_lock<std::mutex> l(mu_);
    if (!armed_) return;
    ++held_;
    cv_.notify_all();
    cv_.wait(l, [&] { return permits_ > 0 || !armed_; });
    if (permits_ > 0) --permits_;
    --held_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false;
  int held_ = 0;
  int permits_ = 0;
};

// Holds the saver at its test of the data folder (its first step) or inside
// the write of the KMEMDATA1 file, and counts the writes of that file and
// the threads started and ended.
class HoldingEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  bool FolderExists(const std::string& path) override {
    folder_tests.Pass();
    return FaultEnv::FolderExists(path);
  }
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    if (path.find("KMEMDATA1") == std::string::npos)
      return FaultEnv::WriteFileAtomic(path, data, sync, check);
    writes.Pass();
    Status s = FaultEnv::WriteFileAtomic(path, data, sync, check);
    ++data1_writes;
    return s;
  }
  Status StartThread(void (*fn)(void*), void* arg) override {
    auto* run = new Run{fn, arg, this};
    Status s = FaultEnv::StartThread(&Run::Main, run);
    if (s.ok()) {
      ++threads_started;
    } else {
      delete run;
    }
    return s;
  }
  HoldPoint folder_tests, writes;
  std::atomic<int> data1_writes{0}, threads_started{0}, threads_ended{0};

 private:
  struct Run {
    void (*fn)(void*);
    void* arg;
    HoldingEnv* env;
    static void Main(void* p) {
      std::unique_ptr<Run> run(static_cast<Run*>(p));
      run->fn(run->arg);
      ++run->env->threads_ended;
    }
  };
};

class MemStoreTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SetEnv(&hold_);
  }
  void TearDown() override {
    hold_.folder_tests.Disarm();
    hold_.writes.Disarm();
    LibraryTest::TearDown();
  }
  void Reload() {
    if (loaded_) Unload();
    Load();
  }

  float Kmem1(std::vector<float> args, ExportFn fn = KMEM1) {
    HostCall c;
    c.args = std::move(args);
    return c.Run(fn);
  }
  Lines FileLines(const std::string& name) { return SplitStoreText(ReadAll(DataPath(name))); }
  std::string Slot(int i) {
    Lines lines = FileLines("KMEMDATA1.kfx");
    return i < static_cast<int>(lines.size()) ? lines[i] : "<missing>";
  }
  StoreState Data1() { return InspectStore(kMemData1); }
  std::vector<std::string> DataFolder() { return Names(DataPath("")); }

  HoldingEnv hold_{&env_};
};

// --- the files at load and unload

TEST_F(MemStoreTest, NoFilesGiveEmptyListsAnd2000Slots) {
  EXPECT_EQ(InspectStore(kMemBlk).lines, 0u);
  EXPECT_EQ(Data1().lines, 2000u);
  EXPECT_EQ(InspectStore(kMemData2).lines, 0u);
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMBLK.kfx")), "");
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA1.kfx")).size(), 4000u);
  EXPECT_EQ(FileLines("KMEMDATA1.kfx"), Lines(2000, ""));
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA2.kfx")), "");
  EXPECT_EQ(DataFolder(), (std::vector<std::string>{"KMEMBLK.kfx", "KMEMDATA1.kfx", "KMEMDATA2.kfx",
                                                    "KStock.kfx", "KStock2.kfx", "kfx.lock"}));
}

TEST_F(MemStoreTest, FilesLoadLineForLineAndComeBackWithCrLf) {
  struct Case {
    std::string file;  // the KMEMDATA1 file before load
    size_t lines;      // list lines after load
    std::string head;  // start of the file written at unload
  } cases[] = {
      {"1.000\r\n2.000\r\n3.000\r\n", 2000, "1.000\r\n2.000\r\n3.000\r\n\r\n"},
      {"1.000\n2.000\n3.000", 2000, "1.000\r\n2.000\r\n3.000\r\n\r\n"},
      {"1.000\r2.000\r3.000\r", 2000, "1.000\r\n2.000\r\n3.000\r\n\r\n"},
      {Bytes("1.000\r\n2.000\r\n3.5\0009\r\n4\r\n"), 2000, "1.000\r\n2.000\r\n3.5\r\n\r\n"},
      {Bytes("1.000\r\n2.000\r\n\0003\r\n"), 2000, "1.000\r\n2.000\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Unload();
    WriteAll(DataPath("KMEMDATA1.kfx"), c.file);
    Load();
    EXPECT_EQ(Data1().lines, c.lines) << testing::PrintToString(c.file);
    EXPECT_EQ(Kmem1({0, 1}), 2.0f);
    EXPECT_EQ(Kmem1({1, 1999, 9}), 1.0f);  // a change, so that the file is written
    Unload();
    const std::string written = ReadAll(DataPath("KMEMDATA1.kfx"));
    EXPECT_EQ(written.substr(0, c.head.size()), c.head) << testing::PrintToString(c.file);
    EXPECT_EQ(SplitStoreText(written).size(), 2000u);
    Load();
  }
}

// A load that only reads writes nothing: its memory could only put back what
// another host has changed meanwhile. A missing file is written.
TEST_F(MemStoreTest, AStoreThisLoadDidNotChangeIsLeftAsItIs) {
  Unload();
  const std::string odd = "1.000\n2.000\n";  // not as the library writes it
  WriteAll(DataPath("KMEMDATA1.kfx"), odd);
  std::filesystem::remove(DataPath("KMEMDATA2.kfx"));
  Load();
  EXPECT_EQ(Kmem1({0, 1}), 2.0f);
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA1.kfx")), odd);
  EXPECT_TRUE(Exists(DataPath("KMEMDATA2.kfx")));
  Load();
}

TEST_F(MemStoreTest, LongSlotFilesLoadWhole) {
  Unload();
  Lines lines;
  for (int i = 0; i < 2500; ++i) lines.push_back(std::to_string(i) + ".000");
  WriteAll(DataPath("KMEMDATA1.kfx"), JoinStoreText(lines));
  Load();
  EXPECT_EQ(Data1().lines, 2500u);
  EXPECT_EQ(Kmem1({0, 1999}), 1999.0f);
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA1.kfx")), JoinStoreText(lines));
}

TEST_F(MemStoreTest, OtherStoresKeepTheirLinesAsTheyAre) {
  Unload();
  WriteAll(DataPath("KMEMBLK.kfx"), "A1ASH600000\nA1ASH600000\n  x \r");
  WriteAll(DataPath("KMEMDATA2.kfx"), "A5ASH600000=1.500");
  Load();
  EXPECT_EQ(InspectStore(kMemBlk).lines, 3u);
  EXPECT_EQ(InspectStore(kMemData2).lines, 1u);
  // A change in each, so that both are written.
  EXPECT_EQ(Kmem1({1, 2}, KMEMBLK), 1.0f);
  EXPECT_EQ(Kmem1({1, 6, 2.5f}, KMEM2), 1.0f);
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMBLK.kfx")), "A1ASH600000\r\nA1ASH600000\r\n  x \r\nA2ASH\r\n");
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA2.kfx")), "A5ASH600000=1.500\r\nA6ASH=2.500\r\n");
}

TEST_F(MemStoreTest, StoresComeBackFromTheirFilesAfterAReload) {
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  Reload();
  EXPECT_EQ(Kmem1({0, 7}), 1.5f);
}

// --- the background saver

TEST_F(MemStoreTest, AChangeReachesTheFileWithoutAnUnload) {
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "1.500"; }));
  EXPECT_TRUE(Eventually([&] { return Data1().changes == 0; }));
}

// Throws from the first atomic write of a path holding `part`, as the system
// does when memory runs out.
class ThrowingEnv : public EnvWrapper {
 public:
  ThrowingEnv(Env* base, std::string part) : EnvWrapper(base), part_(std::move(part)) {}
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    if (path.find(part_) != std::string::npos && thrown.fetch_add(1) == 0) throw std::bad_alloc();
    return base()->WriteFileAtomic(path, data, sync, check);
  }
  std::atomic<int> thrown{0};

 private:
  const std::string part_;
};

// An exception inside a background save ends neither the host nor the
// save: the saver logs it and tries again.
TEST_F(MemStoreTest, AnExceptionInABackgroundSaveIsATryThatFailed) {
  ThrowingEnv throwing(&hold_, "KMEMDATA1");
  SetEnv(&throwing);
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "1.500"; }));
  EXPECT_GE(throwing.thrown.load(), 2);
  JoinSavers();
  SetEnv(&hold_);
}

// The tick count stands still unless the test moves it: a save is due only
// once the burst has been quiet long enough, or has lasted long enough.
TEST_F(MemStoreTest, ABurstIsWrittenOnceWhenItEnds) {
  env_.SetTicks(1000);
  SetSaveDelays(/*quiet=*/250, /*longest=*/2000);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(Kmem1({1, 7, static_cast<float>(i)}), 1.0f);
  env_.SetTicks(1249);  // still within the quiet time of the last change
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(hold_.data1_writes, 0);
  EXPECT_EQ(Data1().changes, 100);
  env_.SetTicks(1250);
  EXPECT_TRUE(Eventually([&] { return hold_.data1_writes == 1; }));
  EXPECT_EQ(Slot(7), "100.000");
  EXPECT_EQ(Data1().changes, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(hold_.data1_writes, 1);  // nothing left to do: no second write
}

TEST_F(MemStoreTest, ABurstThatNeverEndsIsWrittenEveryFewSeconds) {
  SetSaveDelays(/*quiet=*/250, /*longest=*/2000);
  uint32_t now = 1000;
  env_.SetTicks(now);
  for (int i = 1; now < 1000 + 2000; ++i) {
    EXPECT_EQ(Kmem1({1, 7, static_cast<float>(i)}), 1.0f);
    now += 100;  // never quiet for 250 ms
    env_.SetTicks(now);
  }
  EXPECT_TRUE(Eventually([&] { return hold_.data1_writes == 1; }));
  EXPECT_EQ(Slot(7), "20.000");  // the state when the burst had lasted 2 s
}

TEST_F(MemStoreTest, OneThreadServesEveryBurstOfALoad) {
  for (int burst = 0; burst < 5; ++burst) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(Kmem1({1, static_cast<float>(i), static_cast<float>(burst)}), 1.0f);
      HostCall kmem2{"600000", {1, 5, static_cast<float>(i)}};
      EXPECT_EQ(kmem2.Run(KMEM2), 1.0f);
    }
    JoinSavers();
  }
  EXPECT_EQ(hold_.threads_started, 1);
  EXPECT_EQ(hold_.threads_ended, 0);  // it waits for the next burst
  Unload();
  EXPECT_EQ(hold_.threads_ended, 1);  // and ends with the unload
}

TEST_F(MemStoreTest, ACallNeverWaitsForASaveBeingWritten) {
  hold_.writes.Arm();
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  ASSERT_TRUE(hold_.writes.WaitForHeld(1));  // the saver has its copy and writes it
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Kmem1({1, 8, static_cast<float>(i)}), 1.0f);
  EXPECT_EQ(Kmem1({0, 8}), 99.0f);
  EXPECT_EQ(Data1().changes, 101);  // the change being written is not in the file yet
  hold_.writes.Disarm();
  EXPECT_TRUE(Eventually([&] { return Slot(8) == "99.000" && Data1().changes == 0; }));
  EXPECT_EQ(Slot(7), "1.500");
}

TEST_F(MemStoreTest, ABurstAcrossTheStoresEndsWithEachFileEqualToItsList) {
  SetSaveDelays(/*quiet=*/5, /*longest=*/20);  // saves land in the middle of the burst
  for (int i = 0; i < 3000; ++i) {
    const std::string code = std::to_string(600000 + i % 300);
    const float n = static_cast<float>(i % 7);
    EXPECT_EQ(Kmem1({1, static_cast<float>(i % 50), static_cast<float>(i)}), 1.0f);
    HostCall kmem2{code, {1, n, static_cast<float>(i)}};
    HostCall kmemblk{code, {i % 3 == 0 ? 3.0f : 1.0f, n}};
    EXPECT_NE(kmem2.Run(KMEM2), -1.0f);
    EXPECT_NE(kmemblk.Run(KMEMBLK), -1.0f);
  }
  JoinSavers();
  for (StoreKind kind : {kMemBlk, kMemData1, kMemData2}) {
    EXPECT_EQ(InspectStore(kind).changes, 0) << kind;
    std::string path;
    ASSERT_OK(StoreFilePath(kind, &path));
    const std::string saved = ReadAll(path);
    Unload();  // writes the lists as they are in memory
    EXPECT_EQ(ReadAll(path), saved) << kind;
    Load();
  }
}

TEST_F(MemStoreTest, AReadNeverFailsForWantOfAThread) {
  env_.Fail(FaultEnv::kThreadStart);
  EXPECT_EQ(Kmem1({0, 7}), 0.0f);                       // a read with nothing pending
  EXPECT_EQ(Kmem1({1, 7, -1e6f}), 0.0f);                // a read too
  EXPECT_EQ(env_.injected(FaultEnv::kThreadStart), 1);  // the thread that looks at the files
}

TEST_F(MemStoreTest, ARefusedThreadFailsTheCallButKeepsTheChange) {
  env_.Fail(FaultEnv::kThreadStart);
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), -1.0f);
  EXPECT_EQ(Data1().changes, 1);
  EXPECT_EQ(Kmem1({0, 7}), -1.0f);  // owed: the read tries to start the saver too
  env_.Heal();
  EXPECT_EQ(Kmem1({0, 7}), 1.5f);
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "1.500" && Data1().changes == 0; }));
}

TEST_F(MemStoreTest, WithoutTheDataFolderChangesStayInMemoryUntilItComesBack) {
  std::filesystem::remove_all(DataPath(""));
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  JoinSavers();
  EXPECT_EQ(Data1().changes, 1);
  std::filesystem::create_directory(DataPath(""));
  // The saver tries again by itself: no call is needed to write it.
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "1.500" && Data1().changes == 0; }));
  std::filesystem::remove_all(DataPath(""));
  EXPECT_EQ(Kmem1({1, 7, 2.5f}), 1.0f);
  JoinSavers();
  Unload();
  EXPECT_FALSE(Exists(DataPath("")));
}

// --- unloading while the saver runs

TEST_F(MemStoreTest, UnloadWaitsForTheSaveBeingWrittenAndWritesTheNewestState) {
  hold_.writes.Arm();
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  ASSERT_TRUE(hold_.writes.WaitForHeld(1));
  EXPECT_EQ(Kmem1({1, 7, 2.5f}), 1.0f);
  std::thread unload([&] { Unload(); });
  ASSERT_TRUE(Eventually([] { return SavingStopped(); }));
  hold_.writes.Disarm();  // the saver writes its older copy, then the unload the newest
  unload.join();
  EXPECT_EQ(Slot(7), "2.500");
  EXPECT_EQ(hold_.data1_writes, 2);
  EXPECT_FALSE(InspectStore(kMemData1).loaded);
}

TEST_F(MemStoreTest, UnloadRightAfterManyChangesKeepsTheLast) {
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(Kmem1({1, 3, static_cast<float>(i)}), 1.0f);
  Unload();
  EXPECT_EQ(Slot(3), "200.000");
  EXPECT_EQ(DataFolder(), (std::vector<std::string>{"KMEMBLK.kfx", "KMEMDATA1.kfx", "KMEMDATA2.kfx",
                                                    "KStock.kfx", "KStock2.kfx", "kfx.lock"}));
}

TEST_F(MemStoreTest, AtProcessExitALockHeldByACallIsNotWaitedFor) {
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  JoinSavers();
  StopSavers();
  EXPECT_EQ(Kmem1({1, 7, 2.5f}), 1.0f);  // in memory only
  std::filesystem::remove(DataPath("KMEMBLK.kfx"));
  {
    LockedStore call(kMemData1);  // a call that the process exit cut short
    EXPECT_TRUE(SaveStores(/*process_ending=*/true));
  }
  EXPECT_EQ(Slot(7), "1.500");  // possibly half changed: the last whole save stays
  EXPECT_EQ(ReadAll(DataPath("KMEMBLK.kfx")), "");
  EXPECT_TRUE(InspectStore(kMemData1).has_list);  // nothing freed
  EXPECT_TRUE(SaveStores(/*process_ending=*/true));
  EXPECT_EQ(Slot(7), "2.500");
}

// --- injected failures

TEST_F(MemStoreTest, AnUnreadableFileEndsLoadingAndIsNeverOverwritten) {
  Unload();
  WriteAll(DataPath("KMEMBLK.kfx"), "A1ASH600000\r\n");
  WriteAll(DataPath("KMEMDATA1.kfx"), "1.500\r\n");
  WriteAll(DataPath("KMEMDATA2.kfx"), "A5ASH600000=1.500\r\n");
  env_.Fail(FaultEnv::kRead, "KMEMDATA1");
  Load();
  EXPECT_TRUE(InspectStore(kMemBlk).has_list);
  EXPECT_FALSE(InspectStore(kMemBlk).saves_on);  // loading ended before saves began
  EXPECT_FALSE(Data1().has_list);
  EXPECT_FALSE(InspectStore(kMemData2).has_list);  // later stores not created
  EXPECT_EQ(Kmem1({0, 0}), -1.0f);
  EXPECT_EQ(Kmem1({1, 0, 2.0f}), -1.0f);
  env_.Heal();
  WriteAll(DataPath("KMEMBLK.kfx"), "changed on disk\r\n");
  Unload();
  // Memory held no change of its own: what another wrote since the load stays.
  EXPECT_EQ(ReadAll(DataPath("KMEMBLK.kfx")), "changed on disk\r\n");
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA1.kfx")), "1.500\r\n");
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA2.kfx")), "A5ASH600000=1.500\r\n");
}

TEST_F(MemStoreTest, AfterAFailedLoadChangesWaitForTheUnload) {
  Unload();
  WriteAll(DataPath("KMEMDATA2.kfx"), "x\r\n");
  env_.Fail(FaultEnv::kRead, "KMEMDATA2");
  Load();
  const int writes = hold_.data1_writes;
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  EXPECT_EQ(Kmem1({0, 7}), 1.5f);
  JoinSavers();
  EXPECT_EQ(hold_.data1_writes, writes);
  EXPECT_EQ(Data1().changes, 1);
  EXPECT_FALSE(Data1().saves_on);
  Unload();
  EXPECT_EQ(Slot(7), "1.500");
  EXPECT_EQ(ReadAll(DataPath("KMEMDATA2.kfx")), "x\r\n");
}

TEST_F(MemStoreTest, AnUnwritableFileAtUnloadKeepsItsOldContentAndTheOthersAreWritten) {
  Unload();
  WriteAll(DataPath("KMEMBLK.kfx"), "old\r\n");
  Load();
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  JoinSavers();
  env_.Fail(FaultEnv::kWrite, "KMEMBLK");
  std::filesystem::remove(DataPath("KMEMDATA2.kfx"));
  WriteAll(DataPath("KMEMBLK.kfx"), "newer on disk\r\n");
  Unload();
  EXPECT_EQ(ReadAll(DataPath("KMEMBLK.kfx")), "newer on disk\r\n");
  EXPECT_EQ(Slot(7), "1.500");
  EXPECT_TRUE(Exists(DataPath("KMEMDATA2.kfx")));
  EXPECT_FALSE(InspectStore(kMemBlk).loaded);  // freed all the same
}

TEST_F(MemStoreTest, AFailedBackgroundSaveLeavesTheOldFileAndIsTriedAgain) {
  EXPECT_EQ(Kmem1({1, 7, 1.5f}), 1.0f);
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "1.500"; }));
  JoinSavers();
  env_.Fail(FaultEnv::kWrite, "KMEMDATA1");
  EXPECT_EQ(Kmem1({1, 7, 2.5f}), 1.0f);
  JoinSavers();
  EXPECT_EQ(Slot(7), "1.500");
  EXPECT_EQ(Data1().changes, 1);  // still owed
  env_.Heal();
  EXPECT_EQ(Kmem1({0, 7}), 2.5f);  // a call schedules it again
  EXPECT_TRUE(Eventually([&] { return Slot(7) == "2.500" && Data1().changes == 0; }));
}

// --- several host threads calling while the saver runs

TEST_F(MemStoreTest, ConcurrentCallsAndSavers) {
  constexpr int kThreads = 4, kRounds = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 1; r <= kRounds; ++r) {
        const float slot = static_cast<float>(t * 10 + r % 10);
        EXPECT_EQ(Kmem1({1, slot, static_cast<float>(r)}), 1.0f);
        EXPECT_EQ(Kmem1({0, slot}, KMEMDATA1), static_cast<float>(r));
        if (r % 16 == 0) InspectStore(kMemData1);
      }
    });
  }
  for (auto& th : threads) th.join();
  Unload();
  for (int t = 0; t < kThreads; ++t)
    for (int s = 0; s < 10; ++s) {
      const int last = s == 0 ? kRounds : kRounds - 10 + s;  // the last round with r % 10 == s
      EXPECT_EQ(Slot(t * 10 + s), std::to_string(last) + ".000") << t << " " << s;
    }
}

}  // namespace
}  // namespace kfx
