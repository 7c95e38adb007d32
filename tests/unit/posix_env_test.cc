// The POSIX Env: whole-file replacement, create-new files, files changed in
// place, file stamps and folder listings.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/env.h"
#include "platform/locale.h"
#include "platform/wildcard.h"
#include "status_matchers.h"
#include "test_env.h"

namespace kfx {
namespace {

// Checks the Env against a real scratch folder, then the wildcard rules and the locale model. Each
// test makes its own ScratchDir, acts through DefaultEnv and looks at the result with plain file
// reads, stat calls or Names. Names lists a folder through the Env itself, marks folders with a
// trailing slash and sorts, so that comparisons do not depend on listing order. Failing calls
// matter as much as working ones here: the tests check which kind of failure comes back and that
// nothing was changed or left behind.
std::vector<std::string> Names(const std::string& dir, const std::string& pattern) {
  std::vector<DirEntry> entries;
  EXPECT_OK(DefaultEnv()->ListFolder(dir, pattern, &entries));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name + (e.is_folder ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixEnv, WriteFileAtomicReplacesAndLeavesNoTemporary) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  ASSERT_OK(env->WriteFileAtomic(dir / "f.kfx", "old"));
  ASSERT_OK(env->WriteFileAtomic(dir / "f.kfx", "new content"));
  EXPECT_EQ(ReadAll(dir / "f.kfx"), "new content");
  // The pattern takes in every name, so a leftover temporary file would show up in the list.
  EXPECT_EQ(Names(dir.path(), "*"), std::vector<std::string>{"f.kfx"});
}

// Two ways to fail: the target is a folder, or the folder that should hold the file is missing.
// The listing shows that neither leaves anything new.
TEST(PosixEnv, FailedReplaceLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  ASSERT_OK(env->CreateFolder(dir / "target"));  // a folder cannot be replaced by a file
  EXPECT_FALSE(env->WriteFileAtomic(dir / "target", "data").ok());
  EXPECT_FALSE(env->WriteFileAtomic(dir / "missing/f", "data").ok());
  EXPECT_EQ(Names(dir.path(), "*"), std::vector<std::string>{"target/"});
}

TEST(PosixEnv, CreateNewFileNeverOverwrites) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  EXPECT_OK(env->CreateNewFile(dir / "m.a", "first"));
  EXPECT_TRUE(env->CreateNewFile(dir / "m.a", "second").IsExists());
  EXPECT_EQ(ReadAll(dir / "m.a"), "first");
  // A missing folder is a failure of its own kind, not IsExists, so a caller that tries another
  // name when one is taken does not mistake it for that.
  const Status missing = env->CreateNewFile(dir / "missing/m.a", "x");
  EXPECT_FALSE(missing.ok() || missing.IsExists());
}

TEST(PosixEnv, FilesAndFoldersAreTellApart) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  WriteAll(dir / "file", "x");
  ASSERT_OK(env->CreateFolder(dir / "sub"));
  EXPECT_TRUE(env->FileExists(dir / "file"));
  EXPECT_FALSE(env->FileExists(dir / "sub"));
  EXPECT_TRUE(env->FolderExists(dir / "sub"));
  EXPECT_FALSE(env->FolderExists(dir / "file"));
  EXPECT_FALSE(env->CreateFolder(dir / "a/b").ok());  // one level only
  EXPECT_FALSE(env->RemoveFile(dir / "sub").ok());    // never removes a folder
  EXPECT_TRUE(env->FolderExists(dir / "sub"));
  EXPECT_OK(env->RemoveFile(dir / "file"));
  std::string data = "unchanged";
  EXPECT_FALSE(env->ReadFile(dir / "file", &data).ok());
  // POSIX lets a folder be opened for reading and fails only at the read, so this failure can come
  // later than that of a missing file. The caller's string must be untouched in both cases.
  EXPECT_FALSE(env->ReadFile(dir / "sub", &data).ok());
  EXPECT_EQ(data, "unchanged");
}

// NotFound means that no such file can be there, which includes a path that runs through a plain
// file. A folder at the path is something else in the way and counts as failed.
TEST(PosixEnv, OpenForUpdateTellsMissingFromFailed) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  WriteAll(dir / "file", "x");
  ASSERT_OK(env->CreateFolder(dir / "sub"));
  struct Case {
    std::string path;
    const char* result;  // "opened", "missing" (NotFound) or "failed"
  } cases[] = {
      {dir / "none", "missing"},       {dir / "no/file", "missing"},
      {dir / "file/below", "missing"},  // a file where a folder should be
      {dir / "sub", "failed"},         {dir / "file", "opened"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<UpdateFile> file;
    const Status s = env->OpenForUpdate(c.path, &file);
    EXPECT_EQ(s.ok()           ? "opened"
              : s.IsNotFound() ? "missing"
                               : "failed",
              std::string(c.result))
        << c.path;
    // The handle is set exactly when the call succeeds.
    EXPECT_EQ(file != nullptr, s.ok()) << c.path;
  }
}

