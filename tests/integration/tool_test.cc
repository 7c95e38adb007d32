// The kfx tool end to end, in a scratch host folder: `call` errors, `run`
// playing scripts through the library, and `show` reading the data folder,
// damaged files included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host_folder.h"
#include "version.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code = -1;
  std::string out, err;  // CR removed
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string NoCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// Runs the tool in the host folder (so relative paths name files there) and
// keeps both output streams.
ToolRun Kfx(const HostFolder& host, const std::vector<std::string>& args) {
  const char* tool = std::getenv("KFX_TOOL");
  const char* runner = std::getenv("KFX_RUNNER");
  const std::string err_file = host.path() + ".stderr";
  std::string cmd = "cd " + Quote(host.path()) + " && ";
  if (runner != nullptr && *runner != '\0') cmd += std::string(runner) + " ";
  cmd += Quote(host / fs::path(tool).filename().string());
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(err_file);
  ToolRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = NoCr(r.out);
  r.err = NoCr(ReadAll(err_file));
  fs::remove(err_file);
  return r;
}

void Write(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  WriteAll(path, data);
}

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// The exports of the built library that it lacks.
// A library of the system that has none of the exports, or "" when there is none.
std::string OtherLibrary(const HostFolder& host) {
  if (host.windows()) return "C:\\windows\\system32\\version.dll";
  for (const char* lib : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"})
    if (Exists(lib)) return lib;
  return "";
}

bool Has(const HostFolder& host, const std::string& name) {
  const ToolRun r = Kfx(host, {"call", name, "0", "0"});
  return r.err.find("has no export") == std::string::npos;
}

TEST(ToolCall, UsageErrorsAreOneLineAndExitTwo) {
  HostFolder host;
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
  const std::string other = OtherLibrary(host);
  if (other.empty()) GTEST_SKIP() << "no system library to load";
  const ToolRun r = Kfx(host, {"call", "KRDM", "1", "2", "--lib", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kfx: the library has no export KRDM\n");
}

TEST(ToolCall, TakesArgumentsAFormulaWouldPass) {
  HostFolder host;
  EXPECT_EQ(Kfx(host, {"call", "krdm", "-.5", "0", "--returned"}).out, "0 0\n");
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "-7", "-7", "--bars", "3", "--returned"}).out, "0 2\n");
  EXPECT_EQ(Kfx(host, {"call", "KRDM", "7", "7", "--code", "600000", "--price", "1.5"}).out, "7\n");
  EXPECT_EQ(Kfx(host, {"help"}).exit_code, 0);
}

// A user checks an install with `kfx --version`, with or without kfx.dll
// beside the tool: the version is the build's own, from CMakeLists.txt.
TEST(ToolVersion, PrintsTheBuildsVersionWithOrWithoutTheLibrary) {
  HostFolder host;
  for (const bool with_library : {true, false}) {
    if (!with_library) fs::remove(host / host.library_name());
    const ToolRun r = Kfx(host, {"--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "kfx " KFX_VERSION "\n") << with_library;
    EXPECT_EQ(r.err, "");
  }
}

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

  const ToolRun csv = Kfx(host, {"run", "scan.kfs", "--csv", "--all", "-q"});
  EXPECT_EQ(csv.err, "");
  EXPECT_EQ(Lines(csv.out), 10u);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n', csv.out.find('\n') + 1) + 1),
            "date,code,a,b,d\n2024-03-04,600000,1,,2\n");

  const ToolRun part =
      Kfx(host, {"run", "scan.kfs", "--from", "2024-03-05", "--until", "2024-03-05", "--csv"});
  EXPECT_EQ(part.out,
            "date,code,a,b,d\n2024-03-05,600000,2,,4\n2024-03-05,000001,2,,4\n"
            "2024-03-05,300750,2,,4\n");
  EXPECT_NE(part.err.find("ran 3 evaluations"), std::string::npos) << part.err;
}

