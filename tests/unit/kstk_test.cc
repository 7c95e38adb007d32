// KSTK: entering, updating, clearing and querying the stock pool.
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "exports/exports.h"
#include "store/memstore.h"
#include "store/pool.h"
#include "store/pool_file.h"
#include "test_env.h"
#include "testing/hooks.h"

namespace kfx {
namespace {

// Runs the pool function through host calls and checks both its answer and the entries it leaves
// in memory or in the pool file. A test sends a stock code and an argument list through this
// helper, then reads the table back through StockPool() or Summary(). The KstkTest cases edit
// entries directly, so their fixture stops the background saver first. The PoolSaveTest cases
// start with it running and wait for it with JoinSavers() before they look at the file.
float Kstk(const std::string& code, std::vector<float> args,
           int32_t stamp = LocalStamp(2019, 4, 10), float price = 10.0f) {
  HostCall c;
  c.code = code;
  c.args = std::move(args);
  c.stamp = stamp;
  c.price = price;
  return c.Run(KSTK);
}

// The non-empty entries: "index:code,entry date,last date,price,value1,value2;".
std::string Summary() {
  std::ostringstream out;
  const PoolTable& pool = InspectPool();
  for (int i = 0; i < kPoolEntries; ++i) {
    if (InspectPool().IsEmpty(i)) continue;
    const TPoolEntry& e = pool[i];
    out << i << ":" << TextOf(e.Code) << "," << TextOf(e.EntryDate) << "," << TextOf(e.LastDate)
        << "," << EntryBarOf(e).Price << "," << ValueOf(e.Value1) << "," << ValueOf(e.Value2)
        << ";";
  }
  return out.str();
}

// The table is also read and written here directly, behind the calls' back:
// the background saver, which copies it, is stopped.
class KstkTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    StopSavers();
  }
  // 600000 entered on 3 April at 10.5 with 5 and 7, 000001 on 20 April at 3 with 5 and 0.
  void TwoStocks() {
    PoolTable& pool = InspectPool();
    std::memset(pool.entries(), 0, kPoolFileBytes);
    pool.RebuildIndex();
    ASSERT_EQ(Kstk("600000", {1, 0, 5, 7}, LocalStamp(2019, 4, 3), 10.5f), 1.0f);
    ASSERT_EQ(Kstk("000001", {1, 0, 5}, LocalStamp(2019, 4, 20), 3.0f), 1.0f);
  }
};

const char kTwo[] = "0:600000,2019/4/3,2019/4/3,10.5,5,7;1:000001,2019/4/20,2019/4/20,3,5,0;";

