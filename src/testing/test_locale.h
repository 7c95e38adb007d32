// A locale for tests: the base locale's answers, except a decimal separator
// and a short date format the test chooses.
#pragma once

#include <string>

#include "platform/locale.h"
#include "platform/mutex.h"

namespace kfx {

class TestLocale : public HostLocale {
 public:
  explicit TestLocale(HostLocale* base) : base_(base) {}

  // From now on the decimal separator reads as sep (0: the base's).
  void SetDecimalSeparator(char sep);
  // Short dates as "d.M.yyyy" instead of the base locale's format.
  void UseDottedDates(bool on);

  char DecimalSeparator() override;
  std::string ShortDateText(int year, int month, int day) override;
  bool IsLeadByte(unsigned char c) override { return base_->IsLeadByte(c); }
  std::string UpperCase(const std::string& text) override { return base_->UpperCase(text); }

 private:
  HostLocale* const base_;
  Mutex mu_;
  char decimal_separator_ GUARDED_BY(mu_) = 0;
  bool dotted_dates_ GUARDED_BY(mu_) = false;
};

}  // namespace kfx
