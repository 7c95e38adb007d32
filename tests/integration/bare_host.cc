// A host that uses the library the way a trading program does, and never
// waits for it: it loads, calls, unloads and exits in the order its command
// line gives, with no pause between the steps unless told to sleep. The kfx
// tool, by contrast, waits after an unload until the library's threads are
// gone; this program shows what a real host meets.
//
//   bare_host LIBRARY STEP...
//     load | free          LoadLibrary / FreeLibrary (dlopen / dlclose)
//     exit                 ends the process at once, the library still loaded
//     set SLOT VALUE       KMEM1: writes a slot
//     get SLOT             KMEM1: prints a slot
//     key N VALUE          KMEM2: writes number N of stock 600000
//     getkey N             KMEM2: prints it
//     stock CODE VALUE     KSTK: enters CODE into the pool with number 1 = VALUE
//     getstock CODE        KSTK: prints number 1 of CODE
//     burst MS             changes KMEM1, KMEM2 and KMEMBLK without pause for
//                          MS milliseconds, so that saves run meanwhile
//     rounds ID N MS       makes rounds 0 ... N - 1 of host ID (host_rounds.h),
//                          MS milliseconds apart, then prints "made ID N";
//                          with N = 0, until a file "stop" is in the folder
//     check ID N           prints what a load lacks of host ID's N rounds, a
//                          line each, then "checked ID"
//     shared               prints the values of the keys every host writes
//     call NAME CODE N A1 ... AN
//                          one call of export NAME for stock CODE ("-": none)
//                          with N arguments; prints the answer
//     hold PATH MS         another program (a thread of this one, outside the
//                          library) opens PATH to write it, as an editor or a
//                          scanner does, and closes it after MS milliseconds;
//                          the next step comes once it is open (Windows: on
//                          POSIX opening shuts nobody out, and nothing is held)
//     overlap MS           KBLK edits and lookups, KSAVE and KDIR calls on the
//                          same few files for MS milliseconds, in bursts that
//                          each start as the saver flushes what the last one
//                          wrote; prints "calls N failed F"
//     log PATH             the library's diagnostic log goes to PATH (before load)
//     sleep MS
//     putfile PATH TEXT    replaces a file (as another program would)
//     nothing              no library at all: a thread that writes files
//                          while the process exits (the system's own exit)
// Exit status 0, or 2 for a step that could not be done.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bar_call.h"
#include "bare_host_platform.h"
#include "host/call.h"
#include "host_rounds.h"

namespace {

using bare_host::SleepMs;
using kfx::TFormulaCall;
using ExportFn = int32_t(KFX_CALL*)(const TFormulaCall*);

void* g_library = nullptr;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bare_host: %s\n", why.c_str());
  std::exit(2);
}

ExportFn Find(const char* name) {
  if (g_library == nullptr) Die("library not loaded");
  void* fn = bare_host::FindExport(g_library, name);
  if (fn == nullptr) Die(std::string("no export ") + name);
  return reinterpret_cast<ExportFn>(fn);
}

// One call on a single bar of 2020-01-02 15:00 (UTC+8) at price 10.
float Call(const char* name, const char* code, std::vector<float> args) {
  kfx::BarCall call(code, args.data(), args.size(), 1577948400, 10.0f);
  Find(name)(&call.record);
  return call.result;
}

void Load(const std::string& path) {
  g_library = bare_host::OpenLibrary(path);
  if (g_library == nullptr) Die("cannot load " + path);
}

void Free() {
  bare_host::CloseLibrary(g_library);
  g_library = nullptr;
}

[[noreturn]] void ExitNow() {
  std::fflush(stdout);
  bare_host::ExitProcessNow();
}

void Burst(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const float v = static_cast<float>(i);
    Call("KMEM1", "", {1, static_cast<float>(100 + i % 1000), v});
    Call("KMEM2", "600000", {1, static_cast<float>(1000 + i % 1000), v});
    Call("KMEMBLK", "600000", {1, static_cast<float>(i % 1000)});
  }
}

// Writes files for ever: a thread of the program's own.
void WriteFiles(void*) {
  std::vector<char> data(1 << 16, 'x');
  for (int i = 0;; ++i) {
    const std::string name = "bare_host." + std::to_string(i % 4) + ".tmp";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
      std::remove(name.c_str());
    }
  }
}

// The process ends while a thread of its own writes files.
[[noreturn]] void WriteWhileExiting() {
  if (!bare_host::StartThread(WriteFiles, nullptr)) Die("no thread");
  SleepMs(5);
  ExitNow();
}

float Number(const char* text) { return std::strtof(text, nullptr); }

