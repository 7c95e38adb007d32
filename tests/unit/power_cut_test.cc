// Power cuts at random moments while a host changes every kind of file the
// library keeps (the crash test's plan of calls and model of the files), the
// disk modelled by PowerCutEnv. After each cut every file must have its form
// and hold a state it had since its last sync point: for everything, the
// moment the saver had written and synced all it was told; for the memory
// stores and the pool also the end of an unload. Each marker counts as a file
// of its own, as a cut may keep the change of one marker and not another's.
// The next load must answer from the files and leave no temporary file.
// Before it, a few cases of one kind of change each, cut under many seeds.
//
// KFX_POWER_CUTS=N in the environment makes N cuts per seed instead of the
// short run's number.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crash/crash_plan.h"
#include "crash/data_model.h"
#include "crash/host_data.h"
#include "exports/exports.h"
#include "store/library.h"
#include "store/saver.h"
#include "test_env.h"
#include "testing/hooks.h"
#include "testing/power_cut_env.h"

namespace kfx {
namespace {

using namespace crash;

constexpr uint32_t kSeeds = 4;
constexpr int kShortRunCuts = 40;  // per seed
constexpr int kMostSteps = 250;    // between two cuts

ExportFn ExportOf(const std::string& name) {
  static const struct {
    const char* name;
    ExportFn fn;
  } kExports[] = {{"KMEM1", KMEM1}, {"KMEM2", KMEM2}, {"KMEMBLK", KMEMBLK}, {"KSTK", KSTK},
                  {"KSAVE", KSAVE}, {"KBLK", KBLK},   {"KDIR", KDIR}};
  for (const auto& e : kExports)
    if (name == e.name) return e.fn;
  ADD_FAILURE() << "no export " << name;
  return KRDM;
}

float Call(const PlanCall& c) {
  HostCall call;
  call.code = c.code;
  call.args.assign(c.args, c.args + c.count);
  call.stamp = c.time;
  call.price = c.price;
  return call.Run(ExportOf(c.name));
}

// One call with the given arguments; its answer.
float Ask(ExportFn fn, const std::string& code, std::vector<float> args,
          int32_t stamp = LocalStamp(2020, 1, 2)) {
  HostCall call;
  call.code = code;
  call.args = std::move(args);
  call.stamp = stamp;
  return call.Run(fn);
}

std::string MarkerKey(int set, const std::string& name) {
  return "marker " + std::to_string(set) + " " + name;
}

std::string MarkerState(const std::map<std::string, std::string>& markers,
                        const std::string& name) {
  auto found = markers.find(name);
  return found == markers.end() ? "-" : "+" + found->second;
}

// The float a history file's last whole record holds; 0 without one.
float LastHistoryValue(const std::string& records) {
  float value = 0;
  if (records.size() >= 8) std::memcpy(&value, records.data() + records.size() - 4, sizeof value);
  return value;
}

// A file's state as the checks compare it: a history file without a record
// reads as no file.
std::string Normal(const std::string& key, const std::string& state) {
  return key.compare(0, 8, "history ") == 0 && state == "+" ? "-" : state;
}

int CutsPerSeed() {
  const char* n = std::getenv("KFX_POWER_CUTS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : kShortRunCuts;
}

struct Figures {
  int cuts = 0, steps = 0, sync_points = 0, reloads = 0;
  int empty_markers = 0;    // markers a cut left without their content
  int empty_histories = 0;  // history files a cut left without a record
  PowerCutEnv::Figures disk;
};

// A host folder of its own, with the folders the host makes, whose disk a
// PowerCutEnv models; the library uses it while this lives.
struct CutHost {
  explicit CutHost(uint32_t seed) : env(&paths, seed) {
    for (const char* d :
         {"USERDATA", "USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
      ::mkdir((dir / d).c_str(), 0777);
    paths.SetModulePath(dir / "kfx.so");
    paths.SetHostExePath(dir / "host");
    SetEnv(&env);
  }
  ~CutHost() {
    SetEnv(nullptr);
    SetSaveDelays(250, 2000);
  }
  // The cut, and the unload of a host that is no more.
  void Cut() {
    env.Cut();
    LibraryEvent(kUnloadReason);
    env.PowerOn();
  }

  ScratchDir dir{MemoryFolder()};
  FaultEnv paths{DefaultEnv()};  // the host's and the library's paths
  PowerCutEnv env;
};

// One seed's run in a host folder of its own, so that the data folder and
// the set folders are made anew.
class PowerCutRun {
 public:
  using Markers = std::map<std::string, std::string>[kSets];

  PowerCutRun(uint32_t seed, Figures* figures)
      : seed_(seed), rng_(seed), host_(seed), figures_(figures) {}
  ~PowerCutRun() {
    const PowerCutEnv::Figures f = host_.env.figures();
    figures_->disk.entries_kept += f.entries_kept;
    figures_->disk.entries_undone += f.entries_undone;
    figures_->disk.files_reverted += f.files_reverted;
    figures_->disk.temps_left += f.temps_left;
  }

  // A first load and unload, then cuts at random moments.
  void Run(int cuts) {
    LibraryEvent(kLoadReason);
    LibraryEvent(kUnloadReason);
    int64_t g = 1;
    for (int cut = 0; cut < cuts && !::testing::Test::HasFailure(); ++cut) {
      where_ = "seed " + std::to_string(seed_) + ", cut " + std::to_string(cut + 1);
      // Saves at once, or after a burst of a few milliseconds.
      if (rng_() % 3 == 0) {
        SetSaveDelays(1 + rng_() % 3, 5 + rng_() % 20);
      } else {
        SetSaveDelays(0, 0);
      }
      // All is on the disk after the power came back.
      model_ = data_.ReadModel();
      left_.clear();
      SyncPoint(/*stores_only=*/false);
      LibraryEvent(kLoadReason);
      const int steps = 1 + static_cast<int>(rng_() % kMostSteps);
      for (int i = 0; i < steps; ++i, ++g) Take(PlanStep(seed_, g), g);
      // The cut comes at once, or while the saver may be writing.
      if (rng_() % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng_() % 3000));
      host_.Cut();
      ++figures_->cuts;
      CheckFiles();
      CheckNextLoad();
    }
  }

 private:
  void Take(const Step& step, int64_t g) {
    ++figures_->steps;
    PlanCall call;
    if (CallOf(step, g, &call)) {
      Markers before;
      for (int set = 0; set < kSets; ++set) before[set] = model_.markers[set];
      Call(call);
      for (const std::string& key : model_.Take(step, g)) Changed(key, before);
    } else if (step.act == Act::kReload) {
      // The unload writes and syncs the stores and the pool. What the calls
      // wrote and the saver has not synced yet is left to the system: the
      // disk may lack it until the file is written again and synced.
      ++figures_->reloads;
      LibraryEvent(kUnloadReason);
      LibraryEvent(kLoadReason);
      model_.Take(step, g);
      left_.insert(unsynced_.begin(), unsynced_.end());
      SyncPoint(/*stores_only=*/true);
    }
    // Now and then the host pauses long enough for the saver to write and
    // sync everything it was told.
    if (rng_() % 40 == 0) {
      JoinSavers();
      ++figures_->sync_points;
      SyncPoint(/*stores_only=*/false);
    }
  }

  // From now on each file (or only the stores and the pool) must hold its
  // state of now, or a later one.
  void SyncPoint(bool stores_only) {
    auto reset = [&](const std::string& key, const std::string& state) {
      if (left_.count(key) == 0) window_[key] = {hash_(state)};
    };
    for (const FileKey& f : AllFiles()) {
      if (f.name.compare(0, 4, "set ") == 0) continue;
      if (stores_only && f.kind == FileKind::kNow) continue;
      reset(f.name, Normal(f.name, model_.State(f.name)));
    }
    if (stores_only) return;
    for (int set = 1; set <= kSets; ++set) {
      for (int i = 0; i < kStockCount; ++i) {
        const std::string name = MarketCode(i) + ".a", key = MarkerKey(set, name);
        reset(key, MarkerState(model_.markers[set - 1], name));
        if (left_.count(key) == 0) made_[key] = false;
      }
    }
    unsynced_.clear();
  }

  // The states a file may hold after a cut: each state since its sync point.
  void Changed(const std::string& key, const Markers& before) {
    if (key.compare(0, 4, "set ") != 0) {
      window_[key].insert(hash_(Normal(key, model_.State(key))));
      Unsynced(key);
      return;
    }
    const int set = std::atoi(key.c_str() + 4);
    const auto& was = before[set - 1];
    const auto& now = model_.markers[set - 1];
    for (const auto* side : {&was, &now}) {
      for (const auto& [name, content] : *side) {
        (void)content;
        const std::string state = MarkerState(now, name);
        if (state == MarkerState(was, name)) continue;
        window_[MarkerKey(set, name)].insert(hash_(state));
        if (state != "-") made_[MarkerKey(set, name)] = true;
        Unsynced(MarkerKey(set, name));
      }
    }
  }

  // A file written again is synced with the next sync point, whatever an
  // unload left of it before.
  void Unsynced(const std::string& key) {
    if (key == "KMEMBLK" || key == "KMEMDATA1" || key == "KMEMDATA2" || key == "KStock") return;
    unsynced_.insert(key);
    left_.erase(key);
  }

  void CheckFiles() {
    // A file the cut left without any content is one whose entry reached the
    // disk and its data did not: a history file of no record reads as none,
    // and a marker counts by its name alone (the next add writes it whole).
    std::vector<std::string> errors = data_.FormErrors();
    for (const std::string& e : errors)
      if (e.find(".dat: 0 bytes") == std::string::npos) ADD_FAILURE() << where_ << ": " << e;
    for (const FileKey& f : AllFiles()) {
      if (f.name.compare(0, 4, "set ") == 0) continue;
      const std::string state = Normal(f.name, data_.State(f.name));
      figures_->empty_histories += state != data_.State(f.name) && model_.State(f.name) != "+";
      EXPECT_EQ(window_[f.name].count(hash_(state)), 1u)
          << where_ << ": " << f.name << " holds a state older than its last sync point, or "
          << "one it never had (" << state.size() << " bytes)";
    }
    const Model files = data_.ReadModel();
    for (int set = 1; set <= kSets; ++set) {
      for (const auto& [name, content] : files.markers[set - 1]) {
        const std::string key = MarkerKey(set, name);
        if (content.empty() && made_[key]) {
          figures_->empty_markers += MarkerState(model_.markers[set - 1], name) != "+";
          continue;
        }
        EXPECT_EQ(window_.count(key) ? window_[key].count(hash_("+" + content)) : 0u, 1u)
            << where_ << ": marker " << name << " of set " << set << " should not be there, or "
            << "not with its " << content.size() << " bytes";
      }
      for (int i = 0; i < kStockCount; ++i) {
        const std::string name = MarketCode(i) + ".a";
        if (files.markers[set - 1].count(name) != 0) continue;
        EXPECT_EQ(window_[MarkerKey(set, name)].count(hash_("-")), 1u)
            << where_ << ": marker " << name << " of set " << set << " lost after its sync";
      }
    }
  }

  // The next load removes every temporary file, and answers from the files.
  void CheckNextLoad() {
    const Model files = data_.ReadModel();
    LibraryEvent(kLoadReason);
    for (const std::string& temp : data_.TempFiles(false))
      ADD_FAILURE() << where_ << ": after the next load still " << temp;
    KeyedValuesModel keys = files.keys;
    TagListModel tags = files.tags;
    // What the call answers, beside what the files say it must.
    auto expect = [&](ExportFn fn, const std::string& code, std::vector<float> args, float answer,
                      const std::string& what) {
      EXPECT_EQ(Ask(fn, code, std::move(args)), answer) << where_ << ": " << what;
    };
    for (int i = 0; i < kHotStocks; ++i) {
      const std::string code = StockCode(i), market = MarketCode(i);
      for (int n = 1; n <= 6; ++n) {
        const float number = static_cast<float>(n);
        expect(KMEM2, code, {2, number}, keys.Run(2, n, 0, market).value, "value of " + code);
        expect(KMEMBLK, code, {2, number}, tags.Run(2, n, 0, 0, market).value, "tag of " + code);
      }
      expect(KSTK, code, {2, 5}, files.pool.count(code) ? 1.0f : 0.0f, "pool entry of " + code);
      auto history = files.history.find(market);
      expect(KSAVE, code, {kHistoryDir, 8888, 0, 1},
             history == files.history.end() ? 0.0f : LastHistoryValue(history->second),
             "latest value of " + code);
      const bool listed =
          std::find(files.block.begin(), files.block.end(), market) != files.block.end();
      expect(KBLK, code, {6, kBlock}, listed ? 1.0f : 0.0f, code + " in the block");
      for (int set = 1; set <= kSets; ++set) {
        const bool marked = files.markers[set - 1].count(market + ".a") != 0;
        expect(KDIR, code, {static_cast<float>(set), 6}, marked ? 1.0f : 0.0f,
               code + " in set " + std::to_string(set));
      }
    }
    expect(KBLK, "600000", {2, kBlock}, static_cast<float>(files.block.size()), "block count");
    for (int set = 1; set <= kSets; ++set) {
      expect(KDIR, "600000", {static_cast<float>(set), 2},
             static_cast<float>(files.markers[set - 1].size()),
             "count of set " + std::to_string(set));
    }
    for (int slot = 0; slot < 2000; slot += 50) {
      const std::string& line = files.slots[slot];
      expect(KMEM1, "", {0, static_cast<float>(slot)},
             line.empty() ? 0.0f : static_cast<float>(std::atof(line.c_str())),
             "slot " + std::to_string(slot));
    }
    LibraryEvent(kUnloadReason);
  }

  const uint32_t seed_;
  std::mt19937 rng_;
  CutHost host_;
  HostData data_{host_.dir.path(), /*whole_markers=*/false};
  Figures* const figures_;
  Model model_;
  std::hash<std::string> hash_;
  // Each file's states since its sync point, by key; each marker is a file.
  std::map<std::string, std::unordered_set<size_t>> window_;
  std::map<std::string, bool> made_;  // markers made since their sync point
  std::set<std::string> unsynced_;    // files written since the last sync point
  std::set<std::string> left_;        // ... and left to the system by an unload
  std::string where_;
};

constexpr uint32_t kFocusedSeeds = 16;
constexpr uint32_t kNever = 3600 * 1000;  // a save delay no test waits out

// The data folder the first load makes, and the stores the unload syncs
// into it: no cut takes them away.
TEST(PowerCutTest, TheDataFolderOfTheFirstLoadOutlivesACut) {
  for (uint32_t seed = 1; seed <= kFocusedSeeds; ++seed) {
    CutHost host(seed);
    LibraryEvent(kLoadReason);
    LibraryEvent(kUnloadReason);
    host.Cut();
    for (const char* name : {"KMEMBLK.kfx", "KMEMDATA1.kfx", "KMEMDATA2.kfx", "KStock.kfx"})
      EXPECT_TRUE(Exists(host.dir / (std::string("USERDATA/KData/") + name)))
          << name << ", seed " << seed;
  }
}

// A host that uses KDIR alone: a set folder KDIR makes, its markers and
// their removals are on the disk once the saver has synced them.
TEST(PowerCutTest, MarkersAndTheirRemovalsOutliveACutOnceSynced) {
  const std::string marker = MarkerContent(10.0f);
  for (uint32_t seed = 1; seed <= kFocusedSeeds; ++seed) {
    CutHost host(seed);
    SetSaveDelays(0, 0);
    const std::string set = host.dir / "USERDATA/KData/7/";
    struct Phase {
      const char* what;
      std::vector<std::pair<const char*, float>> calls;  // code, operation
      std::vector<std::string> after;                    // the set's markers
    } phases[] = {
        {"added",
         {{"600000", 1}, {"000001", 1}, {"300003", 1}},
         {"SH600000.a", "SZ000001.a", "SZ300003.a"}},
        {"one removed", {{"000001", 0}}, {"SH600000.a", "SZ300003.a"}},
        {"cleared", {{"600000", 3}}, {}},
    };
    for (const Phase& p : phases) {
      LibraryEvent(kLoadReason);
      for (const auto& [code, op] : p.calls) Ask(KDIR, code, {7, op});
      JoinSavers();
      host.Cut();
      const std::vector<std::string> held =
          std::filesystem::is_directory(set) ? Names(set) : std::vector<std::string>{};
      EXPECT_EQ(held, p.after) << p.what << ", seed " << seed;
      for (const std::string& name : held) EXPECT_EQ(ReadAll(set + name), marker) << name;
    }
  }
}

// A file a call replaces and a cut comes before its sync: the old content or
// the new, each under some seed, never an empty file or a leftover.
TEST(PowerCutTest, AFileReplacedJustBeforeACutIsTheOldOneOrTheNew) {
  const int32_t day1 = LocalStamp(2020, 1, 2), day2 = LocalStamp(2020, 1, 3);
  const std::string block =
      "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
      "1.BLK";
  const struct Case {
    const char* what;
    const char* file;
    std::function<void(const CutHost&)> before, edit;
  } cases[] = {
      {"block: a stock added", block.c_str(),
       [](const CutHost&) {
         Ask(KBLK, "600000", {1, 1});
       },
       [](const CutHost&) {
         Ask(KBLK, "000001", {1, 1});
       }},
      {"block: emptied", block.c_str(),
       [](const CutHost&) {
         Ask(KBLK, "600000", {1, 1});
       },
       [](const CutHost&) {
         Ask(KBLK, "600000", {3, 1});
       }},
      {"history of two days: the latest value alone", "USERDATA/SelfData/a1/SH600000.dat",
       [&](const CutHost&) {
         Ask(KSAVE, "600000", {1, 1.5f, 1, 1}, day1);
         Ask(KSAVE, "600000", {1, 2.5f, 1, 1}, day2);
       },
       [&](const CutHost&) {
         Ask(KSAVE, "600000", {1, 3.5f, 0, 1}, day2);
       }},
      {"an empty marker written whole", "USERDATA/KData/7/SH600000.a",
       [](const CutHost& h) {
         ::mkdir((h.dir / "USERDATA/KData/7").c_str(), 0777);
         WriteAll(h.dir / "USERDATA/KData/7/SH600000.a", "");
       },
       [](const CutHost&) {
         Ask(KDIR, "600000", {7, 1});
       }},
  };
  for (const Case& c : cases) {
    std::set<std::string> seen;
    std::string old_content, new_content;
    for (uint32_t seed = 1; seed <= kFocusedSeeds; ++seed) {
      CutHost host(seed);
      SetSaveDelays(0, 0);
      LibraryEvent(kLoadReason);
      c.before(host);
      JoinSavers();
      old_content = ReadAll(host.dir / c.file);
      SetSaveDelays(kNever, kNever);  // the edit is not synced before the cut
      c.edit(host);
      new_content = ReadAll(host.dir / c.file);
      host.Cut();
      seen.insert(ReadAll(host.dir / c.file));
      LibraryEvent(kLoadReason);  // removes what a rename that did not reach the disk left
      EXPECT_EQ(HostData(host.dir.path(), false).TempFiles(false), std::vector<std::string>{})
          << c.what << ", seed " << seed;
      LibraryEvent(kUnloadReason);
    }
    EXPECT_NE(old_content, new_content) << c.what;
    EXPECT_EQ(seen, (std::set<std::string>{old_content, new_content})) << c.what;
  }
}

// A block file's add appends its entry in place, and the saver syncs it
// later: a cut before may leave any part of the entry. The lookups pass over
// a part of an entry, and the next add pads it and takes an entry of its own.
TEST(PowerCutTest, AnAppendCutAtEveryByteIsPassedOverAndPadded) {
  const std::string pad(4, '\0');
  auto entry = [&](const std::string& code) { return code + pad; };
  const std::string old = std::string("\xA5\x00\x51\xFF", 4) + entry("SH600000");
  const std::string added = entry("SZ000001");
  const std::string block =
      "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
      "1.BLK";
  for (int kept = 0; kept <= static_cast<int>(added.size()); ++kept) {
    SCOPED_TRACE(kept);
    CutHost host(1);
    host.env.KeepOfAppends(kept);
    SetSaveDelays(0, 0);
    LibraryEvent(kLoadReason);
    Ask(KBLK, "600000", {1, 1});
    JoinSavers();
    SetSaveDelays(kNever, kNever);  // the add is not synced before the cut
    Ask(KBLK, "000001", {1, 1});
    host.Cut();
    ASSERT_EQ(ReadAll(host.dir / block), old + added.substr(0, kept));
    LibraryEvent(kLoadReason);
    EXPECT_EQ(Ask(KBLK, "600000", {6, 1}), 1.0f);
    EXPECT_EQ(Ask(KBLK, "000001", {6, 1}), kept >= 8 ? 1.0f : 0.0f);
    Ask(KBLK, "300003", {1, 1});
    // A lone "S" is no entry; a part of one is padded where the host reads it.
    std::string cut = kept >= 2 && kept < 8 ? added.substr(0, kept) : "";
    if (!cut.empty()) cut = entry(cut + std::string(8 - cut.size(), '\0'));
    EXPECT_EQ(ReadAll(host.dir / block), old + (kept >= 8 ? added : cut) + entry("SZ300003"));
    EXPECT_EQ(HostData(host.dir.path(), false).TempFiles(false), std::vector<std::string>{});
    LibraryEvent(kUnloadReason);
  }
}

TEST(PowerCutTest, EveryFileComesBackWholeAndNoOlderThanItsLastSync) {
  Figures figures;
  const int cuts = CutsPerSeed();
  for (uint32_t seed = 1; seed <= kSeeds && !::testing::Test::HasFailure(); ++seed)
    PowerCutRun(seed, &figures).Run(cuts);
  std::printf(
      "%d power cuts after %d steps (%d sync points, %d reloads): %d entry changes kept and %d "
      "undone, %d files reverted, %d temporary files left; %d markers and %d history files "
      "left empty\n",
      figures.cuts, figures.steps, figures.sync_points, figures.reloads, figures.disk.entries_kept,
      figures.disk.entries_undone, figures.disk.files_reverted, figures.disk.temps_left,
      figures.empty_markers, figures.empty_histories);
}

}  // namespace
}  // namespace kfx
