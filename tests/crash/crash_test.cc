// The crash test: a host (crash_child) that changes every kind of file the
// library keeps is killed with SIGKILL at random moments, inside saves and
// unloads too, again and again. After each kill every file must have its
// form, and hold a state the plan allows:
//   - a file written before the call returns (KSAVE, KBLK, KDIR): its state
//     after the last step the child reported, or after the step in flight;
//   - a memory store file: its state after some step of the run, no older
//     than the last unload the child finished (a late save never overwrites
//     a newer one, and nothing is lost across an unload);
//   - the pool file: like a store, one of the states the steps since the last
//     unload left.
// Each marker is a file of its own: a kill in the middle of a KDIR clear
// leaves any of the set's markers removed and the others as they were.
// A run starts from the files the last one left, so a file never goes back
// to an older state than the one seen after an earlier kill. Then the child
// loads and unloads once more: that must rewrite every file as it was, and
// leave no temporary file in any folder the library writes.
//
//   kfx_crash_test --library=PATH --child=PATH [--seconds=N] [--seed=N] [--keep]
// Exit status 0 when every check passed, 1 at the first failure (the host
// folder is then kept and named), 2 for a bad command line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "crash_plan.h"
#include "host_data.h"

namespace {

using namespace kfx::crash;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string library, child;
  int seconds = 45;
  uint32_t seed = 0;
  bool keep = false;
};

struct Figures {
  int kills = 0, aimed_unload = 0, aimed_write = 0, checks = 0;
  int64_t steps = 0;
  int kills_in_write = 0;              // a temporary file was left
  int part_cleared = 0;                // a set that a kill left partly cleared
  int partial_records = 0;             // history files ending in a partial record, after a kill
  std::map<std::string, int> ahead;    // a file held a newer state than at the run's start
  std::map<std::string, int> temp_of;  // temporary files left by kills, by the file written
};

// The file a temporary file was written for: the file whose name begins it.
std::string TempOf(const std::string& temp) {
  const std::string name = fs::path(temp).filename();
  const std::string kinds[] = {"KMEMBLK.kfx", "KMEMDATA1.kfx", "KMEMDATA2.kfx",
                               "KStock.kfx",  "KStock1.kfx",   "KStock2.kfx",
                               ".BLK",        ".dat",          ".a"};
  for (const std::string& k : kinds) {
    const size_t at = name.find(k);
    if (at != std::string::npos && (k[0] != '.' || at > 0)) return k[0] == '.' ? "*" + k : k;
  }
  return "other";
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: kfx_crash_test --library=PATH --child=PATH [--seconds=N] [--seed=N] "
               "[--keep]\n");
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  o.seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      const size_t n = std::strlen(name);
      return a.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--library=")) {
      o.library = fs::absolute(v);
    } else if (const char* v = value("--child=")) {
      o.child = fs::absolute(v);
    } else if (const char* v = value("--seconds=")) {
      o.seconds = std::atoi(v);
    } else if (const char* v = value("--seed=")) {
      o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    } else if (a == "--keep") {
      o.keep = true;
    } else {
      Usage();
    }
  }
  if (o.library.empty() || o.child.empty()) Usage();
  return o;
}

// A scratch folder that plays the host's installation folder, with the
// child as the host's program and the library beside it.
std::string MakeHostFolder(const Options& o) {
  std::string tmpl = (fs::temp_directory_path() / "kfx-crash-XXXXXX").string();
  if (::mkdtemp(&tmpl[0]) == nullptr) Usage();
  fs::copy_file(o.child, tmpl + "/crash_child");
  fs::copy_file(o.library, tmpl + "/kfx.so");
  // The data folder and the set folders too, so that they can be watched
  // from the start; the library makes them only when missing.
  for (const char* dir : {"USERDATA", "USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/block",
                          "USERDATA/KData", "USERDATA/KData/1", "USERDATA/KData/2"})
    fs::create_directory(tmpl + "/" + dir);
  return tmpl;
}

// A running child, its reports read from a pipe.
class Child {
 public:
  Child(const std::string& root, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) Usage();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      if (::chdir(root.c_str()) != 0) ::_exit(2);
      std::vector<std::string> all = {root + "/crash_child"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(2);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() { ::close(fd_); }

  // Reads reports until `until`; returns early when `stop` says a report is
  // the one awaited, or when a file is created in a folder `watch` (an
  // inotify descriptor, or -1) watches. False when the child ended by itself.
  bool ReadUntil(Clock::time_point until, const std::function<bool(int64_t)>& stop,
                 int watch = -1) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return true;
      pollfd p[2] = {{fd_, POLLIN, 0}, {watch, POLLIN, 0}};
      if (::poll(p, watch >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) continue;
      if (watch >= 0 && (p[1].revents & POLLIN) != 0) return true;
      if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      pending_.append(buf, static_cast<size_t>(n));
      for (; pending_.size() >= 8; pending_.erase(0, 8)) {
        int64_t g;
        std::memcpy(&g, pending_.data(), sizeof g);
        if (g > 0) last_ = g;
        if (stop && stop(g)) {
          pending_.erase(0, 8);
          return true;
        }
      }
    }
  }

