// The POSIX Env: whole-file replacement, create-new files and folder listings.
#include <sys/stat.h>

#include <algorithm>

#include "platform/env.h"
#include "platform/wildcard.h"
#include "test_env.h"

namespace kfx {
namespace {

std::vector<std::string> Names(const std::string& dir, const std::string& pattern) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(DefaultEnv()->ListFolder(dir, pattern, &entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name + (e.is_folder ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixEnv, WriteFileAtomicReplacesAndLeavesNoTemporary) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  ASSERT_TRUE(env->WriteFileAtomic(dir / "f.kfx", "old"));
  ASSERT_TRUE(env->WriteFileAtomic(dir / "f.kfx", "new content"));
  EXPECT_EQ(ReadAll(dir / "f.kfx"), "new content");
  EXPECT_EQ(Names(dir.path(), "*"), std::vector<std::string>{"f.kfx"});
}

TEST(PosixEnv, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  ASSERT_TRUE(env->CreateFolder(dir / "target"));  // a folder cannot be replaced by a file
  EXPECT_FALSE(env->WriteFileAtomic(dir / "target", "data"));
  EXPECT_FALSE(env->WriteFileAtomic(dir / "missing/f", "data"));
  EXPECT_EQ(Names(dir.path(), "*"), std::vector<std::string>{"target/"});
}

TEST(PosixEnv, CreateNewFileNeverOverwrites) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  EXPECT_EQ(env->CreateNewFile(dir / "m.a", "first"), CreateResult::kCreated);
  EXPECT_EQ(env->CreateNewFile(dir / "m.a", "second"), CreateResult::kExists);
  EXPECT_EQ(ReadAll(dir / "m.a"), "first");
  EXPECT_EQ(env->CreateNewFile(dir / "missing/m.a", "x"), CreateResult::kFailed);
}

TEST(PosixEnv, FilesAndFoldersAreTellApart) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  WriteAll(dir / "file", "x");
  ASSERT_TRUE(env->CreateFolder(dir / "sub"));
  EXPECT_TRUE(env->FileExists(dir / "file"));
  EXPECT_FALSE(env->FileExists(dir / "sub"));
  EXPECT_TRUE(env->FolderExists(dir / "sub"));
  EXPECT_FALSE(env->FolderExists(dir / "file"));
  EXPECT_FALSE(env->CreateFolder(dir / "a/b"));  // one level only
  EXPECT_FALSE(env->RemoveFile(dir / "sub"));    // never removes a folder
  EXPECT_TRUE(env->FolderExists(dir / "sub"));
  EXPECT_TRUE(env->RemoveFile(dir / "file"));
  std::string data = "unchanged";
  EXPECT_FALSE(env->ReadFile(dir / "file", &data));
  EXPECT_FALSE(env->ReadFile(dir / "sub", &data));
  EXPECT_EQ(data, "unchanged");
}

TEST(PosixEnv, ListFolderMatchesLikeWindows) {
  ScratchDir dir;
  for (const char* f : {"SH600000.a", ".a", "X.A", "b.ab", "a.a.tmp", "c"}) WriteAll(dir / f, "");
  ASSERT_TRUE(DefaultEnv()->CreateFolder(dir / "x.a"));
  EXPECT_EQ(Names(dir.path(), "*.a"),
            (std::vector<std::string>{".a", "SH600000.a", "X.A", "x.a/"}));
  std::vector<DirEntry> entries;
  EXPECT_FALSE(DefaultEnv()->ListFolder(dir / "missing", "*.a", &entries));
}

TEST(Wildcard, Rules) {
  EXPECT_TRUE(WildcardMatch("*.a", ".a"));
  EXPECT_TRUE(WildcardMatch("*.a", "x.y.a"));
  EXPECT_FALSE(WildcardMatch("*.a", "x.ab"));
  EXPECT_TRUE(WildcardMatch("?.BLK", "z.blk"));
  EXPECT_FALSE(WildcardMatch("?.BLK", "zz.blk"));
  EXPECT_TRUE(WildcardMatch("*", ""));
}

TEST(PosixEnv, LocaleModel) {
  Env* env = DefaultEnv();
  EXPECT_EQ(env->DecimalSeparator(), '.');
  EXPECT_EQ(env->ShortDateText(2019, 5, 1), "2019/5/1");
  EXPECT_TRUE(env->IsLeadByte(0x81));
  EXPECT_TRUE(env->IsLeadByte(0xFE));
  EXPECT_FALSE(env->IsLeadByte(0x80));
  EXPECT_FALSE(env->IsLeadByte('a'));
  // The trail byte 0x61 ('a') of a double-byte character keeps its case.
  EXPECT_EQ(env->UpperCase("ab\x81"
                           "a"
                           "c"),
            "AB\x81"
            "a"
            "C");
}

}  // namespace
}  // namespace kfx
