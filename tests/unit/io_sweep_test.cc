// Every I/O point of a save, an edit and a load, failed in turn: the N-th
// operation fails once, then from the N-th on, for every N the operation
// has. Whatever fails, the data files are the old ones or the new ones,
// byte for byte, the answer tells which, and a later load reads them whole.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "exports/exports.h"
#include "status_matchers.h"
#include "store/saver.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// The data files under USERDATA by their path in it, and its folders (a
// path ending in "/"): the library's temporary files, the lock file and the
// pool's text dumps (a report of what each load and unload held, written by
// each) left out.
using Files = std::map<std::string, std::string>;

constexpr float kNotMade = -1.0f;

// One operation to sweep. With the library loaded (unless `act_loads`) and
// USERDATA as `prepare` left it, `act` makes the change and answers what
// the call answered (1, or the call's own answer, when made; -1 when not).
struct Scenario {
  const char* name;
  std::function<void()> prepare;  // runs with the library loaded, no faults
  std::function<float()> act;
  std::function<float()> read_back;  // after a clean load: what the files hold
  // The store the saver writes, trying again after a failure: its change
  // reaches the disk once the fault heals. 0: the call itself writes.
  int saved_by_saver = 0;
  bool act_loads = false;    // the operation is the load itself
  bool act_unloads = false;  // the unload's own save writes the change
};

// What one run left: right after the operation, once the fault healed (and
// the saver caught up), and after the unload; then what a clean load reads.
struct Outcome {
  float answer = 0;
  int64_t operations = 0;
  std::string failed;
  Files after, healed, unloaded;
  float read = 0;
};

// The count-down fails the n-th operation on a matching path, once or from
// then on, and counts operations whatever it fails: a sweep built on it
// fails each point it counted.
TEST(FaultEnvCountDown, FailsTheNthOperationOnceOrFromThenOn) {
  ScratchDir dir;
  WriteAll(dir / "a", "1");
  WriteAll(dir / "b", "2");
  FaultEnv env(DefaultEnv());
  struct Case {
    int64_t n;
    bool persistent;
    const char* part;
    const char* outcomes;  // of reading a, b, a, b: '.' read, 'x' failed
    const char* failed;    // the file of the first failure
  } cases[] = {
      {1, false, "", "x...", "a"},  {3, false, "", "..x.", "a"},   {2, true, "", ".xxx", "b"},
      {5, false, "", "....", ""},   {2, false, "/b", "...x", "b"}, {1, true, "/b", ".x.x", "b"},
      {2, true, "/a", "..x.", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "n " << c.n << (c.persistent ? " on" : " once") << " on '" << c.part << "'");
    env.Heal();
    env.CountOperations();
    env.FailNth(c.n, c.persistent, c.part);
    std::string outcomes;
    for (const char* name : {"a", "b", "a", "b"}) {
      std::string data;
      outcomes += env.ReadFile(dir / name, &data).ok() ? '.' : 'x';
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(env.operations(), 4);
    EXPECT_EQ(env.countdown_failure(), *c.failed ? "read " + dir / c.failed : "");
  }
  env.Heal();
  env.CountOperations("/b");  // counts only the reads of b
  std::string data;
  for (const char* name : {"a", "b", "a"}) EXPECT_OK(env.ReadFile(dir / name, &data));
  EXPECT_EQ(env.operations(), 1);
}

class IoSweepTest : public LibraryTest {
 protected:
  // Each run syncs a few times: in memory, a sync waits for no disk.
  IoSweepTest() : LibraryTest(MemoryFolder()) {}
  void SetUp() override {
    // A tick count that stands still: the saver neither looks at the files
    // nor tries a failed save again until the sweep moves the clock on, so
    // an operation's I/O points come in the same order every run.
    env_.SetTicks(ticks_);
    LibraryTest::SetUp();
  }

  Files Snapshot() const;
  // Unloaded, with USERDATA holding exactly `files`.
  void Restore(const Files& files);
  // Runs `s` from `old` with its n-th I/O operation failed (0: none).
  Outcome RunOnce(const Scenario& s, const Files& old, int64_t n, bool persistent);
  // Fails each I/O point of `s` in turn, once and persistently; answers
  // how many points it has.
  int64_t Sweep(const Scenario& s);

  uint32_t ticks_ = 1000;
};

Files IoSweepTest::Snapshot() const {
  Files files;
  const std::filesystem::path root = host_ / "USERDATA";
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    const std::string path = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory()) {
      files[path + "/"];
      continue;
    }
    if (!e.is_regular_file() || name == "kfx.lock" || name.find(".~") != std::string::npos ||
        name.rfind("KStock1.", 0) == 0 || name.rfind("KStock2.", 0) == 0)
      continue;
    files[path] = ReadAll(e.path().string());
  }
  return files;
}

