// A writer whose merge is older than the file: another host writes the file
// after this one read and merged it, and before this one replaces or
// changes it (a host frozen while holding the lock, or one that went on
// without it once its wait ran out). The write finds the file changed, at
// the last moment, and starts again from what is there: nothing the other
// host wrote is lost, and this host's change is made too.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "host/times.h"
#include "platform/env_wrapper.h"
#include "store/history_file.h"
#include "store/store_text.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

using Lines = std::vector<std::string>;

const std::string kHeader("\xA5\x00\x51\xFF", 4);
const std::string kPad(4, '\0');

std::string Block(const Lines& codes) {
  std::string out = kHeader;
  for (const std::string& c : codes) out += c + kPad;
  return out;
}

// What another host's save does: a new file renamed over the old one.
void ReplaceAsAnotherHost(const std::string& path, const std::string& data) {
  WriteAll(path + ".other", data);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

// Runs `other` once, the first time this process is about to replace, or
// to change in place, a file whose path holds `part`: after its merge read
// the file, before its write.
class LateWriterEnv : public EnvWrapper {
 public:
  LateWriterEnv(Env* base, std::string part, std::function<void()> other)
      : EnvWrapper(base), part_(std::move(part)), other_(std::move(other)) {}

  Status WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                         ReplaceCheck* check) override {
    Interpose(path);
    return base()->WriteFileAtomic(path, data, sync, check);
  }
  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    const Status s = base()->OpenForUpdate(path, file);
    if (s.ok()) Interpose(path);  // the handle is open: the file changes behind it
    return s;
  }

  int interposed = 0;

 private:
  void Interpose(const std::string& path) {
    if (interposed > 0 || path.find(part_) == std::string::npos) return;
    ++interposed;
    other_();
  }

  const std::string part_;
  const std::function<void()> other_;
};

// Runs `other` once, right before the first append to a file whose path
// holds `part`: after the writer checked the open file, where another
// program's write may still come.
class BeforeAppendEnv : public EnvWrapper {
 public:
  BeforeAppendEnv(Env* base, std::string part, std::function<void()> other)
      : EnvWrapper(base), part_(std::move(part)), other_(std::move(other)) {}

  Status OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) override {
    const Status s = base()->OpenForUpdate(path, file);
    if (s.ok() && path.find(part_) != std::string::npos && !done_)
      *file = std::make_unique<File>(std::move(*file), this);
    return s;
  }

 private:
  class File : public UpdateFile {
   public:
    File(std::unique_ptr<UpdateFile> base, BeforeAppendEnv* env)
        : base_(std::move(base)), env_(env) {}
    uint64_t Size() const override { return base_->Size(); }
    Status ReadAt(uint64_t offset, size_t n, std::string* data) override {
      return base_->ReadAt(offset, n, data);
    }
    Status WriteEnd(uint64_t offset, const std::string& data) override {
      return base_->WriteEnd(offset, data);
    }
    Status Append(const std::string& data) override {
      if (!env_->done_) {
        env_->done_ = true;
        env_->other_();
      }
      return base_->Append(data);
    }
    Status Stamp(FileStamp* stamp) override { return base_->Stamp(stamp); }

   private:
    std::unique_ptr<UpdateFile> base_;
    BeforeAppendEnv* env_;
  };

  const std::string part_;
  const std::function<void()> other_;
  bool done_ = false;
};

class LateWriterTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
    ::mkdir((host_ / "USERDATA/SelfData").c_str(), 0777);
    ::mkdir((host_ / "USERDATA/SelfData/a1").c_str(), 0777);
  }
  void TearDown() override {
    SetEnv(&env_);
    LibraryTest::TearDown();
  }
  // From now on the library's Env lets `other` write first, once.
  LateWriterEnv& Interpose(const std::string& part, std::function<void()> other) {
    late_ = std::make_unique<LateWriterEnv>(&env_, part, std::move(other));
    SetEnv(late_.get());
    return *late_;
  }
  // Block 0's file: its name in the ANSI code page (GBK).
  std::string BlockFile() const { return host_ / "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9.BLK"; }

  std::unique_ptr<LateWriterEnv> late_;
};

float Call(ExportFn fn, const std::string& code, std::vector<float> args,
           int32_t stamp = LocalStamp(2020, 1, 2)) {
  HostCall c;
  c.code = code;
  c.args = std::move(args);
  c.stamp = stamp;
  return c.Run(fn);
}

