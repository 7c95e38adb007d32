// Files that KSAVE, KBLK and KDIR write during a call reach the disk in the
// background: the call never syncs them itself, the saver does soon after.
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "exports/exports.h"
#include "store/saver.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// Records which files were synced, and on which thread.
class SyncRecordingEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  Status SyncFiles(const std::vector<std::string>& paths) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      for (const std::string& p : paths) synced_.push_back({p, std::this_thread::get_id()});
    }
    return FaultEnv::SyncFiles(paths);
  }
  // The synced paths holding `part`, and whether one was synced on `thread`.
  int Synced(const std::string& part, std::thread::id thread, bool* on_thread) {
    std::lock_guard<std::mutex> l(mu_);
    int n = 0;
    for (const auto& s : synced_) {
      if (s.path.find(part) == std::string::npos) continue;
      ++n;
      if (s.thread == thread) *on_thread = true;
    }
    return n;
  }

 private:
  struct Sync {
    std::string path;
    std::thread::id thread;
  };
  std::mutex mu_;
  std::vector<Sync> synced_;
};

class BackgroundSyncTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SetEnv(&rec_);
    ::mkdir((host_ / "USERDATA/SelfData").c_str(), 0777);
    ::mkdir((host_ / "USERDATA/SelfData/a1").c_str(), 0777);
    ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
  }
  void WriteEveryKind() {
    HostCall ksave{"600000", {1, 1.5f, 1}};
    HostCall kblk{"600000", {1, 0}};
    HostCall kdir{"600000", {1, 1}};
    EXPECT_EQ(ksave.Run(KSAVE), 1.0f);
    EXPECT_EQ(kblk.Run(KBLK), 1.0f);
    EXPECT_EQ(kdir.Run(KDIR), 1.0f);
  }
  // Every kind synced once, and whether any on the test's (the calls') thread.
  void ExpectEveryKindSynced(bool* on_call_thread) {
    const auto me = std::this_thread::get_id();
    EXPECT_EQ(rec_.Synced("USERDATA/SelfData/a1/", me, on_call_thread), 1);
    EXPECT_EQ(rec_.Synced("USERDATA/block/", me, on_call_thread), 1);
    EXPECT_EQ(rec_.Synced("USERDATA/KData/1/", me, on_call_thread), 1);
  }

  SyncRecordingEnv rec_{&env_};
};

TEST_F(BackgroundSyncTest, TheSaverSyncsWhatTheCallsWrote) {
  WriteEveryKind();
  JoinSavers();
  bool on_call_thread = false;
  ExpectEveryKindSynced(&on_call_thread);
  EXPECT_FALSE(on_call_thread);
}

// A call that could not start the saver still answers; its files are left
// to the system, and the unload does not wait for the disk either.
TEST_F(BackgroundSyncTest, WithoutTheSaversThreadNothingWaitsForTheDisk) {
  env_.Fail(FaultEnv::kThreadStart);
  WriteEveryKind();
  Unload();
  bool on_call_thread = false;
  EXPECT_EQ(rec_.Synced("USERDATA/", std::this_thread::get_id(), &on_call_thread), 0);
}

}  // namespace
}  // namespace kfx
