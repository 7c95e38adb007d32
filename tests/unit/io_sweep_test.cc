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

int64_t IoSweepTest::Sweep(const Scenario& s) {
  Restore({});
  Load();
  s.prepare();
  Unload();
  const Files old = Snapshot();
  Load();
  const float old_read = s.read_back();
  Unload();
  const Outcome clean = RunOnce(s, old, 0, false);
  const Files& now = clean.unloaded;
  if (!s.act_loads) {
    EXPECT_TRUE(now != old) << s.name << ": changes nothing";
    EXPECT_NE(clean.answer, kNotMade) << s.name;
    EXPECT_NE(clean.read, old_read) << s.name << ": the read back tells no change";
  }
  EXPECT_GT(clean.operations, 0) << s.name;
  for (int64_t n = 1; n <= clean.operations; ++n) {
    for (bool persistent : {false, true}) {
      const Outcome r = RunOnce(s, old, n, persistent);
      std::ostringstream what;
      what << s.name << ", I/O operation " << n << " of " << clean.operations
           << (persistent ? " and every later one" : " once") << " failed ("
           << (r.failed.empty() ? "not reached" : r.failed) << "), answer " << r.answer;
      // The runs are alike up to the failure, so the n-th operation comes.
      EXPECT_NE(r.failed, "") << what.str();
      const std::string after = Which(r.after, old, now), left = Which(r.unloaded, old, now);
      EXPECT_NE(after, "torn or mixed") << what.str() << Differences(r.after, old, now);
      EXPECT_NE(left, "torn or mixed")
          << what.str() << ", after the unload" << Differences(r.unloaded, old, now);
      if (s.saved_by_saver != 0 || s.act_unloads) {
        EXPECT_EQ(r.answer, clean.answer) << what.str();
      } else if (!s.act_loads) {
        const bool made = r.answer == clean.answer;
        EXPECT_TRUE(made || r.answer == kNotMade) << what.str();
        EXPECT_EQ(after, made ? "new" : "old") << what.str();
      }
      // What the operation left once it settled: the saver's retry is over.
      const std::string settled = s.saved_by_saver != 0 ? Which(r.healed, old, now) : after;
      if (s.saved_by_saver != 0) {
        EXPECT_EQ(settled, "new") << what.str();
      }
      if (!s.act_unloads) {
        EXPECT_EQ(left, settled) << what.str() << ", after the unload";
      }
      EXPECT_EQ(r.read, left == "new" ? clean.read : old_read) << what.str() << ", read back";
    }
  }
  return clean.operations;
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

TEST_F(IoSweepTest, EveryIoPointOfASaveAnEditAndALoad) {
  const auto store_value = [] { return Kmem2({1, 5, 1.5f}); };
  const auto enter_stock = [] { return Kstk({1, 0, 3}); };
  const auto make_block = [&](std::initializer_list<const char*> codes) {
    ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
    for (const char* code : codes) ASSERT_EQ(Kblk(1, code), 1.0f) << code;
  };
  const auto history_folder = [&] {
    std::filesystem::create_directories(host_ / "USERDATA/SelfData/a1");
  };
  const auto first_record = [&] {
    history_folder();
    ASSERT_EQ(Ksave(12.5f, 2), 1.0f);
  };
  const auto change_then_unload = [&] {
    const float answer = Kmem2({1, 5, 2.5f});
    Unload();
    return answer;
  };
  const auto load = [&] {
    Load();
    return 0.0f;
  };
  const auto stored = [] { return Kmem2({2, 5}); };
  const auto pooled = [] { return Kstk({2, 3}); };  // the entry's first number
  const auto blocked = [] {
    return Kblk(2, "") * 100 + Kblk(6, "600000") * 10 + Kblk(6, "000001");
  };
  const auto saved = [] { return Ksave(kAsksForTheValue, 9); };
  const Scenario scenarios[] = {
      {"store saved by the saver", store_value,
       [] {
         return Kmem2({1, 5, 2.5f});
       },
       stored, kMemData2},
      {"store saved by the unload", store_value, change_then_unload, stored, 0, false, true},
      {"pool saved by the saver", enter_stock,
       [] {
         return Kstk({1, 1, 4});
       },
       pooled, kStockPool},
      {"block add", [&] { make_block({"000001"}); }, [] { return Kblk(1, "600000"); }, blocked},
      {"block remove",
       [&] {
         make_block({"000001", "600000"});
       },
       [] { return Kblk(0, "000001"); }, blocked},
      {"block file made", [&] { make_block({}); }, [] { return Kblk(1, "600000"); }, blocked},
      {"history file made", history_folder, [] { return Ksave(7, 3); }, saved},
      {"history record added", first_record, [] { return Ksave(7, 3); }, saved},
      {"history record rewritten", first_record, [] { return Ksave(7, 2); }, saved},
      {"load of the stores and the pool",
       [&] {
         store_value();
         enter_stock();
       },
       load,
       [] {
         return Kmem2({2, 5}) * 10 + Kstk({2, 5});
       },
       0, true},
  };
  for (const Scenario& s : scenarios) {
    const int64_t points = Sweep(s);
    std::printf("[ sweep    ] %s: %lld I/O points\n", s.name, static_cast<long long>(points));
  }
}

}  // namespace
}  // namespace kfx
