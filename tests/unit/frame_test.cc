// The call frame every export runs through.
#include <cmath>
#include <limits>

#include "exports/exports.h"
#include "host/frame.h"
#include "test_env.h"

namespace kfx {
namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

int32_t Rounded(float v) { return RoundArg(v); }

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 2.4999998f is the float just
// below 2.5 and must not be taken for a half. 4294967808 is 2^32 + 512, so its low 32 bits are
// 512; 2^31 keeps its bit pattern and reads as INT32_MIN.
TEST(RoundArg, NearestWithHalvesToEven) {
  struct Case {
    float in;
    int32_t out;
  } cases[] = {{2.5f, 2},
               {3.5f, 4},
               {-2.5f, -2},
               {0.5f, 0},
               {-0.5f, 0},
               {1.5f, 2},
               {2.9f, 3},
               {-2.9f, -3},
               {2.4999998f, 2},
               {0.0f, 0},
               {-0.0f, 0},
               {16777215.0f, 16777215},
               // Whole numbers past 32 bits keep their low 32 bits.
               {4294967296.0f, 0},
               {4294967808.0f, 512},
               {2147483648.0f, INT32_MIN},
               {-9223372036854775808.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(Rounded(c.in), c.out) << c.in;
}

// The int64 range is lopsided: -2^63 converts in the test above, while 2^63 here is already one
// too large.
TEST(RoundArg, FailsOutsideInt64AndOnNonNumbers) {
  for (float v : {kNaN, kInf, -kInf, 9223372036854775808.0f, 1e30f, -1e30f})
    EXPECT_THROW(RoundArg(v), CallError) << v;
}

// 4294967297 has no float of its own and becomes 2^32, so its low 32 bits are 0, not 1.
TEST(TruncArg, TowardZero) {
  struct Case {
    float in;
    int32_t out;
  } cases[] = {{2.5f, 2},  {2.9f, 2},   {1.9f, 1}, {-0.5f, 0},
               {-0.9f, 0}, {-2.9f, -2}, {3.0f, 3}, {4294967297.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(TruncArg(c.in), c.out) << c.in;
  for (float v : {kNaN, kInf, -kInf, 1e19f}) EXPECT_THROW(TruncArg(v), CallError) << v;
}

// A body that records that it ran and answers 5.
bool g_ran = false;
void AnswerFive(const TFormulaCall&, float& result) {
  g_ran = true;
  result = 5.0f;
}
// Sets an answer before failing, so a test can tell whether the half-done 3 is replaced.
void ThrowAfterAnswer(const TFormulaCall&, float& result) {
  result = 3.0f;
  Fail("boom");
}
// An int is outside the std::exception hierarchy, so only a catch-all handler stops it.
void ThrowOther(const TFormulaCall&, float&) { throw 42; }

// A call that passes the gate, with three bars, so the answer belongs in element 2. The 9s show
// which elements were left alone. The call points into this object's own arrays, so a copy would
// still use the original's.
struct Frame {
  float args[4] = {1, 2, 3, 4};
  float results[4] = {9, 9, 9, 9};
  TBar bars[3] = {};
  TFormulaCall call = {};
  Frame() {
    call.BarCount = 3;
    call.Bars = bars;
    call.ArgMark = -1;
    call.Arg1 = &args[0];
    call.Arg2 = &args[1];
    call.Results = results;
  }
};

// The gate's 0 differs from the error value -1 passed in, and the last bar's index is still
// returned.
TEST(RunExport, GateFailuresLeaveZeroAndRunNothing) {
  struct Case {
    const char* name;
    void (*spoil)(TFormulaCall&);
  } cases[] = {
      {"Arg1 null", [](TFormulaCall& c) { c.Arg1 = nullptr; }},
      {"Arg2 null", [](TFormulaCall& c) { c.Arg2 = nullptr; }},
      {"ArgMark 0", [](TFormulaCall& c) { c.ArgMark = 0; }},
      {"ArgMark positive", [](TFormulaCall& c) { c.ArgMark = 7; }},
  };
  for (const Case& c : cases) {
    Frame f;
    c.spoil(f.call);
    // The flag is shared by the tests and stays set once a body has run.
    g_ran = false;
    EXPECT_EQ(RunExport(&f.call, AnswerFive, -1.0f, "TEST"), 2) << c.name;
    EXPECT_FALSE(g_ran) << c.name;
    EXPECT_EQ(f.results[2], 0.0f) << c.name;
    EXPECT_EQ(f.results[0], 9.0f) << c.name;
    EXPECT_EQ(f.results[1], 9.0f) << c.name;
    EXPECT_EQ(f.results[3], 9.0f) << c.name;
  }
}

TEST(RunExport, OptionalArgumentsPlayNoPartInTheGate) {
  Frame f;
  f.call.Arg3 = nullptr;
  f.call.Arg4 = nullptr;
  g_ran = false;
  EXPECT_EQ(RunExport(&f.call, AnswerFive, -1.0f, "TEST"), 2);
  EXPECT_TRUE(g_ran);
  EXPECT_EQ(f.results[2], 5.0f);
}

TEST(RunExport, ErrorsBecomeTheErrorValue) {
  Frame f;
  EXPECT_EQ(RunExport(&f.call, ThrowAfterAnswer, -1.0f, "TEST"), 2);
  EXPECT_EQ(f.results[2], -1.0f);
  // Same frame, new error value: the -1 left by the first run must become 0.
  EXPECT_EQ(RunExport(&f.call, ThrowOther, 0.0f, "TEST"), 2);
  EXPECT_EQ(f.results[2], 0.0f);
  EXPECT_EQ(f.results[1], 9.0f);
}

TEST(RunExport, OneBarWritesElementZero) {
  Frame f;
  f.call.BarCount = 1;
  EXPECT_EQ(RunExport(&f.call, AnswerFive, -1.0f, "TEST"), 0);
  EXPECT_EQ(f.results[0], 5.0f);
  EXPECT_EQ(f.results[1], 9.0f);
}

TEST(RunExport, NoBarsWritesNothing) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    Frame f;
    f.call.BarCount = count;
    g_ran = false;
    // The subtraction is unsigned because INT32_MIN - 1 would overflow a signed int; it wraps to
    // INT32_MAX, while 0 gives -1.
    EXPECT_EQ(RunExport(&f.call, AnswerFive, -1.0f, "TEST"),
              static_cast<int32_t>(static_cast<uint32_t>(count) - 1u));
    EXPECT_FALSE(g_ran);
    for (float r : f.results) EXPECT_EQ(r, 9.0f);
  }
}

// Null bars pass the gate: the body runs and its failure gives -1, where the gate would have left
// 0.
TEST(RunExport, LastBarFailsWithoutBars) {
  Frame f;
  f.call.Bars = nullptr;
  EXPECT_EQ(
      RunExport(
          &f.call, [](const TFormulaCall& c, float& r) { r = LastBar(c).Price; }, -1.0f, "TEST"),
      2);
  EXPECT_EQ(f.results[2], -1.0f);
}

}  // namespace
}  // namespace kfx
