// `kfx show` shows what the library itself reads: the codes it lists for a
// block file are the codes KBLK finds, the last record it lists is the one
// KSAVE reads and writes after, the pool entries it lists are those KSTK
// finds, and the values and tags it lists are those the stores' reads find.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "exports/exports.h"
#include "host/codes.h"
#include "host/frame.h"
#include "kfx/show/show.h"
#include "kfx/show/show_model.h"
#include "store/keyed_values.h"
#include "store/tag_list.h"
#include "unit/test_env.h"

namespace kfxtool {
namespace {

using kfx::FileNote;

// Each test gives the same bytes or lines to both sides: show's reader, through Model or the line
// readers, and the library, through its exports or stores. The expected answers come mostly from
// what show reported, so the two must agree even on malformed input, and changing how one side
// reads without the other fails here. The file tests write into the scratch host folder first,
// then read it with Model and question it with Call. The store tests need no files and work on
// lines in memory.
const std::string kHeader("\xA5\x00\x51\xFF", 4);
// Built with explicit lengths, here and for the header: both hold zero bytes, at which a plain C
// string would end.
const std::string kPad(4, '\0');
const std::string kStocks = "\xD7\xD4\xD1\xA1\xB9\xC9";  // 自选股, block 0

// Puts a pad after every code, so two codes of eight bytes give 4 + 2 * 12 = 28 bytes. Lengths are
// not checked, which lets the cases pass in malformed entries.
std::string Block(std::initializer_list<std::string> codes) {
  std::string out = kHeader;
  for (const std::string& c : codes) out += c + kPad;
  return out;
}

// Copies the value as it lies in memory, so the argument's type sets the width: Bytes(10.5f) is
// four bytes, Bytes(1.0) is eight.
template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

class ShowTies : public kfx::LibraryTest {
 protected:
  // Reads again at every call, so a test can compare the model before and after a write.
  ShowModel Model(const char* section) {
    ShowOptions options;
    options.host_dir = host_.path() + "/";
    options.sections = {section};
    return ReadShowModel(options);
  }

  // The default stamp is a fixed day, which keeps the answers independent of the day the test
  // runs.
  float Call(kfx::ExportFn fn, const std::string& code, std::vector<float> args,
             int32_t stamp = kfx::LocalStamp(2020, 1, 2)) {
    kfx::HostCall c;
    c.code = code;
    c.args = std::move(args);
    c.stamp = stamp;
    return c.Run(fn);
  }
};

// Every stock code of six digits the bytes hold.
std::set<std::string> DigitRuns(const std::string& bytes) {
  // Moves on by one byte, not six, so overlapping runs all count: 1234567 gives 123456 and 234567.
  std::set<std::string> codes;
  // Adding to i, not subtracting from size(), keeps inputs shorter than six bytes from wrapping
  // round.
  for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
    const std::string six = bytes.substr(i, 6);
    if (std::all_of(six.begin(), six.end(), [](char c) { return c >= '0' && c <= '9'; }))
      codes.insert(six);
  }
  return codes;
}

TEST_F(ShowTies, TheCodesShowListsForABlockFileAreTheCodesKblkFinds) {
  ::mkdir((host_ / "USERDATA/block").c_str(), 0777);
  const std::string file = host_ / ("USERDATA/block/" + kStocks + ".BLK");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"well formed", Block({"SH600000", "SZ000001"})},
      {"junk and an S0 entry",
       kHeader + "SH600000" + kPad + "junk" + "S0400001" + kPad + "SZ000001" + kPad},
      {"an entry cut short", Block({"SZ000001"}) + "SH60"},
      {"a cut entry padded", Block({"SZ000001", std::string("SH6\0\0\0\0\0", 8)})},
      {"no header, no pads", "XXXXSH600000SZ000001"},
      {"S and letter apart", kHeader + "S" + kPad + "H600000"},
      {"letter case", Block({"sh600000", "SH600001"})},
      {"an S inside an entry", Block({"SH600000", "SZ00S001", "SH600001"})},
      {"blanks inside an entry", kHeader + "SH6 0 0000" + kPad + "SZ000001" + kPad},
      {"control bytes", Block({"SH600000", "SZ00000\x01"})},
      {"an entry starting inside another", "SH60SH600001"},
  };
  for (const Case& c : cases) {
    kfx::WriteAll(file, c.bytes);
    const ShowModel m = Model("blocks");
    // Must stop the test on failure, since files[0] is read next.
    ASSERT_EQ(m.blocks->files.size(), 1u) << c.what;
    const BlockShown& shown = m.blocks->files[0];
    std::set<std::string> found;  // what show lists, and notes lookups find
    for (const kfx::BlockEntry& e : shown.codes) found.insert(e.code);
    for (const FileNote& n : shown.file.notes)
      if (n.kind == FileNote::kBlockCodeAcross) found.insert(n.text);
    // Stocks are taken from the raw bytes as well as from show's list, so a code KBLK finds but
    // show leaves out fails too.
    std::set<std::string> stocks = DigitRuns(c.bytes);
    // 000002 stands in none of the cases, so a lookup that answered 1 for everything would be
    // caught.
    for (const char* more : {"600000", "000001", "600001", "000002"}) stocks.insert(more);
    for (const std::string& stock : stocks) {
      // Show lists codes with their market and the host passes them without, so the stock is
      // converted before it is looked up.
      const float expected = found.count(kfx::ToMarketCode(stock)) ? 1.0f : 0.0f;
      EXPECT_EQ(Call(KBLK, stock, {6, 0}), expected) << c.what << ": " << stock;
    }
  }
}

