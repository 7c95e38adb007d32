// The memory stores: KMEM1 calls through the export and its frame on stores
// of 1,000 to 100,000 lines with background saving off, loading a
// 100,000-line store at library load, the memory a loaded store takes, its
// saves, and calls while the saver merges another process's write.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "exports/exports.h"
#include "store/library.h"
#include "store/memstore.h"
#include "store/saver.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// Slot values as KMEM1 writes them.
std::vector<std::string> SlotLines(size_t n) {
  std::vector<std::string> lines(n);
  char buf[32];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(i % 100000) * 1.25);
    lines[i] = buf;
  }
  return lines;
}

// Keyed value lines of the other value store's form.
std::vector<std::string> KeyedLines(size_t n) {
  std::vector<std::string> lines(n);
  char buf[64];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "A%zuASH%06zu=%.3f", i % 50, 600000 + i / 50,
                  static_cast<double>(i) * 0.5);
    lines[i] = buf;
  }
  return lines;
}

void BM_Kmem1Read(benchmark::State& state) {
  BenchHost host;
  host.WriteStore("KMEMDATA1", SlotLines(static_cast<size_t>(state.range(0))));
  LibraryEvent(kLoadReason);
  StopSavers();
  BenchCall call;
  call.args[0] = 0;
  call.record.Arg3 = nullptr;
  int slot = 0;
  for (auto _ : state) {
    call.args[1] = static_cast<float>(slot);
    slot = slot == 1999 ? 0 : slot + 1;
    KMEM1(&call.record);  // an outside call: the compiler cannot drop it
  }
  if (call.result < 0) state.SkipWithError("the read failed");
  LibraryEvent(kUnloadReason);
}
BENCHMARK(BM_Kmem1Read)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_Kmem1Write(benchmark::State& state) {
  BenchHost host;
  host.WriteStore("KMEMDATA1", SlotLines(static_cast<size_t>(state.range(0))));
  LibraryEvent(kLoadReason);
  StopSavers();
  BenchCall call;
  call.args[0] = 1;
  int slot = 0;
  float value = 0.5f;
  for (auto _ : state) {
    call.args[1] = static_cast<float>(slot);
    call.args[2] = value;  // a new text for each slot on every pass
    if (slot == 1999) {
      slot = 0;
      value += 1.0f;
    } else {
      ++slot;
    }
    KMEM1(&call.record);  // an outside call: the compiler cannot drop it
  }
  if (call.result != 1) state.SkipWithError("the write changed nothing");
  LibraryEvent(kUnloadReason);
}
BENCHMARK(BM_Kmem1Write)->Arg(1000)->Arg(10000)->Arg(100000);

