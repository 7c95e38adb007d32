// The kfx tool as the host's users meet it: it says when the library could
// not keep data, warns of codes the library files under one name, takes
// scripts and CSVs as Windows programs write them, answers mistakes in its
// own words, shows each export's arguments, shows the host's names as text,
// and tells a user who double-clicked it what to do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "host_folder.h"
#include "tool_run.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;

// The library's name for block 0, 自选股.BLK, as the tool shows it: the
// library names it in GBK bytes, which Windows reads in the ANSI code page.
// Under the code page of the host's systems (936), and on POSIX, where the
// tool reads such names as GBK, it is the Chinese name; under Wine's default
// (1252) the Latin letters of the same bytes.
std::optional<std::string> BlockZero(const HostFolder& host) {
  const std::string page = Kfx(host, {"codepage"}).out;
  if (page == "0\n" || page == "936\n") return std::string("自选股.BLK");
  if (page == "1252\n") return std::string("×ÔÑ¡¹É.BLK");
  return std::nullopt;
}

void ChangeMode(const fs::path& root, bool writable) {
  const auto mode = [&](const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return;
    ::chmod(p.c_str(),
            writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)));
  };
  mode(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) mode(e.path());
}

// Folders of the host that nobody who runs the tool may write while this
// lives. They are made read-only; when the tests run as root, who may write
// anyway, the tool runs as a user without rights to them (as_user), or,
// under Wine, whose prefix must belong to whoever runs it, the folders are
// made immutable, which holds root off too. skip() says why neither works.
class ReadOnlyFolders {
 public:
  ReadOnlyFolders(const HostFolder& host, std::vector<std::string> folders)
      : host_(host), folders_(std::move(folders)) {
    const bool root = ::geteuid() == 0;
    immutable_ = root && host.windows();
    if (immutable_) {
      for (const std::string& f : folders_)
        if (std::system(("chattr -R +i " + Quote(host / f) + " 2>/dev/null").c_str()) != 0)
          skip_ = "chattr +i fails here: nothing holds root off a folder under Wine";
      return;
    }
    if (root) {
      if (std::system("setpriv --version >/dev/null 2>&1") != 0) {
        skip_ = "no setpriv to run the tool as a user who cannot write";
        return;
      }
      // The host's folder is that user's, but for the folders made read-only.
      as_user_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
      owned_ = std::system(("chown -R 65534:65534 " + Quote(host.path())).c_str()) == 0;
      if (!owned_) skip_ = "chown fails: no user to run the tool as";
    }
    for (const std::string& f : folders_) ChangeMode(host / f, false);
  }
  ~ReadOnlyFolders() {
    for (const std::string& f : folders_) {
      if (immutable_)
        (void)std::system(("chattr -R -i " + Quote(host_ / f) + " 2>/dev/null").c_str());
      else
        ChangeMode(host_ / f, true);
    }
    if (owned_) (void)std::system(("chown -R 0:0 " + Quote(host_.path())).c_str());
  }
  const std::string& skip() const { return skip_; }
  const std::string& as_user() const { return as_user_; }

 private:
  const HostFolder& host_;
  std::vector<std::string> folders_;
  bool immutable_ = false, owned_ = false;
  std::string skip_, as_user_;
};

// The line `call` and `run` end with when data was not kept, without its
// hint of -v and its pointer to the README for a denied access.
const std::regex kNotKept(
    "kfx: data not kept: (.*?)( \\(-v shows each failure\\))?"
    "(; README\\.txt, 5\\. When nothing is saved, tells why and what to do)?\n$");

// A host folder laid out by kfx init, with a value in KMEMDATA2 and no pool
// file yet.
void StoredValue(const HostFolder& host) {
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  fs::create_directories(host / "USERDATA/SelfData/a1");
  Write(host.Data("KMEMDATA2.kfx"), "A1ASH600000=1.500\r\n");
}

