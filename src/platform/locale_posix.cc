// The POSIX build's locale: the GBK code page (lead bytes 0x81-0xFE, only
// ASCII letters change case), "." and the short date pattern yyyy/M/d.
#include <cstdio>
#include <string>

#include "platform/locale.h"
#include "platform/no_destructor.h"

namespace kfx {

namespace {

class PosixLocale : public HostLocale {
 public:
  char DecimalSeparator() override { return '.'; }

  std::string ShortDateText(int year, int month, int day) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%d/%d", year, month, day);
    return buf;
  }

  bool IsLeadByte(unsigned char c) override { return c >= 0x81 && c <= 0xFE; }

  std::string UpperCase(const std::string& text) override {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if (IsLeadByte(c)) {
        ++i;  // the trail byte keeps its case
      } else if (c >= 'a' && c <= 'z') {
        out[i] = static_cast<char>(c - 'a' + 'A');
      }
    }
    return out;
  }
};

}  // namespace

HostLocale* DefaultLocale() {
  // Never destroyed: the unload steps may run after static destructors.
  static NoDestructor<PosixLocale> locale;
  return locale.get();
}

}  // namespace kfx
