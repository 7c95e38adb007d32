// The stock pool through a host process: KSTK changes the pool in memory,
// unload writes the pool file and the next load reads it back.
#include <gtest/gtest.h>

#include <string>

#include "host_folder.h"

namespace kfx {
namespace {

// The pool file has a fixed size, 5001 entries of 81 bytes each: 5001 * 81 = 405081.
constexpr size_t kPoolFileBytes = 405081;

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Pool, WithoutAPoolFileUnloadWritesAnEmptyOne) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KSTK", "2", "5", "--code", "600000"}), "0");
  EXPECT_FALSE(Exists(host.Data("KStock1.kfx")));
  EXPECT_EQ(ReadAll(host.Data("KStock.kfx")), std::string(kPoolFileBytes, '\0'));
  // An empty pool is still dumped in full: each of the 5001 entries gives an empty code, a comma,
  // an empty date and CR LF, which is 3 bytes.
  const std::string dump = ReadAll(host.Data("KStock2.kfx"));
  EXPECT_EQ(dump.size(), 5001u * 3);
  EXPECT_EQ(CountOf(dump, ",\r\n"), 5001u);
}

TEST(Pool, AnEnteredStockComesBackAtTheNextLoad) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KSTK", "1", "0", "5", "--code", "600000", "--date", "2019-5-1", "--price",
                       "12.5"}),
            "1");
  EXPECT_EQ(ReadAll(host.Data("KStock.kfx")).size(), kPoolFileBytes);
  const std::string line = FirstLine(ReadAll(host.Data("KStock2.kfx")));
  if (host.windows()) {
    // The locale's short date format decides the text.
    EXPECT_EQ(line.rfind("600000,", 0), 0u) << line;
    EXPECT_NE(line.find("2019"), std::string::npos) << line;
  } else {
    EXPECT_EQ(line, "600000,2019/5/1");
  }

  // Each Call is a new load, so this answer has been through the pool file. The load dump KStock1
  // must then begin with the line the previous unload wrote to KStock2.
  EXPECT_EQ(host.Call({"KSTK", "2", "2", "--code", "600000"}), "12.5");
  EXPECT_EQ(FirstLine(ReadAll(host.Data("KStock1.kfx"))), line);
  EXPECT_EQ(host.Call({"KSTK", "2", "3", "--code", " 600000 "}), "5");
  // Days since the entry date: May 7 less May 1 is 6.
  EXPECT_EQ(host.Call({"KSTK", "2", "1", "--code", "600000", "--date", "2019-5-7"}), "6");
  // The "-" leaves the third argument missing, so 8 goes to the value read with 4 while the 5 read
  // with 3 stays.
  EXPECT_EQ(host.Call({"KSTK", "1", "1", "-", "8", "--code", "600000", "--date", "2019-5-8"}), "1");
  EXPECT_EQ(host.Call({"KSTK", "2", "4", "--code", "600000"}), "8");
  EXPECT_EQ(host.Call({"KSTK", "2", "3", "--code", "600000"}), "5");
  EXPECT_EQ(host.Call({"KSTK", "1", "0", "7", "--code", "000001"}), "1");
  // With 5 just 600000 is counted, as 000001 was entered with 7; with 0 both are.
  EXPECT_EQ(host.Call({"KSTK", "2", "6", "5"}), "1");
  EXPECT_EQ(host.Call({"KSTK", "2", "6", "0"}), "2");

  EXPECT_EQ(host.Call({"KSTK", "0", "1", "--code", "600000"}), "1");
  EXPECT_EQ(host.Call({"KSTK", "2", "5", "--code", "600000"}), "0");
  EXPECT_EQ(host.Call({"KSTK", "2", "5", "--code", "000001"}), "1");
  // -0.9 works as operation 0, and a second argument of 0 empties the pool: 000001 was still in
  // it.
  EXPECT_EQ(host.Call({"KSTK", "-0.9", "0"}), "1");
  EXPECT_EQ(host.Call({"KSTK", "2", "6", "0"}), "0");
}

TEST(Pool, BadCodesAndStampsAnswerMinusOne) {
  HostFolder host;
  EXPECT_EQ(host.Call({"KSTK", "1", "0", "--code", "..\\x/y"}), "-1");
  // The day before 1970-01-01 is refused as a stamp, and the count below shows that neither
  // refused call entered a stock.
  EXPECT_EQ(host.Call({"KSTK", "1", "0", "--code", "A", "--date", "1969-12-31"}), "-1");
  EXPECT_EQ(host.Call({"KSTK", "2", "6", "0"}), "0");
}

}  // namespace
}  // namespace kfx