  // SIGKILL, then the reports the child made before it.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<size_t>(n));
    for (; pending_.size() >= 8; pending_.erase(0, 8)) {
      int64_t g;
      std::memcpy(&g, pending_.data(), sizeof g);
      if (g > 0) last_ = g;
    }
  }

  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return status;
  }

  // The last generation the child reported done; 0 for none.
  int64_t last() const { return last_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
  int64_t last_ = 0;
};

// Notices files being created in the folders the library writes, so that
// a kill can come while a file is being written.
class Watcher {
 public:
  explicit Watcher(const std::vector<std::string>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& f : folders) ::inotify_add_watch(fd_, f.c_str(), IN_CREATE);
  }
  ~Watcher() { ::close(fd_); }
  // Forgets what was created so far; returns the descriptor to wait on.
  int Arm() {
    char buf[4096];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
    return fd_;
  }

 private:
  const int fd_;
};

class CrashTest {
 public:
  explicit CrashTest(const Options& o)
      : o_(o),
        rng_(o.seed),
        data_(MakeHostFolder(o), /*whole_markers=*/true),
        data_watch_({data_.DataFolder()}),
        all_watch_({data_.DataFolder(), data_.DataFolder() + "/1", data_.DataFolder() + "/2",
                    data_.root() + "/USERDATA/SelfData/a1", data_.root() + "/USERDATA/block"}) {}

  int Run() {
    std::printf("crash test: seed %u, %d s, host folder %s\n", o_.seed, o_.seconds,
                data_.root().c_str());
    // A first load and unload makes every store file, as every later run finds them.
    if (!LoadOnce()) return Failed();
    const auto end = Clock::now() + std::chrono::seconds(o_.seconds);
    int64_t next = 1;
    while (Clock::now() < end) {
      if (next > kLastGeneration - 1000000) break;
      const int64_t done = KillOneRun(next);
      if (done < 0) return Failed();
      next = done + 2;  // the step in flight may or may not have been taken
    }
    Summary();
    if (!o_.keep) fs::remove_all(data_.root());
    return 0;
  }

 private:
  // Runs the child from step `first` and kills it; checks the files. The
  // last step reported done, or -1 after a failure.
  int64_t KillOneRun(int64_t first) {
    const Model start = data_.ReadModel();
    std::map<std::string, std::string> start_states;
    for (const FileKey& f : AllFiles()) start_states[f.name] = data_.State(f.name);

    Child child(data_.root(),
                {data_.root() + "/kfx.so", std::to_string(o_.seed), std::to_string(first)});
    // When to kill: at a random moment (the load included), or aimed at a
    // write: an unload, which writes every store and the pool, or the next
    // file created in the data folder (a background save or an unload's
    // write) or in any folder the library writes.
    const int kind = static_cast<int>(rng_() % 100);
    const auto soon = [&](int ms) {
      return Clock::now() + std::chrono::milliseconds(static_cast<int>(rng_() % ms));
    };
    bool alive;
    if (kind < 15) {
      alive = child.ReadUntil(soon(20), nullptr);
    } else if (kind < 45) {
      alive = child.ReadUntil(soon(800), nullptr);
    } else if (kind < 65) {
      ++figures_.aimed_unload;
      alive = child.ReadUntil(soon(600), nullptr) &&
              child.ReadUntil(Clock::now() + std::chrono::milliseconds(1500),
                              [](int64_t g) { return g < 0; });
      if (alive) ::usleep(static_cast<useconds_t>(rng_() % 1000));
    } else {
      ++figures_.aimed_write;
      Watcher& w = kind < 85 ? data_watch_ : all_watch_;
      alive = child.ReadUntil(soon(600), nullptr) &&
              child.ReadUntil(Clock::now() + std::chrono::milliseconds(1500), nullptr, w.Arm());
    }
    if (!alive) {
      const int status = child.Wait();
      Fail("the child ended by itself, status " + std::to_string(status));
      return -1;
    }
    child.Kill();
    ++figures_.kills;
    const int64_t done = child.last() > 0 ? child.last() : first - 1;
    figures_.steps += done - first + 1;
    const std::vector<std::string> left = data_.TempFiles(false);
    if (!left.empty()) ++figures_.kills_in_write;
    for (const std::string& temp : left) ++figures_.temp_of[TempOf(temp)];
    figures_.partial_records += data_.PartialRecords();
    context_ = "kill " + std::to_string(figures_.kills) + ", steps " + std::to_string(first) +
               " .. " + std::to_string(done) + " done";

    if (!CheckForm("after the kill")) return -1;
    if (!CheckStates(start, start_states, first, done)) return -1;

    // The next load, which unloads at once: every file as it was, and the
    // temporary files of killed writes cleaned up.
    std::map<std::string, std::string> before;
    for (const FileKey& f : AllFiles()) before[f.name] = data_.State(f.name);
    if (!LoadOnce()) return -1;
    const std::vector<std::string> temps = data_.TempFiles(false);
    if (!temps.empty()) {
      Fail("after the next load, still " + temps.front());
      return -1;
    }
    for (const FileKey& f : AllFiles()) {
      std::string expected = before[f.name];
      if (f.name == "KStock" && expected == "-") expected = "+";  // an empty table is written
      if (data_.State(f.name) != expected) {
        Fail(f.name + " changed by a load and unload without calls");
        return -1;
      }
    }
    return done;
  }

