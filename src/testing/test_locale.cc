/*
 * Each getter answers from an override kept under the mutex when one is set, and otherwise asks
 * the base locale.
 */
#include "testing/test_locale.h"

namespace kfx {

void TestLocale::SetDecimalSeparator(char sep) {
  MutexLock l(&mu_);
  decimal_separator_ = sep;
}

void TestLocale::UseDottedDates(bool on) {
  MutexLock l(&mu_);
  dotted_dates_ = on;
}

char TestLocale::DecimalSeparator() {
  {
    MutexLock l(&mu_);
    if (decimal_separator_ != 0) return decimal_separator_;
  }
  // Reached with mu_ already released by the inner scope.
  return base_->DecimalSeparator();
}

std::string TestLocale::ShortDateText(int year, int month, int day) {
  {
    MutexLock l(&mu_);
    if (!dotted_dates_) return base_->ShortDateText(year, month, day);
  }
  // Day and month get no zero padding: 2024, 3, 5 gives "5.3.2024".
  return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

}  // namespace kfx
