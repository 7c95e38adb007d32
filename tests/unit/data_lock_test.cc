// The lock of the shared data: a process's threads kept apart whatever
// bytes their files share, many holds at once, a lock file deleted or
// replaced while hosts run, a lock another process keeps for good, and the
// holds of the library's writes on lock files it cannot use. A second
// DataLock of the same host folder plays another process: its handle's
// locks shut out the first's as another process's would.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/env_wrapper.h"
#include "status_matchers.h"
#include "store/data_lock.h"
#include "test_env.h"

namespace kfx {
namespace {

// A scratch host folder, with its data folder USERDATA/KData unless told not to.
class Host {
 public:
  explicit Host(bool data_folder = true) {
    if (data_folder) MakeDataFolder();
  }
  void MakeDataFolder() {
    EXPECT_EQ(::mkdir(UserData().c_str(), 0777), 0);
    EXPECT_EQ(::mkdir(KData().c_str(), 0777), 0);
  }
  const std::string& dir() const { return dir_; }
  std::string UserData() const { return dir_ + "USERDATA"; }
  std::string KData() const { return dir_ + "USERDATA/KData"; }
  std::string File(const std::string& name) const { return KData() + "/" + name; }
  std::string LockPath() const { return File(kDataLockName); }
  const std::string& scratch() const { return scratch_.path(); }

  // The lock of this folder's data as one process holds it.
  std::unique_ptr<DataLock> Lock(Env* env = DefaultEnv()) const {
    std::unique_ptr<DataLock> lock;
    const Status s = DataLock::Open(env, dir_, &lock);
    EXPECT_OK(s);
    return lock;
  }

 private:
  ScratchDir scratch_;
  const std::string dir_ = scratch_.path() + "/";
};

// True when `lock` could take the file's lock at once; it lets go again.
bool Takes(DataLock* lock, const std::string& path) {
  Status why;
  if (!lock->Lock(path, 0, &why)) {
    EXPECT_TRUE(why.IsBusy()) << why.ToString();
    return false;
  }
  lock->Unlock(path);
  return true;
}

// Two files of the host folder whose names give the same byte of the lock
// file, found by trying names until two meet.
std::pair<std::string, std::string> TwoFilesOfOneByte(const DataLock& lock, const Host& host) {
  std::unordered_map<uint64_t, int> by_byte;
  by_byte.reserve(1 << 20);
  const std::string folder = host.dir() + "USERDATA/SelfData/a1/";
  for (int i = 0; i < (1 << 22); ++i) {
    const std::string path = folder + std::to_string(i) + ".dat";
    const auto added = by_byte.emplace(lock.ByteOf(path), i);
    if (!added.second) return {folder + std::to_string(added.first->second) + ".dat", path};
  }
  ADD_FAILURE() << "no two names of one byte";
  return {};
}

// Counts the pauses of a hold that waits for another process.
class SleepCountingEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void SleepFor(uint32_t ms) override {
    ++sleeps;
    EnvWrapper::SleepFor(ms);
  }
  std::atomic<int> sleeps{0};
};

// Lock files that open but take no lock, while `refuse` is set: a handle
// the system opened for reading only, where it locks none (POSIX).
class RefusingLocksEnv : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  Status OpenLockFile(const std::string& path, std::unique_ptr<LockFile>* file) override {
    std::unique_ptr<LockFile> opened;
    const Status s = EnvWrapper::OpenLockFile(path, &opened);
    if (s.ok()) file->reset(refuse ? new Refusing(path, std::move(opened)) : opened.release());
    return s;
  }
  bool refuse = false;

 private:
  class Refusing : public LockFile {
   public:
    Refusing(std::string path, std::unique_ptr<LockFile> base)
        : path_(std::move(path)), base_(std::move(base)) {}
    Status TryLock(uint64_t, uint64_t) override {
      return Status::IOError("lock", path_, "the lock file is read-only here");
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
      return base_->Unlock(offset, length);
    }
    Status Identity(FileStamp* stamp) override { return base_->Identity(stamp); }

   private:
    const std::string path_;
    const std::unique_ptr<LockFile> base_;
  };
};

// The library's lock of a host folder's data, through `env`, for one scope.
class LibraryLockOf {
 public:
  LibraryLockOf(Env* env, const Host& host) {
    SetEnv(env);
    OpenLibraryLock(host.dir());
  }
  ~LibraryLockOf() {
    CloseLibraryLock();
    SetEnv(nullptr);
  }
};

