// The kfx tool end to end, in a scratch host folder: `call` errors, `run`
// playing scripts through the library, and `show` reading the data folder,
// damaged files included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "host_folder.h"
#include "tool_run.h"
#include "version.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;

// The exports of the built library that it lacks.
// A library of the system that has none of the exports, or "" when there is none.
std::string OtherLibrary(const HostFolder& host) {
  // The result must be a real library that loads, so that the missing export is what fails and not
  // the load. The path is fixed on Windows; elsewhere two usual places of the math library are
  // tried, and callers skip their test on "".
  if (host.windows()) return "C:\\windows\\system32\\version.dll";
  for (const char* lib : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"})
    if (Exists(lib)) return lib;
  return "";
}

// Probes for an export by calling it with two zeros and looking for the tool's complaint. Any
// other outcome, even a failed call, counts as present. The probe loads the library, which can
// leave files in the data folder, so tests that need an untouched folder remove it afterwards.
bool Has(const HostFolder& host, const std::string& name) {
  const ToolRun r = Kfx(host, {"call", name, "0", "0"});
  return r.err.find("has no export") == std::string::npos;
}

TEST(ToolCall, UsageErrorsAreOneLineAndExitTwo) {
  HostFolder host;
  // The cases are an unknown function, text for a number, too many arguments, a day that is not in
  // the calendar (2020 is a leap year, but February still ends on the 29th), a bar count in words,
  // an unknown command and no command.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"call", "KNOPE", "1", "2"},
                                             {"call", "KRDM", "x", "2"},
                                             {"call", "KRDM", "1", "2", "3", "4", "5"},
                                             {"call", "KRDM", "1", "2", "--date", "2020-02-30"},
                                             {"call", "KRDM", "1", "2", "--bars", "many"},
                                             {"frobnicate"},
                                             {}}) {
    const ToolRun r = Kfx(host, args);
    EXPECT_EQ(r.exit_code, 2) << args.size();
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    EXPECT_EQ(r.err.rfind("kfx: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ToolCall, AMissingLibraryOrExportIsOneLineAndExitOne) {
  HostFolder host;
  const ToolRun lib = Kfx(host, {"call", "KRDM", "1", "2", "--lib", "none.dll"});
  EXPECT_EQ(lib.exit_code, 1);
  EXPECT_NE(lib.err.find("kfx: cannot load the library "), std::string::npos) << lib.err;
  EXPECT_EQ(Lines(lib.err), 1u);
  // A library that loads but lacks the function gives a different message from one that does not
  // load; the exit code is 1 for both.
  const std::string other = OtherLibrary(host);
  if (other.empty()) GTEST_SKIP() << "no system library to load";
  const ToolRun r = Kfx(host, {"call", "KRDM", "1", "2", "--lib", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kfx: the library has no export KRDM\n");
}

TEST(ToolCall, TakesArgumentsAFormulaWouldPass) {
  HostFolder host;
  // The function name is taken in lower case, and "-.5" and "-7" are read as numbers although they
  // begin like options. --returned adds the index of the last bar: 0 for one bar, 2 for three.
  EXPECT_EQ(Kfx(host, {"call", "krdm", "-.5", "0", "--returned"}).out, "0 0\n");
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "-7", "-7", "--bars", "3", "--returned"}).out, "0 2\n");
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "7", "7", "--code", "600000", "--price", "1.5"}).out, "7\n");
  EXPECT_EQ(Kfx(host, {"help"}).exit_code, 0);
}

