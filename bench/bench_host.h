// A scratch folder that plays the host's installation folder for the
// benchmarks: USERDATA/KData made, a FaultEnv installed that names this folder
// as the host's and the library as kfx.so in it. Removed, and the Env
// restored, at the end. Loading the library is left to the benchmark.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fault_env.h"

namespace kfx {

class BenchHost {
 public:
  BenchHost() {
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

  // Writes a store file of these lines; returns its size in bytes.
  size_t WriteStore(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    std::ofstream(path_ + "/USERDATA/KData/" + name + ".kfx", std::ios::binary) << text;
    return text.size();
  }

 private:
  std::string path_;
  FaultEnv env_{DefaultEnv()};
};

}  // namespace kfx
