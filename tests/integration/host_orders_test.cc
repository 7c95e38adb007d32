// The orders in which a real host loads, unloads and exits, played by a host
// that never waits for the library (bare_host): whatever the order, every
// store and the pool end on disk with their last state, and a load after an
// unload starts from the files.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host_folder.h"

namespace kfx {
namespace {

using Steps = std::vector<std::string>;

// The changes every order makes; the burst keeps the saver writing.
Steps Changes(const std::string& burst_ms) {
  return {"set",    "1",  "11",    "key",    "5",   "12", "stock",
          "600001", "13", "burst", burst_ms, "set", "0",  "42"};
}

// What a later load of the library reads back.
std::string ReadBack(const HostFolder& host) {
  RunResult r =
      host.Bare({"load", "get", "0", "get", "1", "getkey", "5", "getstock", "600001", "free"});
  EXPECT_EQ(r.exit_code, 0);
  return r.out;
}

// No temporary file of the library's is left in its data folder.
std::vector<std::string> Leftovers(const HostFolder& host) {
  std::vector<std::string> tmp;
  for (const std::string& name : Names(host.Data("")))
    if (name.find(".tmp") != std::string::npos) tmp.push_back(name);
  return tmp;
}

struct Order {
  const char* name;
  Steps tail;  // after the load and the changes
  const char* burst_ms;
};

void PrintTo(const Order& order, std::ostream* os) { *os << order.name; }

class HostOrders : public ::testing::TestWithParam<Order> {};

TEST_P(HostOrders, EveryStoreAndThePoolEndOnDiskWithTheirLastState) {
  HostFolder host;
  Steps steps = {"load"};
  for (const std::string& s : Changes(GetParam().burst_ms)) steps.push_back(s);
  for (const std::string& s : GetParam().tail) steps.push_back(s);
  RunResult r = host.Bare(steps);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadBack(host), "42\n11\n12\n13\n");
  EXPECT_EQ(Leftovers(host), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, HostOrders,
    ::testing::Values(
        // FreeLibrary, then the process ends at once: what a host does at shutdown.
        Order{"FreeThenExit", {"free", "exit"}, "300"},
        // The process ends with the library loaded.
        Order{"ExitWithoutFree", {"exit"}, "300"},
        // A burst longer than the longest wait: a save is being written at the unload.
        Order{"FreeWhileASaveRuns", {"free", "exit"}, "2100"},
        Order{"ExitWhileASaveRuns", {"exit"}, "2100"}),
    [](const ::testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });

TEST(HostOrdersReload, ALoadAfterAnUnloadReadsTheFiles) {
  HostFolder host;
  const std::string slots = "USERDATA/KData/KMEMDATA1" + std::string(".") +
                            host.library_name().substr(0, host.library_name().rfind('.'));
  // The files change between the unload and the next load, as another
  // program (or the user) may change them: the new load must see that.
  Steps steps = {"load"};
  for (const std::string& s : Changes("2100")) steps.push_back(s);
  for (const char* s : {"free", "putfile", slots.c_str(), "7.000\r\n", "load", "get", "0", "get",
                        "1", "free", "exit"})
    steps.push_back(s);
  RunResult r = host.Bare(steps);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "7\n0\n");
}

}  // namespace
}  // namespace kfx
