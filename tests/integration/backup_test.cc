// kfx backup and kfx restore end to end: a backup taken while a host writes
// is of one moment and whole; a restore puts it back into an installation
// with no data (another PC), refuses a damaged backup before it touches
// anything, and refuses to lose data newer than the backup unless forced.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_folder.h"
#include "tool_run.h"
#include "windows_argv.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // path under USERDATA -> bytes

// The emulated i686 machine runs a host's calls tens of times slower.
bool Emulated() {
  const char* runner = std::getenv("KFX_RUNNER");
  return runner != nullptr && std::string(runner).find("i686/runner.sh") != std::string::npos;
}

// Every file under a folder's USERDATA but the lock file, with its bytes.
Files DataFiles(const std::string& root) {
  Files files;
  const fs::path data = fs::path(root) / "USERDATA";
  if (!fs::exists(data)) return files;
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (!e.is_regular_file() || e.path().filename() == "kfx.lock") continue;
    files[fs::relative(e.path(), data).string()] = ReadAll(e.path().string());
  }
  return files;
}

// A folder of `of` as the tool run in `host` names it.
std::string PathFor(const HostFolder& host, const HostFolder& of, const std::string& name) {
  return host.windows() ? of.WindowsPath(name) : of / name;
}

void ExpectLines(const std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    EXPECT_NE(text.find(line), std::string::npos) << "no \"" << line << "\" in:\n" << text;
}

