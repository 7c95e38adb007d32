// KRDM: a random whole number in the bounds a formula passes.
#include <cmath>
#include <limits>
#include <map>

#include "exports/exports.h"
#include "test_env.h"

namespace kfx {
namespace {

float Krdm(float low, float high) {
  HostCall c;
  c.args = {low, high};
  return c.Run(KRDM);
}

// The map is ordered by value, so callers read the smallest and largest draw from its two ends.
std::map<int, int> Histogram(float low, float high, int calls) {
  std::map<int, int> h;
  for (int i = 0; i < calls; ++i) {
    float v = Krdm(low, high);
    // Checked before the cast, which would cut off a fraction and hide it.
    EXPECT_EQ(v, std::floor(v));
    ++h[static_cast<int>(v)];
  }
  return h;
}

TEST(Krdm, OneToTenIsRoughlyUniform) {
  const int calls = 22000;
  auto h = Histogram(1, 10, calls);
  // The ends are read before the loop, because h[v] inserts a zero count for a value never drawn.
  EXPECT_EQ(h.begin()->first, 1);
  EXPECT_EQ(h.rbegin()->first, 10);
  for (int v = 1; v <= 10; ++v) EXPECT_NEAR(h[v], calls / 10, calls / 10 * 0.3) << v;
}

TEST(Krdm, SymmetricBoundsFavourNegativesSixToFive) {
  const int calls = 22000;
  auto h = Histogram(-10, 10, calls);
  int neg = 0, pos = 0;
  for (auto& [v, n] : h) {
    EXPECT_GE(v, -10);
    EXPECT_LE(v, 10);
    if (v < 0) neg += n;
    if (v > 0) pos += n;
  }
  // The tolerance accepts ratios from 1.05 to 1.35, so an even split of negatives and positives
  // fails.
  EXPECT_NEAR(static_cast<double>(neg) / pos, 6.0 / 5.0, 0.15);
  // Zero is expected 22000 / 11 = 2000 times, give or take 600.
  EXPECT_NEAR(h[0], calls / 11, calls / 11 * 0.3);
}

TEST(Krdm, LowerBoundBelowMinusNHasNoEffect) {
  auto h = Histogram(-100, 5, 3000);
  EXPECT_GE(h.begin()->first, -5);
  EXPECT_LE(h.rbegin()->first, 5);
}

TEST(Krdm, FixedAnswers) {
  struct Case {
    float low, high, answer;
  } cases[] = {
      {7, 7, 7},          {0, 0, 0}, {-5, -1, 0}, {0, -1, 0}, {0.5f, 0, 0},  // 0.5 rounds to 0
      {1e9f, 1e9f, 1e9f},  // narrow range far from zero still answers
  };
  for (const Case& c : cases) EXPECT_EQ(Krdm(c.low, c.high), c.answer) << c.low << " " << c.high;
  auto h = Histogram(2, 2.5f, 200);  // 2.5 rounds to 2
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.begin()->first, 2);
}

TEST(Krdm, ImpossibleRangesAnswerZero) {
  const float big = 2147483647.0f;  // rounds to 2^31, whose low 32 bits are INT32_MIN
  for (auto [low, high] :
       {std::pair<float, float>{5, 3}, {1, -1}, {0, -2}, {-5, -1000}, {0, big}, {0, 4294967295.0f}})
    EXPECT_EQ(Krdm(low, high), 0.0f) << low << " " << high;
}

TEST(Krdm, BadArgumentsAnswerZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN bound gives 0 here, not the -1 that KMEMBLK gives.
  EXPECT_EQ(Krdm(nan, 10), 0.0f);
  EXPECT_EQ(Krdm(1, std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(Krdm, OptionalArgumentsAreIgnored) {
  HostCall c;
  // Equal bounds leave 3 as the one possible draw, so any influence of the 99s would show.
  c.args = {3, 3, 99, 99};
  EXPECT_EQ(c.Run(KRDM), 3.0f);
}

TEST(Krdm, LargeUpperBoundSpreadsWide) {
  // The upper bound stays below 2^31, so each draw fits the int key in Histogram.
  auto h = Histogram(1, 2000000000.0f, 200);
  EXPECT_GT(h.size(), 190u);
  EXPECT_GE(h.begin()->first, 1);
}

}  // namespace
}  // namespace kfx
