// Status: the text of a failure of the POSIX Env (the system's own reason)
// and of an injected one.
#include "platform/status.h"

#include <string>

#include "platform/env.h"
#include "status_matchers.h"
#include "test_env.h"
#include "testing/fault_env.h"

namespace kfx {
namespace {

// An empty path leaves the text together with its blank, so the step is followed at once by the
// colon and the reason.
TEST(Status, OkHasNoFailure) {
  const Status ok;
  EXPECT_OK(ok);
  EXPECT_FALSE(ok.IsNotFound());
  EXPECT_EQ(ok.ToString(), "OK");
  EXPECT_EQ(Status::IOError("start thread", "", "no memory").ToString(), "start thread: no memory");
}

TEST(Status, PosixFailuresCarryTheStepThePathAndTheSystemsReason) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  WriteAll(dir / "file", "x");
  ASSERT_OK(env->CreateFolder(dir / "sub"));
  std::string data;
  std::vector<DirEntry> entries;
  std::unique_ptr<UpdateFile> file;
  Status open_status;
  // The failing calls run while this table is initialized, from the first row to the last, and the
  // loop below only checks the statuses they gave. The file and the folder they need must
  // therefore exist before it.
  struct Case {
    const char* what;
    Status status;
    std::string text;  // ToString(); a path ending in "*" is a temporary file's
    // Holds for "Not a directory" as well: below a plain file no path can exist, so that failure
    // also counts as not found.
    bool not_found;
  } cases[] = {
      {"read of a missing file", env->ReadFile(dir / "none", &data),
       "read " + dir / "none" + ": No such file or directory", true},
      {"read of a folder", env->ReadFile(dir / "sub", &data),
       "read " + dir / "sub" + ": Is a directory", false},
      {"write into a missing folder", env->WriteFileAtomic(dir / "missing/f", "data"),
       "create " + dir / "missing/f.~*: No such file or directory", true},
      {"replacing a folder", env->WriteFileAtomic(dir / "sub", "data"),
       "rename " + dir / "sub" + ": Is a directory", false},
      {"folder below a file", env->CreateFolder(dir / "file/x"),
       "create folder " + dir / "file/x" + ": Not a directory", true},
      {"folder that exists", env->CreateFolder(dir / "sub"),
       "create folder " + dir / "sub" + ": File exists", false},
      {"delete of a folder", env->RemoveFile(dir / "sub"),
       "delete " + dir / "sub" + ": Is a directory", false},
      {"list of a missing folder", env->ListFolder(dir / "none", "*", &entries),
       "list " + dir / "none" + ": No such file or directory", true},
      {"open of a folder", env->OpenForUpdate(dir / "sub", &file),
       "open " + dir / "sub" + ": Is a directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.IsNotFound(), c.not_found);
    const std::string text = c.status.ToString();
    // The name of a temporary file varies, so the text before the star is compared from the front
    // and the text after it from the back.
    const size_t star = c.text.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(text.substr(0, star), c.text.substr(0, star));
      EXPECT_EQ(text.substr(text.size() - (c.text.size() - star - 1)), c.text.substr(star + 1));
    }
  }
  // Replacing a folder gets as far as the rename, so this shows that a failed rename takes its
  // temporary file away again.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "sub"}));  // no temporary left
}

TEST(Status, AMissingFileOfAnUpdateFileIsMissingAndItsReadPastTheEndAnError) {
  ScratchDir dir;
  Env* env = DefaultEnv();
  std::unique_ptr<UpdateFile> file;
  EXPECT_TRUE(env->OpenForUpdate(dir / "none", &file).IsNotFound());
  WriteAll(dir / "f", "0123");
  ASSERT_OK(env->OpenForUpdate(dir / "f", &file));
  std::string data;
  // Of the four bytes asked for at offset 2 the file has only two, "23". Such a short read must
  // fail as a whole, and not as a missing file, since the file is there.
  const Status past = file->ReadAt(2, 4, &data);
  EXPECT_FALSE(past.ok());
  EXPECT_FALSE(past.IsNotFound());
  EXPECT_EQ(past.op(), "read");
  EXPECT_EQ(past.path(), dir / "f");
}

TEST(Status, InjectedFailuresSaySo) {
  ScratchDir dir;
  FaultEnv env(DefaultEnv());
  WriteAll(dir / "f", "x");
  env.Fail(FaultEnv::kWrite, "f");
  // One injected read failure serves two calls below: ReadFile and OpenForUpdate both fail by it,
  // each naming its own step.
  env.Fail(FaultEnv::kRead, "f");
  env.Fail(FaultEnv::kThreadStart);
  std::string data;
  Status status;
  std::unique_ptr<UpdateFile> file;
  EXPECT_EQ(env.WriteFileAtomic(dir / "f", "y", true).ToString(),
            "write " + dir / "f" + ": injected failure");
  EXPECT_EQ(env.ReadFile(dir / "f", &data).ToString(), "read " + dir / "f" + ": injected failure");
  EXPECT_EQ(env.OpenForUpdate(dir / "f", &file).ToString(),
            "open " + dir / "f" + ": injected failure");
  EXPECT_EQ(env.StartThread([](void*) {}, nullptr).ToString(), "start thread: injected failure");
  // The failed write must leave the old content. ReadAll does not go through env, so the injected
  // read failure does not touch it.
  EXPECT_EQ(ReadAll(dir / "f"), "x");
}

}  // namespace
}  // namespace kfx
