// The busy-file retries every Env the library uses has: an operation whose
// file another program holds for fewer tries than the limit is tried until
// it passes and reported once; held longer, it answers Busy after the last
// try. Lock tries and the log's appends never wait.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/busy_env.h"
#include "status_matchers.h"
#include "test_env.h"
#include "testing/fault_env.h"

namespace kfx {
namespace {

// Calls go through env_, a BusyEnv over a FaultEnv over the system's Env. Hold makes the middle
// layer refuse a set number of tries, and its injected count shows how many were really made. What
// BusyEnv reports reaches g_reports through Record, so each test can compare the answer, the tries
// and the report.
struct Report {
  std::string what;
  int tries;
  bool ok;
};
// Global so that the free function Record can reach it; SetUp empties it for each test.
std::vector<Report> g_reports;

void Record(const std::string& what, int tries, const Status& last) {
  g_reports.push_back({what, tries, last.ok()});
}

class BusyEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    SetBusyWaitReport(Record);
    WriteAll(file_, "old");
  }
  // The hook is set outside the fixture and would otherwise stay on after the test.
  void TearDown() override { SetBusyWaitReport(nullptr); }

  // The order matters: file_ is built from dir_, and env_ points to fault_.
  ScratchDir dir_;
  const std::string file_ = dir_ / "held.dat";
  FaultEnv fault_{SystemEnv()};
  BusyEnv env_{&fault_};
};

TEST_F(BusyEnvTest, EachFileOperationIsTriedUntilTheHoldEnds) {
  struct Case {
    const char* what;
    FaultEnv::Op op;
    std::string reported;  // what the report names
    std::function<Status(Env*, const std::string&)> call;
  } cases[] = {
      {"read", FaultEnv::kRead, file_,
       [](Env* e, const std::string& p) {
         std::string data;
         return e->ReadFile(p, &data);
       }},
      {"replace", FaultEnv::kWrite, file_,
       [](Env* e, const std::string& p) { return e->WriteFileAtomic(p, "new", false); }},
      {"create", FaultEnv::kWrite, dir_ / "new.dat",
       [this](Env* e, const std::string&) { return e->CreateNewFile(dir_ / "new.dat", "x"); }},
      {"open", FaultEnv::kRead, file_,
       [](Env* e, const std::string& p) {
         std::unique_ptr<UpdateFile> f;
         return e->OpenForUpdate(p, &f);
       }},
      {"sync", FaultEnv::kSync, "files to sync",
       [](Env* e, const std::string& p) { return e->SyncFiles({p}); }},
      {"delete", FaultEnv::kDelete, file_,
       [](Env* e, const std::string& p) { return e->RemoveFile(p); }},
  };
  for (const Case& c : cases) {
    // One refusal below the limit leaves the last try to pass; at the limit every try is refused.
    for (const int held : {kBusyTries - 1, kBusyTries}) {
      SCOPED_TRACE(std::string(c.what) + ", held " + std::to_string(held) + " tries");
      const bool passes = held < kBusyTries;
      // Earlier rounds may have replaced or deleted the file, or created new.dat, so both are
      // reset.
      WriteAll(file_, "old");
      std::remove((dir_ / "new.dat").c_str());
      g_reports.clear();
      // The count runs on across rounds, so only the difference belongs to this one.
      const int before = fault_.injected(c.op);
      fault_.Hold(c.op, "", held);
      const Status s = c.call(&env_, file_);
      fault_.Heal();
      EXPECT_EQ(s.ok(), passes) << s.ToString();
      EXPECT_EQ(s.IsBusy(), !passes) << s.ToString();
      EXPECT_EQ(fault_.injected(c.op) - before, held);
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].what, c.reported);
      // The same in both rounds: kBusyTries - 1 refusals and a pass, or kBusyTries refusals.
      EXPECT_EQ(g_reports[0].tries, kBusyTries);
      EXPECT_EQ(g_reports[0].ok, passes);
    }
  }
}

TEST_F(BusyEnvTest, AFreeFileIsTriedOnceAndNotReported) {
  std::string data;
  ASSERT_OK(env_.ReadFile(file_, &data));
  EXPECT_EQ(data, "old");
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(BusyEnvTest, LocksAndAppendsNeverWait) {
  // Held for one try only, so a second would pass: answering Busy proves there was none.
  fault_.Hold(FaultEnv::kWrite, "", 1);
  EXPECT_TRUE(env_.AppendToFile(file_, "x").IsBusy());
  fault_.Heal();
  std::unique_ptr<LockFile> lock;
  ASSERT_OK(env_.OpenLockFile(dir_ / "lock", &lock));
  fault_.Hold(FaultEnv::kLock, "", 1);
  const int before = fault_.injected(FaultEnv::kLock);
  EXPECT_TRUE(lock->TryLock(0, 1).IsBusy());
  EXPECT_EQ(fault_.injected(FaultEnv::kLock) - before, 1);
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
}  // namespace kfx
