// Loading the library and holding a file on POSIX: dlopen, and an open that
// shuts nobody out.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "kfx/system/library.h"
#include "kfx/text/messages.h"

namespace kfxtool {

Library::Library(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return;
  const char* reason = dlerror();
  error_ = reason != nullptr ? reason : Tr(Msg::kUnknownError);
  // dlerror starts with the path, which the caller names already.
  if (error_.rfind(path + ": ", 0) == 0) error_.erase(0, path.size() + 2);
}
Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}
ExportFn Library::Find(const std::string& name) const {
  return reinterpret_cast<ExportFn>(dlsym(handle_, name.c_str()));
}
HeldFile::HeldFile(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ok_ = fd_ >= 0;
}
HeldFile::~HeldFile() {
  if (ok_) close(fd_);
}
unsigned AnsiCodePage() { return 0; }
void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}
const char* DefaultLibraryName() { return "kfx.so"; }

}  // namespace kfxtool
