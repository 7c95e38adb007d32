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
//                          with N = 0, until a file "stop" is in the folder.
//                          Prints "refused ID R WHAT" for each change of
//                          round R a call refused (host_rounds.h)
//     check ID N           prints what a load lacks of host ID's N rounds, a
//                          line each, then "checked ID"
//     checknoted ID N FILE the same, where the changes FILE (a rounds host's
//                          output) names as refused may be there or not
//     blocks ID N MS       KBLK edits of block 0, MS milliseconds apart: the
//                          i-th (i = 0 ... N - 1) adds host ID's code
//                          300000 + 1000 ID + i, and an odd i then removes the
//                          code of i - 1; with N = 0, until a file "stop" is
//                          in the folder (at most 1000). Prints "block-refused
//                          ID I add" (or "remove") for a call that answered
//                          -1, then "edited ID N"
//     saving KIND N FILE   writes 1, 2 ... one every 500 ms (each is saved
//                          before the next), until FILE exists, to KIND "key"
//                          (KMEM2 number N of stock 600000), "slot" (KMEM1
//                          slot N) or "stock" (KSTK: number 1 of stock N);
//                          prints "saving KIND N V" as it writes V
//     removing CODE B FILE KBLK: removes CODE from block B, and while FILE is
//                          missing adds it back and removes it again, 20 ms
//                          apart; prints "removed CODE ANSWER", the last
//                          removal's answer
//     say TEXT             prints TEXT (at once: the output is flushed)
//     waitfor FILE         waits until FILE exists
//     shared               prints the values of the keys every host writes
//     call NAME CODE N A1 ... AN
//                          one call of export NAME for stock CODE ("-": none)
//                          with N arguments; prints the answer
//     hold PATH MS         another program (a thread of this one, outside the
//                          library) opens PATH to write it, as an editor or a
//                          scanner does, and closes it MS milliseconds after
//                          the next call began, however slow the machine; the
//                          next step comes once it is open (Windows: on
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
#include <algorithm>
#include <atomic>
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

// Set as each call begins; a held file's time runs from then.
std::atomic<bool> g_call_began{false};

ExportFn Find(const char* name) {
  if (g_library == nullptr) Die("library not loaded");
  void* fn = bare_host::FindExport(g_library, name);
  if (fn == nullptr) Die(std::string("no export ") + name);
  return reinterpret_cast<ExportFn>(fn);
}

