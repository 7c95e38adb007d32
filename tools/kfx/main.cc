// kfx: the host emulator. `kfx call` loads the library as the host does,
// makes one call of an export and prints the answer, then unloads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kfx/host.h"

namespace {

#ifdef _WIN32
const char kDefaultLibrary[] = "kfx.dll";
#else
const char kDefaultLibrary[] = "kfx.so";
#endif

const char kUsage[] =
    "usage: kfx call EXPORT [ARG1 [ARG2 [ARG3 [ARG4]]]] [options]\n"
    "       kfx codepage   print the ANSI code page of file names (0: names are bytes)\n"
    "  EXPORT     one of KRDM KSTK KMEMDATA2 KMEMDATA1 KMEM2 KMEM1 KMEMBLK KDIR KBLK KSAVE\n"
    "  ARGn       a number, or - for an argument the formula leaves out\n"
    "options:\n"
    "  --code C       stock code of the call (default empty)\n"
    "  --date Y-M-D   day of the last bar (default 2020-01-02)\n"
    "  --time H:M:S   local time (UTC+8) of the last bar (default 15:00:00)\n"
    "  --price P      price of the bars (default 10)\n"
    "  --bars N       number of bars (default 1)\n"
    "  --mark M       the call record's argument mark (default -1)\n"
    "  --lib FILE     the library, relative to this program's folder (default kfx.so/kfx.dll)\n"
    "  --hold FILE    keep FILE (relative to this program's folder) open for writing\n"
    "                 during the call, as another program editing it would\n"
    "  --returned     also print the value the export returned\n";

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "kfx: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

bool ParseInt(const char* text, int* out) {
  double d;
  if (!ParseNumber(text, &d) || d != static_cast<int>(d)) return false;
  *out = static_cast<int>(d);
  return true;
}

// A path as given, or relative to this program's folder.
std::string InFolder(const std::string& path) {
  const bool absolute =
      !path.empty() && (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos);
  return absolute ? path : kfxtool::ExeFolder() + path;
}

bool IsExport(const std::string& name) {
  for (const char* e : kfxtool::kExportNames)
    if (name == e) return true;
  return false;
}

int Call(int argc, char** argv) {
  if (argc < 1) return Usage("call needs an export name");
  const std::string name = argv[0];
  if (!IsExport(name)) return Usage(("unknown export " + name).c_str());
  kfxtool::CallSpec spec;
  std::string lib = kDefaultLibrary;
  std::string hold;
  bool print_returned = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a.rfind("--", 0) == 0 && a != "--returned" && value == nullptr)
      return Usage((a + " needs a value").c_str());
    if (a == "--code") {
      spec.code = value;
      ++i;
    } else if (a == "--date") {
      if (std::sscanf(value, "%d-%d-%d", &spec.year, &spec.month, &spec.day) != 3)
        return Usage("--date takes Y-M-D");
      ++i;
    } else if (a == "--time") {
      int h, m, s;
      if (std::sscanf(value, "%d:%d:%d", &h, &m, &s) != 3) return Usage("--time takes H:M:S");
      spec.seconds_of_day = h * 3600 + m * 60 + s;
      ++i;
    } else if (a == "--price") {
      double p;
      if (!ParseNumber(value, &p)) return Usage("--price takes a number");
      spec.price = static_cast<float>(p);
      ++i;
    } else if (a == "--bars") {
      if (!ParseInt(value, &spec.bar_count)) return Usage("--bars takes a whole number");
      ++i;
    } else if (a == "--mark") {
      int m;
      if (!ParseInt(value, &m)) return Usage("--mark takes a whole number");
      spec.arg_mark = m;
      ++i;
    } else if (a == "--lib") {
      lib = value;
      ++i;
    } else if (a == "--hold") {
      hold = value;
      ++i;
    } else if (a == "--returned") {
      print_returned = true;
    } else if (spec.args.size() < 4) {
      double v = 0;
      if (a != "-" && !ParseNumber(a.c_str(), &v))
        return Usage(("argument " + a + " is not a number").c_str());
      spec.args.push_back(static_cast<float>(v));
      spec.present.push_back(a != "-");
    } else {
      return Usage(("unexpected " + a).c_str());
    }
  }
  while (spec.args.size() < 4) {
    spec.args.push_back(0.0f);
    spec.present.push_back(false);
  }
  const std::string path = InFolder(lib);
  kfxtool::Library library(path);
  if (!library.ok()) {
    std::fprintf(stderr, "kfx: cannot load the library %s\n", path.c_str());
    return 1;
  }
  kfxtool::ExportFn fn = library.Find(name);
  if (fn == nullptr) {
    std::fprintf(stderr, "kfx: the library has no export %s\n", name.c_str());
    return 1;
  }
  std::unique_ptr<kfxtool::HeldFile> held;
  if (!hold.empty()) {
    held.reset(new kfxtool::HeldFile(InFolder(hold)));
    if (!held->ok()) {
      std::fprintf(stderr, "kfx: cannot open %s for writing\n", hold.c_str());
      return 1;
    }
  }
  kfxtool::CallResult r = kfxtool::Invoke(fn, spec);
  if (print_returned)
    std::printf("%.9g %d\n", static_cast<double>(r.answer), r.returned);
  else
    std::printf("%.9g\n", static_cast<double>(r.answer));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(nullptr);
  const std::string command = argv[1];
  if (command == "call") return Call(argc - 2, argv + 2);
  if (command == "codepage") {
    std::printf("%u\n", kfxtool::AnsiCodePage());
    return 0;
  }
  if (command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Usage(("unknown command " + command).c_str());
}
