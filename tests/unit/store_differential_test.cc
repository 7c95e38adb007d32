// KeyedValues and TagList against the line-scan model (store_model.h): the
// same random and adversarial operation sequences, on lists loaded with odd
// lines, must give every answer and the list text exactly as the model does.
// Each run is seeded; a failure names the seed and the step to replay.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "host/codes.h"
#include "host/value_text.h"
#include "store/keyed_values.h"
#include "store/tag_list.h"
#include "store_model.h"
#include "test_env.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"
#include "testing/test_locale.h"

namespace kfx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stock codes as a call may pass them (all pass the code check): regular,
// short and long ones, ones that turn into the bare "SH", and ones with
// inner blanks, punctuation, lower case and double-byte characters.
const char* const kCodes[] = {
    "600000",     "600001",   "000001",
    "300750",     "400001",   "1",
    "12",         "6",        "60000",
    "6000000",    "",         "HK0001",
    "6000 00",    "600000=1", "600000.5",
    "6000a0",     "6000A0",   "600000x",
    "60\xB0\xA1", "6\x81",    "1234567890123456789012345678901",
    "0",          "60-1",
};
// Strings no stock code turns into, for the lists' own fallback.
const char* const kOddMarkets[] = {"", "SHX", "sh600000", "XX=", "SZ"};

// Every random choice of a run comes from this one generator, so a seed fixes the whole sequence.
// A draw added, dropped or moved changes all that follow it, and a seed named in a failure replays
// only with the same test code, compiler and standard library.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, as the distribution has no valid range for 0; callers
  // that pick from a list check first that it is not empty.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Three in a hundred skip ToMarketCode and use a text it never gives, which reaches paths of the
  // lists that calls with a stock code do not.
  std::string Market() {
    if (Chance(3)) return kOddMarkets[Pick(std::size(kOddMarkets))];
    return ToMarketCode(kCodes[Pick(std::size(kCodes))]);
  }

  // Eight in ten numbers come from a range of 24, so that later steps often meet a key an earlier
  // one made. The two limits of int32_t are there for arithmetic that could overflow.
  int32_t Number() {
    switch (Pick(10)) {
      case 0:
        return Chance(50) ? INT32_MIN : INT32_MAX;
      case 1:
        return Pick(2000) - 1000;
      default:
        return Pick(24) - 4;  // -4 ... 19: 1, 11, 15 and 51-like neighbours
    }
  }

  float Value() {
    static const float kValues[] = {1.5f,    2,          -2,       0.0004f,      1.0004f, 1,
                                    -999999, -999999.5f, -1000000, 1e30f,        kNaN,    kInf,
                                    -kInf,   0,          -0.0001f, 123456789.0f, 0.0625f, 7.25f};
    // The random values are eighths from -1250 to 1249.875: exact in a float and written out in
    // full with three decimals.
    return Chance(20) ? static_cast<float>(Pick(20000) - 10000) / 8
                      : kValues[Pick(std::size(kValues))];
  }

  // Six of the eight cases are texts a plain writer would hardly give: empty, no number, blanks
  // around it, a comma, an exponent, and one beyond the range of a float. As the suite runs with
  // both decimal separators, "1,500" is tried under each.
  std::string StoredValue() {
    switch (Pick(8)) {
      case 0:
        return "";
      case 1:
        return "abc";
      case 2:
        return " 2.000 ";
      case 3:
        return "1,500";
      case 4:
        return "-3.25e2";
      case 5:
        return "1e99";
      default:
        return FixedText(static_cast<float>(Pick(4000) - 2000) / 4);
    }
  }

  // Number 5 and market SH600000 give "A5ASH600000".
  std::string Key() { return "A" + std::to_string(Number()) + "A" + Market(); }

  std::string FlipCase(std::string s) {
    for (char& c : s) {
      // Flipping bit 0x20 turns 'A' (0x41) into 'a' (0x61) and back. Only ASCII letters are
      // flipped, as the bit means something else in other bytes.
      if (Chance(50) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
    }
    return s;
  }

  // One line as a loaded file may hold it.
  std::string Line(const std::vector<std::string>& earlier) {
    // Seven of the sixteen cases give a regular line. The others aim at the ways a search for a
    // key in a line can go wrong: another case, text before or after the key, a longer code that
    // begins with it, or two keys in one line.
    switch (Pick(16)) {
      case 0:
        return earlier.empty() ? "" : earlier[Pick(earlier.size())];  // a duplicate
      case 1:
        return FlipCase(Key() + (Chance(50) ? "=" + StoredValue() : ""));
      case 2:
        return std::string(Chance(50) ? " " : "\t ") + Key() + (Chance(50) ? "  " : "\x01");
      case 3:
        return "x" + Key() + (Chance(50) ? "y" : "=" + StoredValue());
      case 4:
        return Key() + std::to_string(Pick(10));  // a longer code
      case 5:
        return Key() + "=" + StoredValue() + Key() + "=" + StoredValue();
      case 6:
        return Key() + "=" + Key() + "=" + StoredValue();
      case 7: {
        // Among these, "A05A" has the value of 5 but not its text, and 2147483648 is one past
        // INT32_MAX while -2147483648 just fits.
        static const char* const kJunk[] = {"",
                                            "hello",
                                            "A05ASH600000=1.000",
                                            "A-0ASH1",
                                            "A5A",
                                            "A5AA6A",
                                            "A1A2ASH600000",
                                            ("\x81"
                                             "A5ASH600000"),
                                            "AA5ASZ000001",
                                            "=",
                                            "A2147483648ASH1",
                                            "A-2147483648ASZ000001",
                                            "A5ASH60000000000000000000000000000000000001",
                                            "a5ash600000=1.500",
                                            "A5ASH600000 ",
                                            " A5ASH"};
        return kJunk[Pick(std::size(kJunk))];
      }
      case 8:
        // In a double-byte code page such as GBK the lead byte takes the key's first 'A' as its
        // second half. A search by bytes finds the key here, one by characters does not.
        return "\xB0" + (Chance(50) ? Key() : FlipCase(Key()));  // behind a lead byte
      default:
        return Chance(50) ? Key() : Key() + "=" + StoredValue();
    }
  }

  std::vector<std::string> File() {
    std::vector<std::string> lines;
    // One file in ten is empty outright; the others draw up to 59 lines, or up to 399 for three in
    // ten of them.
    int count = Chance(10) ? 0 : Pick(Chance(30) ? 400 : 60);
    for (int i = 0; i < count; ++i) lines.push_back(Line(lines));
    if (Chance(20)) {  // one key many times over
      std::string line = Line(lines);
      for (int i = 0; i < 150; ++i) lines.push_back(line);
    }
    return lines;
  }

 private:
  std::mt19937 rng_;
};