// Every call is made on 10 April at the price 10 for 600000 (in the pool) or
// 300750 (not in it), starting from TwoStocks().
TEST_F(KstkTest, OperationTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The arguments are operation, variant, Value1 and Value2. The operation is cut to a whole
  // number, so -0.9 acts as 0 and 2.9 as 2, but the variant is compared as it stands: 1.5 matches
  // neither 1 nor 2. An update with {1, 1, 0, 12.5} turns 5 and 7 into 5 and 12.5, because a zero
  // or omitted value leaves the stored one alone.
  struct Case {
    std::vector<float> args;
    // Chooses 600000 or 300750. An update for the absent 300750 enters it as a new stock, even
    // with variant 1.5, while that variant changes nothing for 600000.
    bool in_pool;
    float answer;
    std::string after;  // "" for kTwo, unchanged
  } cases[] = {
      {{0, 0}, true, 1, "-"},  // the whole pool cleared
      {{-0.9f, 0}, true, 1, "-"},
      {{0, 1}, true, 1, "1:000001,2019/4/20,2019/4/20,3,5,0;"},
      {{0, 1}, false, 1, ""},
      {{0, 2}, true, 0, ""},
      {{0, 1.5f}, true, 0, ""},
      {{1, 0}, true, 1, "0:600000,2019/4/10,2019/4/10,10,0,0;1:000001,2019/4/20,2019/4/20,3,5,0;"},
      {{1, 0, 1, 2}, false, 1, std::string(kTwo) + "2:300750,2019/4/10,2019/4/10,10,1,2;"},
      {{1.9f, 0, 1, 2}, false, 1, std::string(kTwo) + "2:300750,2019/4/10,2019/4/10,10,1,2;"},
      {{1, 1, 0, 12.5f},
       true,
       1,
       "0:600000,2019/4/3,2019/4/10,10.5,5,12.5;1:000001,2019/4/20,2019/4/20,3,5,0;"},
      {{1, 1, 9},
       true,
       1,
       "0:600000,2019/4/3,2019/4/10,10.5,9,7;1:000001,2019/4/20,2019/4/20,3,5,0;"},
      {{1, 1, 9}, false, 1, std::string(kTwo) + "2:300750,2019/4/10,2019/4/10,10,9,0;"},
      {{1, 2, 9}, true, 1, ""},
      {{1, 1.5f, 9}, true, 1, ""},
      {{1, nan, 9}, true, 1, ""},
      {{1, 1.5f}, false, 1, std::string(kTwo) + "2:300750,2019/4/10,2019/4/10,10,0,0;"},
      {{2, 1}, true, 7, ""},
      {{2, 1}, false, 0, ""},
      {{2, 2}, true, 10.5f, ""},
      {{2, 2}, false, 0, ""},
      {{2, 3}, true, 5, ""},
      {{2, 3}, false, 0, ""},
      {{2, 4}, true, 7, ""},
      {{2, 4}, false, 0, ""},
      {{2.9f, 5}, true, 1, ""},
      {{2, 5}, false, 0, ""},
      {{2, 6}, false, 2, ""},
      {{2, 6, 5}, false, 2, ""},
      {{2, 6, 7}, false, 0, ""},
      {{2, 7}, true, 0, ""},
      {{2, 1.5f}, true, 0, ""},
      {{2, 0}, true, 0, ""},
      {{3, 0}, true, 0, ""},
      {{-1, 0}, true, 0, ""},
      {{-1.5f, 1}, true, 0, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream name;
    for (float a : c.args) name << a << " ";
    SCOPED_TRACE(name.str() + (c.in_pool ? "in pool" : "not in pool"));
    TwoStocks();
    EXPECT_EQ(Kstk(c.in_pool ? "600000" : "300750", c.args), c.answer);
    EXPECT_EQ(Summary(), c.after.empty() ? kTwo : c.after == "-" ? "" : c.after);
  }
}

TEST_F(KstkTest, EnterCopiesTheBarAndCutsTheCode) {
  TBar bars[2] = {};
  bars[1] = TBar{LocalStamp(2019, 5, 1), 0xDEADBEEF, 2, 3, 4.25f, 5, 6, 0xFFFFFFFF};
  const float args[4] = {1, 0, 0.1f, -0.0f};
  float results[2] = {};
  TFormulaCall call = {};
  call.StockCode = " ABCDEFGHIJKL ";
  call.BarCount = 2;
  call.Bars = bars;
  call.ArgMark = -1;
  call.Arg1 = &args[0];
  call.Arg2 = &args[1];
  call.Arg3 = &args[2];
  call.Arg4 = &args[3];
  call.Results = results;
  ASSERT_EQ(KSTK(&call), 1);
  ASSERT_EQ(results[1], 1.0f);
  const TPoolEntry& e = InspectPool()[0];
  EXPECT_EQ(TextOf(e.Code), "ABCDEFGHIJ");
  EXPECT_EQ(std::memcmp(e.EntryBar, &bars[1], 32), 0);
  EXPECT_EQ(TextOf(e.EntryDate), "2019/5/1");
  EXPECT_EQ(TextOf(e.LastDate), "2019/5/1");
  EXPECT_EQ(ValueOf(e.Value1), static_cast<double>(0.1f));
  EXPECT_TRUE(std::signbit(ValueOf(e.Value2)));
  // A shorter code written over it keeps the character bytes past its length.
  InspectPool().ClearEntry(0);
  EXPECT_EQ(Kstk("XY", {1, 0}), 1.0f);
  EXPECT_EQ(e.Code.Length, 2);
  EXPECT_EQ(std::string(e.Code.Chars, 10), "XYCDEFGHIJ");
}

// The stored code is cut to 10 characters but the search uses all 11, so the two never match. Each
// call therefore takes another entry, and three calls leave three.
TEST_F(KstkTest, LongCodesAreNeverFoundAgain) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Kstk("ABCDEFGHIJK", {1, 0}), 1.0f);
  EXPECT_EQ(Kstk("ABCDEFGHIJK", {2, 5}), 0.0f);
  EXPECT_EQ(Kstk("", {2, 6}), 3.0f);
}