// Library load with one store of 100,000 lines (the unload is not timed).
// Argument: 0 slot values in KMEMDATA1, 1 keyed lines in KMEMDATA2.
void BM_LoadStore(benchmark::State& state) {
  BenchHost host;
  const bool keyed = state.range(0) == 1;
  const size_t bytes = keyed ? host.WriteStore("KMEMDATA2", KeyedLines(100000))
                             : host.WriteStore("KMEMDATA1", SlotLines(100000));
  for (auto _ : state) {
    LibraryEvent(kLoadReason);
    state.PauseTiming();
    if (InspectStore(keyed ? kMemData2 : kMemData1).lines != 100000)
      state.SkipWithError("store not loaded");
    LibraryEvent(kUnloadReason);
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Heap bytes a loaded store takes per line, beside its text (with CR LF).
// Argument as for BM_LoadStore.
void BM_StoreMemory(benchmark::State& state) {
  BenchHost host;
  const bool keyed = state.range(0) == 1;
  const double lines = 100000;
  const size_t bytes = keyed ? host.WriteStore("KMEMDATA2", KeyedLines(100000))
                             : host.WriteStore("KMEMDATA1", SlotLines(100000));
  double heap = 0;
  for (auto _ : state) {
    // Measured against a load without the file, so that the other stores,
    // the paths and KMEMDATA1's 2000 slots are left out.
    const size_t before = mallinfo2().uordblks;
    LibraryEvent(kLoadReason);
    const size_t loaded = mallinfo2().uordblks;
    LibraryEvent(kUnloadReason);
    heap = static_cast<double>(loaded - before);
  }
  state.counters["heap_bytes_per_line"] = heap / lines;
  state.counters["text_bytes_per_line"] = static_cast<double>(bytes) / lines;
  state.counters["heap_per_text"] = heap / static_cast<double>(bytes);
}
BENCHMARK(BM_StoreMemory)->Arg(0)->Arg(1)->Iterations(1);

// One background save of a 100,000-line KMEMDATA2 after one change, as the
// saver makes it. Argument 1: another process wrote the file since (one
// line more), so the save reads it, makes the change again on it and puts
// the merged list in memory; 0: nobody did, so the save writes what it has.
void BM_SaveStore(benchmark::State& state) {
  BenchHost host;
  const bool merge = state.range(0) == 1;
  std::vector<std::string> lines = KeyedLines(100000);
  host.WriteStore("KMEMDATA2", lines);
  LibraryEvent(kLoadReason);
  SetSaveDelays(1u << 30, 1u << 30);  // only this benchmark saves
  BenchCall call;
  call.args[0] = 1;
  call.args[1] = 7;
  float value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    call.args[2] = ++value;
    KMEM2(&call.record);
    if (merge) {
      lines.push_back("A9ASZ" + std::to_string(static_cast<int>(value)) + "=1.000");
      host.WriteStore("KMEMDATA2.other", lines);
      std::filesystem::rename(host / "USERDATA/KData/KMEMDATA2.other.kfx",
                              host / "USERDATA/KData/KMEMDATA2.kfx");
    }
    state.ResumeTiming();
    SaveStoreInBackground(kMemData2);
  }
  if (InspectStore(kMemData2).changes != 0) state.SkipWithError("the change was not saved");
  if (merge && InspectStore(kMemData2).lines != lines.size())
    state.SkipWithError("the other's lines were not merged");
  SetSaveDelays(250, 2000);
  LibraryEvent(kUnloadReason);
}
BENCHMARK(BM_SaveStore)->ArgName("merge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// KMEM2 writes while a second thread, playing the saver, saves the
// 100,000-line KMEMDATA2 over and over. Argument 1: before each save another
// process has written the file (one line more), so each save reads and
// parses it, makes this host's changes again on it and puts the merged list
// in memory; 0: a quiet run, in which nobody else writes. Counters: the
// longest a call waited for the store's lock, the 99.9th percentile and the
// longest of the calls' own times, and the merges made meanwhile.
void BM_CallsDuringAMerge(benchmark::State& state) {
  BenchHost host;
  const bool merge = state.range(0) == 1;
  std::vector<std::string> lines = KeyedLines(100000);
  host.WriteStore("KMEMDATA2", lines);
  LibraryEvent(kLoadReason);
  SetSaveDelays(1u << 30, 1u << 30);  // only the thread below saves
  BenchCall call;
  call.args[0] = 2;
  KMEM2(&call.record);  // the first call looks at the file: a cost of the load, timed apart
  std::atomic<bool> stop{false};
  std::atomic<int> merges{0};
  std::thread saver([&] {
    std::vector<std::string> theirs = lines;
    while (!stop.load()) {
      if (merge) {
        theirs.push_back("A9ASZ" + std::to_string(theirs.size()) + "=1.000");
        host.WriteStore("KMEMDATA2.other", theirs);
        std::filesystem::rename(host / "USERDATA/KData/KMEMDATA2.other.kfx",
                                host / "USERDATA/KData/KMEMDATA2.kfx");
      }
      SaveStoreInBackground(kMemData2);
      merges.fetch_add(1);
    }
  });
  call.args[0] = 1;
  std::vector<double> times;
  times.reserve(1 << 20);
  float value = 0;
  for (auto _ : state) {
    call.args[1] = static_cast<float>(static_cast<int>(value) % 50);
    call.args[2] = ++value;
    const auto t0 = std::chrono::steady_clock::now();
    KMEM2(&call.record);
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  stop.store(true);
  saver.join();
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p99.9_us"] = times[times.size() * 999 / 1000];
    state.counters["max_us"] = times.back();
  }
  state.counters["longest_lock_wait_us"] =
      static_cast<double>(InspectStore(kMemData2).longest_wait) / 1e3;  // HighResCounter: ns here
  state.counters["saves"] = merges.load();
  if (merge && merges.load() > 0 && InspectStore(kMemData2).lines <= lines.size())
    state.SkipWithError("the other's lines were not merged");
  SetSaveDelays(250, 2000);
  LibraryEvent(kUnloadReason);
}
BENCHMARK(BM_CallsDuringAMerge)->ArgName("merge")->Arg(0)->Arg(1)->MinTime(2);

}  // namespace
}  // namespace kfx
