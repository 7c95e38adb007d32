// Helpers the unit tests share: a scratch folder that plays the host's
// installation folder, the library loaded into it through a FaultEnv and a
// TestLocale, and
// call records built the way the host builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/call.h"
#include "store/memstore.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"
#include "testing/test_locale.h"

namespace kfx {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  // In `parent` instead of the system's temporary folder.
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A folder in memory where the machine has one, else the system's temporary
// folder: for the scratch folders of tests whose disk is modelled, which
// need not wait for a real one.
std::string MemoryFolder();

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
bool Exists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir);

// A string literal's bytes, zero bytes included.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

// The exports' common signature.
using ExportFn = int32_t(KFX_CALL*)(const TFormulaCall*);

// Bar time stamp of a local (UTC+8) date and time of day.
int32_t LocalStamp(int year, int month, int day, int hour = 15, int minute = 0, int second = 0);

// One call as the host makes it. Arguments left as nullopt are absent.
struct HostCall {
  std::string code;
  std::vector<float> args;  // arguments 1 .. n, all present
  bool code_null = false;
  int32_t bar_count = 1;
  int32_t stamp = LocalStamp(2020, 1, 2);
  float price = 10.0f;
  int32_t arg_mark = -1;

  // Calls fn and returns the answer in the result slot; checks that the
  // export returned BarCount - 1 and wrote no other element.
  float Run(ExportFn fn) const;
};

// Waits for a condition that background threads make true, at most `ms`
// milliseconds. The default bound only keeps a broken build from hanging;
// no test depends on how long it takes.
bool Eventually(const std::function<bool()>& done, int ms = 30000);

// Waits until the background saver has written every change noted so far.
void JoinSavers();
// Makes `call` (any call of the store's functions) until the saver has
// written every change of the store: a save owed and not scheduled (its
// thread could not be started) is scheduled by the store's next call.
template <class Call>
void SaveAll(StoreKind kind, Call call) {
  for (int i = 0; i < 10 && (JoinSavers(), InspectStore(kind).changes > 0); ++i) call();
  JoinSavers();
}

// A test whose library is loaded into a scratch host folder (with USERDATA)
// through a FaultEnv, and unloaded at the end unless the test did so. The
// saver writes every change at once, without waiting for a burst to end.
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() = default;
  // The host folder in `scratch_parent` (MemoryFolder(): a test that
  // syncs often need not wait for a real disk).
  explicit LibraryTest(const std::string& scratch_parent) : host_(scratch_parent) {}
  void SetUp() override;
  void TearDown() override;

  void Load();
  void Unload();
  std::string DataPath(const std::string& name) const { return host_ / ("USERDATA/KData/" + name); }

  ScratchDir host_;
  FaultEnv env_{DefaultEnv()};
  TestLocale locale_{DefaultLocale()};
  bool loaded_ = false;
};

}  // namespace kfx
