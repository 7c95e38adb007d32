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

#include "bar_call.h"
#include "crash_plan.h"
#include "host/call.h"

namespace {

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
void Call(const crash::PlanCall& c) {
  auto fn = reinterpret_cast<ExportFn>(dlsym(g_library, c.name));
  if (fn == nullptr) Die(std::string("no export ") + c.name);
  kfx::BarCall call(c.code.c_str(), c.args, static_cast<size_t>(c.count), c.time, c.price);
  fn(&call.record);
}

void Report(int64_t g) {
  if (write(STDOUT_FILENO, &g, sizeof g) != sizeof g) std::exit(0);  // the checker is gone
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void Take(const crash::Step& s, int64_t g, const char* library) {
  crash::PlanCall call;
  if (crash::CallOf(s, g, &call)) return Call(call);
  if (s.act == crash::Act::kReload) {
    Report(-g);
    Free();
    return Load(library);
  }
  if (s.act == crash::Act::kPause) SleepMs(s.number);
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
