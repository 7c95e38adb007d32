// Several hosts on one data folder at once, as two copies of the host, or
// the kfx tool beside a running host, use it: each makes changes of every
// kind while the others do and their savers write, and they unload or end in
// their own order. A load afterwards must find every change of each host
// that ended normally, and for the keys they all write a value one of them
// wrote. A host killed in the middle loses only its own unsaved changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host_folder.h"
#include "host_rounds.h"
#include "load_check.h"

namespace kfx {
namespace {

using Steps = std::vector<std::string>;

// The emulated i686 machine runs a host's calls tens of times slower: a
// short form of each test runs there.
bool Emulated() {
  const char* runner = std::getenv("KFX_RUNNER");
  return runner != nullptr && std::string(runner).find("i686/runner.sh") != std::string::npos;
}

// A fresh load checks every host's rounds and the shared keys: each of
// these holds a value that a host wrote in a round it made (or could have
// made, for a host that was killed: `rounds` is then its upper bound).
void ExpectNothingLost(const HostFolder& host, const std::map<int, int>& checked,
                       const std::map<int, int>& writers) {
  Steps checks;
  std::vector<std::string> expected;
  for (const auto& [id, rounds] : checked) {
    checks.insert(checks.end(), {"check", std::to_string(id), std::to_string(rounds)});
    expected.push_back("checked " + std::to_string(id));
  }
  ExpectLoadFinds(host, checks, expected, writers);
}

TEST(SeveralHosts, HostsWritingAtOnceLoseNothing) {
  HostFolder host;
  MakeRoundFolders(host);
  struct Host {
    int id, rounds, pause_ms;
    const char* end;  // "free" then the end of the process, or "exit" with the library loaded
  };
  std::vector<Host> hosts = {
      {1, 200, 3, "free"}, {2, 200, 5, "exit"}, {3, 200, 2, "free"}, {4, 200, 7, "exit"}};
  // There both free the library: the emulated machine's Wine may not
  // survive a process exit that ends a thread in the middle of a file
  // operation, whatever that thread's program.
  if (Emulated()) hosts = {{1, 20, 3, "free"}, {2, 20, 5, "free"}};
  std::vector<int> running;
  for (const Host& h : hosts) {
    running.push_back(host.StartBare({"load", "rounds", std::to_string(h.id),
                                      std::to_string(h.rounds), std::to_string(h.pause_ms), h.end},
                                     host / ("out." + std::to_string(h.id))));
  }
  // A fifth is killed in the middle of its rounds, its saver perhaps
  // holding a file's lock. (The emulated machine's programs outlive the
  // runner's end, so none is killed there.)
  if (!Emulated()) {
    const int victim = host.StartBare({"load", "rounds", "5", "0", "2"}, host / "out.5");
    std::this_thread::sleep_for(std::chrono::milliseconds(host.windows() ? 2500 : 700));
    HostFolder::Kill(victim);
    HostFolder::WaitFor(victim);
  }
  std::map<int, int> checked, writers = {{5, 100000}};
  for (size_t i = 0; i < running.size(); ++i) {
    EXPECT_EQ(HostFolder::WaitFor(running[i]), 0)
        << ReadAll(host / ("out." + std::to_string(hosts[i].id)));
    checked[hosts[i].id] = hosts[i].rounds;
    writers[hosts[i].id] = hosts[i].rounds;
  }
  ExpectNothingLost(host, checked, writers);
}

// One host runs while another loads, makes one round of changes and
// unloads, again and again, each time as a new host.
TEST(SeveralHosts, AHostComingAndGoingBesideARunningOneLosesNothing) {
  HostFolder host;
  MakeRoundFolders(host);
  const int running = host.StartBare({"load", "rounds", "1", "0", "3", "free"}, host / "out.1");
  std::map<int, int> checked;
  for (int id = 10; id < (Emulated() ? 12 : host.windows() ? 18 : 30); ++id) {
    const RunResult r = host.Bare({"load", "rounds", std::to_string(id), "1", "0", "free"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    checked[id] = 1;
  }
  WriteAll(host / "stop", "");
  EXPECT_EQ(HostFolder::WaitFor(running), 0);
  checked[1] = RoundsMade(ReadAll(host / "out.1"), 1);
  ASSERT_GT(checked[1], 0) << ReadAll(host / "out.1");
  ExpectNothingLost(host, checked, checked);
}

}  // namespace
}  // namespace kfx