// Folders nobody may write: each call and scan that stores answers as it
// would, and the tool's last line names every file not saved and the
// system's reason, with exit status 1. The same calls in a folder that may
// be written say nothing and exit 0.
TEST(ToolNotKept, ReadOnlyFoldersAreNamedWithTheReason) {
  const std::string scan = "stocks 600000 000001\nbar 2024-03-04 10\nh = KSAVE(1, C)\n";
  const std::string sep = "[/\\\\]";
  const struct {
    const char* what;
    std::vector<std::string> folders;  // made read-only
    std::vector<std::string> args;
    std::string out, writable_out;
    std::string lost;  // a regex of the line, without "kfx: data not kept: "
  } cases[] = {
      {"a stored value",
       {"USERDATA/KData"},
       {"call", "KMEM2", "1", "5", "99", "--code", "600000"},
       "1\n",
       "1\n",
       "KMEMBLK\\.kfx, KMEMDATA1\\.kfx, KMEMDATA2\\.kfx, KStock2\\.kfx and KStock\\.kfx in "
       "USERDATA" +
           sep + "KData not saved: [^;]+"},
      {"the log shown",
       {"USERDATA/KData"},
       {"call", "-v", "KMEM2", "1", "5", "99", "--code", "600000"},
       "1\n",
       "1\n",
       "KMEMBLK\\.kfx, KMEMDATA1\\.kfx, KMEMDATA2\\.kfx, KStock2\\.kfx and KStock\\.kfx in "
       "USERDATA" +
           sep + "KData not saved: [^;]+"},
      // A marker set's folder that cannot be made is named as the set.
      {"a marker set",
       {"USERDATA/KData"},
       {"call", "KDIR", "1", "1", "--code", "600000"},
       "0\n",
       "1\n",
       "the folder of marker set 1 \\(KDIR\\), KMEMBLK\\.kfx, KMEMDATA1\\.kfx, KStock2\\.kfx "
       "and KStock\\.kfx in USERDATA" +
           sep + "KData not saved: [^;]+; SH600000\\.a in USERDATA" + sep + "KData" + sep +
           "1 not saved: [^;]+"},
      {"a scan's histories",
       {"USERDATA/SelfData/a1"},
       {"run", "s.kfs", "--csv", "-q"},
       "date,code,h\n2024-03-04,600000,-1\n2024-03-04,000001,-1\n",
       "date,code,h\n2024-03-04,600000,1\n2024-03-04,000001,1\n",
       "SH600000\\.dat and SZ000001\\.dat in USERDATA" + sep + "SelfData" + sep +
           "a1 not saved: [^;]+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFolder writable_host, host;
    for (const HostFolder* h : {&writable_host, &host}) {
      StoredValue(*h);
      Write(*h / "s.kfs", scan);
    }
    const ToolRun writable = Kfx(writable_host, c.args);
    EXPECT_EQ(writable.exit_code, 0) << writable.err;
    EXPECT_EQ(writable.out, c.writable_out);
    EXPECT_EQ(writable.err.find("not kept"), std::string::npos) << writable.err;

    const std::string before = ReadAll(host.Data("KMEMDATA2.kfx"));
    ReadOnlyFolders read_only(host, c.folders);
    if (!read_only.skip().empty()) GTEST_SKIP() << read_only.skip();
    const ToolRun r = Kfx(host, c.args, read_only.as_user());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, kNotKept)) << r.err;
    EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(c.lost))) << m[1];
    // The hint of -v, unless the log was shown: then its lines say the same.
    const bool verbose = c.args[1] == "-v";
    EXPECT_EQ(m[2].matched, !verbose) << r.err;
    // The system denied the writes: what to do about it is in the README.
    EXPECT_TRUE(m[3].matched) << r.err;
    // Windows denies the access to a file being replaced too: the log, which
    // says it waited for another program, is told once that a permission is
    // the likely reason.
    const std::string denied = "kfx: the system denies access to that file: ";
    const size_t note = r.err.find(denied);
    EXPECT_EQ(note != std::string::npos, verbose && host.windows()) << r.err;
    if (note != std::string::npos) {
      EXPECT_EQ(r.err.find(denied, note + 1), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("unload: KMEMDATA2 not saved: ") != std::string::npos, verbose) << r.err;
    EXPECT_EQ(ReadAll(host.Data("KMEMDATA2.kfx")), before);
  }
}

