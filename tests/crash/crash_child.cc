// The host the crash test kills: it loads the library the way a host does
// (dlopen of the library in its own folder), takes the steps of the plan
// from generation START on, and after each step writes its generation to
// standard output as 8 raw bytes, so that the checker knows what was done
// when the kill came. Before an unload it writes the generation negated.
//
//   crash_child LIBRARY SEED START    steps until it is killed
//   crash_child LIBRARY load          loads and unloads the library, then exits
// Exit status 0, 2 for a bad command line or a library that cannot be used,
// 3 when the plan has run out of generations.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_plan.h"
#include "host/call.h"

namespace {

using kfx::TBar;
using kfx::TFormulaCall;
using ExportFn = int32_t (*)(const TFormulaCall*);
namespace crash = kfx::crash;

void* g_library = nullptr;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "crash_child: %s\n", why.c_str());
  std::exit(2);
}

void Load(const char* path) {
  g_library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (g_library == nullptr) Die(std::string("cannot load ") + path);
}

void Free() {
  dlclose(g_library);
  g_library = nullptr;
}

// One call on a single bar, as a formula makes it.
void Call(const char* name, const char* code, int32_t time, float price, int count, float a1,
          float a2 = 0, float a3 = 0, float a4 = 0) {
  auto fn = reinterpret_cast<ExportFn>(dlsym(g_library, name));
  if (fn == nullptr) Die(std::string("no export ") + name);
  TBar bar = {};
  bar.Time = time;
  bar.Price = price;
  const float args[4] = {a1, a2, a3, a4};
  float result = 0;
  TFormulaCall call = {};
  call.StockCode = code;
  call.BarCount = 1;
  call.Bars = &bar;
  call.ArgMark = -1;
  const float** slots[4] = {&call.Arg1, &call.Arg2, &call.Arg3, &call.Arg4};
  for (int i = 0; i < count; ++i) *slots[i] = &args[i];
  call.Results = &result;
  fn(&call);
}

void Report(int64_t g) {
  if (write(STDOUT_FILENO, &g, sizeof g) != sizeof g) std::exit(0);  // the checker is gone
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void Take(const crash::Step& s, int64_t g, const char* library) {
  using crash::Act;
  const std::string stock = crash::StockCode(s.stock);
  const char* code = stock.c_str();
  const float v = crash::ValueOf(g);
  const float n = static_cast<float>(s.number);
  const int32_t now = crash::BarTimeOfDay(crash::DayOf(g));
  switch (s.act) {
    case Act::kSlot:
      return Call("KMEM1", "", now, 10, 3, 1, n, v);
    case Act::kKeyWrite:
      return Call("KMEM2", code, now, 10, 3, 1, n, v);
    case Act::kKeyDelete:
      return Call("KMEM2", code, now, 10, 2, 3, n);
    case Act::kTag:
      return Call("KMEMBLK", code, now, 10, 2, 1, n);
    case Act::kUntag:
      return Call("KMEMBLK", code, now, 10, 2, 0, n);
    case Act::kEnter:
      return Call("KSTK", code, now, 10, 3, 1, 0, v);
    case Act::kClearStock:
      return Call("KSTK", code, now, 10, 2, 0, 1);
    case Act::kHistory:
      return Call("KSAVE", code, now, 10, 4, crash::kHistoryDir, crash::HistoryValueOf(g), 1, 1);
    case Act::kLatest:
      return Call("KSAVE", code, now, 10, 4, crash::kHistoryDir, crash::HistoryValueOf(g), 0, 1);
    case Act::kBlockAdd:
      return Call("KBLK", code, now, 10, 2, 1, crash::kBlock);
    case Act::kBlockRemove:
      return Call("KBLK", code, now, 10, 2, 0, crash::kBlock);
    case Act::kBlockClear:
      return Call("KBLK", code, now, 10, 2, 3, crash::kBlock);
    case Act::kMarkerAdd:
      return Call("KDIR", code, now, v, 2, n, 1);
    case Act::kMarkerRemove:
      return Call("KDIR", code, now, v, 2, n, 0);
    case Act::kMarkerClear:
      return Call("KDIR", code, now, v, 2, n, 3);
    case Act::kReload:
      Report(-g);
      Free();
      return Load(library);
    case Act::kPause:
      return SleepMs(s.number);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[2]) == "load") {
    Load(argv[1]);
    Free();
    return 0;
  }
  if (argc != 4) Die("usage: crash_child LIBRARY SEED START | crash_child LIBRARY load");
  const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const int64_t start = std::strtoll(argv[3], nullptr, 10);
  Load(argv[1]);
  for (int64_t g = start;; ++g) {
    if (g > crash::kLastGeneration) return 3;
    Take(crash::PlanStep(seed, g), g, argv[1]);
    Report(g);
  }
}
