// Loading and unloading: the paths, the data folder and the event reasons.
#include <sys/stat.h>

#include <filesystem>

#include "exports/exports.h"
#include "host/frame.h"
#include "store/library.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// StoreExtFor's extension, or the failure's text.
std::string ExtFor(const std::string& module) {
  std::string ext;
  const Status named = StoreExtFor(module, &ext);
  return named.ok() ? ext : named.ToString();
}

// The loaded library's paths; none when it is not loaded.
LibraryPaths PathsNow() {
  const LibraryPaths* paths = nullptr;
  return Paths(&paths).ok() ? *paths : LibraryPaths{};
}

std::string StoreFileNow(const std::string& name) {
  std::string path;
  return StoreFile(name, &path).ok() ? path : "";
}

TEST(StoreExtFor, FromTheLibraryFileName) {
  struct Case {
    const char* module;
    const char* ext;
  } cases[] = {
      {"/host/Vesk.so", ".Vesk"},   {"/host/VESK.SO", ".VESK"},
      {"/host/Vesk", ".Vesk"},      {"/host/my.so-x.so", ".my-x.so"},
      {"/host/ Vesk .so", ".Vesk"}, {"/host/kfx.so", ".kfx"},
      {"kfx.so", ".kfx"},           {"/a.b/kfx", ".kfx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtFor(c.module), c.ext) << c.module;
}

TEST(FolderOf, KeepsTheTrailingSeparator) {
  EXPECT_EQ(FolderOf("/opt/host/host.exe"), "/opt/host/");
  EXPECT_EQ(FolderOf("host.exe"), "");
}

TEST(FolderOf, ASlashAfterALeadByteStillSeparates) {
  // UTF-8 folder names end in bytes the code page takes for lead bytes ("\xAD"
  // of the last character here); "/" can never be the second byte of one.
  EXPECT_EQ(FolderOf("/opt/\xE4\xB8\xAD/host"), "/opt/\xE4\xB8\xAD/");
  EXPECT_EQ(FolderOf("/opt/\xE4\xB8\xAD\xE6\x96\x87/host"), "/opt/\xE4\xB8\xAD\xE6\x96\x87/");
  EXPECT_EQ(ExtFor("/opt/\xE4\xB8\xAD/kfx.so"), ".kfx");
}

class LoadTest : public LibraryTest {};

TEST_F(LoadTest, LoadingRemovesOnlyTheLibrarysOwnLeftoverTemporaries) {
  Unload();
  const std::vector<std::string> leftovers = {"KMEMBLK.kfx.~12-1.tmp", "KMEMDATA2.kfx.~7-30.tmp",
                                              "KStock.kfx.~99-2.tmp", "KStock1.kfx.~5-5.tmp"};
  const std::vector<std::string> others = {
      "KMEMBLK.other.~12-1.tmp",  // a library under another name
      "KMEMBLK.kfx.tmp",          // not one of ours
      "notes.~1-1.tmp",
  };
  for (const std::string& name : leftovers) WriteAll(DataPath(name), "half");
  for (const std::string& name : others) WriteAll(DataPath(name), "keep");
  Load();
  for (const std::string& name : leftovers) EXPECT_FALSE(Exists(DataPath(name))) << name;
  for (const std::string& name : others) EXPECT_EQ(ReadAll(DataPath(name)), "keep") << name;
}

// A killed host or a power cut leaves the temporary files of the writes it
// stopped beside the markers, the block files and the history files too.
// The load removes them all, so that none outlives the next write of its
// file; files of other names and folders of other kinds are left alone.
TEST_F(LoadTest, LoadingRemovesLeftoverTemporariesOfEveryKindOfFile) {
  const std::string block =
      "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
      "1.BLK";
  Unload();
  for (const char* dir :
       {"USERDATA/KData/7", "USERDATA/KData/-3", "USERDATA/KData/notes", "USERDATA/block",
        "USERDATA/SelfData", "USERDATA/SelfData/a1", "USERDATA/SelfData/b1"})
    ::mkdir((host_ / dir).c_str(), 0777);
  const std::vector<std::string> leftovers = {
      "USERDATA/KData/7/SH600000.a.~12-3.tmp",
      "USERDATA/KData/-3/SZ000001.a.~4-1.tmp",
      block + ".~77-2.tmp",
      "USERDATA/SelfData/a1.oth.~5-9.tmp",
      "USERDATA/SelfData/a1/SH600000.dat.~5-8.tmp",
      "USERDATA/SelfData/a1/600000.~5-7.tmp",
  };
  const std::vector<std::string> others = {
      "USERDATA/KData/7/SH600000.a.tmp",             // no process and number
      "USERDATA/KData/7/SH600000.a.~x1-2.tmp",       // not a number
      "USERDATA/KData/notes/SH600000.a.~1-1.tmp",    // no set folder
      "USERDATA/block/notes.~1-1.tmp",               // no block file
      "USERDATA/SelfData/b1/SH600000.dat.~1-1.tmp",  // no history folder
  };
  for (const std::string& name : leftovers) WriteAll(host_ / name, "half");
  for (const std::string& name : others) WriteAll(host_ / name, "keep");
  Load();
  for (const std::string& name : leftovers) EXPECT_FALSE(Exists(host_ / name)) << name;
  for (const std::string& name : others) EXPECT_EQ(ReadAll(host_ / name), "keep") << name;
  // The next writes of the files whose writes were stopped make them whole.
  HostCall marker{"600000", {7, 1}};
  HostCall added{"600000", {1, 1}};
  HostCall saved{"600000", {1, 1.5f, 0, 1}};
  EXPECT_EQ(marker.Run(KDIR), 1.0f);
  EXPECT_EQ(added.Run(KBLK), 1.0f);
  EXPECT_EQ(saved.Run(KSAVE), 1.0f);
  EXPECT_EQ(Names(host_ / "USERDATA/KData/7"),
            (std::vector<std::string>{"SH600000.a", "SH600000.a.tmp", "SH600000.a.~x1-2.tmp"}));
  EXPECT_EQ(Names(host_ / "USERDATA/block").size(), 2u);  // the block file and notes.~1-1.tmp
  EXPECT_EQ(Names(host_ / "USERDATA/SelfData/a1"), std::vector<std::string>{"SH600000.dat"});
}

TEST_F(LoadTest, PathsFollowTheHostAndTheLibraryName) {
  EXPECT_EQ(PathsNow().host_dir, host_.path() + "/");
  EXPECT_EQ(PathsNow().store_dir, host_.path() + "/USERDATA/KData");
  EXPECT_EQ(PathsNow().store_ext, ".kfx");
  EXPECT_EQ(StoreFileNow("KMEMBLK"), host_.path() + "/USERDATA/KData/KMEMBLK.kfx");
  struct stat st {};
  ASSERT_EQ(::stat((host_ / "USERDATA/KData").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(LoadTest, LibraryNameDecidesTheExtension) {
  Unload();
  env_.SetModulePath(host_ / "VESK.SO");
  Load();
  EXPECT_EQ(StoreFileNow("KStock"), host_.path() + "/USERDATA/KData/KStock.VESK");
}

TEST_F(LoadTest, NoModulePathGivesTxt) {
  Unload();
  env_.SetModulePath("");
  // An empty override falls back to the real module path; force the failure instead.
  struct NoModule : FaultEnv {
    using FaultEnv::FaultEnv;
    std::string ModulePath() override { return ""; }
  } env(&env_);
  SetEnv(&env);
  Load();
  EXPECT_EQ(PathsNow().store_ext, ".txt");
  Unload();
  SetEnv(&env_);
}

TEST_F(LoadTest, WithoutUserdataTheFolderIsNotMadeAndLoadingGoesOn) {
  Unload();
  ScratchDir bare;
  env_.SetHostExePath(bare / "host");
  Load();
  EXPECT_FALSE(Exists(bare / "USERDATA"));
  EXPECT_EQ(PathsNow().store_dir, bare.path() + "/USERDATA/KData");
}

TEST_F(LoadTest, ExistingDataFolderIsLeftAsItIs) {
  WriteAll(DataPath("keep.txt"), "x");
  Unload();
  Load();
  EXPECT_EQ(ReadAll(DataPath("keep.txt")), "x");
}

TEST_F(LoadTest, FailedFolderCreationIsSilent) {
  Unload();
  std::filesystem::remove_all(host_ / "USERDATA/KData");  // the unload wrote the stores there
  env_.Fail(FaultEnv::kCreateFolder);
  Load();
  EXPECT_FALSE(Exists(DataPath("")));
  EXPECT_EQ(env_.injected(FaultEnv::kCreateFolder), 1);
}

TEST_F(LoadTest, ThreadReasonsChangeNothing) {
  const std::string before = PathsNow().store_dir;
  LibraryEvent(2);
  LibraryEvent(3);
  LibraryEvent(7);
  EXPECT_EQ(PathsNow().store_dir, before);
}

TEST_F(LoadTest, UnloadReleasesThePaths) {
  Unload();
  const LibraryPaths* paths = nullptr;
  EXPECT_TRUE(Paths(&paths).IsNotLoaded());
}

}  // namespace
}  // namespace kfx
