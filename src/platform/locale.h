// The host's locale, apart from the file system: the user's decimal
// separator and short date format, and the rules of the ANSI code page
// (which bytes start a double-byte character, how letters change case).
// The POSIX build models the code page as GBK, with "." and yyyy/M/d.
#pragma once

#include <atomic>
#include <string>

namespace kfx {

class HostLocale {
 public:
  virtual ~HostLocale() = default;

  // The user locale's decimal separator.
  virtual char DecimalSeparator() = 0;
  // A calendar day as text in the user locale's short date format.
  virtual std::string ShortDateText(int year, int month, int day) = 0;
  // True when c starts a double-byte character of the ANSI code page.
  virtual bool IsLeadByte(unsigned char c) = 0;
  // Upper case by the ANSI code page's rules; trail bytes never change.
  virtual std::string UpperCase(const std::string& text) = 0;
};

// The system's locale, alive for the whole process.
HostLocale* DefaultLocale();

// The locale the library uses: DefaultLocale() unless a test installed
// another (testing/hooks.h).
HostLocale* GetLocale();

namespace locale_internal {
// The locale a test installed; set only by the test support library.
extern std::atomic<HostLocale*> g_installed;
}  // namespace locale_internal

}  // namespace kfx
