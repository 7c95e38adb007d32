// Hosts on one data folder meeting what goes wrong around them: a host
// frozen while it holds the data lock, file stamps that repeat, a host a
// second behind another, the lock file taken away or spoilt, a data folder
// one host cannot write, a full disk, and another program rewriting a block
// file. Real host processes (bare_host) make the changes; after each fault a
// fresh load must find every change a host's call acknowledged (a call that
// could not make its change answers -1, and the host does not count it), and
// no file may be left torn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_folder.h"
#include "host_rounds.h"
#include "load_check.h"

namespace kfx {
namespace {

namespace fs = std::filesystem;
using Steps = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr char kBlockHeader[] = "\xA5\x00\x51\xFF";
constexpr size_t kEntrySize = 12;
constexpr size_t kPoolFileSize = 5001 * 81;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int MsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

bool Root() { return ::geteuid() == 0; }

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : LinesOf(text))
    if (l == line) return true;
  return false;
}

// Waits until the file holds a line starting with `start`; false after ms.
bool WaitForLine(const std::string& path, const std::string& start, int ms) {
  const auto began = Clock::now();
  for (;;) {
    for (const std::string& line : LinesOf(ReadAll(path)))
      if (line.compare(0, start.size(), start) == 0) return true;
    if (MsSince(began) > ms) return false;
    SleepMs(5);
  }
}

// A host process a test started: ended at once (frozen or not) if the test
// leaves before it waited for it.
class Started {
 public:
  explicit Started(int pid) : pid_(pid) {}
  Started(Started&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (pid_ <= 0) return;
    HostFolder::Kill(pid_);
    HostFolder::WaitFor(pid_);
  }
  int pid() const { return pid_; }
  // Its exit status, once it has ended.
  int Wait() {
    const int status = HostFolder::WaitFor(pid_);
    pid_ = -1;
    return status;
  }

 private:
  int pid_;
};

// The data file extension: the library's file name without its own.
std::string Ext(const HostFolder& host) {
  return "." + fs::path(host.library_name()).stem().string();
}

// Block 0's file (自选股.BLK), and block n's.
std::string BlockFile(const HostFolder& host, int n = 0) {
  const auto names = BaseNamesFor(host);
  EXPECT_TRUE(names.has_value());
  return "USERDATA/block/" + (names ? names->stocks : "") + (n > 0 ? std::to_string(n) : "") +
         ".BLK";
}

std::string BlockBytes(const std::vector<std::string>& codes) {
  std::string bytes(kBlockHeader, 4);
  for (const std::string& c : codes) bytes += c + std::string(4, '\0');
  return bytes;
}

// Market codes as a block file holds them: SZ2 and five digits.
std::vector<std::string> OtherCodes(int from, int n) {
  std::vector<std::string> codes;
  for (int i = from; i < from + n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "SZ2%05d", i);
    codes.push_back(code);
  }
  return codes;
}

// A block file's entries, or why it is not whole: its header, then 12-byte
// entries of two capital letters, six digits and four zero bytes.
bool ReadBlock(const std::string& bytes, std::vector<std::string>* codes, std::string* why) {
  codes->clear();
  if (bytes.size() < 4 || bytes.compare(0, 4, kBlockHeader, 4) != 0) {
    *why = "no header (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  if ((bytes.size() - 4) % kEntrySize != 0) {
    *why = "size " + std::to_string(bytes.size()) + " is not 4 + 12n";
    return false;
  }
  for (size_t at = 4; at < bytes.size(); at += kEntrySize) {
    const std::string entry = bytes.substr(at, kEntrySize);
    bool ok = entry.compare(8, 4, std::string(4, '\0')) == 0;
    for (int i = 0; i < 8; ++i)
      ok = ok && (i < 2 ? entry[i] >= 'A' && entry[i] <= 'Z' : entry[i] >= '0' && entry[i] <= '9');
    if (!ok) {
      *why = "entry at " + std::to_string(at) + " is not a market code and 4 zero bytes";
      return false;
    }
    codes->push_back(entry.substr(0, 8));
  }
  return true;
}