void IoSweepTest::Restore(const Files& files) {
  if (loaded_) Unload();
  const std::filesystem::path root = host_ / "USERDATA";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const auto& f : files) {
    std::filesystem::create_directories((root / f.first).parent_path());
    if (f.first.back() != '/') WriteAll((root / f.first).string(), f.second);
  }
}

Outcome IoSweepTest::RunOnce(const Scenario& s, const Files& old, int64_t n, bool persistent) {
  Restore(old);
  // Saves at once, but for a change the unload is to save.
  SetSaveDelays(s.act_unloads ? 3600000 : 0, s.act_unloads ? 3600000 : 0);
  if (!s.act_loads) Load();
  env_.CountOperations();
  if (n > 0) env_.FailNth(n, persistent);
  Outcome r;
  r.answer = s.act();
  WaitForSaves();
  r.operations = env_.operations();
  r.failed = env_.countdown_failure();
  r.after = Snapshot();
  env_.Heal();
  if (s.saved_by_saver != 0 && loaded_) {
    ticks_ += 10 * kRetryMostMs;  // the saver's pause before it tries again is over
    env_.SetTicks(ticks_);
    SetSaveDelays(0, 0);  // wakes the saver to see the clock moved
    const auto kind = static_cast<StoreKind>(s.saved_by_saver);
    EXPECT_TRUE(Eventually([&] { return InspectStore(kind).changes == 0; }))
        << s.name << ", I/O operation " << n << ": not saved after the fault healed";
    WaitForSaves();
  }
  r.healed = Snapshot();
  if (loaded_) Unload();
  r.unloaded = Snapshot();
  SetSaveDelays(0, 0);
  Load();
  r.read = s.read_back();
  Unload();
  return r;
}

// Which of the two file sets `files` is.
std::string Which(const Files& files, const Files& old, const Files& now) {
  if (files == now) return "new";
  if (files == old) return "old";
  return "torn or mixed";
}

// How each file of `files` stands to the old and the new set.
std::string Differences(const Files& files, const Files& old, const Files& now) {
  Files names = old;
  names.insert(now.begin(), now.end());
  names.insert(files.begin(), files.end());
  const auto bytes = [](const Files& set, const std::string& name) {
    const auto it = set.find(name);
    return it == set.end() ? std::string("absent") : std::to_string(it->second.size()) + " bytes";
  };
  const auto same = [](const Files& a, const Files& b, const std::string& name) {
    return a.count(name) == b.count(name) && (!a.count(name) || a.at(name) == b.at(name));
  };
  std::ostringstream out;
  for (const auto& f : names) {
    const std::string& name = f.first;
    out << "\n  " << name << ": " << bytes(files, name) << ", "
        << (same(files, now, name)   ? "new"
            : same(files, old, name) ? "old"
                                     : "neither")
        << " (old " << bytes(old, name) << ", new " << bytes(now, name) << ")";
  }
  return out.str();
}

// The two states a sweep tells apart, and what a clean run answered.
struct Baseline {
  Files old, now;
  float old_read = 0;
  Outcome clean;
};

// The checks of one run that failed the n-th operation.
void CheckRun(const Scenario& s, const Baseline& b, int64_t n, bool persistent, const Outcome& r) {
  std::ostringstream out;
  out << s.name << ", I/O operation " << n << " of " << b.clean.operations
      << (persistent ? " and every later one" : " once") << " failed ("
      << (r.failed.empty() ? "not reached" : r.failed) << "), answer " << r.answer;
  const std::string what = out.str();
  // The runs are alike up to the failure, so the n-th operation comes.
  EXPECT_NE(r.failed, "") << what;
  const std::string after = Which(r.after, b.old, b.now), left = Which(r.unloaded, b.old, b.now);
  EXPECT_NE(after, "torn or mixed") << what << Differences(r.after, b.old, b.now);
  EXPECT_NE(left, "torn or mixed")
      << what << ", after the unload" << Differences(r.unloaded, b.old, b.now);
  if (s.saved_by_saver != 0 || s.act_unloads) {
    EXPECT_EQ(r.answer, b.clean.answer) << what;
  } else if (!s.act_loads) {
    const bool made = r.answer == b.clean.answer;
    EXPECT_TRUE(made || r.answer == kNotMade) << what;
    EXPECT_EQ(after, made ? "new" : "old") << what;
  }
  // What the operation left once it settled: the saver's retry is over.
  const std::string settled = s.saved_by_saver != 0 ? Which(r.healed, b.old, b.now) : after;
  if (s.saved_by_saver != 0) {
    EXPECT_EQ(settled, "new") << what;
  }
  if (!s.act_unloads) {
    EXPECT_EQ(left, settled) << what << ", after the unload";
  }
  EXPECT_EQ(r.read, left == "new" ? b.clean.read : b.old_read) << what << ", read back";
}