TEST(ToolRun, BarsFromACsv) {
  HostFolder host;
  Write(host / "d/bars.csv",
        "code,date,close\n600000,2024-03-05,11\n600000,2024-03-04,10\n"
        "000001,2024-03-04,5\n");
  Write(host / "d/s.kfs", "bars-file bars.csv\nx = KRDM(BAR, BAR) if CLOSE > 6\n");
  const ToolRun r = Kfx(host, {"run", "d/s.kfs", "--csv"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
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
  EXPECT_EQ(Kfx(host, {"run", "none.kfs"}).err, "kfx: cannot read none.kfs\n");
}

TEST(ToolRun, AMissingExportStopsTheRunUnlessSkipped) {
  HostFolder host;
  const std::string other = OtherLibrary(host);
  if (other.empty()) GTEST_SKIP() << "no system library to load";
  Write(host / "s.kfs", "stocks 600000\nbar 2024-03-04 10\na = KRDM(2, 2)\n");
  const ToolRun r = Kfx(host, {"run", "s.kfs", "--lib", other});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kfx: s.kfs:3: the library has no export KRDM\n");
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
  const ToolRun again = Kfx(host, {"run", "count.kfs", "--csv", "-q"});
  EXPECT_NE(again.out.find(",300750,3,,6,17\n"), std::string::npos) << again.out;
  EXPECT_TRUE(Exists(host.Data("KStock1.kfx")));
}

// A data folder with one of each file the library keeps, all well formed.
void WriteDataFolder(const HostFolder& host) {
  auto text = [](const std::string& s) {
    std::string f(11, '\0');
    f[0] = static_cast<char>(s.size());
    std::memcpy(&f[1], s.data(), s.size());
    return f;
  };
  auto bytes = [](auto v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::string bar =
      bytes(int32_t{1709535600}) + std::string(12, '\0') + bytes(10.5f) + std::string(12, '\0');
  std::string pool = std::string(81, '\0') + text("600000") + bar + text("2024/3/4") +
                     text("2024/3/6") + bytes(10.5) + bytes(6.25);
  pool += std::string(81 * 5001 - pool.size(), '\0');
  Write(host.Data("KStock.kfx"), pool);
  Write(host.Data("KMEMDATA2.kfx"), "A1ASH600000=1.500\r\nA2ASZ000001=-3.000\r\n");
  Write(host.Data("KMEMBLK.kfx"), "A7ASH600000\r\nA7ASZ000001\r\nA8ASH600000\r\n");
  std::string slots = "\r\n\r\n4.000\r\n";
  for (int i = 3; i < 2000; ++i) slots += "\r\n";
  Write(host.Data("KMEMDATA1.kfx"), slots);
  std::string history;
  for (int d = 0; d < 3; ++d)
    history += bytes(int32_t{1577836430 + d * 86400}) + bytes(10.0f + static_cast<float>(d));
  Write(host / "USERDATA/SelfData/a1/SH600000.dat", history);
  Write(host / "USERDATA/SelfData/a2.oth", history.substr(0, 8));
  const std::string header("\xA5\x00\x51\xFF", 4), pad(4, '\0');
  Write(host / "USERDATA/block/test.BLK", header + "SH600000" + pad + "SZ000001" + pad);
  Write(host.Data("3/SH600000.a"), bytes(10.5f) + std::string(16, '\0'));
  Write(host.Data("3/SZ000001.a"), bytes(8.0f) + std::string(16, '\0'));
  fs::create_directories(host.Data("-2"));
  fs::create_directories(host.Data("007"));  // not a set: the library writes no leading zeros
}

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
  EXPECT_EQ(j["pool"]["entries"][0]["code"], "600000");
  EXPECT_EQ(j["pool"]["entries"][0]["entry_price"], 10.5);
  EXPECT_EQ(j["kmem2"]["values"][1]["value"], -3.0);
  EXPECT_EQ(j["kmemblk"]["groups"][0]["stocks"].size(), 2u);
  EXPECT_EQ(j["kmem1"]["slots"][0]["slot"], 2);
  EXPECT_EQ(j["history"]["files"][0]["records"][2]["day"], "2020-01-03");
  EXPECT_EQ(j["blocks"]["files"][0]["codes"][1]["code"], "SZ000001");
  EXPECT_EQ(j["sets"][1]["members"][0]["price"], 10.5);
  EXPECT_TRUE(j["problems"].empty());
  const nlohmann::json pool = nlohmann::json::parse(Kfx(host, {"show", "pool", "--json"}).out);
  EXPECT_EQ(pool.size(), 2u);  // pool and problems
}

TEST(ToolShow, DamagedFilesAreShownAsFarAsTheyReadAndFlagged) {
  HostFolder host;
  WriteDataFolder(host);
  const std::string pool = ReadAll(host.Data("KStock.kfx"));
  Write(host.Data("KStock.kfx"), pool.substr(0, 81 * 2 + 30));
  const std::string header("\xA5\x00\x51\xFF", 4), pad(4, '\0');
  Write(host / "USERDATA/block/test.BLK",
        header + "SH600000" + pad + "\x01\x02garbage" + "SZ000001" + pad);
  std::string history = ReadAll(host / "USERDATA/SelfData/a1/SH600000.dat");
  Write(host / "USERDATA/SelfData/a1/SH600000.dat", history.substr(0, 20));
  const auto before = Snapshot(host / "USERDATA");
  const ToolRun r = Kfx(host, {"show"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Snapshot(host / "USERDATA"), before);
  const std::string sep = host.windows() ? "\\" : "/";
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
  const ToolRun r = Kfx(host, {"show", "history", "kmem2", "--code", "600000"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("SZ000001"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    2020-01-02     11\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Tags"), std::string::npos);
}

TEST(ToolShow, TheExtensionFollowsTheLibrarysName) {
  HostFolder host;
  Write(host.Data("KMEMDATA2.Vesk"), "A1ASH600000=2.500\r\n");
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
  EXPECT_EQ(Kfx(host, {"show", "nonsense"}).exit_code, 2);
}

}  // namespace
}  // namespace kfx