// No file of the data is torn: each block file whole, each store's text
// made of whole CR LF lines, the pool file of all its records, and no
// temporary file left beside them once every host has unloaded.
void ExpectNoFileTorn(const HostFolder& host) {
  for (const char* dir : {"USERDATA/block", "USERDATA/KData"}) {
    if (!IsFolder(host / dir)) continue;
    for (const std::string& name : Names(host / dir)) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << dir << "/" << name;
      EXPECT_EQ(name.find('~'), std::string::npos) << "left behind: " << dir << "/" << name;
    }
  }
  if (IsFolder(host / "USERDATA/block")) {
    for (const std::string& name : Names(host / "USERDATA/block")) {
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".BLK") != 0) continue;
      std::vector<std::string> codes;
      std::string why;
      EXPECT_TRUE(ReadBlock(ReadAll(host / ("USERDATA/block/" + name)), &codes, &why))
          << name << ": " << why;
    }
  }
  for (const char* store : {"KMEMBLK", "KMEMDATA1", "KMEMDATA2"}) {
    const std::string path = host.Data(store + Ext(host));
    if (!Exists(path)) continue;
    const std::string text = ReadAll(path);
    size_t bare_lf = 0;
    for (size_t i = 0; i < text.size(); ++i)
      bare_lf += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    EXPECT_EQ(bare_lf, 0u) << store;
    EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0)
        << store << " ends in the middle of a line";
  }
  const std::string pool = host.Data("KStock" + Ext(host));
  if (Exists(pool)) {
    EXPECT_EQ(fs::file_size(pool), kPoolFileSize);
  }
}

// A host that made rounds: its number, how many, and its output (which
// names the changes its calls refused).
struct Made {
  int id;
  int rounds;
  std::string out;  // a file of the host folder
};

// The value a "saving" step (bare_host.cc) wrote last, as its output says.
int LastSaved(const std::string& out, const std::string& kind, const std::string& n) {
  int last = 0;
  for (const std::string& line : LinesOf(out))
    std::sscanf(line.c_str(), ("saving " + kind + " " + n + " %d").c_str(), &last);
  return last;
}

// A fresh load finds each host's acknowledged changes of its rounds, and
// for the keys every host writes a value one of them wrote in a round it
// made.
void ExpectNothingLost(const HostFolder& host, const std::vector<Made>& hosts) {
  Steps checks;
  std::vector<std::string> expected;
  std::map<int, int> writers;
  for (const Made& h : hosts) {
    ASSERT_GE(h.rounds, 0) << "host " << h.id << " said nothing of its rounds:\n"
                           << ReadAll(host / h.out);
    checks.insert(checks.end(),
                  {"checknoted", std::to_string(h.id), std::to_string(h.rounds), h.out});
    expected.push_back("checked " + std::to_string(h.id));
    writers[h.id] = h.rounds;
  }
  ExpectLoadFinds(host, checks, expected, writers);
}

// Whether any process holds a lock on any byte of the file, asked of the
// system as a lock of the whole file would be (F_OFD_GETLK).
bool AnyByteLocked(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Stops `process` while it holds a lock of the data in the middle of
// replacing the file `name` of the folder `dir`: its new content stands
// beside the file (a file named after it appeared there and is still
// there) and has not yet taken its place, so that what it read is already
// old when it goes on. Tries at each replacement the process makes, for up
// to `ms`; after half of that, in case the library writes nothing beside
// the file, any moment it holds a lock will do. False when it was never
// caught.
bool StopWhileReplacing(int process, const std::string& lock_path, const std::string& dir,
                        const std::string& name, int ms) {
  const int lock = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(lock, 0) << lock_path;
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0) << dir;
  const auto began = Clock::now();
  std::string beside;  // the newest file named after it
  bool caught = false;
  while (!caught && MsSince(began) < ms) {
    alignas(struct inotify_event) char events[4096];
    ssize_t n;
    while ((n = ::read(watch, events, sizeof events)) > 0) {
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(p);
        const std::string made = e->len > 0 ? e->name : "";
        if (made != name && made.find(name) != std::string::npos) beside = made;
        p += sizeof(struct inotify_event) + e->len;
      }
    }
    const bool any_moment = MsSince(began) > ms / 2;
    const bool replacing = !beside.empty() && Exists(dir + "/" + beside);
    if ((replacing || any_moment) && AnyByteLocked(lock)) {
      ::kill(process, SIGSTOP);
      int status = 0;
      ::waitpid(process, &status, WUNTRACED);
      caught = AnyByteLocked(lock) && (any_moment || Exists(dir + "/" + beside));
      if (!caught) ::kill(process, SIGCONT);
    }
    if (!replacing) beside.clear();
    ::usleep(50);
  }
  ::close(watch);
  ::close(lock);
  return caught;
}

