// The KMEM2 and KMEMBLK list types beside the line-scan model they are
// checked against, on lists of 1,000 to 100,000 lines: 20 numbers for each
// of up to 5,000 stocks, every call on a random stock and number. Build
// with CMAKE_BUILD_TYPE=Release for figures worth reading.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/codes.h"
#include "store/keyed_values.h"
#include "store/tag_list.h"
#include "store_model.h"

// Live heap bytes, for the memory a loaded list takes.
static std::atomic<int64_t> g_heap_bytes{0};

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_heap_bytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap_bytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace kfx {
namespace {

constexpr int kNumbers = 20;

struct Entry {
  int32_t n;
  std::string market;
};

// Every (number, stock) of a list of `lines` lines, in a random order.
std::vector<Entry> Entries(int lines) {
  std::vector<Entry> entries;
  for (int stock = 0; stock < lines / kNumbers; ++stock) {
    std::string market = ToMarketCode(std::to_string(stock % 2 ? 600000 + stock : 1 + stock));
    for (int n = 1; n <= kNumbers; ++n) entries.push_back({n, market});
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937(42));
  return entries;
}

std::vector<std::string> ValueLines(const std::vector<Entry>& entries) {
  std::vector<std::string> lines;
  for (const Entry& e : entries) lines.push_back(MemoryKey(e.n, e.market) + "=1.500");
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> TagLines(const std::vector<Entry>& entries) {
  std::vector<std::string> lines;
  for (const Entry& e : entries) lines.push_back(MemoryKey(e.n, e.market));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// One KMEM2 call per iteration, on the next entry.
template <class List>
void Kmem2(benchmark::State& state, int op) {
  const std::vector<Entry> entries = Entries(static_cast<int>(state.range(0)));
  List list{ValueLines(entries)};
  size_t i = 0;
  float value = 2.5f;
  for (auto _ : state) {
    const Entry& e = entries[i];
    benchmark::DoNotOptimize(RunAsCall(list, op, e.n, value, e.market));
    if (++i == entries.size()) {
      i = 0;
      value = value == 2.5f ? 1.5f : 2.5f;  // each write replaces its line
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// One KMEMBLK operation per iteration, on the next entry; operation 0 is
// followed by operation 1 putting the tag back, and the pair counts as one.
template <class List>
void Kmemblk(benchmark::State& state, int op) {
  const std::vector<Entry> entries = Entries(static_cast<int>(state.range(0)));
  List list{TagLines(entries)};
  size_t i = 0;
  for (auto _ : state) {
    const Entry& e = entries[i];
    benchmark::DoNotOptimize(RunAsCall(list, op, e.n, 0, 0, e.market));
    if (op == 0) benchmark::DoNotOptimize(RunAsCall(list, 1, e.n, 0, 0, e.market));
    if (++i == entries.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

void Kmem2Read(benchmark::State& s) { Kmem2<KeyedValues>(s, 2); }
void Kmem2ReadModel(benchmark::State& s) { Kmem2<KeyedValuesModel>(s, 2); }
void Kmem2Write(benchmark::State& s) { Kmem2<KeyedValues>(s, 1); }
void Kmem2WriteModel(benchmark::State& s) { Kmem2<KeyedValuesModel>(s, 1); }
BENCHMARK(Kmem2Read)->Apply(Sizes);
BENCHMARK(Kmem2ReadModel)->Apply(Sizes);
BENCHMARK(Kmem2Write)->Apply(Sizes);
BENCHMARK(Kmem2WriteModel)->Apply(Sizes);

void KmemblkUntagAndTag(benchmark::State& s) { Kmemblk<TagList>(s, 0); }
void KmemblkUntagAndTagModel(benchmark::State& s) { Kmemblk<TagListModel>(s, 0); }
void KmemblkTagPresent(benchmark::State& s) { Kmemblk<TagList>(s, 1); }
void KmemblkTagPresentModel(benchmark::State& s) { Kmemblk<TagListModel>(s, 1); }
void KmemblkHasTag(benchmark::State& s) { Kmemblk<TagList>(s, 2); }
void KmemblkHasTagModel(benchmark::State& s) { Kmemblk<TagListModel>(s, 2); }
void KmemblkCountNumber(benchmark::State& s) { Kmemblk<TagList>(s, 3); }
void KmemblkCountNumberModel(benchmark::State& s) { Kmemblk<TagListModel>(s, 3); }
BENCHMARK(KmemblkUntagAndTag)->Apply(Sizes);
BENCHMARK(KmemblkUntagAndTagModel)->Apply(Sizes);
BENCHMARK(KmemblkTagPresent)->Apply(Sizes);
BENCHMARK(KmemblkTagPresentModel)->Apply(Sizes);
BENCHMARK(KmemblkHasTag)->Apply(Sizes);
BENCHMARK(KmemblkHasTagModel)->Apply(Sizes);
BENCHMARK(KmemblkCountNumber)->Apply(Sizes);
BENCHMARK(KmemblkCountNumberModel)->Apply(Sizes);

// Operation 6 from 1 to m with quorum q: only the stock's own tags are
// read, so a range a million numbers wide costs what a narrow one does;
// quorum 20 stops once the stock's 20 tags are found.
void KmemblkRange(benchmark::State& state) {
  const std::vector<Entry> entries = Entries(static_cast<int>(state.range(0)));
  TagList list{TagLines(entries)};
  const int32_t m = static_cast<int32_t>(state.range(1));
  const float q = static_cast<float>(state.range(2));
  size_t i = 0;
  for (auto _ : state) {
    const Entry& e = entries[i];
    benchmark::DoNotOptimize(RunAsCall(list, 6, 1, m, q, e.market));
    if (++i == entries.size()) i = 0;
  }
}
BENCHMARK(KmemblkRange)
    ->ArgNames({"lines", "m", "q"})
    ->Args({100000, 1000000, 0})
    ->Args({100000, 1000000, 20})
    ->Args({100000, 5, 0})
    ->Unit(benchmark::kMicrosecond);

// Building a list from the lines of its file, and the heap it then takes
// per line beside the bytes per line of its file.
template <class List>
void Load(benchmark::State& state, bool values) {
  const std::vector<Entry> entries = Entries(static_cast<int>(state.range(0)));
  const std::vector<std::string> lines = values ? ValueLines(entries) : TagLines(entries);
  double heap = 0, text = 0;
  for (auto _ : state) {
    int64_t before = g_heap_bytes;
    List list{lines};
    heap = static_cast<double>(g_heap_bytes - before);
    text = static_cast<double>(list.Text().size());
  }
  state.counters["heap_per_line"] = heap / lines.size();
  state.counters["file_per_line"] = text / lines.size();
  state.counters["heap_to_file"] = heap / text;
}
void LoadKeyedValues(benchmark::State& s) { Load<KeyedValues>(s, true); }
void LoadTagList(benchmark::State& s) { Load<TagList>(s, false); }
BENCHMARK(LoadKeyedValues)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTagList)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kfx

BENCHMARK_MAIN();
