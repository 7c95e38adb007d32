// What the fuzz targets share: a scratch folder that plays the host's
// installation folder, with the library's paths pointed at it through a
// FaultEnv, calls made as the host makes them, and a check that stops the
// fuzzer with the failed condition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/call.h"

// Fails the input: libFuzzer keeps it as a crash artifact.
#define FUZZ_CHECK(cond)                                        \
  do {                                                          \
    if (!(cond)) ::kfx::FuzzFailure(__FILE__, __LINE__, #cond); \
  } while (0)

namespace kfx {

[[noreturn]] void FuzzFailure(const char* file, int line, const char* cond);

// The process's one host folder, made at first use with USERDATA and its
// SelfData/a1 and block folders, and removed at exit. The library's module
// is kfx.so in it, so its data files end in ".kfx".
class FuzzHost {
 public:
  FuzzHost();
  ~FuzzHost();
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  // A path inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::string Data(const std::string& name) const { return path_ + "/USERDATA/KData/" + name; }

  // The host's load and unload, as the library's entry point runs them.
  void Load();
  void Unload();

 private:
  std::string path_;
};

FuzzHost& TheHost();

// A whole file's bytes; false when it cannot be read (or is missing).
bool ReadBytes(const std::string& path, std::string* data);
void WriteBytes(const std::string& path, const std::string& data);
void RemovePath(const std::string& path);

// The exports' common signature.
using ExportFn = int32_t(KFX_CALL*)(const TFormulaCall*);

// One call on a single bar with the given time stamp and price; arguments
// 1 .. n present. Returns the answer in the result slot.
float HostCall(ExportFn fn, const std::string& code, const std::vector<float>& args,
               int32_t stamp = 1577948400, float price = 10.0f);

// A float's bits, to compare answers that may be NaN.
uint32_t BitsOf(float f);
float FloatOf(uint32_t bits);
uint32_t Little32(const std::string& bytes, size_t at);

}  // namespace kfx
