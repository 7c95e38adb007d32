// KSAVE, KBLK and KDIR as a market scan calls them: every call reads (and
// mostly writes) its files, so a call costs what the file system charges.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bar_call.h"
#include "bench_host.h"
#include "exports/exports.h"
#include "store/library.h"
#include "testing/fault_env.h"

namespace kfx {
namespace {

// A scratch host folder with the file functions' folders and the library
// loaded into it.
class Host : public BenchHost {
 public:
  Host() {
    for (const char* sub : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
      ::mkdir(((*this) / sub).c_str(), 0777);
    LibraryEvent(kLoadReason);
  }
  ~Host() { LibraryEvent(kUnloadReason); }
};

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string Code(int i) { return std::to_string(600000 + i); }

std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One call of an export for a stock, its last bar on 2020-01-02 15:00 local.
float Call(int32_t (*fn)(const TFormulaCall*), const std::string& code, std::vector<float> args) {
  BarCall call(code.c_str(), args.data(), args.size(), 1577948400, 10.0f);
  fn(&call.record);
  return call.result;
}

// KBLK on a block of N entries: the membership test on a list the host wrote
// an hour ago reads its parsed copy after one stat; adding a present code
// writes nothing.
void BM_KblkContains(benchmark::State& state) {
  Host host;
  std::string file("\xA5\x00\x51\xFF", 4);
  for (int i = 0; i < state.range(0); ++i) file += "SH" + Code(i) + std::string(4, '\0');
  const std::string path = host / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK";
  Write(path, file);
  // Stamps taken an hour on: the file's times (its status change time too,
  // which no program can set back) look an hour old.
  host.env().SetStampClockAhead(3600 * int64_t{1000000000});
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KBLK, Code(i++ % 5000), {6, 0}));
}
BENCHMARK(BM_KblkContains)->Arg(100)->Arg(5000);

void BM_KblkAddPresent(benchmark::State& state) {
  Host host;
  std::string file("\xA5\x00\x51\xFF", 4);
  for (int i = 0; i < state.range(0); ++i) file += "SH" + Code(i) + std::string(4, '\0');
  const std::string path = host / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK";
  Write(path, file);
  host.env().SetStampClockAhead(3600 * int64_t{1000000000});  // an hour old, as above
  for (auto _ : state) benchmark::DoNotOptimize(Call(KBLK, Code(0), {1, 0}));
}
BENCHMARK(BM_KblkAddPresent)->Arg(100)->Arg(5000);

double NowNs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// The median of fn(i) for i = 0 ... runs - 1, each timed on its own, in
// microseconds.
template <class F>
double MedianUs(int runs, F fn) {
  std::vector<double> ns;
  for (int i = 0; i < runs; ++i) {
    const double t0 = NowNs();
    fn(i);
    ns.push_back(NowNs() - t0);
  }
  std::sort(ns.begin(), ns.end());
  return ns[ns.size() / 2] / 1000;
}

// Watch-list edits of a 2,000-code block the host wrote an hour ago (its
// time set back, its status change time fresh: the library reads it, as it
// reads any file within two seconds of a change, its own edits too), each
// call timed on its own beside its floor in the same run: adds of absent
// codes (an append in place) beside one open+append+close of 12 bytes,
// adds of present codes (nothing written) beside one stat, lookups right
// after the host wrote the file again (its bytes read and compared) beside
// a read of the file, and removals (the file replaced whole and flushed).
void BM_KblkEdits(benchmark::State& state) {
  constexpr int kCodes = 2000, kRuns = 1000;
  Host host;
  std::string file("\xA5\x00\x51\xFF", 4);
  for (int i = 0; i < kCodes; ++i) file += "SH" + Code(i) + std::string(4, '\0');
  const std::string path = host / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK";
  const std::string floor = host / "USERDATA/block/floor";
  for (auto _ : state) {
    Write(path, file);
    Write(floor, file);
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    bool ok = Call(KBLK, Code(0), {6, 0}) == 1;
    const double append = MedianUs(kRuns, [&](int) {
      const int fd = ::open(floor.c_str(), O_WRONLY | O_APPEND);
      benchmark::DoNotOptimize(::write(fd, "SH600000\0\0\0\0", 12));
      ::close(fd);
    });
    const double stat = MedianUs(kRuns, [&](int) {
      struct stat st {};
      benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    });
    const double read = MedianUs(kRuns, [&](int) {
      char buf[65536];
      const int fd = ::open(floor.c_str(), O_RDONLY);
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      ::close(fd);
    });
    const double add = MedianUs(kRuns, [&](int i) {
      ok &= Call(KBLK, Code(kCodes + i), {1, 0}) == 1;
    });
    const double add_present = MedianUs(kRuns, [&](int i) {
      ok &= Call(KBLK, Code(i), {1, 0}) == 1;
    });
    Write(path, ReadAllOf(path));  // the host writes it again: its stamp is too recent to trust
    const double fresh_lookup = MedianUs(kRuns, [&](int i) {
      ok &= Call(KBLK, Code(i), {6, 0}) == 1;
    });
    const double remove = MedianUs(100, [&](int i) {
      ok &= Call(KBLK, Code(kCodes + i), {0, 0}) == 1;
    });
    if (!ok) state.SkipWithError("a call answered wrongly");
    state.counters["add_us"] = add;
    state.counters["add/append"] = add / append;
    state.counters["add_present_us"] = add_present;
    state.counters["add_present/stat"] = add_present / stat;
    state.counters["fresh_lookup_us"] = fresh_lookup;
    state.counters["fresh_lookup/read"] = fresh_lookup / read;
    state.counters["remove_us"] = remove;
    state.counters["append_us"] = append;
    state.counters["stat_us"] = stat;
  }
}
BENCHMARK(BM_KblkEdits)->Iterations(1)->Unit(benchmark::kMillisecond);

// KSAVE over a scan of 5000 stocks: history mode on files of N days (the same
// day replaces the last record), latest mode, and the read request.
void BM_KsaveHistory(benchmark::State& state) {
  Host host;
  std::string file;
  for (int d = 0; d < state.range(0); ++d) {
    const int32_t stamp = 1577922830 - (static_cast<int32_t>(state.range(0)) - 1 - d) * 86400;
    file.append(reinterpret_cast<const char*>(&stamp), 4).append(4, '\0');
  }
  for (int i = 0; i < 5000; ++i) Write(host / ("USERDATA/SelfData/a1/SH" + Code(i) + ".dat"), file);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KSAVE, Code(i++ % 5000), {1, 2.5f, 1}));
}
BENCHMARK(BM_KsaveHistory)->Arg(1)->Arg(2500);