// One call on a single bar of 2020-01-02 15:00 (UTC+8) at price 10.
float Call(const char* name, const char* code, std::vector<float> args) {
  kfx::BarCall call(code, args.data(), args.size(), 1577948400, 10.0f);
  const ExportFn fn = Find(name);
  g_call_began = true;
  fn(&call.record);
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

// The command line, read a word at a time: LIBRARY, then each step's name
// and the words it takes.
class Words {
 public:
  Words(int argc, char** argv) : argc_(argc), argv_(argv) {}

  const char* Library() const { return argv_[1]; }
  bool Done() const { return next_ >= argc_; }
  // The next step's name.
  const std::string& Step() {
    step_ = argv_[next_++];
    return step_;
  }
  // The next word of the step.
  const char* Next() {
    if (next_ >= argc_) Die(step_ + " needs more arguments");
    return argv_[next_++];
  }
  float Value() { return Number(Next()); }
  int Int() { return static_cast<int>(Value()); }

 private:
  int argc_;
  char** argv_;
  int next_ = 2;
  std::string step_;
};

void Print(float value) { std::printf("%g\n", value); }

// The steps. KMEM1's slots, KMEM2's numbers of stock 600000 and KSTK's pool
// are each written by one step and printed by another.
void LoadStep(Words& w) { Load(w.Library()); }
void FreeStep(Words&) { Free(); }
void ExitStep(Words&) { ExitNow(); }
void Set(Words& w) { Call("KMEM1", "", {1, w.Value(), w.Value()}); }
void Get(Words& w) { Print(Call("KMEM1", "", {0, w.Value()})); }
void Key(Words& w) { Call("KMEM2", "600000", {1, w.Value(), w.Value()}); }
void GetKey(Words& w) { Print(Call("KMEM2", "600000", {2, w.Value()})); }
void GetStock(Words& w) { Print(Call("KSTK", w.Next(), {2, 3})); }
void BurstStep(Words& w) { Burst(w.Int()); }
void OverlapStep(Words& w) { Overlap(w.Int()); }
void Log(Words& w) { bare_host::SetLogFile(w.Next()); }
void SleepStep(Words& w) { SleepMs(w.Int()); }
void Nothing(Words&) { WriteWhileExiting(); }

void Stock(Words& w) {
  const char* code = w.Next();
  Call("KSTK", code, {1, 0, w.Value()});
}

void Rounds(Words& w) {
  const int id = w.Int();
  const int rounds = w.Int();
  const int pause = w.Int();
  if (rounds > kfx::kMaxRounds) Die("at most " + std::to_string(kfx::kMaxRounds) + " rounds");
  // Without a count, rounds until a file "stop" appears; a host that has
  // made every round it can goes on only waiting for it, loaded.
  int r = 0;
  while (rounds > 0 ? r < rounds : !Exists("stop")) {
    if (r < kfx::kMaxRounds) {
      for (kfx::Change refused : kfx::MakeRound(Call, id, r))
        std::printf("%s\n", kfx::RefusalLine(id, {r, refused}).c_str());
      ++r;
    }
    if (pause > 0 || r == kfx::kMaxRounds) SleepMs(std::max(pause, 1));
  }
  std::printf("made %d %d\n", id, r);
  std::fflush(stdout);
}

void Check(Words& w) {
  const int id = w.Int();
  for (const std::string& line : kfx::CheckRounds(Call, id, w.Int()))
    std::printf("%s\n", line.c_str());
  std::printf("checked %d\n", id);
}

std::string ReadFile(const char* path) {
  std::string text;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) Die(std::string("cannot read ") + path);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

void CheckNoted(Words& w) {
  const int id = w.Int();
  const int rounds = w.Int();
  const std::vector<kfx::Refusal> refused = kfx::RefusalsIn(ReadFile(w.Next()), id);
  for (const std::string& line : kfx::CheckRounds(Call, id, rounds, refused))
    std::printf("%s\n", line.c_str());
  std::printf("checked %d\n", id);
}

void Blocks(Words& w) {
  const int id = w.Int();
  const int edits = w.Int();
  const int pause = w.Int();
  auto code = [id](int i) { return std::to_string(300000 + id * 1000 + i); };
  auto edit = [&](int i, int op) {
    if (Call("KBLK", code(i).c_str(), {static_cast<float>(op), 0}) == -1.0f)
      std::printf("block-refused %d %d %s\n", id, i, op == 1 ? "add" : "remove");
  };
  int i = 0;
  for (; edits > 0 ? i < edits : i < 1000 && !Exists("stop"); ++i) {
    edit(i, 1);
    if (i % 2 == 1) edit(i - 1, 0);
    if (pause > 0) SleepMs(pause);
  }
  std::printf("edited %d %d\n", id, i);
  std::fflush(stdout);
}

void Saving(Words& w) {
  const std::string kind = w.Next();
  const char* n = w.Next();
  const char* until = w.Next();
  if (kind != "key" && kind != "slot" && kind != "stock") Die("saving: no kind " + kind);
  float value = 0;
  do {
    value += 1;
    std::printf("saving %s %s %g\n", kind.c_str(), n, value);
    std::fflush(stdout);
    if (kind == "key") Call("KMEM2", "600000", {1, Number(n), value});
    if (kind == "slot") Call("KMEM1", "", {1, Number(n), value});
    if (kind == "stock") Call("KSTK", n, {1, 0, value});
    for (int ms = 0; ms < 500 && !Exists(until); ms += 10) SleepMs(10);
  } while (!Exists(until));
}

void Removing(Words& w) {
  const char* code = w.Next();
  const float block = w.Value();
  const char* until = w.Next();
  float answer;
  for (;;) {
    answer = Call("KBLK", code, {0, block});
    if (Exists(until)) break;
    SleepMs(20);
    Call("KBLK", code, {1, block});
    SleepMs(20);
  }
  std::printf("removed %s %g\n", code, answer);
  std::fflush(stdout);
}

void Say(Words& w) {
  std::printf("%s\n", w.Next());
  std::fflush(stdout);
}

void WaitFor(Words& w) {
  const char* path = w.Next();
  while (!Exists(path)) SleepMs(2);
}

void Shared(Words&) {
  for (const std::string& line : kfx::SharedValues(Call)) std::printf("%s\n", line.c_str());
}

void CallStep(Words& w) {
  const char* name = w.Next();
  const std::string code = w.Next();
  const int n = w.Int();
  std::vector<float> args;
  for (int k = 0; k < n; ++k) args.push_back(w.Value());
  Print(Call(name, code == "-" ? "" : code.c_str(), args));
  std::fflush(stdout);
}

void Hold(Words& w) {
  const char* path = w.Next();
  g_call_began = false;
  const std::string failure = bare_host::HoldFile(path, w.Int(), &g_call_began);
  if (!failure.empty()) Die(failure);
}

void PutFile(Words& w) {
  const char* path = w.Next();
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) Die(std::string("cannot write ") + path);
  std::fputs(w.Next(), f);
  std::fclose(f);
}

struct StepKind {
  const char* name;
  void (*run)(Words&);
};

const StepKind kSteps[] = {
    {"load", LoadStep},
    {"free", FreeStep},
    {"exit", ExitStep},
    {"set", Set},
    {"get", Get},
    {"key", Key},
    {"getkey", GetKey},
    {"stock", Stock},
    {"getstock", GetStock},
    {"burst", BurstStep},
    {"rounds", Rounds},
    {"check", Check},
    {"shared", Shared},
    {"call", CallStep},
    {"hold", Hold},
    {"overlap", OverlapStep},
    {"log", Log},
    {"sleep", SleepStep},
    {"putfile", PutFile},
    {"nothing", Nothing},
    {"checknoted", CheckNoted},
    {"blocks", Blocks},
    {"saving", Saving},
    {"removing", Removing},
    {"say", Say},
    {"waitfor", WaitFor},
};

// Does the next step and takes the words it needs.
void RunStep(Words& w) {
  const std::string& step = w.Step();
  for (const StepKind& kind : kSteps)
    if (step == kind.name) return kind.run(w);
  Die("unknown step " + step);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: bare_host LIBRARY STEP...");
  Words words(argc, argv);
  while (!words.Done()) RunStep(words);
  std::fflush(stdout);
  // Once the library is freed, its threads have left its code, but the
  // system may still be ending them. The exit waits for that, so that the
  // exit status tells what the library did, not how Wine ends a process.
  // With the library loaded the process ends at once, as a host that is
  // closed does.
  if (g_library == nullptr) bare_host::AwaitOtherThreads(2000);
  return 0;
}
