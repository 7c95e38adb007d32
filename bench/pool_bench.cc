// The stock pool under a market scan: one KSTK call per stock on a full pool,
// where every lookup walks all 5001 entries, and the pool's load and unload.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bar_call.h"
#include "bench_host.h"
#include "exports/exports.h"
#include "store/library.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

void FillPool() {
  for (int i = 0; i < kPoolEntries; ++i) InspectPool().SetCode(i, std::to_string(600000 + i));
}

float Call(const char* code, float op, float selector) {
  const float args[2] = {op, selector};
  BarCall call(code, args, 2, 1556694000, 0.0f);  // 2019-05-01 15:00 local
  KSTK(&call.record);
  return call.result;
}

// The worst lookup: a code the full pool does not hold.
void BM_QueryAbsentCodeFullPool(benchmark::State& state) {
  FillPool();
  for (auto _ : state) benchmark::DoNotOptimize(Call("300750", 2, 5));
}
BENCHMARK(BM_QueryAbsentCodeFullPool);

// Re-entering the last stock of a full pool in place.
void BM_EnterLastCodeFullPool(benchmark::State& state) {
  FillPool();
  for (auto _ : state) benchmark::DoNotOptimize(Call("605000", 1, 0));
}
BENCHMARK(BM_EnterLastCodeFullPool);

// Counting the pool's entries.
void BM_CountFullPool(benchmark::State& state) {
  FillPool();
  for (auto _ : state) benchmark::DoNotOptimize(Call("605000", 2, 6));
}
BENCHMARK(BM_CountFullPool);

// One unload (dump and pool file) and one load (pool file and dump) of a full pool.
void BM_UnloadAndLoadFullPool(benchmark::State& state) {
  BenchHost host;
  LibraryEvent(kLoadReason);
  FillPool();
  for (auto _ : state) {
    LibraryEvent(kUnloadReason);
    LibraryEvent(kLoadReason);
  }
  LibraryEvent(kUnloadReason);
}
BENCHMARK(BM_UnloadAndLoadFullPool)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kfx

BENCHMARK_MAIN();
