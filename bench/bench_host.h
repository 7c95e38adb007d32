// A scratch folder that plays the host's installation folder for the
// benchmarks: USERDATA/KData made, a FaultEnv installed that names this folder
// as the host's and the library as kfx.so in it (on top of `base`, the
// platform's own Env unless a benchmark wraps it). Removed, and the Env
// restored, at the end. Loading the library is left to the benchmark.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/call.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {

class BenchHost {
 public:
  explicit BenchHost(Env* base = DefaultEnv()) : env_(base) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kfx-bench-XXXXXX").string();
    if (::mkdtemp(&tmpl[0]) == nullptr) std::abort();
    path_ = tmpl;
    std::filesystem::create_directories(path_ + "/USERDATA/KData");
    env_.SetModulePath(path_ + "/kfx.so");
    env_.SetHostExePath(path_ + "/host");
    SetEnv(&env_);
  }
  ~BenchHost() {
    SetEnv(nullptr);
    std::filesystem::remove_all(path_);
  }
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  FaultEnv& env() { return env_; }

  // Writes a store file of these lines; returns its size in bytes.
  size_t WriteStore(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    std::ofstream(path_ + "/USERDATA/KData/" + name + ".kfx", std::ios::binary) << text;
    return text.size();
  }

 private:
  std::string path_;
  FaultEnv env_;
};

// One call record as the host builds it, on one bar, reused for every call.
struct BenchCall {
  float args[3] = {0, 0, 0};
  float result = 0;
  TBar bar = {};
  TFormulaCall record = {};
  BenchCall() {
    record.StockCode = "600000";
    record.BarCount = 1;
    record.Bars = &bar;
    record.ArgMark = -1;
    record.Arg1 = &args[0];
    record.Arg2 = &args[1];
    record.Arg3 = &args[2];
    record.Results = &result;
  }
  BenchCall(const BenchCall&) = delete;
  BenchCall& operator=(const BenchCall&) = delete;

  // Calls fn for `code` with two or three arguments; returns the answer.
  float Run(int32_t(KFX_CALL* fn)(const TFormulaCall*), const std::string& code, float a1, float a2,
            const float* a3) {
    record.StockCode = code.c_str();
    args[0] = a1;
    args[1] = a2;
    if (a3 != nullptr) args[2] = *a3;
    record.Arg3 = a3 != nullptr ? &args[2] : nullptr;
    fn(&record);
    return result;
  }
};

}  // namespace kfx