// A user checks an install with `kfx --version`, with or without kfx.dll
// beside the tool: the version is the build's own, from CMakeLists.txt.
// --verbose turns on the library's diagnostic log on stderr: a call that
// answers -1 because a folder stands where a file should be names the path
// and the system's reason (its message and number on Windows). Without it,
// one line says what was not written, and why; the exit status is 1 either way.
TEST(ToolVerbose, ShowsWhyCallsAnswerMinusOne) {
  HostFolder host;
  fs::create_directories(host / "USERDATA/SelfData/a1/SH600000.dat");
  const std::string path = host.windows() ? host.WindowsPath("USERDATA/SelfData/a1/SH600000.dat")
                                          : host / "USERDATA/SelfData/a1/SH600000.dat";
  const std::regex line(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+\\] "
      "KSAVE answered -1: cannot open the history file: open ([^\\n]*): "
      "([^\\n]*)\\n");
  Write(host / "save.kfs", "stocks 600000\nbar 2024-03-04 10\nx = KSAVE(1, 3)\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the start of stdout
  } cases[] = {
      {{"call", "KSAVE", "1", "3", "--code", "600000"}, "-1\n"},
      {{"run", "save.kfs", "--csv", "-q"}, "date,code,x\n2024-03-04,600000,-1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun quiet = Kfx(host, c.args);
    EXPECT_EQ(quiet.exit_code, 1) << quiet.err;
    EXPECT_EQ(quiet.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(quiet.err.find("answered"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find(path), std::string::npos) << quiet.err;

    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--verbose");
    const ToolRun verbose = Kfx(host, args);
    EXPECT_EQ(verbose.exit_code, 1) << verbose.err;
    EXPECT_EQ(verbose.out.substr(0, c.out.size()), c.out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(verbose.err, m, line)) << verbose.err;
    EXPECT_EQ(m[1], path);
    const std::string reason = m[2];
    if (host.windows()) {
      EXPECT_TRUE(std::regex_match(reason, std::regex("[^ ].* \\(5\\)")))
          << reason;  // access denied
    } else {
      EXPECT_EQ(reason, "Is a directory");
    }
    // The last line, the same reason, the file named from USERDATA on.
    const std::string lost = "kfx: data not kept: SH600000.dat in USERDATA" + Sep(host) +
                             "SelfData" + Sep(host) + "a1 not saved: " + reason;
    // Windows denies the access to a folder opened as a file, as it does
    // for a file nobody may write: the line points to the README then.
    const std::string readme =
        host.windows() ? "; README.txt, 5. When nothing is saved, tells why and what to do" : "";
    EXPECT_TRUE(EndsWith(quiet.err, lost + " (-v shows each failure)" + readme + "\n"))
        << quiet.err;
    EXPECT_TRUE(EndsWith(verbose.err, lost + readme + "\n")) << verbose.err;
  }
  EXPECT_TRUE(IsFolder(host / "USERDATA/SelfData/a1/SH600000.dat"));
}

// `kfx --version`: the tool's version, then what the library beside it
// carries: a Windows DLL its version resource; natively a library of the
// system, which has none. A spoilt or missing library is said to be so.
TEST(ToolVersion, PrintsTheBuildsVersionWithOrWithoutTheLibrary) {
  HostFolder host;
  const std::string lib = host.library_name();
  const std::string path = host.windows() ? host.WindowsPath(lib) : host / lib;
  const std::string folder = host.windows() ? host.WindowsPath("") : host.path() + "/";
  const std::string whole = ReadAll(host / lib);
  // The version resource's four numbers: 1.0.0 is 1.0.0.0.
  std::string numbers = KFX_VERSION;
  size_t dots = 0;
  for (char c : numbers) dots += c == '.';
  for (; dots < 3; ++dots) numbers += ".0";
  const struct {
    const char* what;
    std::string content;  // "-": no library
    std::string said;
  } cases[] = {
      {"the library", whole,
       host.windows()
           ? path + ": version " KFX_VERSION " (file version " + numbers + ")\n"
           : path + ": a library of this system, not a Windows DLL, so it carries no version\n"},
      {"cut short", whole.substr(0, 4096),
       host.windows()
           ? path + " is damaged or cut short: its version cannot be read (copy " + lib +
                 " again from the archive)\n"
           : path + ": a library of this system, not a Windows DLL, so it carries no version\n"},
      {"a text", "not a library\n", path + " is no Windows DLL: it carries no version\n"},
      {"none", "-", "no " + lib + " in " + folder + ", the folder of kfx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content == "-") {
      fs::remove(host / lib);
    } else {
      WriteAll(host / lib, c.content);
    }
    const ToolRun r = Kfx(host, {"--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "kfx " KFX_VERSION "\n" + c.said);
    EXPECT_EQ(r.err, "");
  }
}

// BAR counts 1, 2, 3 over the three days, so a is 3 and d is 6 on the last one. The closes 10, 11
// and 12.5 never move by 50, so b is not called and its column stays blank. The indented last call
// has no name and gets no column, but it does run: 3 calls in each of 3 * 3 = 9 evaluations make
// 27.
const char kScript[] =
    "# three stocks, three days\n"
    "stocks 600000 000001\n"
    "stocks 300750\n"
    "bar 2024-03-04 10\n"
    "bar 2024-03-05 11\n"
    "bar 2024-03-06 12.5\n"
    "a = KRDM(BAR, BAR)\n"
    "b = KRDM(1, 1) if CHANGE > 50\n"
    "d = KRDM(a * 2, a * 2)\n"
    "    KRDM(0, 0)\n";

TEST(ToolRun, PrintsTheNamedAnswersOnEachStocksLastBar) {
  HostFolder host;
  Write(host / "scan.kfs", kScript);
  const ToolRun r = Kfx(host, {"run", "scan.kfs"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "date        code    a  b  d\n"
            "----------  ------  -  -  -\n"
            "2024-03-06  600000  3     6\n"
            "2024-03-06  000001  3     6\n"
            "2024-03-06  300750  3     6\n");
  EXPECT_NE(r.err.find("ran 9 evaluations (27 calls) of 3 stocks"), std::string::npos) << r.err;
  EXPECT_TRUE(IsFolder(host / "USERDATA/KData"));  // the library was loaded there

  // --all prints a row for each evaluation rather than for each stock's last bar: 9 rows and the
  // header are 10 lines. -q drops the summary line, so stderr is empty.
  const ToolRun csv = Kfx(host, {"run", "scan.kfs", "--csv", "--all", "-q"});
  EXPECT_EQ(csv.err, "");
  EXPECT_EQ(Lines(csv.out), 10u);
  // The inner find stops at the first newline and the outer one at the second, so the header and
  // the first row are compared.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n', csv.out.find('\n') + 1) + 1),
            "date,code,a,b,d\n2024-03-04,600000,1,,2\n");

  // --from and --until limit which bars are evaluated, not how they are numbered: March 5 is still
  // bar 2, so a is 2 and d is 4. One day of three stocks makes 3 evaluations.
  const ToolRun part =
      Kfx(host, {"run", "scan.kfs", "--from", "2024-03-05", "--until", "2024-03-05", "--csv"});
  EXPECT_EQ(part.out,
            "date,code,a,b,d\n2024-03-05,600000,2,,4\n2024-03-05,000001,2,,4\n"
            "2024-03-05,300750,2,,4\n");
  EXPECT_NE(part.err.find("ran 3 evaluations"), std::string::npos) << part.err;
}

TEST(ToolRun, BarsFromACsv) {
  HostFolder host;
  // The rows of 600000 are out of date order on purpose. They have to be sorted before BAR is
  // numbered, which makes March 5 its bar 2 and its last one.
  Write(host / "d/bars.csv",
        "code,date,close\n600000,2024-03-05,11\n600000,2024-03-04,10\n"
        "000001,2024-03-04,5\n");
  // bars.csv is named relative to the script's folder d, while the tool runs in the host folder
  // above it.
  Write(host / "d/s.kfs", "bars-file bars.csv\nx = KRDM(BAR, BAR) if CLOSE > 6\n");
  const ToolRun r = Kfx(host, {"run", "d/s.kfs", "--csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The rows come by date, so 000001 with its older last bar is first. Its close of 5 fails the
  // condition and leaves the cell empty; 11 passes and gives bar number 2.
  EXPECT_EQ(r.out, "date,code,x\n2024-03-04,000001,\n2024-03-05,600000,2\n");
}

TEST(ToolRun, ScriptErrorsPointAtTheLine) {
  HostFolder host;
  Write(host / "bad.kfs", "stocks 600000\nbar 2024-03-04 10\n\nx = KRDM(1, 2\n");
  const ToolRun r = Kfx(host, {"run", "bad.kfs"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "kfx: bad.kfs:4: expected \")\" after the arguments of KRDM, found the end of "
            "the line\n");
  Write(host / "csv.kfs", "bars-file b.csv\nKRDM(1, 2)\n");
  Write(host / "b.csv", "code,date,close\n600000,2024-03-04,abc\n");
  EXPECT_EQ(Kfx(host, {"run", "csv.kfs"}).err, "kfx: b.csv:2: \"abc\" is no price\n");
  // The system's reason why: here, no such file.
  const ToolRun none = Kfx(host, {"run", "none.kfs"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err.rfind("kfx: cannot read none.kfs: ", 0), 0u) << none.err;
  EXPECT_TRUE(std::regex_match(none.err, std::regex("[^\n]*: [^ \n][^\n]+\n"))) << none.err;
}

TEST(ToolRun, AMissingExportStopsTheRunUnlessSkipped) {
  HostFolder host;
  const std::string other = OtherLibrary(host);
  if (other.empty()) GTEST_SKIP() << "no system library to load";
  Write(host / "s.kfs", "stocks 600000\nbar 2024-03-04 10\na = KRDM(2, 2)\n");
  const ToolRun r = Kfx(host, {"run", "s.kfs", "--lib", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kfx: s.kfs:3: the library has no export KRDM\n");
  // With --skip-missing the run succeeds and the cell stays empty. The note about the skipped
  // calls is printed in spite of -q, because the table alone would not show why a value is
  // missing.
  const ToolRun skipped =
      Kfx(host, {"run", "s.kfs", "--lib", other, "--skip-missing", "--csv", "-q"});
  EXPECT_EQ(skipped.exit_code, 0);
  EXPECT_EQ(skipped.out, "date,code,a\n2024-03-04,600000,\n");
  EXPECT_EQ(skipped.err, "kfx: the library has no KRDM; those calls were skipped\n");
}

TEST(ToolRun, StateLivesThroughOneLoadAndOnAcrossRuns) {
  HostFolder host;
  if (!Has(host, "KMEM1") || !Has(host, "KSTK")) GTEST_SKIP() << "needs KMEM1 and KSTK";
  std::filesystem::remove_all(host.Data(""));  // what the two probing calls left
  // Every evaluation counts itself in slot 5 and enters its stock into the pool.
  Write(host / "count.kfs", std::string(kScript) +
                                "n = KMEM1(0, 5)\n"
                                "    KMEM1(1, 5, n + 1)\n"
                                "    KSTK(1, 2, CLOSE)\n");
  ASSERT_EQ(Kfx(host, {"run", "count.kfs"}).exit_code, 0);
  // One load: the pool file did not exist when it loaded, so no load dump.
  EXPECT_FALSE(Exists(host.Data("KStock1.kfx")));
  EXPECT_TRUE(Exists(host.Data("KStock.kfx")));
  // The first run leaves 9 in slot 5. The second starts from there, and its ninth and last
  // evaluation, 300750 on the last day, reads 9 + 8 = 17. A store lost between runs would give 8
  // here.
  const ToolRun again = Kfx(host, {"run", "count.kfs", "--csv", "-q"});
  EXPECT_NE(again.out.find(",300750,3,,6,17\n"), std::string::npos) << again.out;
  // This time the load found a pool file, so the load dump was written.
  EXPECT_TRUE(Exists(host.Data("KStock1.kfx")));
}

// A data folder with one of each file the library keeps, all well formed.
void WriteDataFolder(const HostFolder& host) {
  // A text field of 11 bytes: the length, then up to 10 characters, the rest zero. A longer text
  // would be copied past the field. "600000" gives 06, six digits and four zeros.
  auto text = [](const std::string& s) {
    std::string f(11, '\0');
    f[0] = static_cast<char>(s.size());
    std::memcpy(&f[1], s.data(), s.size());
    return f;
  };
  // The value's bytes as they lie in memory, so numbers are written in the byte order of the
  // machine that runs the test.
  auto bytes = [](auto v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::string bar =
      bytes(int32_t{1709535600}) + std::string(12, '\0') + bytes(10.5f) + std::string(12, '\0');
  // Entry 0 is left empty, so the stock sits in entry 1. Its parts add up to one entry: 11 for the
  // code, 32 for the bar, 11 and 11 for the dates, 8 and 8 for the two doubles, 81 bytes in all.
  std::string pool = std::string(81, '\0') + text("600000") + bar + text("2024/3/4") +
                     text("2024/3/6") + bytes(10.5) + bytes(6.25);
  pool += std::string(81 * 5001 - pool.size(), '\0');
  Write(host.Data("KStock.kfx"), pool);
  Write(host.Data("KMEMDATA2.kfx"), "A1ASH600000=1.500\r\nA2ASZ000001=-3.000\r\n");
  Write(host.Data("KMEMBLK.kfx"), "A7ASH600000\r\nA7ASZ000001\r\nA8ASH600000\r\n");
  // Two empty lines and then 4.000 put the value in slot 2, since slots count from 0. The loop
  // adds empty lines up to slot 1999.
  std::string slots = "\r\n\r\n4.000\r\n";
  for (int i = 3; i < 2000; ++i) slots += "\r\n";
  Write(host.Data("KMEMDATA1.kfx"), slots);
  std::string history;
  // Three records of 8 bytes, a time and a float, one day apart with the values 10, 11 and 12. The
  // first time is 370 seconds before midnight UTC of 2020-01-01, yet it has to be shown as that
  // day, so a reader that cuts days in UTC would be caught.
  for (int d = 0; d < 3; ++d)
    history += bytes(int32_t{1577836430 + d * 86400}) + bytes(10.0f + static_cast<float>(d));
  Write(host / "USERDATA/SelfData/a1/SH600000.dat", history);
  Write(host / "USERDATA/SelfData/a2.oth", history.substr(0, 8));
  // The header holds a zero byte, so its length is given; without it the string would end after
  // the first byte. Each code then takes 8 characters and 4 zeros, so the second one starts at
  // offset 4 + 12 = 16.
  const std::string header("\xA5\x00\x51\xFF", 4), pad(4, '\0');
  Write(host / "USERDATA/block/test.BLK", header + "SH600000" + pad + "SZ000001" + pad);
  Write(host.Data("3/SH600000.a"), bytes(10.5f) + std::string(16, '\0'));
  Write(host.Data("3/SZ000001.a"), bytes(8.0f) + std::string(16, '\0'));
  fs::create_directories(host.Data("-2"));
  fs::create_directories(host.Data("007"));  // not a set: the library writes no leading zeros
}

// Maps each path to its time of change in nanoseconds and, for a regular file, its content.
// Comparing two snapshots thus reveals a file that was added, removed, or rewritten with the same
// bytes; folders are included through their own times.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    files[e.path().string()] = std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec) +
                               (e.is_regular_file() ? ":" + ReadAll(e.path().string()) : "");
  }
  return files;
}

TEST(ToolShow, ShowsEveryKindOfDataFileAndChangesNothing) {
  HostFolder host;
  WriteDataFolder(host);
  const auto before = Snapshot(host / "USERDATA");
  const ToolRun r = Kfx(host, {"show"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Snapshot(host / "USERDATA"), before);
  // The bar strips are scaled to each file's own values: 10, 11, 12 give the lowest, a middle and
  // the highest block, while a file with a single value gets a middle block. The empty set -2 is
  // still listed, with 0 members.
  for (const char* expected :
       {"KStock.kfx: 1 of 5001 entries hold a stock\n",
        "      1  600000  2024/3/4  2024/3/6         10.5     10.5     6.25\n",
        "       1  SH600000   1.500     1\n", "       2  SZ000001  -3.000     2\n",
        "       7       2  SH600000 SZ000001\n", "       8       1  SH600000\n",
        "     2  4.000         4\n",
        "  a1      SH600000.dat        3  2020-01-01  2020-01-03          12  ▁▅█\n",
        "  -       a2.oth              1  2020-01-01  2020-01-01          10  ▄\n",
        "  test.BLK: 2 codes\n    SH600000 SZ000001\n", "   -2       0\n",
        "    3       2  SH600000 SZ000001\n"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\nin:\n" << r.out;
  EXPECT_EQ(r.out.find("007"), std::string::npos);
}

TEST(ToolShow, JsonHoldsEverySection) {
  HostFolder host;
  WriteDataFolder(host);
  const ToolRun r = Kfx(host, {"show", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // Lists hold just the filled places: entries[0] is the stock in the file's entry 1, and slots[0]
  // below is slot 2.
  EXPECT_EQ(j["pool"]["entries"][0]["code"], "600000");
  EXPECT_EQ(j["pool"]["entries"][0]["entry_price"], 10.5);
  EXPECT_EQ(j["kmem2"]["values"][1]["value"], -3.0);
  EXPECT_EQ(j["kmemblk"]["groups"][0]["stocks"].size(), 2u);
  EXPECT_EQ(j["kmem1"]["slots"][0]["slot"], 2);
  EXPECT_EQ(j["history"]["files"][0]["records"][2]["day"], "2020-01-03");
  EXPECT_EQ(j["blocks"]["files"][0]["codes"][1]["code"], "SZ000001");
  // Sets are ordered by number, so -2 is first and the set 3 is at index 1.
  EXPECT_EQ(j["sets"][1]["members"][0]["price"], 10.5);
  EXPECT_TRUE(j["problems"].empty());
  const nlohmann::json pool = nlohmann::json::parse(Kfx(host, {"show", "pool", "--json"}).out);
  EXPECT_EQ(pool.size(), 2u);  // pool and problems
}

TEST(ToolShow, DamagedFilesAreShownAsFarAsTheyReadAndFlagged) {
  HostFolder host;
  WriteDataFolder(host);
  const std::string pool = ReadAll(host.Data("KStock.kfx"));
  // Two whole entries and 30 bytes of the third: the partial one starts at 81 * 2 = 162 and is
  // entry 2. The stock in entry 1 is untouched and must still be shown.
  Write(host.Data("KStock.kfx"), pool.substr(0, 81 * 2 + 30));
  const std::string header("\xA5\x00\x51\xFF", 4), pad(4, '\0');
  // The junk sits between two good codes, at offset 4 + 8 + 4 = 16, and is 2 + 7 = 9 bytes long.
  // The reader has to find SZ000001 again behind it.
  Write(host / "USERDATA/block/test.BLK",
        header + "SH600000" + pad + "\x01\x02garbage" + "SZ000001" + pad);
  std::string history = ReadAll(host / "USERDATA/SelfData/a1/SH600000.dat");
  // 20 bytes are two records of 8 and 4 bytes over, so the damage starts at offset 16.
  Write(host / "USERDATA/SelfData/a1/SH600000.dat", history.substr(0, 20));
  const auto before = Snapshot(host / "USERDATA");
  const ToolRun r = Kfx(host, {"show"});
  // Damage gives exit code 1 although the tables are printed as far as the files can be read. The
  // files stay as they are: showing them repairs nothing.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Snapshot(host / "USERDATA"), before);
  const std::string sep = host.windows() ? "\\" : "/";
  // The whole of stderr is compared, so the order matters too: pool, history, blocks. The JSON
  // list of problems below also starts with the pool.
  EXPECT_EQ(r.err,
            "kfx: USERDATA" + sep + "KData" + sep +
                "KStock.kfx: offset 162: partial record of 30 bytes (81 expected); the rest of "
                "entry 2 reads as cleared\n"
                "kfx: USERDATA" +
                sep + "SelfData" + sep + "a1" + sep +
                "SH600000.dat: offset 16: partial record of 4 bytes (8 expected); the library "
                "ignores it and drops it at the next history write\n"
                "kfx: USERDATA" +
                sep + "block" + sep +
                "test.BLK: offset 16: 9 bytes dropped by the library: 01 02 67 61 72 62 61 67 "
                "65\n");
  EXPECT_NE(r.out.find("      1  600000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SH600000.dat        2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    SH600000 SZ000001\n    ! offset 16: 9 bytes dropped"),
            std::string::npos)
      << r.out;
  const nlohmann::json j = nlohmann::json::parse(Kfx(host, {"show", "--json"}).out);
  EXPECT_EQ(j["problems"].size(), 3u);
  EXPECT_EQ(j["problems"][0]["where"], "offset 162");
}

TEST(ToolShow, OneStockAndItsWholeHistory) {
  HostFolder host;
  WriteDataFolder(host);
  // Sections can be combined, and --code filters each of them. For one stock the history is listed
  // record by record, hence the line for January 2 with its value 11.
  const ToolRun r = Kfx(host, {"show", "history", "kmem2", "--code", "600000"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("SZ000001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    2020-01-02     11\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Tags"), std::string::npos);
}

TEST(ToolShow, TheExtensionFollowsTheLibrarysName) {
  HostFolder host;
  Write(host.Data("KMEMDATA2.Vesk"), "A1ASH600000=2.500\r\n");
  // The store's extension is taken from the library's name, so --lib works here although the test
  // puts no Vesk.dll in the folder. --ext names it directly, and without either option the tool
  // looks for .kfx and finds no file.
  EXPECT_NE(Kfx(host, {"show", "kmem2", "--lib", "Vesk.dll"}).out.find("2.500"), std::string::npos);
  EXPECT_NE(Kfx(host, {"show", "kmem2", "--ext", ".Vesk"}).out.find("2.500"), std::string::npos);
  EXPECT_NE(Kfx(host, {"show", "kmem2"}).out.find("no file yet"), std::string::npos);
}

TEST(ToolShow, AMissingDataFolderIsOneLine) {
  HostFolder host(/*with_userdata=*/false);
  const ToolRun r = Kfx(host, {"show"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("kfx: no data folder: ", 0), 0u) << r.err;
  EXPECT_EQ(Lines(r.err), 1u);
  // The section name is checked before the folder is looked for: this host has no data folder
  // either, yet the answer is a usage error, 2, and not 1.
  EXPECT_EQ(Kfx(host, {"show", "nonsense"}).exit_code, 2);
}

// The issue a new user met: in a folder without USERDATA the library keeps
// nothing, and the tool says so; `kfx init` lays the folder out, and then what
// one call stores the next finds.
TEST(ToolFirstSteps, WarnsWithoutUserdataAndInitMakesTheHostsFolders) {
  HostFolder host(/*with_userdata=*/false);
  if (!Has(host, "KMEM2")) GTEST_SKIP() << "needs KMEM2";
  const ToolRun stored = Kfx(host, {"call", "KMEM2", "1", "5", "12.5", "--code", "600000"});
  // The library answers 1 even though nothing will be kept, so the warning on stderr is the sole
  // sign of it. The run below shows that -q does not silence that warning.
  EXPECT_EQ(stored.out, "1\n");
  EXPECT_NE(stored.err.find("has no USERDATA folder: the library keeps nothing there"),
            std::string::npos)
      << stored.err;
  Write(host / "s.kfs", "stocks 600000\nbar 2024-03-04 10\na = KRDM(1, 1)\n");
  EXPECT_NE(Kfx(host, {"run", "s.kfs", "-q"}).err.find("has no USERDATA folder"),
            std::string::npos);

  const ToolRun init = Kfx(host, {"init"});
  EXPECT_EQ(init.exit_code, 0) << init.err;
  const std::string sep = Sep(host);
  for (const std::string& folder : {std::string("USERDATA"), "USERDATA" + sep + "KData",
                                    "USERDATA" + sep + "block", "USERDATA" + sep + "SelfData"}) {
    EXPECT_NE(init.out.find("  made   " + folder + "\n"), std::string::npos) << init.out;
    // The tool prints the system's separator, while the test's own paths use "/", so the name is
    // converted before the folder is looked up.
    std::string native = folder;
    for (char& c : native)
      if (c == '\\') c = '/';
    EXPECT_TRUE(IsFolder(host / native)) << folder;
  }
  // A second init must be harmless: it reports the folders as there and makes none.
  const ToolRun again = Kfx(host, {"init"});
  EXPECT_NE(again.out.find("  there  USERDATA" + sep + "SelfData\n"), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("made"), std::string::npos) << again.out;

  const ToolRun first = Kfx(host, {"call", "KMEM2", "1", "5", "12.5", "--code", "600000"});
  EXPECT_EQ(first.out, "1\n");
  EXPECT_EQ(first.err, "");
  // This is a new process, so the value must have come from disk.
  EXPECT_EQ(Kfx(host, {"call", "KMEM2", "2", "5", "--code", "600000"}).out, "12.5\n");

  // Another folder, relative to where kfx runs, made with its parents.
  EXPECT_EQ(Kfx(host, {"init", "new/host"}).exit_code, 0);
  EXPECT_TRUE(IsFolder(host / "new/host/USERDATA/SelfData"));
}

TEST(ToolFirstSteps, ACallThatAnswersMinusOneNamesTheFoldersItNeeds) {
  HostFolder host;  // USERDATA, nothing in it
  if (!Has(host, "KSAVE") || !Has(host, "KBLK")) GTEST_SKIP() << "needs KSAVE and KBLK";
  const std::string selfdata = "USERDATA" + Sep(host) + "SelfData";
  const struct {
    std::vector<std::string> call;
    std::string note;
  } cases[] = {
      {{"KSAVE", "2", "5", "1"}, "KSAVE needs " + selfdata + " and " + selfdata + Sep(host) + "a2"},
      {{"KBLK", "1", "0"}, "KBLK needs USERDATA" + Sep(host) + "block"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"call"};
    args.insert(args.end(), c.call.begin(), c.call.end());
    args.insert(args.end(), {"--code", "600000"});
    const ToolRun r = Kfx(host, args);
    EXPECT_EQ(r.out, "-1\n") << c.call[0];
    EXPECT_NE(r.err.find("kfx: " + c.note + " in the host folder"), std::string::npos) << r.err;
  }
  Write(host / "s.kfs",
        "stocks 600000 000001\nbar 2024-03-04 10\nh = KSAVE(2, CLOSE, 1)\nb = KBLK(1, 0)\n");
  const ToolRun run = Kfx(host, {"run", "s.kfs", "-q"});
  EXPECT_NE(run.err.find("kfx: s.kfs:3: KSAVE answered -1 2 times; " + cases[0].note),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kfx: s.kfs:4: KBLK answered -1 2 times; " + cases[1].note),
            std::string::npos)
      << run.err;

  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  const ToolRun after = Kfx(host, {"run", "s.kfs", "-q", "--csv"});
  EXPECT_EQ(after.out, "date,code,h,b\n2024-03-04,600000,1,1\n2024-03-04,000001,1,1\n");
  // kfx init makes no numbered folder: both stocks share KSAVE's file a2.oth.
  const std::string a2 = selfdata + Sep(host) + "a2";
  EXPECT_EQ(after.err, "kfx: warning: " + a2 +
                           " is missing: KSAVE(2, ...) keeps the values of every stock in the one "
                           "shared file " +
                           a2 +
                           ".oth, so a read answers whichever stock's value was written last "
                           "(make the folder " +
                           a2 + " for a file per stock)\n");
  EXPECT_EQ(after.exit_code, 0);
}

// A pool file's stocks: the codes of the entries that hold one.
std::vector<std::string> PoolCodes(const std::string& bytes) {
  std::vector<std::string> codes;
  // Steps over whole entries of 81 bytes and ignores a shorter rest. The length byte is read as
  // unsigned, so a large value cannot turn negative, and it is capped at the 10 characters the
  // field holds.
  for (size_t at = 0; at + 81 <= bytes.size(); at += 81) {
    const size_t n = static_cast<unsigned char>(bytes[at]);
    if (n > 0) codes.push_back(bytes.substr(at + 1, std::min<size_t>(n, 10)));
  }
  return codes;
}

// Reads the number that follows the first occurrence of a text, skipping the commas between
// thousands: "after 12,345 of" gives 12345. The answer is -1 when the text is not found or no
// digit follows it.
long long NumberAfter(const std::string& text, const std::string& before) {
  const size_t at = text.find(before);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + before.size(); i < text.size() && (isdigit(text[i]) || text[i] == ','); ++i)
    if (text[i] != ',') digits += text[i];
  return digits.empty() ? -1 : std::stoll(digits);
}

// Ctrl-C during a long run: a real SIGINT to the running tool. The run stops,
// the library is unloaded and writes the pool, which holds every stock the
// run entered until then; the exit status is a shell's for Ctrl-C.
TEST(ToolRun, CtrlCStopsTheRunAndTheLibraryWritesItsData) {
  HostFolder host;
  if (host.windows()) GTEST_SKIP() << "a console's Ctrl-C cannot be sent here under Wine";
  if (!Has(host, "KSTK") || !Has(host, "KDIR")) GTEST_SKIP() << "needs KSTK and KDIR";
  // The probes above loaded the library. What they left must go, because the wait below takes the
  // folder "1" as the sign that the run has begun.
  fs::remove_all(host.Data(""));
  // 1500 stocks for 400 days: far longer than the wait for the first call.
  std::string script = "stocks";
  const int stocks = 1500;
  for (int i = 0; i < stocks; ++i) script += " " + std::to_string(600000 + i);
  script += "\n";
  for (int d = 0; d < 400; ++d) {
    char bar[40];
    // Builds rising, valid dates without a calendar: 25 days to a month and 12 months to a year,
    // so day 300 starts 2001 and day 399 is 2001-04-25.
    std::snprintf(bar, sizeof bar, "bar %d-%02d-%02d %d\n", 2000 + d / 300, 1 + d % 300 / 25,
                  1 + d % 25, 10 + d % 7);
    script += bar;
  }
  script += "KSTK(1, 2, CLOSE)\nKDIR(1, 1)\n";
  Write(host / "long.kfs", script);

  const std::string out = host / "run.out", err = host / "run.err";
  // Kfx cannot be used here: it returns after the tool has ended, and its popen puts a shell in
  // between. With fork and exec the pid is the tool's own, so the signal goes to the right
  // process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves with _exit, so a failed start does not run the test program's exit handlers
    // or flush its buffers a second time. 127 is the shell's code for a command that could not be
    // run.
    if (::chdir(host.path().c_str()) != 0) ::_exit(127);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    const std::string tool = host / fs::path(std::getenv("KFX_TOOL")).filename().string();
    ::execl(tool.c_str(), tool.c_str(), "run", "long.kfs", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // KDIR makes its set folder at the run's first evaluation: from then on the
  // run is under way.
  for (int i = 0; i < 60000 && !Exists(host.Data("1")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(Exists(host.Data("1")));
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The tool has to catch the signal and exit by itself; being killed by it would leave no chance
  // to unload the library. 130 is 128 plus 2, the number of SIGINT.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string message = ReadAll(err);
  EXPECT_NE(message.find("kfx: stopped by Ctrl-C after "), std::string::npos) << message;
  EXPECT_NE(message.find("the library was unloaded and has written its data\n"), std::string::npos)
      << message;
  EXPECT_EQ(ReadAll(out), "");  // no table of a run cut short
  const long long done = NumberAfter(message, "stopped by Ctrl-C after ");
  const long long calls = NumberAfter(message, " evaluations (");
  // Fewer evaluations than the total show that the signal cut the run short and did not arrive
  // after its end.
  EXPECT_LT(done, NumberAfter(message, " of "));
  ASSERT_GT(calls, 0) << message;

  // Each evaluation enters its stock, then counts: the first day's stocks in
  // order, one for every two calls begun.
  const std::vector<std::string> pool = PoolCodes(ReadAll(host.Data("KStock.kfx")));
  // Two calls make an evaluation, with KSTK first, so an odd count means that one more stock was
  // entered: 7 calls give 4 stocks. After the first day the same 1500 stocks come round again and
  // add no entries, hence the cap.
  ASSERT_EQ(pool.size(), static_cast<size_t>(std::min<long long>(stocks, (calls + 1) / 2)));
  for (size_t i = 0; i < pool.size(); ++i) EXPECT_EQ(pool[i], std::to_string(600000 + i));
}

// 58.58 is no float: the float nearest it prints as 58.58 wherever the tool
// prints it, not as its nine-digit 58.5800018.
TEST(ToolValues, AFloatPrintsAsTheShortestTextThatReadsBackEverywhere) {
  HostFolder host;
  if (!Has(host, "KSAVE") || !Has(host, "KSTK")) GTEST_SKIP() << "needs KSAVE and KSTK";
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  const std::vector<std::string> at = {"--code", "600000", "--price", "58.58"};
  // Adds the command in front and the same stock and price behind, so the calls below differ in
  // their function arguments alone.
  auto call = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "call");
    args.insert(args.end(), at.begin(), at.end());
    return Kfx(host, args).out;
  };
  EXPECT_EQ(call({"KSAVE", "1", "58.58", "1"}), "1\n");
  EXPECT_EQ(call({"KSTK", "1", "0"}), "1\n");
  // 8888 reads back the value stored two calls before, now through the history file.
  EXPECT_EQ(call({"KSAVE", "1", "8888"}), "58.58\n");
  EXPECT_EQ(call({"KSTK", "2", "2"}), "58.58\n");
  EXPECT_EQ(call({"KSTK", "2", "2", "--returned"}), "58.58 0\n");

  Write(host / "s.kfs",
        "stocks 600000\nbar 2020-01-02 58.58\np = KSTK(2, 2)\nh = KSAVE(1, 8888)\n");
  EXPECT_EQ(Kfx(host, {"run", "s.kfs", "--csv", "-q"}).out,
            "date,code,p,h\n2020-01-02,600000,58.58,58.58\n");

  const ToolRun show = Kfx(host, {"show", "pool", "history"});
  EXPECT_NE(show.out.find("  600000  "), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("     58.58  "), std::string::npos) << show.out;  // entry price
  EXPECT_NE(show.out.find("  58.58  "), std::string::npos) << show.out;     // last value
  // "58.5800" is how the nine-digit form begins, so this catches a float printed at full length
  // anywhere in the output.
  EXPECT_EQ(show.out.find("58.5800"), std::string::npos) << show.out;
  // JSON: a number that reads back as the same float.
  const nlohmann::json j = nlohmann::json::parse(Kfx(host, {"show", "--json"}).out);
  // The price is compared as a float and the history value as a double. The latter holds just when
  // the JSON text is the short 58.58, since the float widened to a double is another number.
  EXPECT_EQ(static_cast<float>(j["pool"]["entries"][0]["entry_price"].get<double>()), 58.58f);
  EXPECT_EQ(j["history"]["files"][0]["records"][0]["value"].get<double>(), 58.58);
}

// A damaged store can hold any byte; none of them reaches the terminal as a
// control byte, in the tables or in the lines that flag the damage.
TEST(ToolShow, ControlBytesFromFilesAreShownEscaped) {
  HostFolder host;
  WriteDataFolder(host);
  // The literals are split because a hex escape takes in as many hex digits as follow: "\x7f2" in
  // one piece would be one escape, not the byte 7F and a "2". The same holds for \x07 before the
  // zeros.
  Write(host.Data("KMEMDATA2.kfx"),
        "A1ASH600000=\x1b[2J1.5\r\nA2ASZ000001=\x7f"
        "2\r\n");
  Write(host.Data("KMEMBLK.kfx"),
        "A7ASH60\x1b]0;title\x07"
        "0000\r\n\x01\x02junk\r\n");
  Write(host.Data("KMEMDATA1.kfx"), "\r\n\tx\b\r\n");
  const ToolRun r = Kfx(host, {"show"});
  EXPECT_EQ(r.exit_code, 1);
  // The unsigned cast lets bytes from 128 up pass, which the block characters of the history table
  // need in UTF-8. CR was removed by Kfx, so it is not judged here.
  for (const std::string* text : {&r.out, &r.err})
    for (char c : *text)
      EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 0x7f))
          << "byte " << int(c) << " in:\n"
          << *text;
  // Control bytes appear as \x and two upper-case hex digits, with the printable text around them
  // unchanged.
  for (const char* shown : {"\\x1B[2J1.5", "\\x7F2", "SH60\\x1B]0;title\\x070000",
                            "\"\\x01\\x02junk\" is no tag line", "\\x09x\\x08"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\nin:\n" << r.out;
  EXPECT_NE(r.err.find("\\x1B[2J1.5"), std::string::npos) << r.err;
}

TEST(ToolHelp, EveryCommandHasItsHelp) {
  HostFolder host;
  for (const char* command :
       {"call", "run", "show", "init", "backup", "restore", "codepage", "help"}) {
    const ToolRun r = Kfx(host, {"help", command});
    EXPECT_EQ(r.exit_code, 0) << command << r.err;
    EXPECT_NE(r.out.find(std::string("Usage: kfx ") + command + " "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const ToolRun none = Kfx(host, {"help", "frobnicate"});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err,
            "kfx: kfx help knows no command or export frobnicate (the commands: call, run, show, "
            "init, backup, restore, codepage, help)\n");
}

TEST(ToolCall, BarsRunFromOneToTwentyThousandFrom1901On) {
  HostFolder host;
  const std::string bounds = "kfx: --bars takes 1 to 20000 (bars of one stock)\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } bad[] = {
      {{"--bars", "0"}, bounds},
      {{"--bars", "-3"}, bounds},
      {{"--bars", "20001"}, bounds},
      {{"--bars", "100000000"}, bounds},
      {{"--bars", "20000", "--date", "1956-09-14"},
       "kfx: 20000 bars up to 1956-09-14 start before 1901-12-14, the earliest bar time; take "
       "fewer bars or a later --date\n"},
  };
  // The last case passes the limit on the count but not the one on the date: bars are one calendar
  // day apart, so 20000 of them ending on 1956-09-14 start on 1901-12-13. One day later, as in the
  // last call of this test, they start on 1901-12-14 and are accepted.
  for (const auto& c : bad) {
    std::vector<std::string> args = {"call", "KRDM", "1", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = Kfx(host, args);
    EXPECT_EQ(r.exit_code, 2) << c.options[1];
    EXPECT_EQ(r.err, c.err) << c.options[1];
  }
  // The export returns the last bar's index.
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "1", "1", "--bars", "1", "--returned"}).out, "1 0\n");
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "1", "1", "--bars", "20000", "--returned"}).out,
            "1 19999\n");
  EXPECT_EQ(
      Kfx(host, {"call", "KRDM", "1", "1", "--bars", "20000", "--date", "1956-09-15", "--returned"})
          .out,
      "1 19999\n");
}

// The system's reason, which tells a missing file from one that is no library.
TEST(ToolCall, ALoadFailureCarriesTheSystemsReason) {
  HostFolder host;
  Write(host / LibraryNamed("junk"), "this is text, not a library\n");
  std::vector<std::string> reasons;
  for (const std::string& lib : {LibraryNamed("none"), LibraryNamed("junk")}) {
    const ToolRun r = Kfx(host, {"call", "KRDM", "1", "2", "--lib", lib});
    EXPECT_EQ(r.exit_code, 1);
    const std::string start = "kfx: cannot load the library ";
    // The reason starts right after the library's name and a colon. Searching for the name,
    // instead of assuming its place, allows a folder in front of it.
    const size_t named = r.err.find(lib + ": ");
    ASSERT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    ASSERT_NE(named, std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    reasons.push_back(r.err.substr(named + lib.size() + 2));
    EXPECT_GT(reasons.back().size(), 5u) << r.err;
  }
  // Both failures begin alike, so different reasons are what tells a user which of the two
  // happened.
  EXPECT_NE(reasons[0], reasons[1]);
}

// -inf reads as an option; the error says how to write it, and that works.
TEST(ToolCall, AnArgumentThatReadsAsAnOptionGetsAWayOut) {
  HostFolder host;
  const ToolRun r = Kfx(host, {"call", "KRDM", "-inf", "5", "--code", "600000", "--returned"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(Lines(r.err), 1u) << r.err;
  // The advice is a complete command: the options move to the front and "--" ends them, so -inf
  // behind it is taken as an argument. The test then runs just that command to show that it is
  // accepted.
  const std::string advice = "write kfx call --code 600000 --returned -- KRDM -inf 5\n";
  ASSERT_NE(r.err.find(advice), std::string::npos) << r.err;
  const ToolRun fixed =
      Kfx(host, {"call", "--code", "600000", "--returned", "--", "KRDM", "-inf", "5"});
  EXPECT_EQ(fixed.exit_code, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "0 0\n");  // KRDM refuses a bound that is no whole number
}

// A slip of the command line gets the answer the user meant: a command in
// any letter case, an export typed as a command, a near miss, the help
// words of other programs; names of sections and topics as the user knows
// them.
TEST(ToolMistakes, GetTheAnswerMeant) {
  HostFolder host;
  const std::string commands =
      "the commands: call, run, show, init, backup, restore, codepage, help";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // what stdout starts with
    std::string err;  // all of stderr
  } cases[] = {
      {{"shwo"},
       2,
       "",
       "kfx: kfx has no command shwo: did you mean show? (" + commands +
           "; kfx help shows the usage)\n"},
      {{"hepl", "call"},
       2,
       "",
       "kfx: kfx has no command hepl: did you mean help? (" + commands +
           "; kfx help shows the usage)\n"},
      {{"frobnicate"},
       2,
       "",
       "kfx: kfx has no command frobnicate (" + commands + "; kfx help shows the usage)\n"},
      {{"KMEM2", "1", "1"},
       2,
       "",
       "kfx: KMEM2 is an export, not a command; to call it, type: kfx call KMEM2 1 1\n"},
      {{"kstk", "1", "-", "my stock&co"},
       2,
       "",
       "kfx: kstk is an export, not a command; to call it, type: kfx call KSTK 1 - \"my "
       "stock&co\"\n"},
      {{"call", "--code", "600000", "--code", "000001", "KRDM", "1", "1"},
       2,
       "",
       "kfx: --code takes one value: give it once (kfx help call shows the usage)\n"},
      {{"help", "call", "x", "y"},
       2,
       "",
       "kfx: kfx help: unexpected x y (kfx help help shows the usage)\n"},
      {{"CALL", "KRDM", "1", "1"}, 0, "1\n", ""},
      {{"Init"}, 0, "host folder ", ""},
      {{"/?"}, 0, "kfx: call the library's exports", ""},
      {{"-?"}, 0, "kfx: call the library's exports", ""},
      {{"/h"}, 0, "kfx: call the library's exports", ""},
      {{"show", "/?"}, 0, "Show the library's data files", ""},
      {{"help", "Call"}, 0, "One call of an export", ""},
      {{"help", "kstk"}, 0, "KSTK: the stock pool", ""},
      {{"help", "KSTOCK"},
       2,
       "",
       "kfx: kfx help knows no command or export KSTOCK: did you mean KSTK? (" + commands + ")\n"},
      {{"show", "krdm"},
       2,
       "",
       "kfx: KRDM keeps no data that kfx show could show (kfx help show lists the sections)\n"},
      {{"show", "kmem3"},
       2,
       "",
       "kfx: kfx show has no section kmem3: did you mean kmem2? (kfx help show lists them)\n"},
      {{"call", "KSTCK", "1", "1"},
       2,
       "",
       "kfx: unknown export KSTCK: did you mean KSTK? (one of KRDM, KSTK, KMEMDATA2, KMEMDATA1, "
       "KMEM2, KMEM1, KMEMBLK, KDIR, KBLK, KSAVE)\n"},
      {{"show", "kstock"},
       2,
       "",
       "kfx: kfx show has no section kstock: did you mean KSTK? (kfx help show lists them)\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("kfx" + line);
    const ToolRun r = Kfx(host, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // A section named by its export, in any case, is that section.
  ASSERT_EQ(Kfx(host, {"call", "KMEM2", "1", "5", "2.5", "--code", "600000"}).out, "1\n");
  const ToolRun by_section = Kfx(host, {"show", "kmem2"});
  EXPECT_NE(by_section.out.find("SH600000"), std::string::npos) << by_section.out;
  for (const char* name : {"KMEM2", "kmemdata2", "KMem2"}) {
    const ToolRun r = Kfx(host, {"show", name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, by_section.out) << name;
  }
  EXPECT_EQ(Kfx(host, {"show", "KSTK"}).out, Kfx(host, {"show", "pool"}).out);
}

// The summary of a run counts in words that agree with the numbers.
TEST(ToolRun, TheSummaryCountsInTheRightNumber) {
  HostFolder host;
  const struct {
    std::string script;
    std::vector<std::string> lang;
    std::string summary;
  } cases[] = {
      {"stocks 600000\nbar 2024-03-04 10\nx = KRDM(1, 9)\n",
       {"--lang", "en"},
       "ran 1 evaluation (1 call) of 1 stock in "},
      {"stocks 600000 000001\nbar 2024-03-04 10\nx = KRDM(1, 9)\ny = KRDM(1, 9)\n",
       {"--lang", "en"},
       "ran 2 evaluations (4 calls) of 2 stocks in "},
      {"stocks 600000\nbar 2024-03-04 10\nx = KRDM(1, 9)\n",
       {"--lang", "zh"},
       "运行了 1 次计算（1 次调用），1 只股票，用时 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    Write(host / "s.kfs", c.script);
    std::vector<std::string> args = c.lang;
    args.insert(args.end(), {"run", "s.kfs"});
    const ToolRun r = KfxAsIs(host, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, c.summary.size()), c.summary) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
  }
}

// --mark says what it does, and a call the host switches off (0 or more)
// does nothing: the library answers 0 and keeps nothing.
TEST(ToolCall, TheMarkSwitchesTheCallOnWhenNegative) {
  HostFolder host;
  const ToolRun help = Kfx(host, {"help", "call"});
  const size_t at = help.out.find("  --mark");
  ASSERT_NE(at, std::string::npos) << help.out;
  // Its entry, up to the next option's, as one line: the help wraps it.
  std::string entry;
  for (char c : help.out.substr(at, help.out.find("\n  -", at) - at))
    if (c != '\n' && !(c == ' ' && !entry.empty() && entry.back() == ' ')) entry += c;
  EXPECT_NE(entry.find("only when it is negative"), std::string::npos) << help.out;
  EXPECT_EQ(Kfx(host, {"call", "KMEM1", "1", "5", "7", "--mark", "0"}).out, "0\n");
  EXPECT_EQ(Kfx(host, {"call", "KMEM1", "0", "5"}).out, "0\n");
  EXPECT_EQ(Kfx(host, {"call", "KMEM1", "1", "5", "7", "--mark", "-1"}).out, "1\n");
  EXPECT_EQ(Kfx(host, {"call", "KMEM1", "0", "5"}).out, "7\n");
}

// The language: --lang before or after the command, else the system's: the
// locale natively (LC_ALL, then LC_MESSAGES, then LANG), the UI language on
// Windows (under Wine, the prefix's: Chinese in the one of code page 936).
TEST(ToolLanguage, TheSystemsUnlessOneIsNamed) {
  HostFolder host;
  const std::string english = "kfx: kfx has no command shwo: did you mean show?";
  const std::string chinese = "kfx: kfx 没有 shwo 这个命令，您是想输入 show 吗？";
  const bool chinese_system = host.windows() && Kfx(host, {"codepage"}).out == "936\n";
  struct Case {
    std::string env;  // natively, the locale's variables
    std::vector<std::string> args;
    bool chinese;
  };
  std::vector<Case> cases = {
      {"", {"shwo", "--lang", "zh"}, true},
      {"", {"--lang=zh", "shwo"}, true},
      {"", {"--lang", "en", "shwo"}, false},
  };
  if (host.windows()) {
    cases.push_back({"", {"shwo"}, chinese_system});
  } else {
    const std::vector<Case> native = {
        {"LC_ALL=zh_CN.UTF-8", {"shwo"}, true},
        {"LANG=zh_CN.GBK", {"shwo"}, true},
        {"LC_MESSAGES=zh_TW.UTF-8 LANG=en_US.UTF-8", {"shwo"}, true},
        {"LC_ALL=en_US.UTF-8 LANG=zh_CN.UTF-8", {"shwo"}, false},
        {"LANG=C", {"shwo"}, false},
        {"LANG=zh_CN.UTF-8", {"shwo", "--lang", "en"}, false},
    };
    cases.insert(cases.end(), native.begin(), native.end());
  }
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(c.env + " kfx" + line);
    const std::string env =
        host.windows() ? "" : "env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE " + c.env;
    const ToolRun r = KfxAsIs(host, c.args, env);
    EXPECT_EQ(r.exit_code, 2);
    const std::string& said = c.chinese ? chinese : english;
    EXPECT_EQ(r.err.substr(0, said.size()), said) << r.err;
  }
  const ToolRun bad = KfxAsIs(host, {"--lang", "fr", "help"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err.find("fr"), bad.err.size() - 3) << bad.err;  // "..., not fr\n"
}

// In Chinese: the argument library's errors in the tool's words, the help,
// and an export's help from the Chinese guide.
TEST(ToolLanguage, ChineseErrorsAndHelp) {
  HostFolder host;
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> out, err;  // lines or parts of lines each holds
  } cases[] = {
      {{"call", "--date"},
       2,
       {},
       {"kfx: --date 后面要跟一个值（最后一根 K 线的日期，年-月-日）（用法见 kfx help call）\n"}},
      {{"call", "KRDM", "1"},
       2,
       {},
       {"kfx: KRDM 至少要 2 个参数，KRDM(",
        "：参数不够时 kfx.dll 返回 0，什么也不做（公式中省略的参数写 -）\n"}},
      {{"call", "KRDM", "1", "1", "--bars", "0"},
       2,
       {},
       {"kfx: --bars 取 1 到 20000（一只股票的 K 线根数）\n"}},
      {{"run"}, 2, {}, {"kfx: kfx run 需要一个脚本"}},
      {{"help"},
       0,
       {"用法：kfx [选项] 命令\n", "\n选项：\n", "\n命令：\n", "  call  ", "调用一次函数"},
       {}},
      {{"help", "call"}, 0, {"用法：kfx call [选项] [函数名] [参数...]\n", "\n  函数名  "}, {}},
      {{"help", "KSTK"},
       0,
       {"KSTK：股票池\n", "  KSTK(operation, selector, number1, number2)",
        "可以用 kfx call KSTK 参数... 试一试", "docs/zh-CN/guide.md：“KSTK：股票池”。\n"},
       {}},
      {{"help", "kmemdata1"},
       0,
       {"KMEM1 和 KMEMDATA1：编号变量\n", "  KMEM1(operation, slot, [value])"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--lang", "zh"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string& a : args) line += " " + a;
    SCOPED_TRACE("kfx" + line);
    const ToolRun r = KfxAsIs(host, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << r.out;
    for (const std::string& part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace kfx