TEST(DataLock, TwoThreadsHoldingFilesOfOneByteTakeTurns) {
  Host host;
  const auto lock = host.Lock(), other = host.Lock();
  const std::pair<std::string, std::string> files = TwoFilesOfOneByte(*lock, host);
  const std::string &first = files.first, &second = files.second;
  ASSERT_NE(first, second);
  Status why;
  ASSERT_TRUE(lock->Lock(first, 0, &why)) << why.ToString();

  // Told not to wait, another thread's hold of the other file is refused:
  // the system's lock of the one handle would have let it in.
  std::thread([&] {
    Status refused;
    EXPECT_FALSE(lock->Lock(second, 0, &refused));
    EXPECT_TRUE(refused.IsBusy()) << refused.ToString();
  }).join();

  // Told to wait, it holds the file once the first thread lets go, not
  // before; woken by the letting go, long before its own bound runs out.
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> l(mu);
    order.push_back(what);
  };
  std::atomic<bool> started{false}, holds{false}, let_go{false};
  std::thread waiter([&] {
    started = true;
    Status w;
    const bool held = lock->Lock(second, 120000, &w);
    note("second held");
    EXPECT_TRUE(held) << w.ToString();
    holds = true;
    while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (held) lock->Unlock(second);
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a chance to get in too early
  note("first let go");
  lock->Unlock(first);
  EXPECT_TRUE(Eventually([&] { return holds.load(); }));
  // Its hold is the system's too: the other process is kept out.
  EXPECT_FALSE(Takes(other.get(), first));
  let_go = true;
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first let go", "second held"}));
  EXPECT_TRUE(Takes(other.get(), first));
}

TEST(DataLock, ManyHoldsAtOnceEachKeepTheirFileFromAnotherProcess) {
  Host host;
  const auto lock = host.Lock(), other = host.Lock();
  std::vector<std::string> files;
  std::set<uint64_t> bytes;
  for (int i = 0; i < 20; ++i) {
    files.push_back(host.File("set" + std::to_string(i)));
    bytes.insert(lock->ByteOf(files.back()));
  }
  ASSERT_EQ(bytes.size(), files.size());  // each its own byte

  // One thread a hold, as calls and the saver hold theirs.
  std::atomic<int> held{0};
  std::atomic<bool> let_go{false};
  std::vector<std::thread> threads;
  for (const std::string& file : files) {
    threads.emplace_back([&, file] {
      Status why;
      if (!lock->Lock(file, 30000, &why)) {
        ADD_FAILURE() << why.ToString();
        return;
      }
      ++held;
      while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock->Unlock(file);
    });
  }
  ASSERT_TRUE(Eventually([&] { return held == static_cast<int>(files.size()); }));
  for (const std::string& file : files) EXPECT_FALSE(Takes(other.get(), file)) << file;
  let_go = true;
  for (std::thread& t : threads) t.join();
  for (const std::string& file : files) EXPECT_TRUE(Takes(other.get(), file)) << file;
}

TEST(DataLock, LockingAllTheDataWaitsForEveryHoldAndKeepsEveryFile) {
  Host host;
  const auto lock = host.Lock(), other = host.Lock();
  const std::string file = host.File("KMEMDATA2.kfx");
  Status why;
  ASSERT_TRUE(other->Lock(file, 0, &why));
  EXPECT_FALSE(lock->LockAll(0, &why));
  EXPECT_TRUE(why.IsBusy()) << why.ToString();
  other->Unlock(file);
  ASSERT_TRUE(lock->LockAll(0, &why)) << why.ToString();
  EXPECT_FALSE(Takes(other.get(), file));
  EXPECT_FALSE(Takes(lock.get(), file));  // this process's other threads too
  lock->UnlockAll();
  EXPECT_TRUE(Takes(other.get(), file));
}

TEST(DataLock, ALockFileDeletedOrReplacedIsOpenedAnewAtTheNextHold) {
  struct Case {
    const char* what;
    bool held_meanwhile;  // the first process holds the file while it happens
    std::function<void(const std::string& lock_path)> tidy;
  } cases[] = {
      {"deleted", false,
       [](const std::string& lock_path) { ASSERT_EQ(::unlink(lock_path.c_str()), 0); }},
      {"deleted during a hold", true,
       [](const std::string& lock_path) { ASSERT_EQ(::unlink(lock_path.c_str()), 0); }},
      {"replaced", false,
       [](const std::string& lock_path) {
         WriteAll(lock_path + ".new", "");
         ASSERT_EQ(std::rename((lock_path + ".new").c_str(), lock_path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    const auto first = host.Lock();
    const std::string file = host.File("KStock.kfx");
    Status why;
    ASSERT_TRUE(first->Lock(file, 0, &why)) << why.ToString();
    if (!c.held_meanwhile) first->Unlock(file);
    c.tidy(host.LockPath());
    if (c.held_meanwhile) first->Unlock(file);

    // A host started since locks the file the path names now; so does the first.
    const auto second = host.Lock();
    ASSERT_TRUE(second->Lock(file, 0, &why)) << why.ToString();
    EXPECT_FALSE(first->Lock(file, 0, &why));
    EXPECT_TRUE(why.IsBusy()) << why.ToString();
    second->Unlock(file);
    ASSERT_TRUE(first->Lock(file, 0, &why)) << why.ToString();
    EXPECT_FALSE(Takes(second.get(), file));
    first->Unlock(file);
    EXPECT_TRUE(Takes(second.get(), file));
  }
}

TEST(DataLock, AHoldWaitsForAnotherProcessToLetGo) {
  Host host;
  const auto lock = host.Lock(), other = host.Lock();
  const std::string file = host.File("KMEMBLK.kfx");
  Status why;
  ASSERT_TRUE(other->Lock(file, 0, &why));
  std::thread letter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    other->Unlock(file);
  });
  EXPECT_TRUE(lock->Lock(file, 30000, &why)) << why.ToString();
  letter.join();
  EXPECT_FALSE(lock->Stuck(file));
  EXPECT_FALSE(Takes(other.get(), file));
  lock->Unlock(file);
}

TEST(DataLock, ALockKeptPastOneWaitIsNotWaitedForAgainUntilItIsHad) {
  Host host;
  SleepCountingEnv env(DefaultEnv());
  const auto lock = host.Lock(&env), other = host.Lock();
  const std::string file = host.File("KStock.kfx"), another = host.File("KMEMBLK.kfx");
  Status why;
  ASSERT_TRUE(other->Lock(file, 0, &why));

  EXPECT_FALSE(lock->Lock(file, 50, &why));
  EXPECT_TRUE(why.IsBusy()) << why.ToString();
  EXPECT_GT(env.sleeps, 0);  // it waited
  EXPECT_TRUE(lock->Stuck(file));
  EXPECT_FALSE(lock->Stuck(another));

  env.sleeps = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(lock->Lock(file, 50, &why));
    EXPECT_TRUE(why.IsBusy()) << why.ToString();
  }
  EXPECT_EQ(env.sleeps, 0);  // tried once each, no wait
  EXPECT_TRUE(lock->Stuck(file));
  EXPECT_TRUE(Takes(lock.get(), another));

  other->Unlock(file);
  ASSERT_TRUE(lock->Lock(file, 50, &why)) << why.ToString();
  EXPECT_FALSE(lock->Stuck(file));
  lock->Unlock(file);

  // Had once, it is waited for again.
  ASSERT_TRUE(other->Lock(file, 0, &why));
  env.sleeps = 0;
  EXPECT_FALSE(lock->Lock(file, 50, &why));
  EXPECT_GT(env.sleeps, 0);
  other->Unlock(file);
}

TEST(DataLockHold, AWriteGoesOnOnlyWhereTheLockAllowsIt) {
  struct Setup {
    const Host& host;
    FaultEnv& env;
    RefusingLocksEnv& refusing;
    std::unique_ptr<DataLock>& other;
  };
  struct Case {
    const char* what;
    std::function<void(Setup&)> before;
    bool or_go_on;
    bool held;
    const char* status;  // "ok", "busy" or "error"
  } cases[] = {
      {"the lock free", [](Setup&) {}, true, true, "ok"},
      {"another process holds it: written without it", [](Setup& s) { s.other = s.host.Lock(); },
       true, false, "ok"},
      {"another process holds it, and the write needs it",
       [](Setup& s) { s.other = s.host.Lock(); }, false, false, "busy"},
      // Every host locks the folder whole: the others are still kept out.
      {"a folder where the lock file belongs",
       [](Setup& s) { ASSERT_EQ(::mkdir(s.host.LockPath().c_str(), 0777), 0); }, true, true, "ok"},
      {"a lock file that cannot be opened",
       [](Setup& s) { s.env.Fail(FaultEnv::kWrite, kDataLockName); }, true, false, "error"},
      {"a lock file the system takes no lock of", [](Setup& s) { s.refusing.refuse = true; }, true,
       false, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    RefusingLocksEnv refusing(DefaultEnv());
    FaultEnv env(&refusing);
    std::unique_ptr<DataLock> other;
    Setup setup{host, env, refusing, other};
    c.before(setup);
    const std::string file = host.File("KMEMDATA2.kfx");
    Status why;
    if (other != nullptr) {
      ASSERT_TRUE(other->Lock(file, 0, &why));
    }
    LibraryLockOf library(&env, host);
    const bool free = other == nullptr && c.held;
    {
      FileHold hold(file, 20, c.or_go_on);
      EXPECT_EQ(hold.held(), c.held);
      const Status& s = hold.status();
      EXPECT_EQ(s.ok()       ? "ok"
                : s.IsBusy() ? "busy"
                             : "error",
                std::string(c.status))
          << s.ToString();
      if (free) {
        EXPECT_FALSE(Takes(host.Lock().get(), file));
      }
    }
    if (free) {
      EXPECT_TRUE(Takes(host.Lock().get(), file));  // let go with the hold
    }
  }
}

TEST(DataLockHold, WithoutADataFolderAHoldLocksNothingUntilOneIsMade) {
  Host host(/*data_folder=*/false);
  LibraryLockOf library(DefaultEnv(), host);
  const std::string file = host.File("KMEMDATA2.kfx");
  {
    FileHold hold(file, 20);
    EXPECT_TRUE(hold.held());
    EXPECT_OK(hold.status());
  }
  EXPECT_FALSE(Exists(host.UserData()));  // nothing made for the lock

  host.MakeDataFolder();
  const auto other = host.Lock();
  Status why;
  ASSERT_TRUE(other->Lock(file, 0, &why));
  FileHold hold(file, 20);
  EXPECT_FALSE(hold.held());
  EXPECT_OK(hold.status());
  other->Unlock(file);
}

// A read-only lock file, as a user without write access to the folder
// finds it. Root may write any file, so as root the hold runs on a thread
// whose file-system user is another. The hold still keeps the file: from a
// host with a writable handle, and from another that can only read it.
TEST(DataLockHold, AReadOnlyLockFileStillKeepsItsHolderApartFromTheOthers) {
  Host host;
  ASSERT_EQ(::chmod(host.scratch().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(host.UserData().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(host.KData().c_str(), 0755), 0);
  WriteAll(host.LockPath(), "");
  ASSERT_EQ(::chmod(host.LockPath().c_str(), 0444), 0);
  LibraryLockOf library(DefaultEnv(), host);
  const std::string file = host.File("KMEMDATA2.kfx");
  bool as_another_user = true, held = false, writer_shut_out = false, reader_shut_out = false;
  Status status;
  std::thread([&] {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      ::setfsuid(kNobody);
      if (::setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(kNobody)) {
        as_another_user = false;
        return;
      }
    }
    FileHold hold(file, 20);
    held = hold.held();
    status = hold.status();
    // Another host that can only read the lock file either, as this user.
    std::unique_ptr<DataLock> reader;
    Status why;
    if (DataLock::Open(DefaultEnv(), host.dir(), &reader).ok())
      reader_shut_out = !reader->Lock(file, 0, &why) && why.IsBusy();
    std::thread([&] {
      ::setfsuid(0);  // a host that may write the lock file
      const auto writer = host.Lock();
      Status w;
      writer_shut_out = !writer->Lock(file, 0, &w) && w.IsBusy();
    }).join();
  }).join();
  if (!as_another_user) GTEST_SKIP() << "this process cannot take another file-system user";
  EXPECT_TRUE(held);
  EXPECT_OK(status);
  EXPECT_TRUE(reader_shut_out);
  EXPECT_TRUE(writer_shut_out);
  // Once let go, a writable handle takes it.
  EXPECT_TRUE(Takes(host.Lock().get(), file));
}

}  // namespace
}  // namespace kfx
