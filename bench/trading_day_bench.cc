// A trading day as the host runs it: the library loaded once, three scans of
// 5,000 stocks, each stock calling KSTK(2,5), KBLK(6,2), KDIR(1,6),
// KSAVE(1,C,1), KMEM2(1,21,C), KMEM2(2,21) and KMEMBLK(1,21), then the
// unload. The first scan starts right after the watch-list was written (by
// the host, with the same stocks), so that its stamp is too recent to trust
// all through it; the others start once it has settled. Every call is timed
// on its own, beside a floor timed the same way in the same run (see
// FloorPass), and each export's mean and median over those of the floor that
// bounds it, and each scan's time per stock over the sum of the floors of
// the calls it makes. Run once with the background savers running and once
// with them stopped. Last, KMEMBLK's range test over 1..1,000,000 beside a
// single tag test on the same 100,000-line store.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench_host.h"
#include "exports/exports.h"
#include "host/codes.h"
#include "host/value_text.h"
#include "store/key_text.h"
#include "store/library.h"
#include "store/memstore.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

constexpr int kStocks = 5000;
constexpr int kPoolStocks = 1000;
constexpr int kBlockStocks = 2000;
constexpr int kMarkedStocks = 1000;
constexpr int kHistoryDays = 250;
constexpr int kNumbers = 20;  // 5,000 stocks x 20 numbers = 100,000 lines per store
constexpr int kScanNumber = kNumbers + 1;
constexpr int kScans = 3;
constexpr int kFloorRuns = 2000;
constexpr int kRangeStocks = 1000;

constexpr int32_t kScanBarTime = 1577948400;   // 2020-01-02 15:00 local
constexpr int32_t kScanDayStamp = 1577922830;  // its day stamp
const char kBlockName[] =
    "\xD7\xD4\xD1\xA1\xB9\xC9"
    "2.BLK";  // block 2

// Counts the threads the library starts; passes everything on.
class CountingEnv : public FaultEnv {
 public:
  CountingEnv() : FaultEnv(DefaultEnv()) {}
  Status StartThread(void (*fn)(void*), void* arg) override {
    starts.fetch_add(1, std::memory_order_relaxed);
    return FaultEnv::StartThread(fn, arg);
  }
  std::atomic<int> starts{0};
};

double NowNs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

struct Figures {
  double mean = 0, p50 = 0, p90 = 0;  // microseconds
};

Figures Summarise(std::vector<double> ns) {
  Figures f;
  if (ns.empty()) return f;
  double sum = 0;
  for (double v : ns) sum += v;
  std::sort(ns.begin(), ns.end());
  f.mean = sum / ns.size() / 1000;
  f.p50 = ns[ns.size() / 2] / 1000;
  f.p90 = ns[ns.size() * 9 / 10] / 1000;
  return f;
}

// What a clock read adds to a timed interval; taken off every one.
double g_clock_ns = 0;

void MeasureClock() {
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    const double t0 = NowNs();
    sum += NowNs() - t0;
  }
  g_clock_ns = sum / 10000;
}

// Times fn(i) for i = 0 ... runs - 1, one by one.
template <class F>
Figures TimeEach(int runs, F fn) {
  std::vector<double> ns;
  ns.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const double t0 = NowNs();
    fn(i);
    ns.push_back(NowNs() - t0 - g_clock_ns);
  }
  return Summarise(ns);
}

std::string Code(int i) {
  char code[16];
  std::snprintf(code, sizeof code, "%06d", i % 2 ? 600000 + i : 1 + i);
  return code;
}

bool InPool(int i) { return i % 5 == 0; }
bool InBlock(int i) { return i % 5 == 1 || i % 5 == 2; }
bool Marked(int i) { return i % 5 == 3; }

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string HistoryFile() {
  std::string file;
  for (int d = kHistoryDays; d >= 1; --d) {
    const int32_t stamp = kScanDayStamp - d * 86400;
    const float value = 10;
    file.append(reinterpret_cast<const char*>(&stamp), 4);
    file.append(reinterpret_cast<const char*>(&value), 4);
  }
  return file;
}