struct Outcome {
  std::optional<StoreAnswer> answer;  // empty when the call failed
};

// Only a CallError counts as an outcome to compare. Any other exception passes through and fails
// the test.
template <class Fn>
Outcome Try(Fn fn) {
  try {
    return {fn()};
  } catch (const CallError&) {
    return {};
  }
}

std::string Describe(const Outcome& o) {
  if (!o.answer) return "failure";
  std::ostringstream s;
  // The stream prints six digits, so two values that differ in their last bits may look the same
  // in a failure's text.
  s << o.answer->value << (o.answer->changed ? " changed" : "")
    << (o.answer->trigger ? "" : " early end");
  return s.str();
}

bool Same(const Outcome& a, const Outcome& b) {
  if (a.answer.has_value() != b.answer.has_value()) return false;
  if (!a.answer) return true;
  // The value is compared by its bits: a NaN equals the same NaN, which == would deny, and 0
  // differs from -0, which == would miss.
  return std::memcmp(&a.answer->value, &b.answer->value, sizeof(float)) == 0 &&
         a.answer->changed == b.answer->changed && a.answer->trigger == b.answer->trigger;
}

class StoreDifferential : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    locale_.SetDecimalSeparator(GetParam());
    SetEnv(&env_);
    SetLocale(&locale_);
  }
  void TearDown() override {
    // The library must let go of env_ and locale_ here, before the fixture's members are
    // destroyed.
    SetEnv(nullptr);
    SetLocale(nullptr);
  }

  FaultEnv env_{DefaultEnv()};
  TestLocale locale_{DefaultLocale()};
};

constexpr uint32_t kSeeds = 20;
constexpr int kSteps = 1200;