// A host frozen in the middle of a write it holds the lock for; two others
// make rounds meanwhile (B and C, hosts 2 and 3, loading while it is
// frozen), for 5 s. They wait for the lock once at most, then go on
// without it; once it goes on, its write must not take the place of what
// they wrote, and it makes rounds of its own (host 1). `loop` are the
// frozen host's steps that write the file `name` of folder `dir` again
// and again until a file "frozen" is in the folder.
struct Frozen {
  std::string dir, name;
  Steps loop;
};

void FreezeAHostAndWorkBesideIt(const HostFolder& host, const Frozen& f) {
  const int kFrozenMs = 5000;
  Steps a = {"load", "say", "loaded"};
  a.insert(a.end(), f.loop.begin(), f.loop.end());
  a.insert(a.end(), {"rounds", "1", "30", "5", "free"});
  Started frozen(host.StartBare(a, host / "out.1"));
  ASSERT_TRUE(WaitForLine(host / "out.1", "loaded", 30000)) << ReadAll(host / "out.1");
  ASSERT_TRUE(StopWhileReplacing(frozen.pid(), host.Data("kfx.lock"), host / f.dir, f.name, 20000))
      << "the host was never caught holding the lock while it replaced " << f.name;
  WriteAll(host / "frozen", "");
  std::vector<Started> others;
  for (int id : {2, 3}) {
    others.emplace_back(
        host.StartBare({"load", "rounds", std::to_string(id), "0", "10", "waitfor", "go", "free"},
                       host / ("out." + std::to_string(id))));
  }
  SleepMs(kFrozenMs);
  WriteAll(host / "stop", "");
  bool ended = true;
  for (int id : {2, 3})
    ended = WaitForLine(host / ("out." + std::to_string(id)), "made", 60000) && ended;
  // Their saves have all been made (the lock waited for once at most)
  // before the frozen host goes on: none of their changes comes after.
  SleepMs(3000);
  ::kill(frozen.pid(), SIGCONT);
  EXPECT_EQ(frozen.Wait(), 0) << ReadAll(host / "out.1");
  WriteAll(host / "go", "");
  for (Started& p : others) EXPECT_EQ(p.Wait(), 0);
  ASSERT_TRUE(ended) << "the others' rounds did not end a minute after they were told to";

  std::vector<Made> made = {{1, 30, "out.1"}};
  for (int id : {2, 3}) {
    const std::string out = "out." + std::to_string(id);
    made.push_back({id, RoundsMade(ReadAll(host / out), id), out});
    // A host that waited 2 s for the lock at each call would have made 3 in
    // the 5 s: the stuck lock cost more than one wait. The bound leaves room
    // for the sanitizer builds, where a round takes 0.3 s and the 3 s after
    // the one wait hold 9 or 10 of them.
    EXPECT_GE(made.back().rounds, 6) << "host " << id << " made only " << made.back().rounds
                                     << " rounds while the other was frozen";
  }
  ExpectNothingLost(host, made);
  ExpectNoFileTorn(host);
}

TEST(Faults, AHostFrozenWhileSavingAStoreLosesNoOtherHostsChanges) {
  HostFolder host;
  MakeRoundFolders(host);
  fs::create_directory(host / "USERDATA/KData");
  const int kLines = 100000;
  std::string store;
  for (int n = 1; n <= kLines; ++n)
    store += "A" + std::to_string(n) + "ASZ000002=" + std::to_string(n) + ".000\r\n";
  const std::string name = "KMEMDATA2" + Ext(host);
  WriteAll(host.Data(name), store);
  FreezeAHostAndWorkBesideIt(host, {"USERDATA/KData", name, {"saving", "key", "900", "frozen"}});
  // Every line the file held before, and the frozen host's last value.
  const std::string text = ReadAll(host.Data(name));
  size_t kept = 0;
  for (const std::string& line : LinesOf(text))
    kept += line.find("ASZ000002=") != std::string::npos;
  EXPECT_EQ(kept, static_cast<size_t>(kLines));
  const int saved = LastSaved(ReadAll(host / "out.1"), "key", "900");
  ASSERT_GT(saved, 0) << ReadAll(host / "out.1");
  EXPECT_EQ(host.Bare({"load", "getkey", "900", "free"}).out, std::to_string(saved) + "\n");
}

