#include "fuzz_host.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bar_call.h"
#include "store/library.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"

namespace kfx {

void FuzzFailure(const char* file, int line, const char* cond) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, cond);
  std::abort();
}

FuzzHost::FuzzHost() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kfx-fuzz-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl then holds the real folder name.
  if (::mkdtemp(&tmpl[0]) == nullptr) FuzzFailure(__FILE__, __LINE__, "mkdtemp");
  path_ = tmpl;
  // Parents stand before their children because mkdir makes one level only.
  for (const char* dir : {"USERDATA", "USERDATA/KData", "USERDATA/SelfData", "USERDATA/SelfData/a1",
                          "USERDATA/block"}) {
    ::mkdir((*this / dir).c_str(), 0777);
  }
  // Never freed: the library may use it up to the process's end.
  auto* env = new FaultEnv(DefaultEnv());
  env->SetModulePath(*this / "kfx.so");
  env->SetHostExePath(*this / "host");
  SetEnv(env);
}

FuzzHost::~FuzzHost() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void FuzzHost::Load() { LibraryEvent(kLoadReason); }
void FuzzHost::Unload() { LibraryEvent(kUnloadReason); }

FuzzHost& TheHost() {
  static FuzzHost host;
  return host;
}

bool ReadBytes(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  // An empty file sets the fail bit on out, not in, and still yields an empty string and true.
  out << in.rdbuf();
  *data = out.str();
  return true;
}

void WriteBytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) FuzzFailure(__FILE__, __LINE__, "cannot write a scratch file");
}

void RemovePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

float HostCall(ExportFn fn, const std::string& code, const std::vector<float>& args, int32_t stamp,
               float price) {
  BarCall call(code.c_str(), args.data(), args.size(), stamp, price);
  // A refused call still returns 0 here; its -1 arrives in call.result.
  FUZZ_CHECK(fn(&call.record) == 0);
  return call.result;
}

uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t Little32(const std::string& bytes, size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  // Bytes 01 02 00 00 give 513; at + 4 must not pass the end.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace kfx
