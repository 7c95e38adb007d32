// ASSERT_OK / EXPECT_OK: a Status must be OK, and a failure shows what the
// Status says (operation, path, the system's reason) instead of "false".
#pragma once

#include <gtest/gtest.h>

#include "platform/status.h"

namespace status_matchers {

inline ::testing::AssertionResult IsOk(const char* expr, const kfx::Status& s) {
  if (s.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " failed: " << s.ToString();
}

}  // namespace status_matchers

#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::status_matchers::IsOk, expr)
#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::status_matchers::IsOk, expr)