// Calls on the same few files in bursts of 20 ms, each after a pause of
// 260 ms: the saver flushes 250 ms after the last change, so each burst
// meets a flush of the files the one before wrote.
void Overlap(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int calls = 0, failed = 0;
  auto call = [&](const char* name, const char* code, std::vector<float> args) {
    ++calls;
    failed += Call(name, code, std::move(args)) == -1.0f;
  };
  for (int burst = 0; std::chrono::steady_clock::now() < end; ++burst) {
    const auto burst_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; std::chrono::steady_clock::now() < burst_end; ++i) {
      const char* code = i % 2 ? "600001" : "600002";
      call("KBLK", code, {static_cast<float>(i % 4 == 0 ? 0 : 1), 0});
      call("KBLK", code, {6, 0});
      call("KSAVE", code, {1, static_cast<float>(burst), 1});
      call("KSAVE", code, {1, 8888});
      call("KDIR", code, {1, static_cast<float>(i % 3 == 0 ? 0 : 1)});
    }
    SleepMs(260);
  }
  std::printf("calls %d failed %d\n", calls, failed);
}

bool Exists(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: bare_host LIBRARY STEP...");
  const std::string library = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    auto arg = [&](int k) -> const char* {
      if (i + k >= argc) Die(step + " needs more arguments");
      return argv[i + k];
    };
    if (step == "load") {
      Load(library);
    } else if (step == "free") {
      Free();
    } else if (step == "exit") {
      ExitNow();
    } else if (step == "set") {
      Call("KMEM1", "", {1, Number(arg(1)), Number(arg(2))});
      i += 2;
    } else if (step == "get") {
      std::printf("%g\n", Call("KMEM1", "", {0, Number(arg(1))}));
      i += 1;
    } else if (step == "key") {
      Call("KMEM2", "600000", {1, Number(arg(1)), Number(arg(2))});
      i += 2;
    } else if (step == "getkey") {
      std::printf("%g\n", Call("KMEM2", "600000", {2, Number(arg(1))}));
      i += 1;
    } else if (step == "stock") {
      Call("KSTK", arg(1), {1, 0, Number(arg(2))});
      i += 2;
    } else if (step == "getstock") {
      std::printf("%g\n", Call("KSTK", arg(1), {2, 3}));
      i += 1;
    } else if (step == "burst") {
      Burst(static_cast<int>(Number(arg(1))));
      i += 1;
    } else if (step == "rounds") {
      const int id = static_cast<int>(Number(arg(1)));
      const int rounds = static_cast<int>(Number(arg(2)));
      const int pause = static_cast<int>(Number(arg(3)));
      int r = 0;
      for (; rounds > 0 ? r < rounds : !Exists("stop"); ++r) {
        kfx::MakeRound(Call, id, r);
        if (pause > 0) SleepMs(pause);
      }
      std::printf("made %d %d\n", id, r);
      std::fflush(stdout);
      i += 3;
    } else if (step == "check") {
      const int id = static_cast<int>(Number(arg(1)));
      for (const std::string& line : kfx::CheckRounds(Call, id, static_cast<int>(Number(arg(2)))))
        std::printf("%s\n", line.c_str());
      std::printf("checked %d\n", id);
      i += 2;
    } else if (step == "shared") {
      for (const std::string& line : kfx::SharedValues(Call)) std::printf("%s\n", line.c_str());
    } else if (step == "call") {
      const char* name = arg(1);
      const std::string code = arg(2);
      const int n = static_cast<int>(Number(arg(3)));
      std::vector<float> args;
      for (int k = 0; k < n; ++k) args.push_back(Number(arg(4 + k)));
      std::printf("%g\n", Call(name, code == "-" ? "" : code.c_str(), args));
      std::fflush(stdout);
      i += 3 + n;
    } else if (step == "hold") {
      const std::string failure = bare_host::HoldFile(arg(1), static_cast<int>(Number(arg(2))));
      if (!failure.empty()) Die(failure);
      i += 2;
    } else if (step == "overlap") {
      Overlap(static_cast<int>(Number(arg(1))));
      i += 1;
    } else if (step == "log") {
      bare_host::SetLogFile(arg(1));
      i += 1;
    } else if (step == "sleep") {
      SleepMs(static_cast<int>(Number(arg(1))));
      i += 1;
    } else if (step == "putfile") {
      FILE* f = std::fopen(arg(1), "wb");
      if (f == nullptr) Die(std::string("cannot write ") + arg(1));
      std::fputs(arg(2), f);
      std::fclose(f);
      i += 2;
    } else if (step == "nothing") {
      WriteWhileExiting();
    } else {
      Die("unknown step " + step);
    }
  }
  std::fflush(stdout);
  return 0;
}
