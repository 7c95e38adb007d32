// The stock pool's index against plain scans of the table: seeded random runs
// of KSTK calls, codes written straight into entries (duplicates, codes with
// blanks around them, long codes cut to 10 bytes), cleared entries, cleared,
// full and thinned-out pools, and reloads from the pool file. After every step each
// lookup must answer as the scan does. A failure names the seed and the step.
#include <algorithm>
#include <map>
#include <random>
#include <string_view>

#include "exports/exports.h"
#include "host/codes.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// The lookups as the table defines them, entry by entry.
std::string_view ScannedCode(int i) {
  std::string_view code = TextOf(InspectPool()[i].Code);
  while (!code.empty() && static_cast<unsigned char>(code.front()) <= 32) code.remove_prefix(1);
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= 32) code.remove_suffix(1);
  return code;
}

int ScanFind(std::string_view code) {
  for (int i = 0; i < kPoolEntries; ++i)
    if (ScannedCode(i) == code) return i;
  return -1;
}

int ScanKept() {
  int kept = 0;
  for (int i = 0; i < kPoolEntries; ++i) kept += !ScannedCode(i).empty();
  return kept;
}

// Codes as the host passes them: some the same once trimmed, some cut to
// the same 10 bytes, double-byte ones.
const char* const kCallCodes[] = {
    "600000",      " 600000 ",    "600001", "000001",   "A",     "B", "ABCDEFGHIJ",
    "ABCDEFGHIJK", "ABCDEFGHIJX", "X Y",    "\xB0\xA1", "S5000", "",  "1234567890",
};
// Codes as a pool file or a direct write may leave them.
const char* const kStoredCodes[] = {
    "600000", "  600000", "600000\t", "A", " A ", "   ", "", "ABCDEFGHIJKLM", "X Y", "\xB0\xA1",
};

class PoolIndexTest : public LibraryTest {
 protected:
  std::mt19937 rng_;
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  float Kstk(const std::string& code, std::vector<float> args) {
    HostCall c;
    c.code = code;
    c.args = std::move(args);
    return c.Run(KSTK);
  }

  // A pool file of up to 300 records, many of one code, some with length
  // bytes above 10.
  std::string CraftedPoolFile() {
    std::string file;
    const int records = Pick(300);
    for (int i = 0; i < records; ++i) {
      std::string r(81, '\0');
      const std::string code = kStoredCodes[Pick(std::size(kStoredCodes))];
      r[0] = static_cast<char>(Pick(8) == 0 ? 11 + Pick(200) : std::min<size_t>(code.size(), 10));
      r.replace(1, std::min<size_t>(code.size(), 10), code.substr(0, 10));
      file += r;
    }
    return file;
  }

  // One random change; returns what it did.
  std::string Step() {
    const std::string code = kCallCodes[Pick(std::size(kCallCodes))];
    const int roll = Pick(100);
    if (roll < 40) {
      const float selector = static_cast<float>(Pick(3));
      Kstk(code, {1, selector, static_cast<float>(Pick(3))});
      return "enter '" + code + "' selector " + std::to_string(selector);
    }
    if (roll < 55) {
      Kstk(code, {0, 1});
      return "clear the entry of '" + code + "'";
    }
    if (roll < 75) {
      const int entry = Pick(4) == 0 ? Pick(kPoolEntries) : Pick(40);
      const std::string stored = kStoredCodes[Pick(std::size(kStoredCodes))];
      InspectPool().SetCode(entry, stored);
      return "set entry " + std::to_string(entry) + " to '" + stored + "'";
    }
    if (roll < 85) {
      const int entry = Pick(60);
      InspectPool().ClearEntry(entry);
      return "clear entry " + std::to_string(entry);
    }
    if (roll < 88) {
      Kstk(code, {0, 0});
      return "clear the pool";
    }
    if (roll < 91) {
      for (int i = 0; i < kPoolEntries; ++i)
        if (InspectPool().IsEmpty(i)) InspectPool().SetCode(i, "F" + std::to_string(i));
      EXPECT_EQ(Kstk("NEW", {1, 0}), -1.0f);  // the full pool takes no new stock
      return "fill the pool";
    }
    if (roll < 93) {
      // Many codes leave the index at once, or change, all over the pool.
      for (int i = 0; i < kPoolEntries; ++i) {
        if (Pick(3) == 0) InspectPool().ClearEntry(i);
        if (Pick(9) == 0) InspectPool().SetCode(i, "G" + std::to_string(Pick(2000)));
      }
      return "thin the pool out";
    }
    if (roll < 96) {
      Unload();
      Load();
      StopSavers();
      return "unload and load";
    }
    Unload();
    WriteAll(DataPath("KStock.kfx"), CraftedPoolFile());
    Load();
    StopSavers();
    return "load a crafted pool file";
  }

  void ExpectSameAsScans(std::string_view code, const std::string& where) {
    ASSERT_EQ(InspectPool().Find(code), ScanFind(code)) << where << ": '" << code << "'";
  }
};

TEST_F(PoolIndexTest, AnswersAsTheScans) {
  constexpr uint32_t kSeeds = 6;
  constexpr int kSteps = 700;
  // The table is read and written here directly, not saved, and the many
  // reloads need not reach the disk.
  StopSavers();
  env_.SetSyncs(false);
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    rng_.seed(seed);
    Kstk("", {0, 0});  // an empty pool to start from
    for (int step = 0; step < kSteps; ++step) {
      const std::string what = Step();
      const std::string where =
          "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" + what + ")";
      ASSERT_EQ(InspectPool().FirstEmpty(), ScanFind("")) << where;
      ASSERT_EQ(InspectPool().Kept(), ScanKept()) << where;
      ASSERT_EQ(Kstk("", {2, 6}), static_cast<float>(ScanKept())) << where;
      for (int k = 0; k < 3; ++k) {
        const std::string code = Trim(kCallCodes[Pick(std::size(kCallCodes))]);
        ExpectSameAsScans(code.substr(0, 10), where);
        ASSERT_EQ(Kstk(code, {2, 5}), ScanFind(code) >= 0 ? 1.0f : 0.0f) << where << " " << code;
      }
      if (step % 100 == 0 || what == "thin the pool out") {
        // Every code held at its first entry, in one pass over the table.
        std::map<std::string_view, int> first;
        for (int i = 0; i < kPoolEntries; ++i) first.emplace(ScannedCode(i), i);
        for (const auto& [code, entry] : first)
          ASSERT_EQ(InspectPool().Find(code), entry) << where << ": '" << code << "'";
        for (const char* c : kStoredCodes) ExpectSameAsScans(c, where);
      }
    }
  }
}

}  // namespace
}  // namespace kfx