// A block file's name in the line is the host's name as text (item of the
// tool's output in the terminal's encoding), also in the log's lines.
TEST(ToolNotKept, TheHostsNamesAreShownAsText) {
  HostFolder host;
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  const std::optional<std::string> name = BlockZero(host);
  ASSERT_TRUE(name.has_value()) << Kfx(host, {"codepage"}).out;
  ReadOnlyFolders read_only(host, {"USERDATA/block"});
  if (!read_only.skip().empty()) GTEST_SKIP() << read_only.skip();
  const ToolRun r =
      Kfx(host, {"call", "-v", "KBLK", "1", "0", "--code", "600000"}, read_only.as_user());
  EXPECT_EQ(r.out, "-1\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("KBLK answered -1: cannot write the block file: "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(Sep(host) + *name + ".~"), std::string::npos) << r.err;  // the log's line
  EXPECT_NE(r.err.find("kfx: data not kept: " + *name + " in USERDATA" + Sep(host) + "block"),
            std::string::npos)
      << r.err;
}

// A pool file makes the load write its text list; when that cannot be
// written the load goes on all the same, and the line names it with the rest.
TEST(ToolNotKept, ALoadDumpThatCannotBeWrittenIsNamedToo) {
  HostFolder host;
  StoredValue(host);
  Write(host.Data("KStock.kfx"), std::string(81 * 5001, '\0'));
  ReadOnlyFolders read_only(host, {"USERDATA/KData"});
  if (!read_only.skip().empty()) GTEST_SKIP() << read_only.skip();
  const ToolRun r = Kfx(host, {"call", "KSTK", "1", "0", "--code", "600000"}, read_only.as_user());
  EXPECT_EQ(r.exit_code, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, kNotKept)) << r.err;
  // KMEMDATA2.kfx, unchanged, is left as it is: it is not named.
  EXPECT_EQ(m[1].str().rfind("KStock1.kfx, KMEMBLK.kfx, KMEMDATA1.kfx, "
                             "KStock2.kfx and KStock.kfx in USERDATA" +
                                 Sep(host) + "KData not saved: ",
                             0),
            0u)
      << m[1];
}

// The tool reads the library's log through a file of its own; a KFX_LOG it
// was started with still gets the lines: stderr shows them, a file named
// gets them added.
TEST(ToolLog, AKfxLogSetBeforeStillGetsTheLines) {
  HostFolder host;
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  const std::string file = host.windows() ? host.WindowsPath("log.txt") : host / "log.txt";
  const std::vector<std::string> call = {"call", "KMEM2", "1", "5", "9", "--code", "600000"};
  const ToolRun shown = Kfx(host, call, "env KFX_LOG=stderr");
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.err.find("] loaded: data folder "), std::string::npos) << shown.err;
  for (int run = 0; run < 2; ++run) {
    const ToolRun r = Kfx(host, call, "env KFX_LOG=" + Quote(file));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
  }
  const std::string log = ReadAll(host / "log.txt");
  size_t loads = 0;
  for (size_t at = log.find("] loaded: "); at != std::string::npos;
       at = log.find("] loaded: ", at + 1))
    ++loads;
  EXPECT_EQ(loads, 2u) << log;
}