TEST(Faults, AHostFrozenWhileRemovingFromABlockFileLosesNoOtherHostsAdds) {
  HostFolder host;
  MakeRoundFolders(host);
  fs::create_directory(host / "USERDATA/KData");
  const std::vector<std::string> others = OtherCodes(0, 99999);
  std::vector<std::string> codes = {"SZ000001"};
  codes.insert(codes.end(), others.begin(), others.end());
  const std::string block = BlockFile(host);
  WriteAll(host / block, BlockBytes(codes));
  FreezeAHostAndWorkBesideIt(host, {"USERDATA/block",
                                    fs::path(block).filename().string(),
                                    {"removing", "000001", "0", "frozen"}});
  EXPECT_TRUE(HasLine(ReadAll(host / "out.1"), "removed 000001 1")) << ReadAll(host / "out.1");
  std::vector<std::string> found;
  std::string why;
  ASSERT_TRUE(ReadBlock(ReadAll(host / block), &found, &why)) << why;
  const std::set<std::string> in(found.begin(), found.end());
  EXPECT_EQ(in.count("SZ000001"), 0u) << "the frozen host's removal was undone";
  size_t kept = 0;
  for (const std::string& c : others) kept += in.count(c);
  EXPECT_EQ(kept, others.size());
}

// Floors the modification time of `files` to whole 2 s, as FAT does, each
// time one changes, until stopped: two saves within 2 s then leave the same
// time, and ext4 gives a new file the number of one just replaced.
class StampFlattener {
 public:
  explicit StampFlattener(std::vector<std::string> files) : files_(std::move(files)) {
    Flatten();
    thread_ = std::thread([this] {
      while (!stop_) {
        Flatten();
        SleepMs(5);
      }
    });
  }
  ~StampFlattener() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Flatten() {
    for (const std::string& f : files_) {
      struct stat st {};
      if (::stat(f.c_str(), &st) != 0) continue;
      if (st.st_mtim.tv_nsec == 0 && st.st_mtim.tv_sec % 2 == 0) continue;
      struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - st.st_mtim.tv_sec % 2, 0}};
      ::utimensat(AT_FDCWD, f.c_str(), times, 0);
    }
  }
  const std::vector<std::string> files_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Two stamps of a file that the flattener makes the same: size, whole 2 s
// of modification time, and file number.
bool SameStamp(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec - a.st_mtim.tv_sec % 2 == b.st_mtim.tv_sec - b.st_mtim.tv_sec % 2;
}

// Sleeps until the clock starts whole 2 s: what is written in the next 2 s
// gets one time once floored.
void AwaitWholeTwoSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto into = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 2000;
  SleepMs(static_cast<int>(2000 - into));
}

TEST(Faults, AnIdleHostTakesNoFileWithItsLoadsStampForTheOneItLoaded) {
  struct Case {
    const char* what;
    const char* store;
    const char* kind;  // of the "saving" step
    const char* n;
    const char* read;  // the step that prints the value
  } cases[] = {
      {"a KMEM2 value", "KMEMDATA2", "key", "900", "getkey"},
      {"a KMEM1 slot", "KMEMDATA1", "slot", "3", "get"},
      {"a pool entry", "KStock", "stock", "600001", "getstock"},
  };
  int made = 0;
  for (const Case& c : cases) {
    // A trial makes the fault when a save of the writing host leaves the
    // file with the stamp the idle host loaded it with; the file system
    // decides which new file gets which number. The writer is ended there,
    // its changes saved, before it writes anything else.
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(std::string(c.what) + ", trial " + std::to_string(trial));
      HostFolder host;
      AwaitWholeTwoSeconds();
      const auto window = Clock::now();
      // 9 first, then 1, 2 ...: each save leaves the file its size.
      ASSERT_EQ(
          host.Bare({"load", "key", "900", "9", "set", "3", "9", "stock", "600001", "9", "free"})
              .exit_code,
          0);
      const std::string file = host.Data(c.store + Ext(host));
      const std::string loaded_text = ReadAll(file);
      std::vector<std::string> files;
      for (const char* f : {"KMEMBLK", "KMEMDATA1", "KMEMDATA2", "KStock"})
        files.push_back(host.Data(f + Ext(host)));
      StampFlattener flattener(files);
      Started idle(
          host.StartBare({"load", "say", "loaded", "waitfor", "done", "free"}, host / "out.idle"));
      ASSERT_TRUE(WaitForLine(host / "out.idle", "loaded", 30000));
      struct stat loaded {};
      ASSERT_EQ(::stat(file.c_str(), &loaded), 0);
      Started writer(host.StartBare({"load", "saving", c.kind, c.n, "never"}, host / "out.writer"));
      bool same = false;
      int last = 0;
      while (!same && MsSince(window) < 1950) {
        struct stat now {};
        same = ::stat(file.c_str(), &now) == 0 && SameStamp(now, loaded) &&
               ReadAll(file) != loaded_text;
        if (same) last = LastSaved(ReadAll(host / "out.writer"), c.kind, c.n);
        if (!same) ::usleep(500);
      }
      HostFolder::Kill(writer.pid());
      writer.Wait();
      WriteAll(host / "done", "");
      EXPECT_EQ(idle.Wait(), 0);
      if (!same) continue;
      ++made;
      ASSERT_GT(last, 0);
      EXPECT_EQ(host.Bare({"load", c.read, c.n, "free"}).out, std::to_string(last) + "\n");
      ExpectNoFileTorn(host);
      break;
    }
  }
  if (made == 0) GTEST_SKIP() << "no save left a file the stamp it had: new files got new numbers";
}