// The rounds of host 1 (host_rounds.h) whose changes of one kind a folder
// holds: the numbers r of the names prefix + (base + r), as `kfx show
// --json` lists them. The set is 0 ... n - 1 when the changes are whole.
std::set<int> Rounds(const std::vector<std::string>& names, const std::string& prefix, int base,
                     const std::string& suffix = "") {
  std::set<int> rounds;
  for (const std::string& n : names) {
    if (n.compare(0, prefix.size(), prefix) != 0 || n.size() < prefix.size() + suffix.size() ||
        n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    rounds.insert(std::stoi(n.substr(prefix.size(), n.size() - prefix.size() - suffix.size())) -
                  base);
  }
  return rounds;
}

int Prefix(const std::set<int>& rounds) {
  int n = 0;
  while (rounds.count(n) != 0) ++n;
  return rounds.size() == static_cast<size_t>(n) ? n : -1;  // -1: a round missing among them
}

// What a restored copy of host 1's data holds of its rounds, by kind, as a
// load reads it: each kind a whole run of rounds from the first, and the
// kinds a round writes during its calls (block entry, history, marker, in
// that order) all of the same moment. The pool, which the saver writes in
// the background, holds a run of rounds begun by then.
void ExpectOneMoment(const HostFolder& copy) {
  const ToolRun shown = Kfx(copy, {"show", "--json"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;  // every file as the library writes it
  const nlohmann::json j = nlohmann::json::parse(shown.out);
  std::vector<std::string> blocks, histories, markers, pool;
  for (const auto& f : j["blocks"]["files"])
    for (const auto& c : f["codes"]) blocks.push_back(c["code"]);
  for (const auto& f : j["history"]["files"])
    if (f["folder"] == "a1") histories.push_back(f["file"]);
  for (const auto& s : j["sets"])
    if (s["set"] == 1)
      for (const auto& m : s["members"]) markers.push_back(m["code"]);
  for (const auto& e : j["pool"]["entries"]) pool.push_back(e["code"]);
  const int b = Prefix(Rounds(blocks, "SH", 601000));
  const int h = Prefix(Rounds(histories, "SH", 601000, ".dat"));
  const int d = Prefix(Rounds(markers, "SH", 601000));
  const int p = Prefix(Rounds(pool, "H1R", 0));
  SCOPED_TRACE(::testing::Message()
               << "rounds: block " << b << ", history " << h << ", marker " << d << ", pool " << p);
  ASSERT_GE(d, 0);
  EXPECT_TRUE(b >= h && h >= d && d >= b - 1);
  EXPECT_TRUE(p >= 0 && p <= b + 1);
}

TEST(Backup, TakenWhileAHostWritesItIsOfOneMomentAndRestoresWhole) {
  HostFolder host;
  for (const char* dir : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
    fs::create_directory(host / dir);
  const int writer = host.StartBare({"load", "rounds", "1", "0", "2", "free"}, host / "out");
  // Once the host has made rounds, backups while it makes more.
  for (int i = 0; i < 3000 && Names(host / "USERDATA/SelfData/a1").size() < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int backups = Emulated() ? 1 : 3;
  for (int i = 0; i < backups; ++i) {
    const ToolRun r = Kfx(host, {"backup", "while" + std::to_string(i)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectLines(r.out, {"files,", "kfx-backup.txt lists each file"});
  }
  WriteAll(host / "stop", "");
  ASSERT_EQ(HostFolder::WaitFor(writer), 0) << ReadAll(host / "out");
  int made = 0;
  ASSERT_EQ(std::sscanf(ReadAll(host / "out").c_str(), "made 1 %d", &made), 1);
  const ToolRun after = Kfx(host, {"backup", "after"});
  ASSERT_EQ(after.exit_code, 0) << after.err;

  // Each backup restored on "another PC": an installation kfx never ran in.
  for (int i = 0; i < backups; ++i) {
    SCOPED_TRACE("backup " + std::to_string(i) + " taken while the host wrote");
    HostFolder other;
    const ToolRun r = Kfx(other, {"restore", PathFor(other, host, "while" + std::to_string(i))});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ExpectLines(r.out, {"0 replaced; 0 removed"});
    ExpectOneMoment(other);
  }
  // The one after the host ended, on one where the host ran once: its empty
  // stores hold nothing a restore would lose. A load then finds every change
  // of every round.
  HostFolder other;
  other.Call({"KRDM", "1", "9"});
  const ToolRun r = Kfx(other, {"restore", PathFor(other, host, "after")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(DataFiles(other.path()), DataFiles(host.path()));
  const RunResult checked = other.Bare({"load", "check", "1", std::to_string(made), "free"});
  EXPECT_EQ(checked.out, "checked 1\n");
}

// A host with data of every kind, and a backup of it.
void MakeData(const HostFolder& host) {
  for (const char* dir : {"USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block"})
    fs::create_directories(host / dir);
  for (const std::vector<std::string>& call :
       {std::vector<std::string>{"KMEM2", "1", "5", "12.5", "--code", "600000"},
        {"KSAVE", "1", "3", "1", "--code", "600000"},
        {"KDIR", "1", "1", "--code", "600000"},
        {"KBLK", "1", "0", "--code", "600000"},
        {"KSTK", "1", "0", "7", "--code", "600000"}})
    ASSERT_EQ(host.Call(call), "1");
}

TEST(Restore, ADamagedBackupIsRefusedBeforeAnythingIsTouched) {
  HostFolder host;
  MakeData(host);
  ASSERT_EQ(Kfx(host, {"backup", "bk"}).exit_code, 0);
  // Since the backup: a newer value, which --force would overwrite.
  ASSERT_EQ(host.Call({"KMEM2", "1", "5", "99", "--code", "600000"}), "1");
  const std::string list = ReadAll(host / "bk/kfx-backup.txt");
  const std::string s = Sep(host);
  auto list_with = [&](const std::string& line) {
    std::string text = list;
    text.insert(text.find("end,"), line + "\r\n");
    return text;
  };
  const struct {
    const char* damage;
    std::string file, bytes;  // under the backup's folder: replaced, or removed when bytes is "-"
    std::string said;
  } cases[] = {
      {"a byte changed", "USERDATA/KData/KMEMDATA2.kfx", "A5ASH600000=12.600\r\n",
       "USERDATA" + s + "KData" + s + "KMEMDATA2.kfx is not as it was backed up"},
      {"a file missing", "USERDATA/SelfData/a1/SH600000.dat", "-",
       "SH600000.dat is missing from the backup"},
      {"a file cut short", "USERDATA/KData/KMEMDATA2.kfx", "A5ASH6",
       "KMEMDATA2.kfx has 6 bytes, not 20 as the list says"},
      {"a path out of the host folder", "kfx-backup.txt",
       list_with("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0 "
                 "USERDATA/KData/../../escaped.BLK"),
       "is no place of kfx's data"},
      {"an absolute path", "kfx-backup.txt",
       list_with("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 0 /escaped.BLK"),
       s + "escaped.BLK is no place of kfx's data"},
      {"a list cut short", "kfx-backup.txt", list.substr(0, list.find("end,")),
       "the list ends before its last line"},
      {"no list", "kfx-backup.txt", "-", "holds no kfx-backup.txt: it is no backup of kfx"},
  };
  const Files before = DataFiles(host.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    std::error_code ec;
    fs::remove_all(host / "damaged", ec);
    fs::copy(host / "bk", host / "damaged", fs::copy_options::recursive);
    if (c.bytes == "-") {
      fs::remove(host / ("damaged/" + c.file));
    } else {
      WriteAll(host / ("damaged/" + c.file), c.bytes);
    }
    const ToolRun r = Kfx(host, {"restore", "--force", "damaged"});
    EXPECT_EQ(r.exit_code, 1);
    ExpectLines(r.err, {c.said});
    if (c.bytes != "-" || c.file != "kfx-backup.txt")
      ExpectLines(r.err, {"the backup in damaged is damaged: nothing was restored"});
    EXPECT_EQ(DataFiles(host.path()), before);
    EXPECT_FALSE(Exists(host / "escaped.BLK") || Exists(host / "USERDATA/escaped.BLK"));
  }
}

// Newer data stops a restore unless it is forced, and is named when it is;
// data older than the backup is replaced, named; data lost since comes back.
TEST(Restore, NewerDataIsLostOnlyWhenForced) {
  HostFolder host;
  MakeData(host);
  ASSERT_EQ(Kfx(host, {"backup", "bk"}).exit_code, 0);
  const Files backed_up = DataFiles(host / "bk");
  const std::string s = Sep(host);
  const std::string values = "USERDATA" + s + "KData" + s + "KMEMDATA2.kfx";
  const std::string marker = "USERDATA" + s + "KData" + s + "1" + s + "SH600001.a";
  const std::string history = host / "USERDATA/SelfData/a1/SH600000.dat";
  const struct {
    const char* step;
    void (*change)(const HostFolder& host);
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> said;  // on stdout when it succeeds, else on stderr
    bool as_backed_up;              // the data then, else as before the step
  } steps[] = {
      {"a value and a marker added since",
       [](const HostFolder& h) {
         h.Call({"KMEM2", "1", "5", "99", "--code", "600000"});
         h.Call({"KDIR", "1", "1", "--code", "600001"});
       },
       {"restore", "bk"},
       1,
       {values + " was changed after the backup was made",
        marker + " holds data the backup does not have",
        "nothing was restored: 2 files hold data newer than the backup of",
        "kfx restore --force bk"},
       false},
      {"the same, forced",
       nullptr,
       {"restore", "bk", "--force"},
       0,
       {"overwritten, newer than the backup: " + values, "removed, not in the backup: " + marker},
       true},
      {"older data, and a file lost since",
       [](const HostFolder& h) {
         const std::string v = h.Data("KMEMDATA2.kfx");
         WriteAll(v, "A5ASH600000=1.000\r\n");
         fs::last_write_time(v, fs::file_time_type::clock::now() - std::chrono::hours(1));
         fs::remove(h / "USERDATA/SelfData/a1/SH600000.dat");
       },
       {"restore", "bk"},
       0,
       {"1 written, 1 replaced; 0 removed", "replaced, older than the backup: " + values},
       true},
      {"a backup into a folder that is there",
       nullptr,
       {"backup", "bk"},
       1,
       {"bk is there already: a backup goes into a new folder"},
       true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (step.change != nullptr) step.change(host);
    const Files before = DataFiles(host.path());
    const ToolRun r = Kfx(host, step.args);
    EXPECT_EQ(r.exit_code, step.exit_code) << r.out << r.err;
    ExpectLines(step.exit_code == 0 ? r.out : r.err, step.said);
    EXPECT_EQ(DataFiles(host.path()), step.as_backed_up ? backed_up : before);
  }
  EXPECT_EQ(host.Call({"KMEM2", "2", "5", "--code", "600000"}), "12.5");
  EXPECT_EQ(ReadAll(history).size(), 8u);
}

// The command a refused restore suggests works as it is pasted, also for a
// backup folder whose name needs quotes (a blank, a character cmd.exe takes
// for its own, a separator at the end), and names the host folder when it
// is not the tool's own.
TEST(Restore, TheSuggestedCommandWorksPasted) {
  HostFolder host;
  MakeData(host);
  fs::create_directories(host / "h 1");
  fs::copy(host / "USERDATA", host / "h 1/USERDATA", fs::copy_options::recursive);
  const struct {
    std::string folder, host;  // host: --host, none when empty
  } cases[] = {
      {"bk 1", ""}, {"bk&(2)", ""}, {"bk 3" + Sep(host), ""}, {"b\"k", ""}, {"bk 5", "h 1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.host);
    if (c.folder.find('"') != std::string::npos && host.windows()) continue;  // no such name there
    std::vector<std::string> on_host;
    if (!c.host.empty()) on_host = {"--host", c.host};
    const auto with = [&](std::vector<std::string> words) {
      words.insert(words.begin() + 1, on_host.begin(), on_host.end());
      return words;
    };
    const std::string data = c.host.empty() ? host.path() : host / c.host;
    ASSERT_EQ(Kfx(host, with({"backup", c.folder})).exit_code, 0);
    const Files backed_up = DataFiles(data);
    // Newer data since: a value written again.
    const std::string values = data + "/USERDATA/KData/KMEMDATA2.kfx";
    WriteAll(values, ReadAll(values) + "A9ASH600000=" + std::to_string(n++) + ".000\r\n");
    const ToolRun refused = Kfx(host, with({"restore", c.folder}));
    ASSERT_EQ(refused.exit_code, 1) << refused.out;
    const std::string said = "to restore all the same, ";
    const size_t at = refused.err.find(said);
    ASSERT_NE(at, std::string::npos) << refused.err;
    const size_t from = at + said.size();
    const std::string command = refused.err.substr(from, refused.err.find('\n', from) - from);
    const std::vector<std::string> words = windows_argv::WordsOf(command);
    std::vector<std::string> expected = {"kfx", "restore", "--force"};
    expected.insert(expected.end(), on_host.begin(), on_host.end());
    expected.push_back(c.folder);
    ASSERT_EQ(words, expected) << refused.err;
    // In Chinese the same command, in the Chinese line.
    const ToolRun zh = Kfx(host, with({"restore", c.folder, "--lang", "zh"}));
    EXPECT_EQ(zh.exit_code, 1);
    EXPECT_NE(zh.err.find("什么都没有恢复：有 1 个文件存有比 "), std::string::npos) << zh.err;
    EXPECT_NE(zh.err.find("；仍要恢复，请运行 " + command + "\n"), std::string::npos) << zh.err;
    const ToolRun forced = Kfx(host, std::vector<std::string>(words.begin() + 1, words.end()));
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(DataFiles(data), backed_up);
  }
}

}  // namespace
}  // namespace kfx