  // Every file's state is one the plan allows (see the top of this file).
  bool CheckStates(const Model& start, const std::map<std::string, std::string>& start_states,
                   int64_t first, int64_t done) {
    // States are compared by their hashes; a store file's text has many.
    const std::hash<std::string> hash;
    std::map<std::string, std::unordered_set<size_t>> allowed;
    std::map<std::string, FileKind> kinds;
    for (const FileKey& f : AllFiles()) {
      allowed[f.name] = {hash(start_states.at(f.name))};
      kinds[f.name] = f.kind;
    }
    std::map<std::string, std::map<std::string, std::string>> clearing;  // set key -> its markers
    Model m = start;
    for (int64_t g = first; g <= done + 1; ++g) {
      const Step step = PlanStep(o_.seed, g);
      const bool finished = g <= done;
      if (!finished && step.act == Act::kMarkerClear)
        clearing["set " + std::to_string(step.number)] = m.markers[step.number - 1];
      std::vector<std::string> changed = m.Take(step, g);
      if (step.act == Act::kReload) {
        // The unload writes every store and the pool.
        for (const FileKey& f : AllFiles()) {
          if (f.kind == FileKind::kNow) continue;
          if (finished) allowed[f.name].clear();
          allowed[f.name].insert(hash(m.State(f.name)));
        }
        continue;
      }
      for (const std::string& key : changed) {
        if (kinds[key] == FileKind::kNow && finished) allowed[key].clear();
        allowed[key].insert(hash(m.State(key)));
      }
    }
    for (const FileKey& f : AllFiles()) {
      const std::string state = data_.State(f.name);
      ++figures_.checks;
      if (allowed[f.name].count(hash(state)) == 0 && !PartCleared(f.name, clearing)) {
        return Fail(f.name + " holds a state the steps do not allow (" +
                    std::to_string(state.size()) + " bytes; " +
                    std::to_string(allowed[f.name].size()) + " states allowed)");
      }
      if (state != start_states.at(f.name))
        ++figures_.ahead[f.name.compare(0, 8, "history ") == 0 ? "history files" : f.name];
    }
    return true;
  }

  // A clear in flight removes the set's markers one by one: any of them may
  // be gone, the others as they were.
  bool PartCleared(const std::string& key,
                   const std::map<std::string, std::map<std::string, std::string>>& clearing) {
    auto markers = clearing.find(key);
    if (markers == clearing.end()) return false;
    const Model found = data_.ReadModel();
    for (const auto& [name, content] : found.markers[std::stoi(key.substr(4)) - 1]) {
      auto was = markers->second.find(name);
      if (was == markers->second.end() || was->second != content) return false;
    }
    ++figures_.part_cleared;
    return true;
  }

  bool CheckForm(const std::string& when) {
    const std::vector<std::string> errors = data_.FormErrors();
    if (errors.empty()) return true;
    for (size_t i = 1; i < errors.size() && i < 10; ++i)
      std::fprintf(stderr, "  %s\n", errors[i].c_str());
    return Fail(when + ": " + errors.front());
  }

  bool LoadOnce() {
    Child child(data_.root(), {data_.root() + "/kfx.so", "load"});
    const int status = child.Wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Fail("a load and unload ended with status " + std::to_string(status));
    return CheckForm("after a load and unload");
  }

  // Reports the failure; false, for the check that failed.
  bool Fail(const std::string& why) {
    std::fprintf(stderr, "FAILED (seed %u, %s): %s\n", o_.seed, context_.c_str(), why.c_str());
    return false;
  }

  int Failed() {
    Summary();
    std::fprintf(stderr, "host folder kept: %s\n", data_.root().c_str());
    return 1;
  }

  void Summary() const {
    const Figures& f = figures_;
    std::printf(
        "%d kills (%d aimed at an unload, %d at a file being created), %lld steps, "
        "%d file checks\n",
        f.kills, f.aimed_unload, f.aimed_write, static_cast<long long>(f.steps), f.checks);
    std::printf("kills inside a write (a temporary file left): %d\n", f.kills_in_write);
    std::printf("history files ending in a partial record after a kill: %d\n", f.partial_records);
    std::printf("sets a kill left partly cleared: %d\n", f.part_cleared);
    std::printf("temporary files left by kills, by the file written:");
    for (const auto& [name, count] : f.temp_of) std::printf(" %s %d,", name.c_str(), count);
    std::printf("\n");
    std::printf("files found ahead of their run's start:");
    for (const auto& [name, count] : f.ahead) std::printf(" %s %d,", name.c_str(), count);
    std::printf("\n");
  }

  const Options o_;
  std::mt19937_64 rng_;
  HostData data_;
  Watcher data_watch_, all_watch_;
  Figures figures_;
  std::string context_ = "first load";
};

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  return CrashTest(Parse(argc, argv)).Run();
}
