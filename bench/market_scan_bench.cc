// A market scan through the exported functions: for each of 5,000 stocks a
// KMEM2 write and read, a KMEMBLK tag and test and a KMEM1 read, on stores
// preloaded with 100,000 lines each and with the background savers running;
// beside it, the same calls on the line-scan model of the tests.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "exports/exports.h"
#include "host/codes.h"
#include "host/value_text.h"
#include "store/key_text.h"
#include "store/library.h"
#include "store/memstore.h"
#include "store_model.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

constexpr int kStocks = 5000;
constexpr int kNumbers = 20;  // 5,000 stocks x 20 numbers = 100,000 lines
constexpr int kScanNumber = kNumbers + 1;

std::vector<std::string> StockCodes() {
  std::vector<std::string> codes;
  for (int i = 0; i < kStocks; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%06d", i % 2 ? 600000 + i : 1 + i);
    codes.push_back(code);
  }
  return codes;
}

struct Stores {
  std::vector<std::string> values, tags, slots;
};

Stores Preloaded(const std::vector<std::string>& codes) {
  Stores s;
  for (const std::string& code : codes) {
    const std::string market = ToMarketCode(code);
    for (int n = 1; n <= kNumbers; ++n) {
      s.values.push_back(MemoryKey(n, market) + "=" + FixedText(n * 0.5f));
      s.tags.push_back(MemoryKey(n, market));
    }
  }
  for (int i = 0; i < kStocks * kNumbers; ++i) s.slots.push_back(FixedText(i * 0.25f));
  return s;
}

void MarketScanThroughExports(benchmark::State& state) {
  const std::vector<std::string> codes = StockCodes();
  BenchHost host;
  const Stores stores = Preloaded(codes);
  host.WriteStore("KMEMDATA2", stores.values);
  host.WriteStore("KMEMBLK", stores.tags);
  host.WriteStore("KMEMDATA1", stores.slots);
  LibraryEvent(kLoadReason);  // savers run: every change starts one while none is saving
  if (InspectStore(kMemData2).lines != kStocks * kNumbers) state.SkipWithError("not loaded");
  BenchCall call;
  float value = 1;
  bool ok = true;
  for (auto _ : state) {
    value += 1;  // every pass writes new values
    for (int i = 0; i < kStocks; ++i) {
      const std::string& code = codes[i];
      const float v = value + static_cast<float>(i);
      ok &= call.Run(KMEM2, code, 1, kScanNumber, &v) == 1;
      ok &= call.Run(KMEM2, code, 2, kScanNumber, nullptr) == v;
      ok &= call.Run(KMEMBLK, code, 1, kScanNumber, nullptr) >= 0;
      ok &= call.Run(KMEMBLK, code, 2, kScanNumber, nullptr) == 1;
      ok &= call.Run(KMEM1, code, 0, static_cast<float>(i % 2000), nullptr) >= 0;
    }
  }
  if (!ok) state.SkipWithError("a call answered wrongly");
  state.counters["per_stock_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStocks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  LibraryEvent(kUnloadReason);  // after the timed loop
}
BENCHMARK(MarketScanThroughExports)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same calls on the line-scan model: no export frame, no lock, no saves.
void MarketScanOnTheModel(benchmark::State& state) {
  const std::vector<std::string> codes = StockCodes();
  Stores stores = Preloaded(codes);
  KeyedValuesModel values{stores.values};
  TagListModel tags{stores.tags};
  const std::vector<std::string> slots = stores.slots;
  float value = 1;
  bool ok = true;
  for (auto _ : state) {
    value += 1;
    for (int i = 0; i < kStocks; ++i) {
      const std::string market = ToMarketCode(Trim(codes[i]));
      const float v = value + static_cast<float>(i);
      ok &= values.Run(1, kScanNumber, v, market).value == 1;
      ok &= values.Run(2, kScanNumber, -1000000, market).value == v;
      tags.Run(1, kScanNumber, 0, 0, market);
      ok &= tags.Run(2, kScanNumber, 0, 0, market).value == 1;
      double d;
      ok &= ReadDecimal(Trim(slots[i % 2000]), &d);
    }
  }
  if (!ok) state.SkipWithError("a call answered wrongly");
  state.counters["per_stock_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kStocks,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MarketScanOnTheModel)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kfx

BENCHMARK_MAIN();
