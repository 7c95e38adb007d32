// Whether a file other processes write is still what this one saw: what a
// stamp proves, when the content has to decide, the replacement that
// happens only while the file is as seen, and the writes in place that
// find the file grown or replaced since it was opened.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"
#include "status_matchers.h"
#include "store/file_seen.h"
#include "store/shared_write.h"
#include "test_env.h"

namespace kfx {
namespace {

constexpr int64_t kSecondNs = 1000000000;

// What another writer does: a new file renamed over the old one.
void OtherReplaces(const std::string& path, const std::string& data) {
  WriteAll(path + ".other", data);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

// Another writer's rewrite of the file itself (the same file number) with
// bytes of the same length, its modification time then set back to
// `modified_ns`, as a copy tool that keeps times does.
void OtherRewritesKeepingTimes(const std::string& path, const std::string& data,
                               int64_t modified_ns) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::close(fd), 0);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {modified_ns / kSecondNs, static_cast<long>(modified_ns % kSecondNs)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void OtherRemoves(const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }

// The file's content, or nullopt when there is none.
std::optional<std::string> ContentOf(const std::string& path) {
  if (!Exists(path)) return std::nullopt;
  return ReadAll(path);
}

// Stamps taken `ahead` later than the clock says: 3 s makes a file written
// a moment ago look settled.
constexpr int64_t kSettled = 3 * kSecondNs;

TEST(FileSeen, AStampProvesTheFileUnchangedOnlyWhenEqualAndTakenOnceSettled) {
  const int64_t t = 1700000000 * kSecondNs;
  FileStamp settled;
  settled.size = 100;
  settled.modified_ns = t;
  settled.changed_ns = t;
  settled.volume = 3;
  settled.file_id = 42;
  settled.taken_ns = t + kSettleNs;
  auto stamped = [&](const std::function<void(FileStamp&)>& change) {
    FileSeen seen;
    seen.state = FileSeen::kStamped;
    seen.stamp = settled;
    change(seen.stamp);
    return seen;
  };
  auto as = [](FileStamp&) {};
  auto unsettled = [](FileStamp& s) { s.taken_ns = s.modified_ns + kSettleNs - 1; };
  FileSeen absent, unknown;
  absent.state = FileSeen::kAbsent;
  unknown.state = FileSeen::kUnknown;
  struct Case {
    const char* what;
    FileSeen then, now;
    bool proves;
  } cases[] = {
      {"equal, taken once settled", stamped(as), stamped(as), true},
      {"equal, the later one taken later still", stamped(as),
       stamped([](FileStamp& s) { s.taken_ns += 3600 * kSecondNs; }), true},
      {"equal, the earlier taken before the times settled", stamped(unsettled), stamped(unsettled),
       false},
      {"equal, only the later one taken once settled", stamped(unsettled), stamped(as), false},
      {"equal, the status changed within the settle time",
       stamped([](FileStamp& s) { s.changed_ns = s.taken_ns - 1; }),
       stamped([](FileStamp& s) { s.changed_ns = s.taken_ns - 1; }), false},
      {"another size", stamped(as), stamped([](FileStamp& s) { ++s.size; }), false},
      {"another modification time", stamped(as), stamped([](FileStamp& s) { --s.modified_ns; }),
       false},
      {"another status change time", stamped(as), stamped([](FileStamp& s) { ++s.changed_ns; }),
       false},
      {"another file number", stamped(as), stamped([](FileStamp& s) { ++s.file_id; }), false},
      {"another volume", stamped(as), stamped([](FileStamp& s) { ++s.volume; }), false},
      {"absent then and now", absent, absent, true},
      {"absent then, there now", absent, stamped(as), false},
      {"there then, absent now", stamped(as), absent, false},
      {"unknown then and now", unknown, unknown, false},
      {"unknown then", unknown, stamped(as), false},
      {"unknown now", stamped(as), unknown, false},
      {"unknown now, absent then", absent, unknown, false},
  };
  for (const Case& c : cases) EXPECT_EQ(StampProves(c.then, c.now), c.proves) << c.what;
}

TEST(FileSeen, LookingAgainTellsWhetherTheFileIsStillWhatWasSeen) {
  struct Case {
    const char* what;
    std::optional<std::string> start;  // nullopt: no file when seen
    bool settled;                      // the stamps taken once the times settled
    std::function<void(const std::string& path, const FileSeen& then)> change;
    bool same, read;
  } cases[] = {
      {"unchanged, seen before its times settled: read to be sure", "abcdef", false,
       [](const std::string&, const FileSeen&) {}, true, true},
      {"unchanged, seen settled: the stamp proves it", "abcdef", true,
       [](const std::string&, const FileSeen&) {}, true, false},
      {"rewritten with the same size and times", "abcdef", false,
       [](const std::string& path, const FileSeen& then) {
         OtherRewritesKeepingTimes(path, "uvwxyz", then.stamp.modified_ns);
       },
       false, true},
      {"rewritten with the same size and times, seen settled", "abcdef", true,
       [](const std::string& path, const FileSeen& then) {
         OtherRewritesKeepingTimes(path, "uvwxyz", then.stamp.modified_ns);
       },
       false, true},
      {"replaced by another file of the same bytes", "abcdef", true,
       [](const std::string& path, const FileSeen&) { OtherReplaces(path, "abcdef"); }, true, true},
      {"replaced by other bytes", "abcdef", false,
       [](const std::string& path, const FileSeen&) { OtherReplaces(path, "abcdeF"); }, false,
       true},
      {"removed", "abcdef", false,
       [](const std::string& path, const FileSeen&) { OtherRemoves(path); }, false, false},
      {"absent then and now", std::nullopt, false, [](const std::string&, const FileSeen&) {}, true,
       false},
      {"made since it was seen absent", std::nullopt, false,
       [](const std::string& path, const FileSeen&) { OtherReplaces(path, ""); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FaultEnv env(DefaultEnv());
    if (c.settled) env.SetStampClockAhead(kSettled);
    const std::string path = dir / "KMEMDATA2.kfx";
    if (c.start) WriteAll(path, *c.start);
    const FileSeen then = WithBytes(Look(&env, path), c.start.value_or(""));
    ASSERT_EQ(then.state, c.start ? FileSeen::kStamped : FileSeen::kAbsent);
    c.change(path, then);
    FileNow now;
    const Status s = LookAgain(&env, path, then, &now);
    ASSERT_OK(s);
    EXPECT_EQ(now.same, c.same);
    EXPECT_EQ(now.read, c.read);
    const std::optional<std::string> content = ContentOf(path);
    EXPECT_EQ(now.seen.state, content ? FileSeen::kStamped : FileSeen::kAbsent);
    if (now.read) {
      EXPECT_EQ(now.bytes, content.value_or("(none)"));
      EXPECT_EQ(now.seen.hash, ContentHash(now.bytes));
    }
  }
}

// Where file times are coarse (2 s on FAT) a rewrite can leave the stamp as
// it was: an equal stamp taken before the times settled leaves it to the
// bytes, and only a settled one is taken at its word.
TEST(FileSeen, AnEqualStampTakenTooSoonLeavesItToTheContent) {
  struct Case {
    const char* what;
    bool settled;
    std::string bytes_seen;  // what the stamp was taken with
    bool same, read;
  } cases[] = {
      {"the bytes as seen", false, "uvwxyz", true, true},
      {"other bytes under an equal stamp", false, "abcdef", false, true},
      {"other bytes under an equal settled stamp", true, "abcdef", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    FaultEnv env(DefaultEnv());
    if (c.settled) env.SetStampClockAhead(kSettled);
    const std::string path = dir / "f";
    WriteAll(path, "uvwxyz");
    const FileSeen then = WithBytes(Look(&env, path), c.bytes_seen);
    FileNow now;
    ASSERT_OK(LookAgain(&env, path, then, &now));
    EXPECT_EQ(now.same, c.same);
    EXPECT_EQ(now.read, c.read);
  }
}

// Lets another writer act once the new content is ready beside the target,
// right before the replacement's own check.
class WriterBeforeReplaceEnv : public EnvWrapper {
 public:
  WriterBeforeReplaceEnv(Env* base, std::function<void()> other)
      : EnvWrapper(base), other_(std::move(other)) {}
  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    class Then : public ReplaceCheck {
     public:
      Then(std::function<void()>* other, ReplaceCheck* check) : other_(other), check_(check) {}
      Status BeforeReplace() override {
        (*other_)();
        return check_ != nullptr ? check_->BeforeReplace() : Status::OK();
      }

     private:
      std::function<void()>* const other_;
      ReplaceCheck* const check_;
    } then(&other_, check);
    return EnvWrapper::WriteFileAtomic(path, data, sync, &then);
  }

 private:
  std::function<void()> other_;
};

TEST(FileSeenReplace, ReplacesOnlyAFileStillAsSeen) {
  struct Case {
    const char* what;
    std::optional<std::string> start;
    std::function<void(const std::string& path, const FileSeen& seen)> other;
    bool changed;
    std::optional<std::string> left;  // the file after the replacement
  } cases[] = {
      {"as seen", "A5ASH600000=1.000\r\n", [](const std::string&, const FileSeen&) {}, false,
       "ours"},
      {"replaced by another", "A5ASH600000=1.000\r\n",
       [](const std::string& path, const FileSeen&) { OtherReplaces(path, "theirs"); }, true,
       "theirs"},
      {"rewritten by another with the same size and times", "A5ASH600000=1.000\r\n",
       [](const std::string& path, const FileSeen& seen) {
         OtherRewritesKeepingTimes(path, "A5ASH600000=9.000\r\n", seen.stamp.modified_ns);
       },
       true, "A5ASH600000=9.000\r\n"},
      {"removed by another", "A5ASH600000=1.000\r\n",
       [](const std::string& path, const FileSeen&) { OtherRemoves(path); }, true, std::nullopt},
      {"absent as seen", std::nullopt, [](const std::string&, const FileSeen&) {}, false, "ours"},
      {"made by another since it was seen absent", std::nullopt,
       [](const std::string& path, const FileSeen&) { OtherReplaces(path, "theirs"); }, true,
       "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Env* env = DefaultEnv();
    const std::string path = dir / "KMEMDATA2.kfx";
    if (c.start) WriteAll(path, *c.start);
    FileSeen seen = WithBytes(Look(env, path), c.start.value_or(""));
    c.other(path, seen);
    const Status s = ReplaceIfAsSeen(env, path, "ours", &seen, /*sync=*/false);
    EXPECT_EQ(s.IsChanged(), c.changed) << s.ToString();
    EXPECT_EQ(s.ok(), !c.changed) << s.ToString();
    EXPECT_EQ(ContentOf(path), c.left);
    // Nothing left beside it: the new content went away with the refusal.
    EXPECT_EQ(Names(dir.path()),
              c.left ? std::vector<std::string>{"KMEMDATA2.kfx"} : std::vector<std::string>{});
    if (!s.ok()) continue;
    // What it saw now is its own write: the next replacement needs no new look.
    const Status again = ReplaceIfAsSeen(env, path, "ours again", &seen, false);
    EXPECT_OK(again);
    EXPECT_EQ(ReadAll(path), "ours again");
  }
}

TEST(FileSeenReplace, AWriteThatLandsWhileTheNewContentIsMadeIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir / "KStock.kfx";
  WriteAll(path, "before");
  WriterBeforeReplaceEnv env(DefaultEnv(), [&] { OtherReplaces(path, "theirs"); });
  FileSeen seen = WithBytes(Look(&env, path), "before");
  const Status s = ReplaceIfAsSeen(&env, path, "ours", &seen, /*sync=*/false);
  EXPECT_TRUE(s.IsChanged()) << s.ToString();
  EXPECT_EQ(ReadAll(path), "theirs");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"KStock.kfx"});
}

TEST(FileSeenInPlace, AnAppendWritesAtTheEndTheFileHasNow) {
  ScratchDir dir;
  const std::string path = dir / "SH600000.dat";
  WriteAll(path, "abc");
  std::unique_ptr<UpdateFile> file;
  ASSERT_OK(DefaultEnv()->OpenForUpdate(path, &file));
  ASSERT_EQ(file->Size(), 3u);
  ASSERT_OK(DefaultEnv()->AppendToFile(path, "def"));  // another writer
  const Status s = file->Append("ghi");
  ASSERT_OK(s);
  EXPECT_EQ(ReadAll(path), "abcdefghi");
  EXPECT_EQ(file->Size(), 9u);
}

TEST(FileSeenInPlace, AnAppendTheDiskCannotTakeWholeLeavesTheFileAsItWas) {
  ScratchDir dir;
  const std::string path = dir / "SH600000.dat";
  WriteAll(path, "0123456789");
  std::unique_ptr<UpdateFile> file;
  ASSERT_OK(DefaultEnv()->OpenForUpdate(path, &file));
  // No file of this process may grow past 16 bytes meanwhile: the first
  // bytes of the append are written, the rest refused, as on a full disk.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status s = file->Append(std::string(20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(ReadAll(path), "0123456789");
}

// Grown, it is caught before the write; replaced or removed, once written
// (the write went into a file nobody reads any more).
TEST(FileSeenInPlace, AnOpenFileGrownOrReplacedSinceItWasOpenedIsChanged) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, UpdateFile* file)> meanwhile;
    bool changed;
  } cases[] = {
      {"untouched", [](const std::string&, UpdateFile*) {}, false},
      {"grown by its own append",
       [](const std::string&, UpdateFile* file) { ASSERT_OK(file->Append("more")); }, false},
      {"grown by another writer",
       [](const std::string& path, UpdateFile*) {
         ASSERT_OK(DefaultEnv()->AppendToFile(path, "more"));
       },
       true},
      {"replaced by another file of the same size",
       [](const std::string& path, UpdateFile*) { OtherReplaces(path, "ABCDEF"); }, true},
      {"removed", [](const std::string& path, UpdateFile*) { OtherRemoves(path); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "SH600000.dat";
    WriteAll(path, "abcdef");
    std::unique_ptr<UpdateFile> file;
    ASSERT_OK(DefaultEnv()->OpenForUpdate(path, &file));
    c.meanwhile(path, file.get());
    Status s = StillTheOpenFile(file.get(), file->Size());
    if (s.ok()) s = WroteTheNamedFile(DefaultEnv(), path, file.get());
    EXPECT_EQ(s.IsChanged(), c.changed) << s.ToString();
    EXPECT_EQ(s.ok(), !c.changed) << s.ToString();
  }
}

}  // namespace
}  // namespace kfx