TEST_F(LateWriterTest, AStoreSaveMergesAgainWhenTheFileChangedAfterItsMerge) {
  const std::string path = DataPath("KMEMDATA2.kfx");
  LateWriterEnv& late =
      Interpose("KMEMDATA2", [&] { ReplaceAsAnotherHost(path, "A6ASZ000001=2.000\r\n"); });
  EXPECT_EQ(Call(KMEM2, "600000", {1, 5, 1.5f}), 1.0f);
  JoinSavers();
  EXPECT_EQ(late.interposed, 1);
  EXPECT_EQ(SplitStoreText(ReadAll(path)), (Lines{"A6ASZ000001=2.000", "A5ASH600000=1.500"}));
  // Memory took the other's line too.
  EXPECT_EQ(Call(KMEM2, "000001", {2, 6}), 2.0f);
}

TEST_F(LateWriterTest, ABlockRemovalKeepsWhatAnotherAddedAfterItsRead) {
  WriteAll(BlockFile(), Block({"SH600000", "SZ000001"}));
  Interpose(".BLK", [&] {
    ReplaceAsAnotherHost(BlockFile(), Block({"SH600000", "SZ000001", "SZ000002"}));
  });
  EXPECT_EQ(Call(KBLK, "600000", {0, 0}), 1.0f);  // removes SH600000
  EXPECT_EQ(ReadAll(BlockFile()), Block({"SZ000001", "SZ000002"}));
}

TEST_F(LateWriterTest, ABlockAddGoesIntoTheFileThatReplacedTheOneItOpened) {
  WriteAll(BlockFile(), Block({"SH600000"}));
  EXPECT_EQ(Call(KBLK, "600000", {2, 0}), 1.0f);  // read and kept
  Interpose(".BLK", [&] { ReplaceAsAnotherHost(BlockFile(), Block({"SH600000", "SZ000001"})); });
  EXPECT_EQ(Call(KBLK, "000002", {1, 0}), 1.0f);
  EXPECT_EQ(ReadAll(BlockFile()), Block({"SH600000", "SZ000001", "SZ000002"}));
}

// Another program fills the empty block file in place between the check
// and the append: the header meant for the empty file must not land after
// its entries; the add is made again on the file as it is.
TEST_F(LateWriterTest, AnAddToAnEmptyBlockFileFilledMeanwhileKeepsTheFileWhole) {
  WriteAll(BlockFile(), "");
  BeforeAppendEnv before(&env_, ".BLK", [&] { WriteAll(BlockFile(), Block({"SZ000001"})); });
  SetEnv(&before);
  EXPECT_EQ(Call(KBLK, "600000", {1, 0}), 1.0f);
  EXPECT_EQ(ReadAll(BlockFile()), Block({"SZ000001", "SH600000"}));
}

TEST_F(LateWriterTest, AHistoryRecordIsNotWrittenWhereAnotherHostsRecordWentMeanwhile) {
  const std::string path = host_ / "USERDATA/SelfData/a1/SH600000.dat";
  const int32_t day1 = LocalStamp(2020, 1, 2), day2 = LocalStamp(2020, 1, 3);
  EXPECT_EQ(Call(KSAVE, "600000", {1, 3, 1}, day1), 1.0f);
  const std::string first = ReadAll(path);
  ASSERT_EQ(first.size(), 8u);
  // The other host appends its record of day 2 in place, as KSAVE does.
  Interpose("SH600000.dat", [&] {
    std::string theirs = ReadAll(path);
    theirs += FormatHistory({HistoryRecord{ParseHistory(first)[0].stamp + 86400, 0x40A00000}});
    WriteAll(path, theirs);
  });
  const float ours = 7.0f;
  EXPECT_EQ(Call(KSAVE, "600000", {1, ours, 1}, day2), 1.0f);
  const std::vector<HistoryRecord> records = ParseHistory(ReadAll(path));
  ASSERT_EQ(records.size(), 2u);  // one record a day: day 2's value rewritten, not a third
  uint32_t bits;
  std::memcpy(&bits, &ours, sizeof bits);
  EXPECT_EQ(records[1].value_bits, bits);
}

}  // namespace
}  // namespace kfx