TEST_F(KstkTest, CodesAreTrimmed) {
  EXPECT_EQ(Kstk(" 600000\t", {1, 0}), 1.0f);
  EXPECT_EQ(Kstk("600000", {2, 5}), 1.0f);
  EXPECT_EQ(Kstk("  600000  ", {2, 5}), 1.0f);
  EXPECT_EQ(TextOf(InspectPool()[0].Code), "600000");
}

// An empty entry has an empty code, so a search for "" stops at one and reports it as present. A
// null code gives the same answer.
TEST_F(KstkTest, AnEmptyCodeFindsTheFirstEmptyEntry) {
  EXPECT_EQ(Kstk("", {2, 5}), 1.0f);
  HostCall null_code;
  null_code.code_null = true;
  null_code.args = {2, 5};
  EXPECT_EQ(null_code.Run(KSTK), 1.0f);
  // Entering it writes an empty code: the entry stays empty.
  EXPECT_EQ(Kstk("", {1, 0, 3}), 1.0f);
  EXPECT_EQ(Kstk("", {2, 6}), 0.0f);
}

// Value1 filters the count, and 0 means no filter: 5 matches A and B, while 0 matches all three.
TEST_F(KstkTest, CountsByValue1) {
  EXPECT_EQ(Kstk("A", {1, 0, 5}), 1.0f);
  EXPECT_EQ(Kstk("B", {1, 0, 5}), 1.0f);
  EXPECT_EQ(Kstk("C", {1, 0, 7}), 1.0f);
  EXPECT_EQ(Kstk("A", {2, 6, 5}), 2.0f);
  EXPECT_EQ(Kstk("A", {2, 6, 0}), 3.0f);
  EXPECT_EQ(Kstk("A", {2, 6, 0.1f}), 0.0f);
  EXPECT_EQ(Kstk("B", {1, 1, 0.1f}), 1.0f);
  EXPECT_EQ(Kstk("A", {2, 6, 0.1f}), 1.0f);  // the same float compares equal
}

// The answer is the bar's day of the month less the entry's, with the month and the time of day
// ignored: 2 May after 30 April gives 2 - 30 = -28.
TEST_F(KstkTest, DayDifferenceIsOfDaysOfTheMonth) {
  EXPECT_EQ(Kstk("A", {1, 0}, LocalStamp(2019, 4, 30)), 1.0f);
  EXPECT_EQ(Kstk("A", {2, 1}, LocalStamp(2019, 5, 2)), -28.0f);
  EXPECT_EQ(Kstk("A", {2, 1}, LocalStamp(2019, 4, 21)), -9.0f);
  EXPECT_EQ(Kstk("A", {2, 1}, LocalStamp(2019, 4, 30, 23, 59, 59)), 0.0f);
}

TEST_F(KstkTest, FullPoolTakesNoNewStock) {
  PoolTable& pool = InspectPool();
  for (int i = 0; i < kPoolEntries; ++i) InspectPool().SetCode(i, "S" + std::to_string(i));
  std::vector<unsigned char> before(sizeof(TPoolEntry) * kPoolEntries);
  std::memcpy(before.data(), pool.entries(), before.size());
  EXPECT_EQ(Kstk("NEW", {1, 0}), -1.0f);
  EXPECT_EQ(Kstk("NEW", {1, 1}), -1.0f);
  EXPECT_EQ(std::memcmp(before.data(), pool.entries(), before.size()), 0);
  EXPECT_EQ(Kstk("NEW", {2, 5}), 0.0f);
  EXPECT_EQ(Kstk("S5000", {1, 0, 4}), 1.0f);  // a stock in the pool is entered in place
  EXPECT_EQ(Kstk("", {2, 6}), 5001.0f);
}

