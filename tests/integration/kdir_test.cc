// KDIR through a host process: marker files, and set folders holding entries
// with every kind of attribute (under Wine, real Windows attributes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host_folder.h"

namespace kfx {
namespace {

class KdirHost : public ::testing::Test {
 protected:
  std::string Set(const std::string& set, const std::string& name = "") const {
    return host_.Data(set + (name.empty() ? "" : "/" + name));
  }
  std::string Dir(const std::string& set, const std::string& op, const std::string& code = "600000",
                  const std::string& price = "10") const {
    return host_.Call({"KDIR", set, op, "--code", code, "--price", price});
  }
  // Sets an attribute (+h hidden, +r read-only) the Windows way.
  void Attrib(const std::string& flag, const std::string& set, const std::string& name) const {
    EXPECT_EQ(host_.Wine({"attrib", flag, host_.WindowsPath("USERDATA/KData/" + set + "/" + name)})
                  .exit_code,
              0);
  }

  HostFolder host_;
};

TEST_F(KdirHost, MarkersOfAStock) {
  EXPECT_EQ(Dir("-3", "1", "600000", "10.5"), "1");
  EXPECT_EQ(ReadAll(Set("-3", "SH600000.a")),
            std::string("\x00\x00\x28\x41", 4) + std::string(16, '\0'));
  EXPECT_EQ(Dir("-3", "1", "600000", "11"), "0");
  EXPECT_EQ(ReadAll(Set("-3", "SH600000.a")).substr(0, 4), std::string("\x00\x00\x28\x41", 4));
  EXPECT_EQ(Dir("-3", "6"), "1");
  EXPECT_EQ(Dir("-3", "0"), "1");
  EXPECT_EQ(Dir("-3", "6"), "0");
  EXPECT_EQ(Dir("-3", "0"), "0");
  EXPECT_EQ(Dir("2.5", "1", "HK0001"), "1");
  EXPECT_EQ(Dir("2", "6", ""), "1");
  EXPECT_TRUE(Exists(Set("2", "SH.a")));
}

TEST_F(KdirHost, EveryEntryMatchingTheMarkerPatternCounts) {
  for (const char* code : {"600000", "000001"}) EXPECT_EQ(Dir("7", "1", code), "1");
  std::filesystem::create_directory(Set("7", "x.a"));
  WriteAll(Set("7", "y.a"), "a hidden file");
  WriteAll(Set("7", ".h.a"), "hidden by its name");
  WriteAll(Set("7", "r.a"), "a read-only file");
  WriteAll(Set("7", "x.a/inner.a"), "not in the set folder itself");
  WriteAll(Set("7", "x.ab"), "no match");
  if (host_.windows()) {
    Attrib("+h", "7", "y.a");
    Attrib("+r", "7", "r.a");
    // attrib lists the attribute letters before the path.
    const std::string shown = host_.Wine({"attrib", host_.WindowsPath("USERDATA/KData/7/y.a")}).out;
    EXPECT_NE(shown.substr(0, shown.find("Z:")).find('H'), std::string::npos) << shown;
  } else {
    ::chmod(Set("7", "r.a").c_str(), 0444);
  }
  EXPECT_EQ(Dir("7", "2"), "6");
  // Windows refuses to delete a read-only file; POSIX does not look at the
  // file's own permissions. Folders are never removed.
  const bool read_only_stays = host_.windows();
  EXPECT_EQ(Dir("7", "3"), read_only_stays ? "4" : "5");
  EXPECT_EQ(Dir("7", "2"), read_only_stays ? "2" : "1");
  EXPECT_TRUE(Exists(Set("7", "x.a/inner.a")));
  EXPECT_TRUE(Exists(Set("7", "x.ab")));
  EXPECT_EQ(Exists(Set("7", "r.a")), read_only_stays);
}

// Lookups and removals need no folder; every other call makes the folders.
TEST_F(KdirHost, CallsButLookupsAndRemovalsMakeTheFolders) {
  std::filesystem::remove_all(host_ / "USERDATA/KData");
  EXPECT_EQ(Dir("12", "6"), "0");
  EXPECT_EQ(Dir("12", "0"), "0");
  EXPECT_FALSE(Exists(Set("12")));  // loading makes the data folder, nothing more
  EXPECT_EQ(Dir("9", "4"), "0");
  EXPECT_TRUE(IsFolder(Set("9")));
  EXPECT_EQ(Dir("10", "2"), "0");
  EXPECT_TRUE(IsFolder(Set("10")));
  EXPECT_EQ(Dir("12", "1"), "1");
  EXPECT_EQ(Dir("12", "6"), "1");
  // A code that cannot name a file fails before any folder is made.
  EXPECT_EQ(Dir("11", "1", "60\\0000"), "-1");
  EXPECT_FALSE(Exists(Set("11")));
}

TEST_F(KdirHost, WithoutUserdataEveryCallAnswersZero) {
  std::filesystem::remove_all(host_ / "USERDATA");
  EXPECT_EQ(Dir("7", "1"), "0");
  EXPECT_EQ(Dir("7", "2"), "0");
  EXPECT_FALSE(Exists(host_ / "USERDATA"));
}

}  // namespace
}  // namespace kfx