TEST(Faults, AHostASecondBehindRemovesWhatAnotherSavedJustBefore) {
  HostFolder host;
  Started behind(
      host.StartBare({"load", "say", "loaded", "waitfor", "go", "call", "KMEM2", "600000", "2", "4",
                      "5", "call", "KSTK", "600000", "2", "0", "1", "free"},
                     host / "out.behind"));
  ASSERT_TRUE(WaitForLine(host / "out.behind", "loaded", 30000));
  const RunResult saved = host.Bare(
      {"load",   "call", "KMEM2", "600000", "3", "1",     "5",      "7",      "call", "KMEM2",
       "000001", "3",    "1",     "5",      "8", "call",  "KMEM2",  "600000", "3",    "1",
       "6",      "9",    "stock", "600000", "7", "stock", "600001", "8",      "free"});
  ASSERT_EQ(saved.out, "1\n1\n1\n");
  WriteAll(host / "go", "");
  EXPECT_EQ(behind.Wait(), 0);
  const std::vector<std::string> answers = LinesOf(ReadAll(host / "out.behind"));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_NE(answers[1], "-1");
  EXPECT_NE(answers[2], "-1");
  // Number 5 of both stocks and the pool entry of 600000 are gone; number 6
  // and the entry of 600001 stay.
  const RunResult after = host.Bare(
      {"load", "call", "KMEM2", "600000", "2", "2", "5", "call", "KMEM2", "000001", "2", "2",
       "5",    "call", "KMEM2", "600000", "2", "2", "6", "call", "KSTK",  "600000", "2", "2",
       "5",    "call", "KSTK",  "600001", "2", "2", "5", "free"});
  EXPECT_EQ(after.out, "0\n0\n9\n0\n1\n");
  ExpectNoFileTorn(host);
}

TEST(Faults, AHostIdleSinceItsLoadReadsWhatAnotherSavedMeanwhile) {
  HostFolder host;
  ASSERT_EQ(host.Bare({"load", "set", "3", "1", "key", "5", "1", "stock", "600001", "1", "free"})
                .exit_code,
            0);
  Started idle(
      host.StartBare({"load", "say", "loaded", "waitfor", "go", "get", "3", "getkey", "5",
                      "getstock", "600001", "call", "KMEMBLK", "600000", "2", "2", "8", "free"},
                     host / "out.idle"));
  ASSERT_TRUE(WaitForLine(host / "out.idle", "loaded", 30000));
  ASSERT_EQ(host.Bare({"load", "set", "3", "7", "key", "5", "7", "stock", "600001", "7", "call",
                       "KMEMBLK", "600000", "2", "1", "8", "free"})
                .exit_code,
            0);
  SleepMs(3000);
  WriteAll(host / "go", "");
  EXPECT_EQ(idle.Wait(), 0);
  // Slot 3, number 5, the pool entry and the tag as the other host left them.
  EXPECT_EQ(LinesOf(ReadAll(host / "out.idle")),
            (std::vector<std::string>{"loaded", "7", "7", "7", "1"}));
  ExpectNoFileTorn(host);
}

// What happens to the lock file while hosts make rounds: two loaded before
// (hosts 1 and 2), two loaded after (3 and 4, with a log each).
struct LockFault {
  const char* what;
  std::function<void(const HostFolder&)> make;
  std::string setup;  // natively, what the later hosts' own mount namespace makes first
  bool refuses;       // under Windows, the later hosts' writes of shared files answer -1
  std::function<void(const HostFolder&)> undo;
};