// Warnings of where the library keeps a call's data, which change neither
// the answer nor the exit status: a call that works on its stock without a
// code, a code with its market in front, and KSAVE's shared file.
TEST(ToolWarnings, StockCodesTheLibraryFilesUnderOneName) {
  HostFolder host;
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  Write(host / "bars.csv", "code,date,close\nSH600000,2024-03-04,10\n600004,2024-03-04,5\n");
  Write(host / "s.kfs", "bars-file bars.csv\nx = KMEM2(1, 7, C)\n");
  Write(host / "behind.csv", "code,date,close\n000001.sz,2024-03-04,10\n600004,2024-03-04,5\n");
  Write(host / "behind.kfs", "bars-file behind.csv\nx = KMEM2(1, 8, C)\n");
  const std::string no_code = "works on the call's stock, and no --code gives one";
  const std::string prefix = "starts with its market";
  const std::string shared = "a1 is missing: KSAVE(1, ...) keeps the values of every stock";
  const struct {
    std::vector<std::string> args;
    std::string warning;  // empty: none
  } cases[] = {
      {{"call", "KDIR", "4", "1"}, "KDIR 4 1 " + no_code},
      {{"call", "KMEM2", "1", "5", "9"}, "KMEM2 1 5 9 " + no_code},
      {{"call", "KSTK", "1", "0"}, "KSTK 1 0 " + no_code},
      {{"call", "KSTK", "2", "6", "0"}, ""},  // the pool's size
      {{"call", "KDIR", "4", "2"}, ""},       // the set's size
      {{"call", "KMEMBLK", "3", "7"}, ""},    // how many carry tag 7
      {{"call", "KMEM1", "1", "5", "9"}, ""},
      {{"call", "KMEM2", "1", "5", "9", "--code", "SH600000"}, "the stock code SH600000 " + prefix},
      {{"call", "KMEM2", "1", "5", "9", "--code", "600000"}, ""},
      {{"call", "KMEM2", "1", "6", "9", "--code", "sh.600000"},
       "the stock code sh.600000 " + prefix},
      {{"call", "KMEM2", "1", "6", "9", "--code", "600000.SH"},
       "the stock code 600000.SH ends with its market: the host passes codes without it (600000)"},
      {{"call", "KMEMBLK", "1", "6", "--code", "SZ000001"}, "the stock code SZ000001 " + prefix},
      {{"call", "KSAVE", "1", "5", "--code", "600000"}, shared},
      {{"call", "KSAVE", "1", "8888", "--code", "600004"}, shared},
      {{"call", "KSAVE", "0", "5", "--code", "600000"}, ""},  // no folder: does nothing
      {{"run", "s.kfs", "-q"}, "the stock code SH600000 " + prefix},
      {{"run", "behind.kfs", "-q"}, "the stock code 000001.sz ends with its market"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = Kfx(host, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("kfx: warning: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
  }
  // What the warnings tell: the empty code was filed under SH, and so was
  // the prefixed one; KSAVE's two stocks share one file.
  EXPECT_TRUE(Exists(host.Data("4/SH.a")));
  EXPECT_NE(ReadAll(host.Data("KMEMDATA2.kfx")).find("A7ASH=10.000"), std::string::npos);
  EXPECT_TRUE(Exists(host / "USERDATA/SelfData/a1.oth"));
  EXPECT_EQ(Kfx(host, {"call", "KSAVE", "1", "8888", "--code", "600004"}).out, "5\n");
  fs::create_directories(host / "USERDATA/SelfData/a1");
  EXPECT_EQ(Kfx(host, {"call", "KSAVE", "1", "5", "--code", "600000"}).err, "");
}

// One scan written the ways Windows users write their files: each gives
// the answers of the plain script.
TEST(ToolScripts, FilesAsWindowsProgramsWriteThem) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string bars = "code,date,close\n600000,2024-03-04,10\n600000,2024-03-05,11\n";
  const struct {
    const char* what;
    std::string script;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"plain", "bars-file bars.csv\na = KMEM2(1, 5, C)\nb = KMEM2(2, 5)\n", {{"bars.csv", bars}}},
      {"byte order marks and CR LF",
       bom + "bars-file bars.csv\r\na = KMEM2(1, 5, C)\r\nb = KMEM2(2, 5)\r\n",
       {{"bars.csv", bom + "Code,Date,Close\r\n600000,2024-03-04,10\r\n600000,2024-03-05,11\r\n"}}},
      {"formula habits",
       "bars-file bars.csv;\na := KMEM2(1, 5, C);  { keep the close }\nb : KMEM2(2, 5);\n",
       {{"bars.csv", bars}}},
      {"several calls on a line, a comment over lines",
       "{ a scan\n  of one stock }\nbars-file bars.csv\na := KMEM2(1, 5, C); b := KMEM2(2, 5);\n",
       {{"bars.csv", bars}}},
      {"paths with blanks in quotes",
       "stocks-file \"my list.txt\"\nbars-file \"my bars.csv\"  # Excel's CSV UTF-8\n"
       "a = KMEM2(1, 5, C)\nb = KMEM2(2, 5)\n",
       {{"my bars.csv", bom + bars}, {"my list.txt", bom + "600000\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostFolder host;
    ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
    for (const auto& [name, text] : c.files) Write(host / ("d/" + name), text);
    Write(host / "d/s.kfs", c.script);
    const ToolRun r = Kfx(host, {"run", "d/s.kfs", "--csv", "-q"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "date,code,a,b\n2024-03-05,600000,1,11\n");
  }
}

// Mistakes are told in the tool's words with the fix, before the library is
// loaded: scripts, an empty date range, and command lines.
TEST(ToolScripts, MistakesAreAnsweredWithTheFix) {
  HostFolder host;
  ASSERT_EQ(Kfx(host, {"init"}).exit_code, 0);
  fs::remove_all(host.Data(""));  // to see that nothing loads the library
  const std::string head = "stocks 600000\nbar 2024-03-04 10\nbar 2024-03-05 11\n";
  Write(host / "my bars.csv", "code,date,close\n600000,2024-03-04,10\n");
  const struct {
    std::string script;  // written to s.kfs; empty: none
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {"bars-file my bars.csv\nx = KRDM(1, 2)\n",
       {"run", "s.kfs"},
       1,
       "kfx: s.kfs:1: use: bars-file PATH (put a path with blanks in quotes: bars-file \"my "
       "bars.csv\")\n"},
      {head + "x = KMEM2(1)\n",
       {"run", "s.kfs"},
       1,
       "kfx: s.kfs:4: KMEM2 takes at least 2 arguments, KMEM2(operation, number, [value]): with "
       "fewer, the library answers 0 and does nothing\n"},
      {head + "x = KRDM(1, 2) if C <> 3\n",
       {"run", "s.kfs"},
       1,
       "kfx: s.kfs:4: use != for not equal\n"},
      {head + "{ a comment\nx = KRDM(1, 2)\n",
       {"run", "s.kfs"},
       1,
       "kfx: s.kfs:4: a { comment is not closed with }\n"},
      {"\xFF\xFEs\0t\0",
       {"run", "s.kfs"},
       1,
       "kfx: s.kfs is UTF-16 text (Notepad's \"Unicode\"): save it as UTF-8 or ANSI instead\n"},
      {head + "x = KRDM(1, 2)\n",
       {"run", "s.kfs", "--from", "2025-01-01"},
       1,
       "kfx: no bar to evaluate from 2025-01-01 on (--from and --until): the bars of s.kfs run "
       "from 2024-03-04 to 2024-03-05; nothing was run\n"},
      {head + "x = KRDM(1, 2)\n",
       {"run", "s.kfs", "--from", "2024-03-05", "--until", "2024-03-04"},
       2,
       "kfx: --from 2024-03-05 lies after --until 2024-03-04\n"},
      {"",
       {"call", "KMEM2"},
       2,
       "kfx: KMEM2 takes at least 2 arguments, KMEM2(operation, number, [value]): with fewer, the "
       "library answers 0 and does nothing (write - for one the formula leaves out)\n"},
      {"",
       {"call", "KRDM", "1", "2", "3", "4", "5"},
       2,
       "kfx: KRDM takes at most 4 arguments, not 5: KRDM(lower, upper)\n"},
      {"",
       {"call", "KRDM", "1", "2", "--price", "abc"},
       2,
       "kfx: --price takes a number, not abc\n"},
      {"",
       {"call", "KRDM", "1", "2", "--date"},
       2,
       "kfx: --date needs a value (day of the last bar, Y-M-D) (kfx help call shows the usage)\n"},
      {"",
       {"call", "KRDM", "1", "2", "--bogus"},
       2,
       "kfx: kfx call has no option --bogus (kfx help call shows the usage)\n"},
      {"",
       {"call"},
       2,
       "kfx: kfx call needs an export and its arguments: kfx call EXPORT ARG...\n"},
      {"",
       {"run", "a.kfs", "b.kfs"},
       2,
       "kfx: kfx run: unexpected b.kfs (kfx help run shows the usage)\n"},
      {"",
       {},
       2,
       "kfx: no command given: call, run, show, init, backup, restore, codepage or help (kfx "
       "help shows the usage)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.script);
    if (!c.script.empty()) Write(host / "s.kfs", c.script);
    const ToolRun r = Kfx(host, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Exists(host.Data("")));
  }
}

// kfx help EXPORT: the user guide's account of each function, the same text.
TEST(ToolHelp, EveryExportHasItsArgumentsAndOperations) {
  HostFolder host;
  const struct {
    const char* topic;
    std::vector<std::string> shown;
  } cases[] = {
      {"KSTK",
       {"KSTK: the stock pool\n", "  KSTK(operation, selector, number1, number2); number 1 and 2",
        "  Operation  Selector", "  2          6                 —",
        "  IN   := KSTK(1, 2, C, 0);"}},
      {"kmemdata2",
       {"KMEM2 and KMEMDATA2: values by number and stock\n", "  KMEM2(operation, number, [value])",
        "  5                     removes everything"}},
      {"KRDM",
       {"KRDM: a random whole number\n", "  KRDM(lower, upper) answers a random whole number"}},
      {"KBLK", {"  自选股.BLK for block 0", "  KBLK(operation, block, [second base name])"}},
      {"KSAVE", {"  folder    must be above 0", "shared file USERDATA\\SelfData\\a<n>.oth."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    const ToolRun r = Kfx(host, {"help", c.topic});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& s : c.shown)
      EXPECT_NE(r.out.find(s), std::string::npos) << s << "\nin:\n" << r.out;
  }
  for (const char* name : {"KRDM", "KSTK", "KMEMDATA2", "KMEMDATA1", "KMEM2", "KMEM1", "KMEMBLK",
                           "KDIR", "KBLK", "KSAVE"}) {
    const ToolRun r = Kfx(host, {"help", name});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_NE(r.out.find(std::string("kfx call ") + name), std::string::npos) << r.out;
  }
}

// Double-clicked in Explorer, kfx.exe has a console of its own, which
// closes as it ends: it tells what to do, and waits for a key.
TEST(ToolDoubleClick, ShowsWhatToDoAndWaitsForAKey) {
  HostFolder host;
  if (!host.windows()) GTEST_SKIP() << "a console of the program's own is a Windows thing";
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  // Wine gives a program started on a terminal a console of its own, as
  // Explorer does; script(1) makes the terminal, and types the key.
  const std::string tool = host / fs::path(std::getenv("KFX_TOOL")).filename().string();
  const std::string cmd = "cd " + Quote(host.path()) + " && printf x | script -qec " +
                          Quote(std::string(std::getenv("KFX_RUNNER")) + " " + Quote(tool)) +
                          " /dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string shown;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) shown.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The console draws with escape sequences and wraps at its width: compare
  // the text without them and without blanks.
  std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             text.end());
  for (const char* said :
       {"aprogramforacommandprompt", "typecmdandpressEnter", "type.\\kfxinsteadofkfx",
        "kfx是在命令提示符中使用的程序", "Pressanykeytoclosethiswindow."})
    EXPECT_NE(text.find(said), std::string::npos) << said << "\nin:\n" << text;
}

// True when the bytes are well-formed UTF-8: no byte outside a character,
// no overlong form, no surrogate, nothing above U+10FFFF.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 2) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Every output of `show` and `backup` is in one encoding, UTF-8, also for a
// host folder with a Chinese name, which Windows gives the tool in the ANSI
// code page (GBK under 936) and the tool converts; and a pool's numbers are
// their floats' shortest digits.
TEST(ShowNames, AChineseHostFolderIsUtf8InEveryOutput) {
  HostFolder host;
  const std::string page = Kfx(host, {"codepage"}).out;
  if (page != "0\n" && page != "936\n")
    GTEST_SKIP() << "the ANSI code page " << page << " has no Chinese names";
  const std::string dir = "股票 工具", backup = "备份 一";
  const ToolRun init = Kfx(host, {"init", dir});
  ASSERT_EQ(init.exit_code, 0) << init.out << init.err;
  EXPECT_TRUE(ValidUtf8(init.out)) << init.out;
  // A pool of one entry, entered with the numbers 10.6 and 2.5, and a block
  // file with a Chinese name.
  const auto text = [](const std::string& t) {
    std::string f(11, '\0');
    f[0] = static_cast<char>(t.size());
    t.copy(&f[1], t.size());
    return f;
  };
  const auto bytes = [](auto v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  };
  std::string pool = text("600000") + bytes(int32_t{1577836800}) + std::string(12, '\0') +
                     bytes(10.5f) + std::string(12, '\0') + text("2020/1/1") + text("2020/1/2") +
                     bytes(static_cast<double>(10.6f)) + bytes(static_cast<double>(2.5f));
  pool.resize(81 * 5001, '\0');
  Write(host / (dir + "/USERDATA/KData/KStock.kfx"), pool);
  Write(host / (dir + "/USERDATA/block/自选股.BLK"),
        std::string("\xA5\x00\x51\xFF", 4) + "SH600000" + std::string(4, '\0'));

  const ToolRun shown = Kfx(host, {"show", "--host", dir, "pool", "blocks"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_TRUE(ValidUtf8(shown.out)) << shown.out;
  EXPECT_NE(shown.out.find(dir + Sep(host) + "USERDATA"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("自选股.BLK: 1 code"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" 10.6  "), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("10.6000"), std::string::npos) << shown.out;
  // In Chinese: the words from the Chinese table, the names and numbers the same.
  const ToolRun zh = Kfx(host, {"show", "--lang", "zh", "--host", dir, "pool", "blocks"});
  EXPECT_EQ(zh.exit_code, 0) << zh.err;
  EXPECT_TRUE(ValidUtf8(zh.out)) << zh.out;
  EXPECT_NE(zh.out.find("数据目录 " + dir + Sep(host) + "USERDATA"), std::string::npos) << zh.out;
  EXPECT_NE(zh.out.find("股票池 (KSTK) — USERDATA" + Sep(host) + "KData" + Sep(host) +
                        "KStock.kfx：池中有 1 只股票（最多放 5001 只）"),
            std::string::npos)
      << zh.out;
  EXPECT_NE(zh.out.find("自选股.BLK：1 只股票"), std::string::npos) << zh.out;
  EXPECT_NE(zh.out.find(" 10.6  "), std::string::npos) << zh.out;

  const ToolRun json = Kfx(host, {"show", "--host", dir, "--json", "pool", "blocks"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  ASSERT_TRUE(ValidUtf8(json.out)) << json.out;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["blocks"]["files"][0]["file"], "自选股.BLK") << json.out;
  EXPECT_NE(json.out.find("\"value1\": 10.6,"), std::string::npos) << json.out;

  const ToolRun made = Kfx(host, {"backup", "--host", dir, backup});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(ValidUtf8(made.out)) << made.out;
  EXPECT_NE(made.out.find(dir), std::string::npos) << made.out;
  EXPECT_NE(made.out.find(backup), std::string::npos) << made.out;
  const ToolRun again = Kfx(host, {"backup", "--host", dir, backup});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(ValidUtf8(again.err)) << again.err;
  EXPECT_NE(again.err.find(backup + " is there already"), std::string::npos) << again.err;

  // Data the backup lacks stops the restore, whose suggestion quotes the
  // folder's name with its blank.
  Write(host / (dir + "/USERDATA/KData/KMEMDATA2.kfx"), "A5ASH600000=1.000\r\n");
  const ToolRun refused = Kfx(host, {"restore", "--host", dir, backup});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(ValidUtf8(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find(" \"" + backup + "\"\n"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kfx
