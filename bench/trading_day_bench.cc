// A trading day as the host runs it: the library loaded once, three scans of
// 5,000 stocks, each stock calling KSTK(2,5), KBLK(6,2), KDIR(1,6),
// KSAVE(1,C,1), KMEM2(1,21,C), KMEM2(2,21) and KMEMBLK(1,21), then the
// unload. Every call is timed on its own; the table beside it holds a floor
// measured in the same run (a stat, reading the block file, an 8-byte pwrite,
// a hash lookup, a thread start and join), and each export's mean over the
// floor that bounds it. Run once with the background savers running and once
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
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_host.h"
#include "exports/exports.h"
#include "host/codes.h"
#include "host/value_text.h"
#include "platform/fault_env.h"
#include "store/key_text.h"
#include "store/library.h"
#include "store/memstore.h"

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
  bool StartThread(void (*fn)(void*), void* arg) override {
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

// Times fn() `runs` times, one by one.
template <class F>
Figures TimeEach(int runs, F fn) {
  std::vector<double> ns;
  ns.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const double t0 = NowNs();
    fn(i);
    ns.push_back(NowNs() - t0);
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
  for (int i = 0; i < kStocks; ++i) {
    const std::string market = ToMarketCode(codes[i]);
    Write(host / ("USERDATA/SelfData/a1/" + market + ".dat"), history);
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

// The floor, in the same folder and run as the calls.
struct Floor {
  Figures stat, read_block, pwrite8, hash, thread;
};

Floor MeasureFloor(BenchHost& host, const std::vector<std::string>& codes) {
  Floor f;
  const std::string marker = host / ("USERDATA/KData/1/" + ToMarketCode(codes[3]) + ".a");
  f.stat = TimeEach(kFloorRuns, [&](int) {
    struct stat st {};
    benchmark::DoNotOptimize(::stat(marker.c_str(), &st));
  });
  const std::string block = host / (std::string("USERDATA/block/") + kBlockName);
  f.read_block = TimeEach(kFloorRuns, [&](int) {
    char buf[65536];
    int fd = ::open(block.c_str(), O_RDONLY);
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  });
  const std::string scratch = host / "USERDATA/SelfData/floor.dat";
  Write(scratch, HistoryFile());
  f.pwrite8 = TimeEach(kFloorRuns, [&](int i) {
    const double v = i;
    int fd = ::open(scratch.c_str(), O_WRONLY);
    benchmark::DoNotOptimize(::pwrite(fd, &v, sizeof v, (kHistoryDays - 1) * 8));
    ::close(fd);
  });
  std::unordered_map<std::string, int> pool;
  for (int i = 0; i < kStocks; ++i)
    if (InPool(i)) pool.emplace(codes[i], i);
  // One lookup is shorter than a clock read: timed in a batch.
  const double t0 = NowNs();
  int found = 0;
  for (int r = 0; r < 10; ++r)
    for (const std::string& c : codes) found += pool.count(c) != 0;
  benchmark::DoNotOptimize(found);
  f.hash.mean = f.hash.p50 = f.hash.p90 = (NowNs() - t0) / (10.0 * kStocks) / 1000;
  f.thread = TimeEach(kFloorRuns / 4, [&](int) {
    pthread_t t;
    ::pthread_create(
        &t, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    ::pthread_join(t, nullptr);
  });
  return f;
}

enum Export { kKstk, kKblk, kKdir, kKsave, kKmem2Write, kKmem2Read, kKmemblkTag, kExports };
const char* const kExportNames[kExports] = {"KSTK(2,5)",    "KBLK(6,2)",     "KDIR(1,6)",
                                            "KSAVE(1,C,1)", "KMEM2(1,21,C)", "KMEM2(2,21)",
                                            "KMEMBLK(1,21)"};

struct Scan {
  std::vector<double> ns[kExports];
  double total_ms = 0;
  int thread_starts = 0;
};

// Which floor bounds each export, and its name in the table.
const Figures& FloorOf(const Floor& f, int e, const char** name) {
  switch (e) {
    case kKblk:
    case kKdir:
      *name = "stat";
      return f.stat;
    case kKsave:
      *name = "open+pwrite+close";
      return f.pwrite8;
    default:
      *name = "hash lookup";
      return f.hash;
  }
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
  LibraryEvent(1);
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
  const Floor floor = MeasureFloor(host, codes);

  std::vector<Scan> scans(kScans);
  double unload_ms = 0;
  for (auto _ : state) {
    for (int s = 0; s < kScans; ++s) {
      Scan& scan = scans[s];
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
        for (int e = 0; e < kExports; ++e) scan.ns[e].push_back(t[e + 1] - t[e]);
      }
      scan.total_ms = (NowNs() - scan_t0) / 1e6;
      scan.thread_starts = counting.starts.load() - starts;
    }
    // KMEMBLK's range test over a million numbers beside a single tag test.
    const float wide = 1e6f;
    const Figures range = TimeEach(kRangeStocks, [&](int i) {
      benchmark::DoNotOptimize(call.Run(KMEMBLK, codes[i * (kStocks / kRangeStocks)], 6, 1, &wide));
    });
    const Figures single = TimeEach(kRangeStocks, [&](int i) {
      ok &= call.Run(KMEMBLK, codes[i * (kStocks / kRangeStocks)], 2, 5, nullptr) == 1;
    });
    const double unload_t0 = NowNs();
    LibraryEvent(0);
    unload_ms = (NowNs() - unload_t0) / 1e6;
    // The day's record was appended once and then replaced.
    const std::string last_file =
        host / ("USERDATA/SelfData/a1/" + ToMarketCode(codes[kStocks - 1]) + ".dat");
    ok &= std::filesystem::file_size(last_file) == (kHistoryDays + 1) * 8u;
    state.SetIterationTime((scans[0].total_ms + scans[1].total_ms + scans[2].total_ms) / 1e3);

    std::printf("\nTrading day, %d stocks, %s (microseconds)\n", kStocks,
                savers ? "savers running" : "savers stopped");
    std::printf("  %-28s %9s %9s %9s\n", "floor", "mean", "p50", "p90");
    PrintFigures("stat", floor.stat);
    PrintFigures("open+read+close block file", floor.read_block);
    PrintFigures("open+pwrite+close 8 bytes", floor.pwrite8);
    PrintFigures("hash lookup (batch mean)", floor.hash);
    PrintFigures("thread create+join", floor.thread);
    std::printf("  %-4s %-14s %9s %9s %9s   %-18s %8s\n", "scan", "export", "mean", "p50", "p90",
                "floor", "mean/floor");
    double all_ns[kExports] = {};
    for (int s = 0; s < kScans; ++s) {
      for (int e = 0; e < kExports; ++e) {
        const Figures f = Summarise(scans[s].ns[e]);
        const char* floor_name;
        const Figures& fl = FloorOf(floor, e, &floor_name);
        std::printf("  %-4d %-14s %9.2f %9.2f %9.2f   %-18s %8.1f\n", s + 1, kExportNames[e],
                    f.mean, f.p50, f.p90, floor_name, f.mean / fl.mean);
        all_ns[e] += f.mean;
      }
      std::printf("  %-4d scan: %.1f ms, %d thread starts\n", s + 1, scans[s].total_ms,
                  scans[s].thread_starts);
      state.counters["scan" + std::to_string(s + 1) + "_ms"] = scans[s].total_ms;
      state.counters["scan" + std::to_string(s + 1) + "_threads"] = scans[s].thread_starts;
    }
    std::printf("  unload: %.1f ms\n", unload_ms);
    std::printf("  KMEMBLK(6,1,1e6): %.2f us, KMEMBLK(2,5): %.2f us, ratio %.1f\n", range.mean,
                single.mean, range.mean / single.mean);
    for (int e = 0; e < kExports; ++e) {
      const char* floor_name;
      const Figures& fl = FloorOf(floor, e, &floor_name);
      std::string name = kExportNames[e];
      name = name.substr(0, name.find('(')) + (e == kKmem2Read ? "_read" : "") + "/floor";
      if (e == kKmem2Write) name = "KMEM2_write/floor";
      state.counters[name] = all_ns[e] / kScans / fl.mean;
    }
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
