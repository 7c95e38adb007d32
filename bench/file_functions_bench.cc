// KSAVE, KBLK and KDIR as a market scan calls them: every call reads (and
// mostly writes) its files, so a call costs what the file system charges.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bar_call.h"
#include "bench_host.h"
#include "exports/exports.h"
#include "platform/fault_env.h"
#include "store/library.h"

namespace kfx {
namespace {

// A scratch host folder with the file functions' folders and the library
// loaded into it.
class Host : public BenchHost {
 public:
  Host() {
    for (const char* sub : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
      ::mkdir(((*this) / sub).c_str(), 0777);
    LibraryEvent(1);
  }
  ~Host() { LibraryEvent(0); }
};

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string Code(int i) { return std::to_string(600000 + i); }

// One call of an export for a stock, its last bar on 2020-01-02 15:00 local.
float Call(int32_t (*fn)(const TFormulaCall*), const std::string& code, std::vector<float> args) {
  BarCall call(code.c_str(), args.data(), args.size(), 1577948400, 10.0f);
  fn(&call.record);
  return call.result;
}

// KBLK on a block of N entries: the membership test on a list the host wrote
// an hour ago reads its parsed copy after one stat; adding a present code
// reads the file and replaces it, so that the next call reads it again.
void BM_KblkContains(benchmark::State& state) {
  Host host;
  std::string file("\xA5\x00\x51\xFF", 4);
  for (int i = 0; i < state.range(0); ++i) file += "SH" + Code(i) + std::string(4, '\0');
  const std::string path = host / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK";
  Write(path, file);
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Call(KBLK, Code(i++ % 5000), {6, 0}));
}
BENCHMARK(BM_KblkContains)->Arg(100)->Arg(5000);

void BM_KblkAddPresent(benchmark::State& state) {
  Host host;
  std::string file("\xA5\x00\x51\xFF", 4);
  for (int i = 0; i < state.range(0); ++i) file += "SH" + Code(i) + std::string(4, '\0');
  Write(host / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK", file);
  for (auto _ : state) benchmark::DoNotOptimize(Call(KBLK, Code(0), {1, 0}));
}
BENCHMARK(BM_KblkAddPresent)->Arg(100)->Arg(5000);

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