TEST_F(KstkTest, UnconvertibleStampsFailEveryOperation) {
  ASSERT_EQ(Kstk("A", {1, 0, 5}), 1.0f);
  ASSERT_EQ(Kstk("B", {1, 0, 6}), 1.0f);
  const std::string before = Summary();
  const std::vector<std::vector<float>> operations = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2},
                                                      {2, 1}, {2, 5}, {2, 6}, {3, 0}, {2, 9}};
  // In the current bar: before 1970 local and not on a local midnight.
  for (const auto& args : operations) EXPECT_EQ(Kstk("A", args, -28801), -1.0f) << args[0];
  // In the entry of B.
  const int32_t bad = -28801;
  std::memcpy(InspectPool()[1].EntryBar, &bad, sizeof bad);
  for (const auto& args : operations) EXPECT_EQ(Kstk("B", args), -1.0f) << args[0];
  EXPECT_EQ(Summary(), before);
  EXPECT_EQ(Kstk("A", {2, 3}), 5.0f);
  EXPECT_EQ(Kstk("A", {1, 0}, -115200), 1.0f);  // a local midnight before 1970 converts
  EXPECT_EQ(TextOf(InspectPool()[0].EntryDate), "1969/12/31");
}

// The operation must fit a 64-bit integer before its low 32 bits are taken, which 1e19 does not.
// The refused codes hold a slash, a colon or a control character, or are 32 characters long.
TEST_F(KstkTest, BadArgumentsAndCodesTouchNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Kstk("A", {std::numeric_limits<float>::quiet_NaN(), 0}), -1.0f);
  EXPECT_EQ(Kstk("A", {inf, 0}), -1.0f);
  EXPECT_EQ(Kstk("A", {1e19f, 0}), -1.0f);
  EXPECT_EQ(Kstk("A", {4294967296.0f, 0}), 1.0f);  // low 32 bits: operation 0
  for (const char* code : {"60/000", "a:b", "x\x01y", "12345678901234567890123456789012"})
    EXPECT_EQ(Kstk(code, {1, 0}), -1.0f) << code;
  EXPECT_EQ(Summary(), "");
  HostCall gate;
  gate.code = "A";
  gate.args = {1, 0};
  gate.arg_mark = 0;
  EXPECT_EQ(gate.Run(KSTK), 0.0f);
  EXPECT_EQ(Summary(), "");
}

TEST_F(KstkTest, DateTextFollowsTheLocale) {
  locale_.UseDottedDates(true);
  EXPECT_EQ(Kstk("A", {1, 0}, LocalStamp(2019, 5, 1)), 1.0f);
  EXPECT_EQ(TextOf(InspectPool()[0].EntryDate), "1.5.2019");
  EXPECT_EQ(Kstk("A", {1, 1}, LocalStamp(2019, 12, 31)), 1.0f);
  EXPECT_EQ(TextOf(InspectPool()[0].LastDate), "31.12.2019");  // 10 bytes, nothing cut
  locale_.UseDottedDates(false);
}

// The pool reaches its file in the background as the stores do, so a host
// that crashes keeps the pool's changes along with the stores'.
class PoolSaveTest : public LibraryTest {};

TEST_F(PoolSaveTest, AChangeReachesThePoolFileWithoutAnUnload) {
  const std::string pool_file = DataPath("KStock.kfx");
  // Waits out saves already due, so that a file found later can only come from the call below.
  JoinSavers();
  std::remove(pool_file.c_str());
  EXPECT_EQ(Kstk("600519", {1, 0, 42}), 1.0f);
  JoinSavers();
  const std::string saved = ReadAll(pool_file);
  // The file holds the whole table however few stocks are in it: 405081 is 5001 entries of 81
  // bytes.
  ASSERT_EQ(saved.size(), 405081u);
  EXPECT_NE(saved.find("600519"), std::string::npos);
  EXPECT_EQ(Kstk("600519", {2, 5}), 1.0f);  // a read: nothing more to write
  std::remove(pool_file.c_str());
  JoinSavers();
  EXPECT_FALSE(Exists(pool_file));
}

TEST_F(PoolSaveTest, AtProcessExitAPoolACallHeldIsNotWritten) {
  EXPECT_EQ(Kstk("600519", {1, 0, 42}), 1.0f);
  JoinSavers();
  StopSavers();
  const std::string before = ReadAll(DataPath("KStock.kfx"));
  EXPECT_EQ(Kstk("600520", {1, 0, 43}), 1.0f);  // in memory only
  {
    LockedStore call(kStockPool);  // a call that the process exit cut short
    SaveStores(/*process_ending=*/true);
  }
  EXPECT_EQ(ReadAll(DataPath("KStock.kfx")), before);
  SaveStores(/*process_ending=*/true);
  EXPECT_NE(ReadAll(DataPath("KStock.kfx")).find("600520"), std::string::npos);
}

}  // namespace
}  // namespace kfx