void BM_KsaveLatest(benchmark::State& state) {
  Host host;
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KSAVE, Code(i++ % 5000), {1, 2.5f}));
}
BENCHMARK(BM_KsaveLatest);

void BM_KsaveRead(benchmark::State& state) {
  Host host;
  for (int i = 0; i < 5000; ++i) Call(KSAVE, Code(i), {1, 2.5f});
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KSAVE, Code(i++ % 5000), {1, 8888}));
}
BENCHMARK(BM_KsaveRead);

// KDIR over a scan: the membership test, and the count of a set of N markers.
void BM_KdirContains(benchmark::State& state) {
  Host host;
  for (int i = 0; i < 5000; i += 2) Call(KDIR, Code(i), {7, 1});
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KDIR, Code(i++ % 5000), {7, 6}));
}
BENCHMARK(BM_KdirContains);

void BM_KdirCount(benchmark::State& state) {
  Host host;
  for (int i = 0; i < state.range(0); ++i) Call(KDIR, Code(i), {7, 1});
  for (auto _ : state) benchmark::DoNotOptimize(Call(KDIR, Code(0), {7, 2}));
}
BENCHMARK(BM_KdirCount)->Arg(100)->Arg(5000);

}  // namespace
}  // namespace kfx

BENCHMARK_MAIN();