TEST(Faults, TheLockFileTakenAwayOrSpoiltLosesNothing) {
  const std::string lock = "USERDATA/KData/kfx.lock";
  const std::vector<LockFault> faults = {
      {"deleted", [&](const HostFolder& h) { fs::remove(h / lock); }, "", false, nullptr},
      {"replaced by another file",
       [&](const HostFolder& h) {
         WriteAll(h / "USERDATA/KData/other", "");
         fs::rename(h / "USERDATA/KData/other", h / lock);
       },
       "", false, nullptr},
      {"read-only", [&](const HostFolder& h) { ::chmod((h / lock).c_str(), 0444); },
       "mount --bind " + lock + " " + lock + " && mount -o remount,bind,ro " + lock, false,
       nullptr},
      {"a folder in its place",
       [&](const HostFolder& h) {
         fs::remove(h / lock);
         fs::create_directory(h / lock);
       },
       "", true, [&](const HostFolder& h) { fs::remove_all(h / lock); }},
  };
  for (const LockFault& f : faults) {
    SCOPED_TRACE(std::string("the lock file ") + f.what);
    HostFolder host;
    // Root writes files of any mode: a read-only bind mount holds it off.
    const bool own_namespace = !f.setup.empty() && !host.windows() && Root();
    MakeRoundFolders(host);
    std::vector<Started> hosts;
    auto start = [&](int id, bool later) {
      Steps steps = {"load", "rounds", std::to_string(id), "0", "3", "free"};
      if (later) steps.insert(steps.begin(), {"log", "log." + std::to_string(id)});
      const std::string out = host / ("out." + std::to_string(id));
      hosts.emplace_back(later && own_namespace ? host.StartBareIn(f.setup, steps, out)
                                                : host.StartBare(steps, out));
    };
    start(1, false);
    start(2, false);
    // Loaded (the first load makes the lock file), and some rounds made.
    const auto began = Clock::now();
    while (!Exists(host / lock) && MsSince(began) < 30000) SleepMs(5);
    ASSERT_TRUE(Exists(host / lock));
    SleepMs(500);
    f.make(host);
    start(3, true);
    start(4, true);
    SleepMs(1500);
    WriteAll(host / "stop", "");
    for (Started& p : hosts) EXPECT_EQ(p.Wait(), 0);
    if (f.undo) f.undo(host);
    std::vector<Made> made;
    for (int id = 1; id <= 4; ++id) {
      const std::string out = "out." + std::to_string(id);
      made.push_back({id, RoundsMade(ReadAll(host / out), id), out});
    }
    ExpectNothingLost(host, made);
    ExpectNoFileTorn(host);
    // Natively every host locks a folder in the lock file's place whole;
    // Windows takes no lock of a folder, and the shared files' writes of
    // the calls answer -1 there.
    if (f.refuses && host.windows()) {
      for (int id : {3, 4}) {
        const std::string out = ReadAll(host / ("out." + std::to_string(id)));
        EXPECT_FALSE(RefusalsIn(out, id).empty()) << "host " << id << " refused nothing";
        const std::string log = ReadAll(host / ("log." + std::to_string(id)));
        EXPECT_NE(log.find("kfx.lock"), std::string::npos) << "host " << id << "'s log:\n" << log;
      }
    }
  }
}

// What is wrong with host id's edits of the "blocks" step (bare_host.cc)
// in block 0's codes `in`, given the calls its output says answered -1: a
// line each. An odd edit's code stays; an even one's is removed by the next
// edit, when there is one.
std::vector<std::string> WrongBlockEdits(const std::set<std::string>& in, int id, int edits,
                                         const std::string& out) {
  std::set<std::pair<int, std::string>> refused;
  for (const std::string& line : LinesOf(out)) {
    int line_id = 0, i = 0;
    char op[8] = {};
    if (std::sscanf(line.c_str(), "block-refused %d %d %7s", &line_id, &i, op) == 3 &&
        line_id == id)
      refused.insert({i, op});
  }
  std::vector<std::string> wrong;
  for (int i = 0; i < edits; ++i) {
    const std::string code = "SZ" + std::to_string(300000 + id * 1000 + i);
    const bool added = refused.count({i, "add"}) == 0;
    const bool removed = i % 2 == 0 && i + 1 < edits;
    const bool present = in.count(code) != 0;
    if (removed && refused.count({i, "remove"}) == 0) {
      if (present) wrong.push_back(code + " removed, and back");
    } else if (added && !present) {
      wrong.push_back(code + (removed ? " missing, its removal refused" : " missing"));
    }
  }
  return wrong;
}