// Eight bytes: a four-byte stamp, then a four-byte float.
std::string Record(int32_t stamp, float value) { return Bytes(stamp) + Bytes(value); }

TEST_F(ShowTies, TheLastRecordShowListsIsTheOneKsaveReadsAndFollows) {
  ::mkdir((host_ / "USERDATA/SelfData").c_str(), 0777);
  ::mkdir((host_ / "USERDATA/SelfData/a1").c_str(), 0777);
  const std::string file = host_ / "USERDATA/SelfData/a1/SH600000.dat";
  const std::string jan1 = Record(1577836430, 1), jan2 = Record(1577922830, 2);
  const std::string blank(8, '\0');
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"whole records", jan1 + jan2},
      {"a record cut short", jan1 + jan2 + "abc"},
      {"blank records", jan1 + blank + blank},
      {"a last stamp of no day", jan1 + Record(-100000, 7)},
      {"a blank record alone", blank},
      {"no record", ""},
  };
  for (const Case& c : cases) {
    kfx::WriteAll(file, c.bytes);
    // Has to be read before the write below, which changes the file; at(0) fails the test if show
    // lists no file.
    const std::vector<HistoryDay> before = Model("history").history->files.at(0).days;
    EXPECT_EQ(Call(KSAVE, "600000", {1, 8888}), before.empty() ? 0.0f : before.back().value)
        << c.what;
    // A write on a later day follows the last record shown; none is lost.
    ASSERT_EQ(Call(KSAVE, "600000", {1, 42, 1}, kfx::LocalStamp(2020, 1, 5)), 1.0f) << c.what;
    const std::vector<HistoryDay> after = Model("history").history->files.at(0).days;
    // Exactly one record more: the write may neither replace the last one nor drop any. The case
    // cut short has 19 bytes, two records and three stray bytes, so a record put straight after
    // them would not start on a multiple of eight.
    ASSERT_EQ(after.size(), before.size() + 1) << c.what;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].stamp, before[i].stamp);
    EXPECT_EQ(after.back().day, "2020-01-05") << c.what;
    EXPECT_EQ(after.back().value, 42.0f) << c.what;
  }
}

