// The tool's system needs on POSIX: names are bytes, the temporary folder is
// $TMPDIR (or /tmp), and no console is ever the tool's own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kfx/system/system.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"

namespace kfxtool {

std::string NameText(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      out += name[i++];
      continue;
    }
    // A name is made by one program in one encoding: the host's in GBK, the
    // user's in UTF-8. Each run of non-ASCII bytes is judged as a whole.
    size_t end = i;
    while (end < name.size() && static_cast<unsigned char>(name[end]) >= 0x80) ++end;
    if (IsUtf8(name.substr(i, end - i))) {
      out += name.substr(i, end - i);
      i = end;
      continue;
    }
    // GBK: the second byte of a pair may be an ASCII letter or sign (皚 is
    // B0 7D), so the run goes on over it.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(name[k]); };
    end = i;
    while (end < name.size() && byte(end) >= 0x80)
      end += byte(end) >= 0x81 && byte(end) <= 0xFE && end + 1 < name.size() &&
                     byte(end + 1) >= 0x40 && byte(end + 1) != 0x7F && byte(end + 1) != 0xFF
                 ? 2
                 : 1;
    out += GbkToUtf8(name.substr(i, end - i));
    i = end;
  }
  return EscapeControls(out);
}

std::string NameFromUtf8(const std::string& utf8) { return utf8; }

int64_t SystemTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::string LastSystemError() { return std::strerror(errno); }

std::string NewTempFile(std::string* error) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kfx-XXXXXX";
  const int fd = ::mkstemp(&path[0]);
  if (fd < 0) {
    *error = Tr(Msg::kCannotMakeTempFile, NameText(path), LastSystemError());
    return std::string();
  }
  ::close(fd);
  return path;
}

bool ReadFrom(const std::string& path, uint64_t offset, std::string* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(offset + bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool ConsoleIsOwn() { return false; }

void WaitForKey() {}

// The first of LC_ALL, LC_MESSAGES and LANG that is set names the language
// of messages, as for any POSIX program.
Lang SystemLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "zh", 2) == 0 ? Lang::kChinese : Lang::kEnglish;
  }
  return Lang::kEnglish;
}

}  // namespace kfxtool