// The first lines of a list of what is wrong, and how many there are.
std::string Some(const std::vector<std::string>& wrong) {
  std::string text = std::to_string(wrong.size()) + " wrong:";
  for (size_t i = 0; i < wrong.size() && i < 5; ++i) text += "\n  " + wrong[i];
  return text;
}

TEST(Faults, AHostThatCannotWriteTheDataFolderLosesNoOtherHostsBlockEdits) {
  HostFolder host;
  if (host.windows()) GTEST_SKIP() << "Wine opens files in its server, outside a host's mounts";
  if (!Root()) GTEST_SKIP() << "a read-only bind mount needs root";
  MakeRoundFolders(host);
  fs::create_directory(host / "USERDATA/KData");
  const std::vector<std::string> before = OtherCodes(0, 2000);
  const std::string block = BlockFile(host);
  WriteAll(host / block, BlockBytes(before));
  const int kEdits = 400;
  Started writer(
      host.StartBare({"load", "blocks", "1", std::to_string(kEdits), "0", "free"}, host / "out.1"));
  Started read_only(host.StartBareIn(
      "mount --bind USERDATA/KData USERDATA/KData && mount -o remount,bind,ro USERDATA/KData",
      {"log", "log.2", "load", "blocks", "2", std::to_string(kEdits), "0", "free"},
      host / "out.2"));
  EXPECT_EQ(writer.Wait(), 0) << ReadAll(host / "out.1");
  EXPECT_EQ(read_only.Wait(), 0) << ReadAll(host / "out.2");
  ASSERT_TRUE(HasLine(ReadAll(host / "out.1"), "edited 1 " + std::to_string(kEdits)));
  ASSERT_TRUE(HasLine(ReadAll(host / "out.2"), "edited 2 " + std::to_string(kEdits)));
  std::vector<std::string> found;
  std::string why;
  ASSERT_TRUE(ReadBlock(ReadAll(host / block), &found, &why)) << why;
  const std::set<std::string> in(found.begin(), found.end());
  size_t kept = 0;
  for (const std::string& c : before) kept += in.count(c);
  EXPECT_EQ(kept, before.size()) << "of the codes the block held before";
  EXPECT_EQ(in.size(), found.size()) << "a code twice in the block";
  // The writing host's edits all hold; the other's hold where they were
  // acknowledged, and a refused one is in its log.
  EXPECT_EQ(ReadAll(host / "out.1").find("block-refused"), std::string::npos);
  const std::vector<std::string> writers = WrongBlockEdits(in, 1, kEdits, ReadAll(host / "out.1"));
  EXPECT_TRUE(writers.empty()) << "the writing host's codes: " << Some(writers);
  const std::vector<std::string> others = WrongBlockEdits(in, 2, kEdits, ReadAll(host / "out.2"));
  EXPECT_TRUE(others.empty()) << "the read-only host's codes: " << Some(others);
  if (ReadAll(host / "out.2").find("block-refused") != std::string::npos) {
    EXPECT_NE(ReadAll(host / "log.2").find("KBLK answered -1"), std::string::npos)
        << ReadAll(host / "log.2");
  }
  ExpectNoFileTorn(host);
}

// The test process's own mount namespace, made once: what it mounts there
// its hosts see, and nobody outside.
bool OwnMountNamespace() {
  static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

// Writes to `path` until the file system is full; answers how many bytes.
size_t FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  size_t written = 0;
  const std::string chunk(1 << 20, 'b');
  for (size_t size : {chunk.size(), size_t{4096}, size_t{1}}) {
    ssize_t n;
    while ((n = ::write(fd, chunk.data(), size)) > 0) written += static_cast<size_t>(n);
  }
  ::close(fd);
  return written;
}

