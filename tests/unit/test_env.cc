#include "test_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/times.h"
#include "store/library.h"
#include "store/saver.h"
#include "testing/hooks.h"

namespace kfx {

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  std::string tmpl = (std::filesystem::path(parent) / "kfx-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer, and path_ is taken
  // from that buffer afterwards.
  char* made = ::mkdtemp(&tmpl[0]);
  EXPECT_NE(made, nullptr);
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The overload with an error code does not throw on a failed removal, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string MemoryFolder() {
  return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                         : std::filesystem::temp_directory_path().string();
}

std::string ReadAll(const std::string& path) {
  // A missing file reads as an empty string; Exists tells the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified, so tests that compare names need them sorted.
  std::sort(names.begin(), names.end());
  return names;
}

bool Eventually(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void JoinSavers() { WaitForSaves(); }

int32_t LocalStamp(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<int32_t>(LocalBarTime(year, month, day, hour * 3600 + minute * 60 + second));
}

float HostCall::Run(ExportFn fn) const {
  const size_t n = bar_count > 0 ? static_cast<size_t>(bar_count) : 0;
  // At least one bar, so the pointer handed over is valid even with a bar count of 0 or less.
  std::vector<TBar> bars(n > 0 ? n : 1);
  for (size_t i = 0; i < n; ++i) {
    // Daily bars ending at stamp: with three, they lie 172800, 86400 and 0 seconds before it.
    bars[i].Time = stamp - static_cast<int32_t>((n - 1 - i) * 86400);
    bars[i].Price = price;
  }
  const float sentinel = 12345.0f;
  std::vector<float> results(n + 1, sentinel);  // one guard element past the end
  std::vector<float> values = args;
  TFormulaCall call = {};
  call.StockCode = code_null ? nullptr : code.c_str();
  call.BarCount = bar_count;
  call.Bars = bars.data();
  call.ArgMark = arg_mark;
  const float** slots[4] = {&call.Arg1, &call.Arg2, &call.Arg3, &call.Arg4};
  // Arguments not given stay null from the zeroed call; a fifth or later one is ignored.
  for (size_t i = 0; i < values.size() && i < 4; ++i) *slots[i] = &values[i];
  call.Results = results.data();
  const int32_t returned = fn(&call);
  EXPECT_EQ(returned, bar_count - 1);
  for (size_t i = 0; i + 1 < n; ++i) EXPECT_EQ(results[i], sentinel) << "element " << i;
  // With no bars this guard is element 0, so the function must write nothing at all.
  EXPECT_EQ(results[n], sentinel) << "element past the end";
  return n > 0 ? results[n - 1] : sentinel;
}

void LibraryTest::SetUp() {
  ::mkdir((host_ / "USERDATA").c_str(), 0777);
  env_.SetModulePath(host_ / "kfx.so");
  env_.SetHostExePath(host_ / "host");
  SetEnv(&env_);
  SetLocale(&locale_);
  SetSaveDelays(0, 0);  // every change is saved at once
  Load();
}

void LibraryTest::TearDown() {
  if (loaded_) Unload();
  SetEnv(nullptr);
  SetLocale(nullptr);
}

void LibraryTest::Load() {
  LibraryEvent(kLoadReason);
  loaded_ = true;
}

void LibraryTest::Unload() {
  LibraryEvent(kUnloadReason);
  loaded_ = false;
}

}  // namespace kfx