// The host folder of the day: history files, the watch-list (last written an
// hour ago, as a host's list usually was), and the two stores of 100,000 lines.
void Prepare(BenchHost& host, const std::vector<std::string>& codes) {
  for (const char* sub : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
    ::mkdir((host / sub).c_str(), 0777);
  const std::string history = HistoryFile();
  std::string block("\xA5\x00\x51\xFF", 4);
  std::vector<std::string> values, tags;
  ::mkdir((host / "USERDATA/SelfData/floor").c_str(), 0777);
  ::mkdir((host / "USERDATA/KData/floor").c_str(), 0777);
  for (int i = 0; i < kStocks; ++i) {
    const std::string market = ToMarketCode(codes[i]);
    Write(host / ("USERDATA/SelfData/a1/" + market + ".dat"), history);
    Write(host / ("USERDATA/SelfData/floor/" + market + ".dat"), history);
    if (Marked(i)) Write(host / ("USERDATA/KData/floor/" + market + ".a"), std::string(20, '\0'));
    if (InBlock(i)) block += market + std::string(4, '\0');
    for (int n = 1; n <= kNumbers; ++n) {
      values.push_back(MemoryKey(n, market) + "=" + FixedText(n * 0.5f));
      tags.push_back(MemoryKey(n, market));
    }
  }
  const std::string block_path = host / (std::string("USERDATA/block/") + kBlockName);
  Write(block_path, block);
  std::filesystem::last_write_time(
      block_path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  host.WriteStore("KMEMDATA2", values);
  host.WriteStore("KMEMBLK", tags);
}

// The floor: the least each export must do, timed in the same run. After
// each scan a floor pass goes over the same stocks in the same order and
// times, per stock, what bounds each export: a hash lookup of the code among
// the pool's 1,000, a stat of the block file, a stat of a marker path of its
// own (in a copy of the marker set: 1,000 of the 5,000 exist), and
// open+pwrite+close of 8 bytes on a history file of its own (a copy of the
// stock's). Done like this, the system's and the processor's caches treat
// floor and exports alike: a stat of one file over and over, or writes to
// one file, cost a third of what they cost over 5,000 paths in turn. Those,
// with reading the block file and a thread start and join, are shown too,
// measured alone.
enum FloorOp { kHashLookup, kStatBlock, kStatMarker, kPwrite8, kFloorOps };
const char* const kFloorNames[kFloorOps] = {"hash lookup", "stat block file", "stat marker path",
                                            "open+pwrite+close"};

struct FloorFiles {
  std::string block;
  std::vector<std::string> markers, histories;
  std::unordered_map<std::string, int> pool;
};

FloorFiles FloorFilesOf(BenchHost& host, const std::vector<std::string>& codes) {
  FloorFiles f;
  f.block = host / (std::string("USERDATA/block/") + kBlockName);
  for (int i = 0; i < kStocks; ++i) {
    const std::string market = ToMarketCode(codes[i]);
    f.markers.push_back(host / ("USERDATA/KData/floor/" + market + ".a"));
    f.histories.push_back(host / ("USERDATA/SelfData/floor/" + market + ".dat"));
    if (InPool(i)) f.pool.emplace(codes[i], i);
  }
  return f;
}

void Stat(const std::string& path) {
  struct stat st {};
  benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}

void Pwrite8(const std::string& path, int i) {
  const double v = i;
  int fd = ::open(path.c_str(), O_WRONLY);
  benchmark::DoNotOptimize(::pwrite(fd, &v, sizeof v, (kHistoryDays - 1) * 8));
  ::close(fd);
}

struct AloneFloor {
  Figures stat_one, read_block, pwrite_one, hash_batch, thread;
};

AloneFloor MeasureAlone(const FloorFiles& files, const std::vector<std::string>& codes) {
  AloneFloor f;
  f.stat_one = TimeEach(kFloorRuns, [&](int) { Stat(files.markers[3]); });
  f.read_block = TimeEach(kFloorRuns, [&](int) {
    char buf[65536];
    int fd = ::open(files.block.c_str(), O_RDONLY);
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  f.pwrite_one = TimeEach(kFloorRuns, [&](int i) { Pwrite8(files.histories[0], i); });
  const double t0 = NowNs();  // one warm lookup is shorter than a clock read
  int found = 0;
  for (int r = 0; r < 10; ++r)
    for (const std::string& c : codes) found += files.pool.count(c) != 0;
  benchmark::DoNotOptimize(found);
  f.hash_batch.mean = f.hash_batch.p50 = f.hash_batch.p90 =
      (NowNs() - t0) / (10.0 * kStocks) / 1000;
  f.thread = TimeEach(kFloorRuns / 4, [&](int) {
    pthread_t t;
    ::pthread_create(
        &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    ::pthread_join(t, nullptr);
  });
  return f;
}

enum Export { kKstk, kKblk, kKdir, kKsave, kKmem2Write, kKmem2Read, kKmemblkTag, kExports };
const char* const kCallNames[kExports] = {"KSTK(2,5)",    "KBLK(6,2)",     "KDIR(1,6)",
                                          "KSAVE(1,C,1)", "KMEM2(1,21,C)", "KMEM2(2,21)",
                                          "KMEMBLK(1,21)"};
const char* const kCounterNames[kExports] = {"KSTK",        "KBLK",       "KDIR",   "KSAVE",
                                             "KMEM2_write", "KMEM2_read", "KMEMBLK"};

FloorOp FloorOf(int e) {
  switch (e) {
    case kKblk:
      return kStatBlock;
    case kKdir:
      return kStatMarker;
    case kKsave:
      return kPwrite8;
    default:
      return kHashLookup;
  }
}

struct Scan {
  std::vector<double> ns[kExports];
  std::vector<double> floor_ns[kFloorOps];
  double total_ms = 0;
  int thread_starts = 0;
  // The scan's time per stock over the sum of its calls' floors (means).
  double per_stock_over_floors = 0;
};

void FloorPass(const FloorFiles& files, const std::vector<std::string>& codes, Scan* scan) {
  int found = 0;
  for (int i = 0; i < kStocks; ++i) {
    double t[kFloorOps + 1];
    t[0] = NowNs();
    found += files.pool.count(codes[i]) != 0;
    t[1] = NowNs();
    Stat(files.block);
    t[2] = NowNs();
    Stat(files.markers[i]);
    t[3] = NowNs();
    Pwrite8(files.histories[i], i);
    t[4] = NowNs();
    for (int f = 0; f < kFloorOps; ++f) scan->floor_ns[f].push_back(t[f + 1] - t[f] - g_clock_ns);
  }
  benchmark::DoNotOptimize(found);
}

void PrintFigures(const char* label, const Figures& f) {
  std::printf("  %-28s %9.2f %9.2f %9.2f\n", label, f.mean, f.p50, f.p90);
}

void TradingDay(benchmark::State& state) {
  const bool savers = state.range(0) != 0;
  const std::vector<std::string> codes = [] {
    std::vector<std::string> c;
    for (int i = 0; i < kStocks; ++i) c.push_back(Code(i));
    return c;
  }();
  CountingEnv counting;
  BenchHost host(&counting);
  Prepare(host, codes);
  LibraryEvent(kLoadReason);
  if (!savers) StopSavers();
  if (InspectStore(kMemData2).lines != kStocks * kNumbers) state.SkipWithError("not loaded");
  BenchCall call;
  call.bar.Time = kScanBarTime;
  bool ok = true;
  for (int i = 0; i < kStocks; ++i) {
    if (InPool(i)) ok &= call.Run(KSTK, codes[i], 1, 0, nullptr) == 1;
    if (Marked(i)) ok &= call.Run(KDIR, codes[i], 1, 1, nullptr) == 1;
  }
  ::sync();  // the set-up's writes reach the disk before anything is timed
  MeasureClock();
  const FloorFiles files = FloorFilesOf(host, codes);
  const AloneFloor alone = MeasureAlone(files, codes);

  const std::string block_file = files.block;
  const std::string block_bytes = [&] {
    std::ifstream in(block_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::vector<Scan> scans(kScans);
  for (auto _ : state) {
    for (int s = 0; s < kScans; ++s) {
      Scan& scan = scans[s];
      if (s == 0) {
        Write(block_file, block_bytes);  // the host just wrote the watch-list
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // it settles
      }
      const int starts = counting.starts.load();
      const double scan_t0 = NowNs();
      for (int i = 0; i < kStocks; ++i) {
        const std::string& code = codes[i];
        const float c = 10.0f + static_cast<float>(i % 100) / 8 + static_cast<float>(s);
        call.bar.Price = c;
        const float one = 1;
        double t[kExports + 1];
        t[0] = NowNs();
        ok &= call.Run(KSTK, code, 2, 5, nullptr) == (InPool(i) ? 1 : 0);
        t[1] = NowNs();
        ok &= call.Run(KBLK, code, 6, 2, nullptr) == (InBlock(i) ? 1 : 0);
        t[2] = NowNs();
        ok &= call.Run(KDIR, code, 1, 6, nullptr) == (Marked(i) ? 1 : 0);
        t[3] = NowNs();
        ok &= call.Run(KSAVE, code, 1, c, &one) == 1;
        t[4] = NowNs();
        ok &= call.Run(KMEM2, code, 1, kScanNumber, &c) == 1;
        t[5] = NowNs();
        ok &= call.Run(KMEM2, code, 2, kScanNumber, nullptr) == c;
        t[6] = NowNs();
        ok &= call.Run(KMEMBLK, code, 1, kScanNumber, nullptr) == (s == 0 ? 1 : 0);
        t[7] = NowNs();
        for (int e = 0; e < kExports; ++e) scan.ns[e].push_back(t[e + 1] - t[e] - g_clock_ns);
      }
      scan.total_ms = (NowNs() - scan_t0) / 1e6;
      scan.thread_starts = counting.starts.load() - starts;
      FloorPass(files, codes, &scan);
      double floors = 0;
      for (int e = 0; e < kExports; ++e) floors += Summarise(scan.floor_ns[FloorOf(e)]).mean;
      scan.per_stock_over_floors = scan.total_ms * 1e3 / kStocks / floors;
    }
    // KMEMBLK's range test over a million numbers beside a single tag test.
    const float wide = 1e6f;
    const Figures range = TimeEach(kRangeStocks, [&](int i) {
      benchmark::DoNotOptimize(call.Run(KMEMBLK, codes[i * (kStocks / kRangeStocks)], 6, 1, &wide));
    });
    const Figures single = TimeEach(kRangeStocks, [&](int i) {
      ok &= call.Run(KMEMBLK, codes[i * (kStocks / kRangeStocks)], 2, 5, nullptr) == 1;
    });
    // The longest any call of the day waited for a store's lock (the
    // saver holds one only to take the changes, or to put a merged list in).
    uint64_t longest_wait = 0;
    for (StoreKind kind : {kMemBlk, kMemData1, kMemData2, kStockPool})
      longest_wait = std::max(longest_wait, InspectStore(kind).longest_wait);
    const double wait_us = static_cast<double>(longest_wait) / 1e3;  // HighResCounter: ns here
    const double unload_t0 = NowNs();
    LibraryEvent(kUnloadReason);
    const double unload_ms = (NowNs() - unload_t0) / 1e6;
    // The day's record was appended once and then replaced.
    const std::string last_file =
        host / ("USERDATA/SelfData/a1/" + ToMarketCode(codes[kStocks - 1]) + ".dat");
    ok &= std::filesystem::file_size(last_file) == (kHistoryDays + 1) * 8u;
    state.SetIterationTime((scans[0].total_ms + scans[1].total_ms + scans[2].total_ms) / 1e3);

    std::printf(
        "\nTrading day, %d stocks, %s (microseconds; every timed call less %.0f ns, "
        "one clock read)\n",
        kStocks, savers ? "savers running" : "savers stopped", g_clock_ns);
    std::printf("  %-28s %9s %9s %9s\n", "alone, one path over and over", "mean", "p50", "p90");
    PrintFigures("stat of one marker", alone.stat_one);
    PrintFigures("open+read+close block file", alone.read_block);
    PrintFigures("open+pwrite+close 8 bytes", alone.pwrite_one);
    PrintFigures("hash lookup (batch mean)", alone.hash_batch);
    PrintFigures("thread create+join", alone.thread);
    std::printf("  %-4s %-14s %8s %8s %8s   %-18s %8s %8s %6s %6s\n", "scan", "export", "mean",
                "p50", "p90", "floor", "mean", "p50", "mean/", "p50/");
    double ratio_sum[kExports] = {};
    for (int s = 0; s < kScans; ++s) {
      Figures floors[kFloorOps];
      for (int f = 0; f < kFloorOps; ++f) floors[f] = Summarise(scans[s].floor_ns[f]);
      for (int e = 0; e < kExports; ++e) {
        const Figures x = Summarise(scans[s].ns[e]);
        const Figures& fl = floors[FloorOf(e)];
        std::printf("  %-4d %-14s %8.2f %8.2f %8.2f   %-18s %8.2f %8.2f %6.1f %6.1f\n", s + 1,
                    kCallNames[e], x.mean, x.p50, x.p90, kFloorNames[FloorOf(e)], fl.mean, fl.p50,
                    x.mean / fl.mean, x.p50 / fl.p50);
        ratio_sum[e] += x.mean / fl.mean;
      }
      std::printf("  %-4d scan: %.1f ms, %.1f times its floors per stock%s, %d thread starts\n",
                  s + 1, scans[s].total_ms, scans[s].per_stock_over_floors,
                  s == 0 ? " (the watch-list just written)" : "", scans[s].thread_starts);
      state.counters["scan" + std::to_string(s + 1) + "/floors"] = scans[s].per_stock_over_floors;
      state.counters["scan" + std::to_string(s + 1) + "_ms"] = scans[s].total_ms;
      state.counters["scan" + std::to_string(s + 1) + "_threads"] = scans[s].thread_starts;
    }
    std::printf("  unload: %.1f ms\n", unload_ms);
    std::printf("  longest wait of a call for a store's lock: %.1f us\n", wait_us);
    state.counters["lock_wait_us"] = wait_us;
    std::printf("  KMEMBLK(6,1,1e6): %.2f us, KMEMBLK(2,5): %.2f us, ratio %.1f\n", range.mean,
                single.mean, range.mean / single.mean);
    for (int e = 0; e < kExports; ++e)
      state.counters[std::string(kCounterNames[e]) + "/floor"] = ratio_sum[e] / kScans;
    state.counters["KMEMBLK_range/single"] = range.mean / single.mean;
    state.counters["unload_ms"] = unload_ms;
  }
  if (!ok) state.SkipWithError("a call answered wrongly");
}
BENCHMARK(TradingDay)
    ->ArgName("savers")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kfx

BENCHMARK_MAIN();