TEST(Faults, SavesThatFailedOnAFullDiskAreMadeOnceThereIsRoomAgain) {
  HostFolder host;
  if (host.windows()) GTEST_SKIP() << "Wine opens files in its server, outside the test's mounts";
  if (!Root()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ASSERT_TRUE(OwnMountNamespace()) << std::strerror(errno);
  const std::string data = host / "USERDATA";
  ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{data};
  MakeRoundFolders(host);
  // Block 8's file fills its page (341 entries: 4096 bytes); block 9 has none.
  const std::string full_page = BlockBytes(OtherCodes(0, 341));
  ASSERT_EQ(full_page.size(), 4096u);
  // Named before the disk is full: the tool that tells the names loads the
  // library.
  const std::string block8 = host / BlockFile(host, 8), block9 = host / BlockFile(host, 9);
  WriteAll(block8, full_page);
  Started h(host.StartBare(
      {"log", "log.1", "load", "rounds", "1", "0", "20", "call", "KBLK", "600990",  "2",    "1",
       "8",   "call",  "KBLK", "600991", "2", "1", "9",  "say",  "idle", "waitfor", "done", "free"},
      host / "out.1"));
  SleepMs(600);
  const std::string ballast = host / "USERDATA/ballast";
  ASSERT_GT(FillUp(ballast), 0u);
  // Full for 2.5 s while the host goes on, and a second after its last
  // change: its saves, every 2 s and 250 ms after the last change, fail. A
  // save that fails frees its room, which the ballast takes again.
  auto keep_full = [&](int ms) {
    const auto full = Clock::now();
    while (MsSince(full) < ms) {
      FillUp(ballast);
      SleepMs(5);
    }
  };
  keep_full(2500);
  WriteAll(host / "stop", "");
  ASSERT_TRUE(WaitForLine(host / "out.1", "idle", 30000)) << ReadAll(host / "out.1");
  keep_full(1000);
  const std::string out = ReadAll(host / "out.1");
  const std::vector<std::string> lines = LinesOf(out);
  ASSERT_GE(lines.size(), 3u);
  // An add that found no room answers -1 and leaves the file as it was.
  EXPECT_EQ(lines[lines.size() - 3], "-1") << "the add to a full page";
  EXPECT_EQ(lines[lines.size() - 2], "-1") << "the add that would make a file";
  EXPECT_EQ(ReadAll(block8), full_page);
  EXPECT_FALSE(Exists(block9));
  bool failed_save = false;
  for (const std::string& line : LinesOf(ReadAll(host / "log.1")))
    failed_save = failed_save || (line.find("save") != std::string::npos &&
                                  line.find("No space left on device") != std::string::npos);
  EXPECT_TRUE(failed_save) << "no save failed on the full disk:\n" << ReadAll(host / "log.1");

  fs::remove(ballast);
  SleepMs(4000);
  // The files as they are now, the host still loaded and idle.
  const Made made{1, RoundsMade(out, 1), "out.1"};
  ExpectNothingLost(host, {made});
  WriteAll(host / "done", "");
  EXPECT_EQ(h.Wait(), 0);
  ExpectNothingLost(host, {made});
  ExpectNoFileTorn(host);
}

TEST(Faults, AnotherProgramRewritingABlockFileKeepsItsEntriesBesideTwoHostsAdds) {
  HostFolder host;
  MakeRoundFolders(host);
  const std::string block = host / BlockFile(host);
  const std::vector<std::string> own = OtherCodes(0, 20);
  const std::string bytes = BlockBytes(own);
  WriteAll(block, bytes);
  std::vector<Started> hosts;
  for (int id : {1, 2}) {
    hosts.emplace_back(host.StartBare({"load", "blocks", std::to_string(id), "0", "2", "free"},
                                      host / ("out." + std::to_string(id))));
  }
  // The other program finds its entries each time before it writes them
  // again, in place (cut to nothing, then written) or by a new file taking
  // the place of the old.
  std::vector<std::string> wrong;
  auto look = [&](const char* when) {
    std::vector<std::string> codes;
    std::string why;
    if (!ReadBlock(ReadAll(block), &codes, &why)) {
      wrong.push_back(std::string(when) + ": " + why);
      return;
    }
    const std::set<std::string> in(codes.begin(), codes.end());
    for (const std::string& c : own)
      if (in.count(c) == 0) wrong.push_back(std::string(when) + ": " + c + " missing");
  };
  // Under Wine the hosts' appends are Wine's, which seeks to the end and
  // then writes: a Linux program's rewrite in place may come between the
  // two (Windows appends at the end in one step, and its sharing modes keep
  // a Windows program's rewrite out while the host has the file open).
  // There the other program only replaces the file.
  const bool in_place = !host.windows();
  const auto began = Clock::now();
  for (int i = 0; MsSince(began) < 3000; ++i) {
    look("before a rewrite");
    if (in_place && i % 2 == 0) {
      const int fd = ::open(block.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    } else {
      WriteAll(block + ".other", bytes);
      fs::rename(block + ".other", block);
    }
    SleepMs(5);
  }
  WriteAll(host / "stop", "");
  for (Started& p : hosts) EXPECT_EQ(p.Wait(), 0);
  look("at the end");
  EXPECT_TRUE(wrong.empty()) << Some(wrong);
  ExpectNoFileTorn(host);
}

}  // namespace
}  // namespace kfx
