// KRDM: a random whole number between a lower bound L and an upper bound N.
#include <cstdint>

#include "functions/functions.h"
#include "host/frame.h"
#include "host/mix.h"
#include "platform/env.h"

namespace kfx {

namespace {

// Rounds of the clock-seeded draw before the call stops relying on the clock.
constexpr int kClockRounds = 64;
// Rounds of the plain generator after that; a candidate passes with
// probability at least 5/11 there, so these never run out in practice.
constexpr int kGeneratorRounds = 1000;

uint32_t g_seed GUARDED_BY(g_call_lock) = 0;

// The seed follows the clock, mixed with the seed before it: two readings a
// few ticks apart taken as seeds directly give draws that cluster on a few values.
void Reseed() REQUIRES(g_call_lock) {
  Env* env = GetEnv();
  uint64_t counter = env->HighResCounter();
  uint32_t clock = counter != 0 ? static_cast<uint32_t>(counter) : env->TickCount();
  g_seed = Mix32(g_seed ^ Mix32(clock));
}

// A number in 0 ... n - 1 (0 for n = 0) from the linear congruential generator.
int32_t Draw(uint32_t n) REQUIRES(g_call_lock) {
  g_seed = g_seed * 134775813u + 1u;
  return static_cast<int32_t>((static_cast<uint64_t>(g_seed) * n) >> 32);
}

// One candidate: a magnitude in 0 ... r - 1, negative with probability 6/11.
int32_t Candidate(uint32_t r, bool reseed) REQUIRES(g_call_lock) {
  if (reseed) Reseed();
  int32_t s = Draw(11);
  if (reseed) Reseed();
  int32_t d = Draw(r);
  return s < 6 ? -d : d;
}

}  // namespace

void Krdm(const TFormulaCall& call, float& result) {
  const int32_t low = RoundArg(*call.Arg1);
  const int32_t high = RoundArg(*call.Arg2);
  // No candidate can ever pass these; answer 0 at once.
  if (high <= -2 || high == INT32_MAX || (high >= 0 && low > high) || (high == -1 && low > 0))
    return;
  const uint32_t r = static_cast<uint32_t>(high) + 1u;
  for (int i = 0; i < kClockRounds; ++i) {
    int32_t d = Candidate(r, true);
    if (low <= d && d <= high) {
      result = static_cast<float>(d);
      return;
    }
  }
  // A narrow range far from zero, or a clock that did not move. Above zero the
  // answer is uniform over L ... N, so draw it directly.
  if (low > 0) {
    result = static_cast<float>(low + Draw(static_cast<uint32_t>(high - low) + 1u));
    return;
  }
  for (int i = 0; i < kGeneratorRounds; ++i) {
    int32_t d = Candidate(r, false);
    if (low <= d && d <= high) {
      result = static_cast<float>(d);
      return;
    }
  }
}

}  // namespace kfx