TEST_F(ShowTies, ThePoolEntriesShowListsAreTheStocksKstkFinds) {
  // A text field of 11 bytes: a length byte, then up to ten characters, zero filled. The length is
  // stored as given, so it can claim more than the field holds, as 12 does for 0000010000XY, of
  // which ten characters fit.
  auto text = [](const std::string& s, uint8_t length) {
    std::string f(11, '\0');
    f[0] = static_cast<char>(length);
    std::memcpy(&f[1], s.data(), std::min<size_t>(s.size(), 10));
    return f;
  };
  auto record = [&](const std::string& code, uint8_t length, float price) {
    // The fields add up to 11 + 4 + 12 + 4 + 12 + 11 + 11 + 8 + 8 = 81 bytes, the size of the
    // all-zero record in the pool below.
    return text(code, length) + Bytes<int32_t>(1577836800) + std::string(12, '\0') + Bytes(price) +
           std::string(12, '\0') + text("2020/1/1", 8) + text("2020/1/2", 8) + Bytes(1.0) +
           Bytes(2.0);
  };
  // Six pieces, of which show must list four: among them are an all-zero record, a code of blanks,
  // a length past its field, a leading blank and a record cut at 40 of its 81 bytes.
  const std::string pool = record("600000", 6, 10.5f) + std::string(81, '\0') + record("  ", 2, 1) +
                           record("0000010000XY", 12, 8) + record(" 600001", 7, 3) +
                           record("300750", 6, 4).substr(0, 40);
  // The file is replaced while the library is unloaded, so the one loaded next starts with this
  // pool in place.
  Unload();
  kfx::WriteAll(DataPath("KStock.kfx"), pool);
  Load();
  const std::vector<PoolRow> rows = Model("pool").pool->rows;
  ASSERT_EQ(rows.size(), 4u);
  for (const PoolRow& r : rows) {
    // Trimmed to the form a host would pass: the entry stored with a leading blank is asked for as
    // 600001.
    const std::string code = kfx::Trim(r.code);
    EXPECT_EQ(Call(KSTK, code, {2, 5}), 1.0f) << code;
    EXPECT_EQ(Call(KSTK, code, {2, 2}), r.entry_price) << code;
  }
  // The loop only asks for rows show lists; comparing the count catches entries the library holds
  // beyond them.
  EXPECT_EQ(Call(KSTK, "600000", {2, 6, 0}), static_cast<float>(rows.size()));
}

TEST(ShowTiesStores, AValueShownAsReadableIsWhatAReadOfItsKeyAnswers) {
  const std::vector<std::string> lines = {
      "A5ASH600000=1.500", "A5ASH600000=2.000", "xA6ASH600000=9",   "A6ASH600000=3.000",
      "A7ASZ000001=abc",   "A7ASZ000001=4",     "A8ASH600000=1e3",  " A9ASH600000=5",
      "A10ASH6=1",         "A10ASH600000=2",    "A11ASH600000=7 x", "A12ASH600000= 8 ",
  };
  const std::vector<kfx::ValueLine> values = kfx::ReadValueLines(lines, nullptr);
  kfx::KeyedValues list(lines);
  for (const kfx::ValueLine& v : values) {
    const kfx::ValueLine* readable = nullptr;
    // Does not stop at the first match: if several lines of one key were marked readable, the last
    // would be compared.
    for (const kfx::ValueLine& w : values)
      if (w.number == v.number && w.stock == v.stock && w.readable) readable = &w;
    kfx::StoreAnswer answer;
    // Checked both ways: a read that succeeds needs a readable line with the same value, and one
    // that fails needs there to be none.
    if (list.Read(v.number, v.stock, &answer).ok()) {
      ASSERT_NE(readable, nullptr) << "line " << v.line;
      EXPECT_EQ(answer.value, readable->value) << "line " << v.line;
    } else {
      EXPECT_EQ(readable, nullptr) << "line " << v.line;
    }
  }
}

TEST(ShowTiesStores, EveryTagShownIsATagTheStoreHas) {
  const std::vector<std::string> lines = {"A7ASH600000", " A8ASH600000 ", "A9ASZ000001\t",
                                          "A10ASH",      "xA7ASZ000001",  "A-3ASH600001"};
  const std::vector<kfx::TagLine> tags = kfx::ReadTagLines(lines, nullptr);
  // Without this count an empty list would pass, as the loop would have nothing to check. One of
  // the six lines must yield no tag.
  ASSERT_EQ(tags.size(), 5u);
  kfx::TagList list(lines);
  for (const kfx::TagLine& t : tags)
    EXPECT_EQ(list.HasTag(t.number, t.stock).value, 1.0f) << "line " << t.line;
}

}  // namespace
}  // namespace kfxtool
