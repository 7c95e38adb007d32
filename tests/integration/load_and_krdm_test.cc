// The library loaded by a host process: its data folder, the call frame as
// the host sees it, and KRDM.
#include <gtest/gtest.h>

#include "host_folder.h"

namespace kfx {
namespace {

TEST(Load, MakesTheDataFolderUnderUserdata) {
  HostFolder host;
  EXPECT_FALSE(Exists(host / "USERDATA/KData"));
  EXPECT_EQ(host.Call({"KRDM", "3", "3"}), "3");
  EXPECT_TRUE(IsFolder(host / "USERDATA/KData"));
}

TEST(Load, WithoutUserdataNoFolderIsMadeAndCallsStillWork) {
  HostFolder host(/*with_userdata=*/false);
  EXPECT_EQ(host.Call({"KRDM", "4", "4"}), "4");
  EXPECT_FALSE(Exists(host / "USERDATA"));
}

TEST(Load, ALibraryUnderAnotherNameLoadsToo) {
  HostFolder host(true, LibraryNamed(" Vesk "));
  EXPECT_EQ(host.Call({"KRDM", "2", "2"}), "2");
}

TEST(Frame, ReturnsTheIndexOfTheLastBar) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KRDM", "5", "5", "--bars", "7", "--returned"}), "5 6");
  EXPECT_EQ(host.Call({"KRDM", "5", "5", "--bars", "1", "--returned"}), "5 0");
  // The gate: a mark that is not negative, or a missing required argument.
  EXPECT_EQ(host.Call({"KRDM", "5", "5", "--mark", "0", "--returned"}), "0 0");
  EXPECT_EQ(host.Call({"KRDM", "5", "-", "--returned"}), "0 0");
  EXPECT_EQ(host.Call({"KRDM", "-", "5", "--bars", "3", "--returned"}), "0 2");
}

TEST(Krdm, AnswersInsideTheBounds) {
  HostFolder host;
  for (int i = 0; i < 5; ++i) {
    int v = std::stoi(host.Call({"KRDM", "1", "10"}));
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 10);
  }
  EXPECT_EQ(host.Call({"KRDM", "5", "3"}), "0");
  EXPECT_EQ(host.Call({"KRDM", "0.5", "0"}), "0");
}

TEST(Tool, ErrorsAreOneLineAndNonZero) {
  HostFolder host;
  EXPECT_EQ(host.Kfx({"call", "KNOPE", "1", "2"}).exit_code, 2);
  EXPECT_EQ(host.Kfx({"call", "KRDM", "x", "2"}).exit_code, 2);
  EXPECT_EQ(host.Kfx({"call", "KRDM", "1", "2", "--lib", "missing.lib"}).exit_code, 1);
}

}  // namespace
}  // namespace kfx