TEST_P(StoreDifferential, KeyedValuesAnswersAsTheScans) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    Generator g(seed);
    std::vector<std::string> file = g.File();
    KeyedValues list(file);
    KeyedValuesModel model{file};
    ASSERT_EQ(list.Text(), model.Text()) << "seed " << seed;
    for (int step = 0; step < kSteps; ++step) {
      // Five in a hundred steps draw from -1 to 7, to try operations outside the usual ones;
      // nearly all the rest stay within 1 to 3.
      int op = g.Chance(5) ? g.Pick(9) - 1 : 1 + g.Pick(g.Chance(3) ? 5 : 3);  // mostly 1 to 3
      int32_t n = g.Number();
      float value = g.Chance(10) ? -1000000 : g.Value();
      std::string market = g.Market();
      Outcome got = Try([&] { return RunAsCall(list, op, n, value, market); });
      Outcome want = Try([&] { return model.Run(op, n, value, market); });
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                          ": op " + std::to_string(op) + " n " + std::to_string(n) + " value " +
                          std::to_string(value) + " market '" + market + "'";
      ASSERT_TRUE(Same(got, want)) << where << ": " << Describe(got) << " vs " << Describe(want);
      // Text and line count are compared after each step, so that a failure names the step that
      // broke them and not a later one that only shows it.
      ASSERT_EQ(list.LineCount(), model.lines.size()) << where;
      ASSERT_EQ(list.Text(), model.Text()) << where;
      if (g.Chance(1)) {  // now and then a fresh file's worth of lines
        // The lines become market texts of number 1, so the list also grows by odd keys in
        // mid-run, not only at loading. Only the answers are compared here; the text waits for a
        // later step.
        for (const std::string& line : g.File()) {
          ASSERT_TRUE(Same(Try([&] { return RunAsCall(list, kWriteValue, 1, 1, "SH" + line); }),
                           Try([&] { return model.Run(1, 1, 1, "SH" + line); })));
        }
      }
    }
  }
}

TEST_P(StoreDifferential, TagListAnswersAsTheScans) {
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    // The factor gives this test other files than the one above. A failure names the plain seed,
    // so a replay has to multiply it too.
    Generator g(seed * 7919);
    std::vector<std::string> file = g.File();
    TagList list(file);
    TagListModel model{file};
    ASSERT_EQ(list.Text(), model.Text()) << "seed " << seed;
    for (int step = 0; step < kSteps; ++step) {
      int op = g.Chance(3) ? g.Pick(10) - 2 : g.Pick(7);
      // Without this about one step in seven would clear the list and it would stay nearly empty.
      // With it some 34 of the 1200 steps do.
      if (op == 5 && g.Chance(80)) op = 1;  // clear less often
      int32_t n = g.Chance(5) ? 0 : g.Number();
      if (op == 0 && n == 0 && g.Chance(80)) n = 1;
      // m falls between n - 8 and n + 31, so some ranges run backwards. The sum needs 64 bits, as
      // n may be INT32_MAX, and is then clamped back into int32_t.
      int64_t wide = static_cast<int64_t>(n) + g.Pick(40) - 8;
      int32_t m = g.Chance(5)
                      ? g.Number()
                      : static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
      static const float kQuorums[] = {0, 1, 2, 3, 9, -2, 2.5f, 1e10f, kNaN};
      float quorum = kQuorums[g.Pick(std::size(kQuorums))];
      std::string market = g.Market();
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                          ": op " + std::to_string(op) + " n " + std::to_string(n) + " m " +
                          std::to_string(m) + " q " + std::to_string(quorum) + " market '" +
                          market + "'";
      // The difference is taken in 64 bits, since the two limits of int32_t lie further apart than
      // an int32_t can hold. An m far below n is left as it is.
      if (op == 6 && static_cast<int64_t>(m) - n > 100) {
        // The model tries every number of the range: keep its ranges narrow.
        m = n;
      }
      Outcome got = Try([&] { return RunAsCall(list, op, n, m, quorum, market); });
      Outcome want = Try([&] { return model.Run(op, n, m, quorum, market); });
      ASSERT_TRUE(Same(got, want)) << where << ": " << Describe(got) << " vs " << Describe(want);
      ASSERT_EQ(list.LineCount(), model.lines.size()) << where;
      ASSERT_EQ(list.Text(), model.Text()) << where;
      if (g.Chance(1)) {  // now and then many tags of one stock, for the range test
        for (int k = 0; k < 100; ++k) {
          // A hundred draws from -30 to 119 leave gaps and repeat some numbers, so ranges meet
          // both present and absent tags, and a tag may be set twice.
          int32_t number = g.Pick(150) - 30;
          ASSERT_TRUE(Same(Try([&] { return list.Tag(number, market); }),
                           Try([&] { return model.Run(1, number, 0, 0, market); })));
        }
      }
    }
  }
}

// The names are spelled out because a test name in GoogleTest may not hold '.' or ','.
INSTANTIATE_TEST_SUITE_P(Separators, StoreDifferential, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

}  // namespace
}  // namespace kfx