// WriteEnd puts the data at the offset and makes the file end right after it, growing or cutting
// it as needed. The inode is compared before and after, since a replacement by rename would change
// it.
TEST(PosixEnv, WriteEndWritesInPlaceAndEndsTheFileThere) {
  ScratchDir dir;
  WriteAll(dir / "f", "0123456789");
  struct stat before {};
  ::stat((dir / "f").c_str(), &before);
  std::unique_ptr<UpdateFile> file;
  ASSERT_OK(DefaultEnv()->OpenForUpdate(dir / "f", &file));
  EXPECT_EQ(file->Size(), 10u);
  std::string data;
  EXPECT_OK(file->ReadAt(6, 4, &data));
  EXPECT_EQ(data, "6789");
  // Bytes 8 to 11 are asked for and the file has 10. A read that cannot be filled fails instead of
  // giving the two bytes there are.
  EXPECT_FALSE(file->ReadAt(8, 4, &data).ok());  // past the end
  // The steps build on each other: 10 bytes grow to 8 + 4 = 12, are cut to 4 + 2 = 6, stay at 6,
  // and end at 0.
  struct Step {
    uint64_t offset;
    std::string data, file;
  } steps[] = {
      {8, "abcd", "01234567abcd"},  // grows
      {4, "xy", "0123xy"},          // cut after the write
      {6, "", "0123xy"},            // nothing at the end changes nothing
      {0, "", ""},
  };
  for (const Step& s : steps) {
    EXPECT_OK(file->WriteEnd(s.offset, s.data)) << s.file;
    EXPECT_EQ(file->Size(), s.file.size()) << s.file;
    // Read while the handle is still open, so each write must be visible to other readers at once
    // and not only after closing.
    EXPECT_EQ(ReadAll(dir / "f"), s.file);
  }
  file.reset();
  struct stat after {};
  ::stat((dir / "f").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the same file throughout
}

TEST(PosixEnv, StampsTellAChangedOrReplacedFile) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  WriteAll(dir / "f", "abc");
  FileStamp a;
  ASSERT_OK(env->StampFile(dir / "f", &a));
  EXPECT_EQ(a.size, 3u);
  EXPECT_GE(a.taken_ns, a.modified_ns);
  // Another file of the same size and modification time, renamed over it.
  WriteAll(dir / "g", "xyz");
  // Leaves the access time alone and splits the nanoseconds into seconds and remainder: 1500000000
  // becomes 1 and 500000000.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {a.modified_ns / 1000000000, a.modified_ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "g").c_str(), times, 0), 0);
  // Both files exist until this rename, so their ids must differ. Had the first been deleted
  // before the second was made, the file system could have given its id out again. The rename
  // keeps the modification time just set.
  ASSERT_EQ(::rename((dir / "g").c_str(), (dir / "f").c_str()), 0);
  FileStamp b;
  ASSERT_OK(env->StampFile(dir / "f", &b));
  EXPECT_EQ(b.size, a.size);
  EXPECT_EQ(b.modified_ns, a.modified_ns);
  EXPECT_EQ(b.volume, a.volume);
  // Size, time and volume agree, so the file id alone tells that the file was replaced.
  EXPECT_NE(b.file_id, a.file_id);
  FileStamp none;
  EXPECT_FALSE(env->StampFile(dir / "missing", &none).ok());
  ASSERT_OK(env->CreateFolder(dir / "sub"));
  EXPECT_FALSE(env->StampFile(dir / "sub", &none).ok());
}

TEST(PosixEnv, ListFolderMatchesLikeWindows) {
  ScratchDir dir;
  for (const char* f : {"SH600000.a", ".a", "X.A", "b.ab", "a.a.tmp", "c"}) WriteAll(dir / f, "");
  // This needs a file system that tells case apart, because X.A is already there.
  ASSERT_OK(DefaultEnv()->CreateFolder(dir / "x.a"));
  // Case is ignored, the star may stand for nothing, and folders are listed too. The pattern must
  // cover the whole name, which leaves out b.ab and a.a.tmp. The order is by byte value: the dot,
  // then capitals, then small letters.
  EXPECT_EQ(Names(dir.path(), "*.a"),
            (std::vector<std::string>{".a", "SH600000.a", "X.A", "x.a/"}));
  std::vector<DirEntry> entries;
  EXPECT_FALSE(DefaultEnv()->ListFolder(dir / "missing", "*.a", &entries).ok());
}

// A star takes any run of characters, dots and the empty run included; a question mark takes
// exactly one, so zz.blk is too long.
TEST(Wildcard, Rules) {
  EXPECT_TRUE(WildcardMatch("*.a", ".a"));
  EXPECT_TRUE(WildcardMatch("*.a", "x.y.a"));
  EXPECT_FALSE(WildcardMatch("*.a", "x.ab"));
  EXPECT_TRUE(WildcardMatch("?.BLK", "z.blk"));
  EXPECT_FALSE(WildcardMatch("?.BLK", "zz.blk"));
  EXPECT_TRUE(WildcardMatch("*", ""));
}

// Fixes the locale the tests run under: dates without leading zeros, and lead bytes that include
// 0x81 and 0xFE but not 0x80. The literals in the last check are split because a hex escape takes
// in every hex digit after it, and the letters a and c are such digits.
TEST(PosixLocale, Model) {
  HostLocale* locale = DefaultLocale();
  EXPECT_EQ(locale->DecimalSeparator(), '.');
  EXPECT_EQ(locale->ShortDateText(2019, 5, 1), "2019/5/1");
  EXPECT_TRUE(locale->IsLeadByte(0x81));
  EXPECT_TRUE(locale->IsLeadByte(0xFE));
  EXPECT_FALSE(locale->IsLeadByte(0x80));
  EXPECT_FALSE(locale->IsLeadByte('a'));
  // The trail byte 0x61 ('a') of a double-byte character keeps its case.
  EXPECT_EQ(locale->UpperCase("ab\x81"
                              "a"
                              "c"),
            "AB\x81"
            "a"
            "C");
}

}  // namespace
}  // namespace kfx