int64_t IoSweepTest::Sweep(const Scenario& s) {
  Restore({});
  Load();
  s.prepare();
  Unload();
  Baseline b;
  b.old = Snapshot();
  Load();
  b.old_read = s.read_back();
  Unload();
  b.clean = RunOnce(s, b.old, 0, false);
  b.now = b.clean.unloaded;
  if (!s.act_loads) {
    EXPECT_TRUE(b.now != b.old) << s.name << ": changes nothing";
    EXPECT_NE(b.clean.answer, kNotMade) << s.name;
    EXPECT_NE(b.clean.read, b.old_read) << s.name << ": the read back tells no change";
  }
  EXPECT_GT(b.clean.operations, 0) << s.name;
  for (int64_t n = 1; n <= b.clean.operations; ++n)
    for (bool persistent : {false, true})
      CheckRun(s, b, n, persistent, RunOnce(s, b.old, n, persistent));
  return b.clean.operations;
}

float Kmem2(std::vector<float> args) {
  HostCall c;
  c.code = "600000";
  c.args = std::move(args);
  return c.Run(KMEM2);
}

float Kstk(std::vector<float> args) {
  HostCall c;
  c.code = "600000";
  c.args = std::move(args);
  c.stamp = LocalStamp(2019, 4, 10);
  return c.Run(KSTK);
}

float Kblk(float op, const std::string& code) {
  HostCall c;
  c.code = code;
  c.args = {op, 0};
  return c.Run(KBLK);
}

// The value that asks KSAVE for the stored value instead of storing one.
constexpr float kAsksForTheValue = 8888;

float Ksave(float value, int day) {
  HostCall c;
  c.code = "600000";
  c.args = {1, value};
  c.stamp = LocalStamp(2020, 1, day);
  return c.Run(KSAVE);
}

float StoreValue() { return Kmem2({1, 5, 1.5f}); }
float EnterStock() { return Kstk({1, 0, 3}); }
float Stored() { return Kmem2({2, 5}); }
float Pooled() { return Kstk({2, 3}); }  // the entry's first number
float Blocked() { return Kblk(2, "") * 100 + Kblk(6, "600000") * 10 + Kblk(6, "000001"); }
float Saved() { return Ksave(kAsksForTheValue, 9); }

// The operations' steps that need the fixture.
class IoSweepScenarios : public IoSweepTest {
 protected:
  void MakeBlock(std::initializer_list<const char*> codes) {
    ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
    for (const char* code : codes) ASSERT_EQ(Kblk(1, code), 1.0f) << code;
  }
  void HistoryFolder() { std::filesystem::create_directories(host_ / "USERDATA/SelfData/a1"); }
  void FirstRecord() {
    HistoryFolder();
    ASSERT_EQ(Ksave(12.5f, 2), 1.0f);
  }
  float ChangeThenUnload() {
    const float answer = Kmem2({1, 5, 2.5f});
    Unload();
    return answer;
  }
  float LoadAll() {
    Load();
    return 0.0f;
  }
};

TEST_F(IoSweepScenarios, EveryIoPointOfASaveAnEditAndALoad) {
  const Scenario scenarios[] = {
      {"store saved by the saver", StoreValue,
       [] {
         return Kmem2({1, 5, 2.5f});
       },
       Stored, kMemData2},
      {"store saved by the unload", StoreValue, [&] { return ChangeThenUnload(); }, Stored, 0,
       false, true},
      {"pool saved by the saver", EnterStock,
       [] {
         return Kstk({1, 1, 4});
       },
       Pooled, kStockPool},
      {"block add", [&] { MakeBlock({"000001"}); }, [] { return Kblk(1, "600000"); }, Blocked},
      {"block remove",
       [&] {
         MakeBlock({"000001", "600000"});
       },
       [] { return Kblk(0, "000001"); }, Blocked},
      {"block file made", [&] { MakeBlock({}); }, [] { return Kblk(1, "600000"); }, Blocked},
      {"history file made", [&] { HistoryFolder(); }, [] { return Ksave(7, 3); }, Saved},
      {"history record added", [&] { FirstRecord(); }, [] { return Ksave(7, 3); }, Saved},
      {"history record rewritten", [&] { FirstRecord(); }, [] { return Ksave(7, 2); }, Saved},
      {"load of the stores and the pool",
       [] {
         StoreValue();
         EnterStock();
       },
       [&] { return LoadAll(); }, [] { return Stored() * 10 + Pooled(); }, 0, true},
  };
  for (const Scenario& s : scenarios) {
    const int64_t points = Sweep(s);
    std::printf("[ sweep    ] %s: %lld I/O points\n", s.name, static_cast<long long>(points));
  }
}

}  // namespace
}  // namespace kfx
