// The Windows build's locale: the user default locale and the ANSI code page.
#include <windows.h>

#include <string>

#include "platform/locale.h"
#include "platform/no_destructor.h"

namespace kfx {

namespace {

class Win32Locale : public HostLocale {
 public:
  char DecimalSeparator() override {
    char buf[8] = {0};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, sizeof buf) <= 0 || buf[0] == 0)
      return '.';
    return buf[0];
  }

  std::string ShortDateText(int year, int month, int day) override {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    char buf[96];
    int n = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, sizeof buf);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n - 1));
  }

  bool IsLeadByte(unsigned char c) override { return IsDBCSLeadByte(c) != 0; }

  std::string UpperCase(const std::string& text) override {
    std::string out = text;
    if (!out.empty()) CharUpperBuffA(&out[0], static_cast<DWORD>(out.size()));
    return out;
  }
};

}  // namespace

HostLocale* DefaultLocale() {
  // Never destroyed: the unload steps may run after static destructors.
  static NoDestructor<Win32Locale> locale;
  return locale.get();
}

}  // namespace kfx
