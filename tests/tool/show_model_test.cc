// What `kfx show` reads of each kind of data file through the library's
// readers, and how it words the places where a file is not as the library
// writes it.
#include "kfx/show/show_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "kfx/show/show_notes.h"
#include "kfx/text/console.h"
#include "kfx/text/messages.h"
#include "store/block_file.h"
#include "store/keyed_values.h"
#include "store/marker_file.h"
#include "store/slots.h"
#include "store/store_text.h"
#include "store/tag_list.h"
#include "testing/fault_env.h"
#include "testing/hooks.h"
#include "testing/test_locale.h"

namespace kfxtool {
namespace {

using kfx::FileNote;

// Builds an 11-byte text field: a length byte, then ten bytes padded with zeros. At most ten
// characters are copied, but the length byte takes the full size. PoolRecord combines such fields
// with raw values from Bytes into one record of the pool file; the history tests use Bytes alone.
std::string Text(const std::string& s) {
  std::string f(11, '\0');
  f[0] = static_cast<char>(s.size());
  std::memcpy(&f[1], s.data(), std::min<size_t>(s.size(), 10));
  return f;
}

// Copies the value's memory as it stands, so the argument's type sets the width: 2.5 gives eight
// bytes, 12.5f gives four. Integers are passed with an explicit int32_t to fix theirs.
template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// One record is 11 + 32 + 11 + 11 + 8 + 8 = 81 bytes. The price starts at byte 27, the first value
// at 65 and the second at 73; the tests below cut and pad files by these offsets.
std::string PoolRecord(const std::string& code, float price, double v1) {
  std::string bar =
      Bytes<int32_t>(1577836800) + std::string(12, '\0') + Bytes(price) + std::string(12, '\0');
  return Text(code) + bar + Text("2020/1/1") + Text("2020/1/2") + Bytes(v1) + Bytes(2.5);
}

// Joins all notes in order, so comparing the result also proves that no other note was made.
std::string Wheres(const std::vector<FileNote>& notes) {
  std::string out;
  for (const NoteText& i : Describe(notes)) out += i.where + ": " + i.what + "\n";
  return out;
}

TEST(Pool, ReadsEntriesThatHoldACode) {
  // Records 0 and 3 hold codes, record 1 is all zeros and record 2 has a code of blanks. An
  // entry's index is its place in the file, so the second row listed has index 3.
  std::string file = PoolRecord("600000", 10.5f, 3) + std::string(81, '\0') +
                     PoolRecord("  ", 1, 1) + PoolRecord("000001", 8, -1);
  // Fills the table to its full 5001 records, so that the file is neither cut short nor too long.
  file += std::string(81 * 5001 - file.size(), '\0');
  std::vector<FileNote> notes;
  const std::vector<PoolRow> e = PoolRows(file, &notes);
  EXPECT_TRUE(notes.empty()) << Wheres(notes);
  ASSERT_EQ(e.size(), 2u);  // the blank code counts as empty
  EXPECT_EQ(e[0].code, "600000");
  EXPECT_EQ(e[0].entry_price, 10.5f);
  EXPECT_EQ(e[0].entry_date, "2020/1/1");
  EXPECT_EQ(e[0].last_date, "2020/1/2");
  EXPECT_EQ(e[0].value1, 3);
  EXPECT_EQ(e[1].index, 3);
  EXPECT_EQ(e[1].entry_time, 1577836800);
}

TEST(Pool, FlagsAPartialRecordAndReadsItsStart) {
  // The cut at 70 bytes leaves the code, the bar and both dates whole, but only five of the eight
  // bytes of the first value. The partial record begins at 81, right after the whole one.
  const std::string file = PoolRecord("600000", 1, 1) + PoolRecord("000001", 8, 7).substr(0, 70);
  std::vector<FileNote> notes;
  const std::vector<PoolRow> e = PoolRows(file, &notes);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].code, "000001");
  EXPECT_EQ(e[1].value1, 0);  // cut off: reads as cleared
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Describe(notes[0]).where, "offset 81");
  EXPECT_NE(Describe(notes[0]).what.find("partial record of 70 bytes"), std::string::npos);
}

TEST(Pool, FlagsLongTextsAndBytesPastTheTable) {
  std::string rec = PoolRecord("600000", 1, 1);
  // The field still holds six digits and four zero bytes, so reading ten characters keeps the
  // zeros and the code's size is 10.
  rec[0] = 12;  // a length above 10 reads as 10
  // One record and 5000 empty ones fill the table; the extra bytes therefore start at 81 * 5001 =
  // 405081.
  std::string file = rec + std::string(81 * 5000, '\0') + "xyz";
  std::vector<FileNote> notes;
  const std::vector<PoolRow> e = PoolRows(file, &notes);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].code.size(), 10u);
  EXPECT_EQ(
      Wheres(notes),
      "offset 0: code length 12 is above 10; read as 10\n"
      "offset 405081: 3 bytes after the last of the 5001 records; the library ignores them\n");
}

TEST(StoreLines, BreakLikeTheLibrary) {
  using kfx::SplitStoreText;
  // CRLF, a lone CR and a lone LF each end one line.
  EXPECT_EQ(SplitStoreText("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // LF before CR is two breaks with an empty line between them, while a break at the very end
  // opens no further line.
  EXPECT_EQ(SplitStoreText("a\n\rb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  // A zero byte ends the text, and what follows is not read. The length 10 is given because the
  // literal would otherwise stop at that byte.
  EXPECT_EQ(SplitStoreText(std::string("a\r\nbc\0d\r\ne", 10)),
            (std::vector<std::string>{"a", "bc"}));
  EXPECT_TRUE(SplitStoreText("").empty());
}

// A stored number reads as the library reads it, with the decimal separator
// of the user's locale: what a read of the slot answers on this system.
TEST(StoredNumber, ReadsWithTheLocalesSeparator) {
  struct Case {
    char separator;
    const char* text;
    bool number;
    float value;
  } cases[] = {
      {'.', " 1.500 ", true, 1.5f}, {'.', "-2,250", false, 0}, {',', "-2,250", true, -2.25f},
      {',', "1.500", false, 0},     {'.', "", false, 0},       {'.', "1.5x", false, 0},
      {'.', "1e3", true, 1000},     {'.', "1e39", false, 0},   {'.', "+7", true, 7},
  };
  kfx::FaultEnv env(kfx::DefaultEnv());
  kfx::TestLocale locale(kfx::DefaultLocale());
  kfx::SetEnv(&env);
  kfx::SetLocale(&locale);
  for (const Case& c : cases) {
    locale.SetDecimalSeparator(c.separator);
    std::vector<FileNote> notes;
    const std::vector<kfx::SlotLine> s = kfx::ReadSlotLines({"x", c.text}, &notes);
    const bool blank = std::string(c.text).empty();
    ASSERT_EQ(s.size(), blank ? 1u : 2u) << c.text;
    if (blank) continue;
    EXPECT_EQ(s[1].value, c.value) << c.separator << " " << c.text;
    EXPECT_EQ(notes.size(), c.number ? 1u : 2u) << c.separator << " " << c.text;
  }
  kfx::SetEnv(nullptr);
  kfx::SetLocale(nullptr);
}

TEST(KeyedValues, SplitsKeysAndFlagsWhatReadsCannotUse) {
  std::vector<FileNote> notes;
  const std::vector<kfx::ValueLine> v =
      kfx::ReadValueLines({"A5ASH600000=1.500", "A-2ASZ000001=-3.000", "A5ASH600000=2.000",
                           "A7ASH600000=abc", "garbage", "", "A05ASH600000=1.000"},
                          &notes);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].number, 5);
  EXPECT_EQ(v[0].stock, "SH600000");
  EXPECT_EQ(v[0].value, 1.5);
  EXPECT_TRUE(v[0].readable);
  EXPECT_EQ(v[1].number, -2);
  EXPECT_FALSE(v[2].readable);  // shadowed by line 1
  EXPECT_FALSE(v[3].readable);
  EXPECT_EQ(Wheres(notes),
            "line 3: a second line for A5ASH600000; reads answer line 1\n"
            "line 4: value \"abc\" is not a number; a read of A7ASH600000 fails\n"
            "line 5: \"garbage\" is no value line (A<number>A<stock>=<value>)\n"
            "line 7: \"A05ASH600000=1.000\" is no value line (A<number>A<stock>=<value>)\n");
}

TEST(Tags, SplitsTagsAndFlagsOtherLines) {
  std::vector<FileNote> notes;
  const std::vector<kfx::TagLine> t =
      kfx::ReadTagLines({"A7ASH600000", "A7ASZ000001", "A8A", "x"}, &notes);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].stock, "SZ000001");
  EXPECT_EQ(t[1].line, 2);
  EXPECT_EQ(notes.size(), 2u);
}

TEST(Slots, ReadNonEmptySlotsAndFlagWhatReadsAsZero) {
  // Line n holds slot n - 1, so 2001 lines reach slot 2000, one past the last slot that reads use.
  // It is still listed, with a note, while the empty slots pass in silence.
  std::vector<std::string> lines(2001);
  lines[1] = "3.000";
  lines[7] = "abc";
  lines[2000] = "1.000";
  std::vector<FileNote> notes;
  const std::vector<kfx::SlotLine> s = kfx::ReadSlotLines(lines, &notes);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].slot, 1);
  EXPECT_EQ(s[0].value, 3);
  EXPECT_EQ(s[1].value, 0);
  EXPECT_EQ(Wheres(notes),
            "line 8: slot 7 holds \"abc\", not a number; it reads as 0\n"
            "line 2001: slot 2000 lies above 0 ... 1999 and is never read\n");
}

TEST(History, ReadsDaysAndFlagsAPartialRecord) {
  // A record is a four-byte stamp and a four-byte float, so the rest starts at offset 16. The
  // first stamp lies 370 seconds before midnight UTC of 2020-01-01 and still reads as that day:
  // days are not cut at UTC midnight.
  const std::string file =
      Bytes<int32_t>(1577836430) + Bytes(12.5f) + Bytes<int32_t>(1577922830) + Bytes(13.0f) + "abc";
  std::vector<FileNote> notes;
  const std::vector<HistoryDay> r = HistoryDays(file, &notes);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].day, "2020-01-01");
  EXPECT_EQ(r[1].day, "2020-01-02");
  EXPECT_EQ(r[1].value, 13.0f);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Describe(notes[0]).where, "offset 16");
  EXPECT_NE(Describe(notes[0]).what.find("partial record of 3 bytes"), std::string::npos);
}

TEST(History, FlagsAStampThatNamesNoDay) {
  std::vector<FileNote> notes;
  // The stamp is -(8 * 3600) - 1, one second before 1970-01-01 begins on a clock eight hours ahead
  // of UTC. The record is kept in the list with an empty day.
  const std::vector<HistoryDay> r = HistoryDays(Bytes<int32_t>(-28801) + Bytes(1.0f), &notes);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].day, "");
  EXPECT_EQ(Wheres(notes),
            "offset 0: stamp -28801 names no day; the library counts it as older than any day\n");
}

TEST(History, BlankRecordsAtTheEndAreNoRecords) {
  const std::string day = Bytes<int32_t>(1577836430) + Bytes(12.5f);
  const std::string blank(8, '\0');
  std::vector<FileNote> notes;
  // The blank records stand at 8 and 16 and the two loose bytes at 24. The loose bytes do not keep
  // the blank run from counting as the end of the file.
  const std::vector<HistoryDay> r = HistoryDays(day + blank + blank + "ab", &notes);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].value, 12.5f);
  EXPECT_EQ(Wheres(notes),
            "offset 8: 2 blank records (zero bytes); the library reads no record there, and the "
            "next history write overwrites them\n"
            "offset 24: partial record of 2 bytes (8 expected); the library ignores it and drops "
            "it at the next history write\n");
  // The readers add to the list they are given, so it must be emptied before the next check.
  notes.clear();
  EXPECT_EQ(HistoryDays(blank + day, &notes).size(), 2u);  // only at the end
  EXPECT_TRUE(notes.empty()) << Wheres(notes);
}

// The length is given because the header contains a zero byte, where a plain literal would end.
// With the pad below, an entry takes 8 + 4 = 12 bytes and the first starts at offset 4.
const std::string kHeader("\xA5\x00\x51\xFF", 4);
const std::string kPad(4, '\0');

TEST(Block, ReadsAWellFormedFileWithoutNotes) {
  std::vector<FileNote> notes;
  const kfx::BlockRead b =
      kfx::ReadBlockFile(kHeader + "SH600000" + kPad + "SZ000001" + kPad, &notes);
  EXPECT_TRUE(notes.empty()) << Wheres(notes);
  ASSERT_EQ(b.codes.size(), 2u);
  EXPECT_EQ(b.codes[1].code, "SZ000001");
  EXPECT_EQ(b.codes[1].offset, 16);
  // A header with nothing after it is a valid, empty block.
  EXPECT_TRUE(kfx::ReadBlockFile(kHeader, &notes).codes.empty());
  EXPECT_TRUE(notes.empty());
}

TEST(Block, FlagsTheBytesTheLibraryDrops) {
  std::vector<FileNote> notes;
  // The first entry ends at 16. The junk, the S0 entry and its pad make 16 bytes up to the next
  // code at 32, and they are reported as one run. S0400001 is dropped although it starts with S,
  // as neither H nor Z follows.
  const kfx::BlockRead b = kfx::ReadBlockFile(
      kHeader + "SH600000" + kPad + "junk" + "S0400001" + kPad + "SZ000001" + kPad, &notes);
  ASSERT_EQ(b.codes.size(), 2u);
  EXPECT_EQ(b.codes[1].code, "SZ000001");
  EXPECT_EQ(b.codes[1].offset, 32);
  EXPECT_EQ(Wheres(notes),
            "offset 16: 16 bytes dropped by the library: 6A 75 6E 6B 53 30 34 30 30 30 30 31 00 "
            "00 00 00\n");
}

TEST(Block, FlagsABadHeaderAndACodeCutShort) {
  std::vector<FileNote> notes;
  // A wrong header does not stop the reading: its four bytes are noted as a bad header and again
  // as dropped, and the code after them is still found. The cut code goes to partial, not to
  // codes.
  const kfx::BlockRead b = kfx::ReadBlockFile("XXXXSH600000" + kPad + "SH60", &notes);
  EXPECT_EQ(b.codes.size(), 1u);
  EXPECT_EQ(b.partial.code, "SH60");
  EXPECT_EQ(Wheres(notes),
            "offset 0: the header is not A5 00 51 FF\n"
            "offset 0: 4 bytes dropped by the library: 58 58 58 58 \"XXXX\"\n"
            "offset 16: code \"SH60\" is cut short\n");
}

// An entry the file had cut short, as an edit pads it: still cut short, but
// its padding is the layout, not bytes the reading drops.
TEST(Block, APaddedCutEntryIsCutShortAndDropsNothing) {
  std::vector<FileNote> notes;
  // SH6 and five zero bytes fill the eight bytes of a code, and the usual pad follows.
  const kfx::BlockRead b =
      kfx::ReadBlockFile(kHeader + "SZ000001" + kPad + "SH6" + std::string(5, '\0') + kPad, &notes);
  ASSERT_EQ(b.codes.size(), 1u);
  EXPECT_EQ(b.partial.code, "SH6");
  EXPECT_EQ(Wheres(notes), "offset 16: code \"SH6\" is cut short\n");
}

// An entry that starts inside another leaves its code across two entries of
// the text, where lookups find it.
TEST(Block, FlagsACodeLookupsFindAcrossEntries) {
  std::vector<FileNote> notes;
  // The text read is SH60SSH600001, with the inner S standing twice. Cut into eights it gives
  // SH60SSH6 and the rest 00001, while SH600001 spans characters 5 to 12, across that cut. The
  // offsets in the notes are those of the file, so this code is reported at 8, where its S stands.
  const kfx::BlockRead b = kfx::ReadBlockFile(kHeader + "SH60SH600001" + kPad, &notes);
  ASSERT_EQ(b.codes.size(), 1u);
  EXPECT_EQ(b.codes[0].code, "SH60SSH6");
  EXPECT_EQ(Wheres(notes),
            "offset 4: code \"SH60SSH6\" is no market code\n"
            "offset 8: code \"SH600001\" stands across two entries; KBLK's lookups find it "
            "there\n"
            "offset 11: code \"00001\" is cut short\n");
}

// A host folder whose name holds the GBK bytes of 股票 (as Windows gives
// names in code page 936; on POSIX the tool reads such bytes as GBK), with a
// pool of one entry and the block file 自选股.BLK, named in GBK too.
ShowModel ModelInGbkFolder(double value1, double value2) {
  ShowModel m;
  m.host_dir = "/h/\xB9\xC9\xC6\xB1/";
  m.userdata = m.host_dir + "USERDATA/";
  m.ext = ".kfx";
  PoolSection pool;
  pool.file.path = m.userdata + "KData/KStock.kfx";
  pool.file.exists = true;
  PoolRow row;
  row.code = "600000";
  row.entry_price = 10.6f;
  row.value1 = value1;
  row.value2 = value2;
  pool.rows.push_back(row);
  pool.held = 1;
  m.pool = pool;
  BlocksSection blocks;
  blocks.folder = m.userdata + "block";
  blocks.exists = true;
  BlockShown block;
  block.name = "\xD7\xD4\xD1\xA1\xB9\xC9.BLK";
  block.file.path = blocks.folder + "/" + block.name;
  block.file.exists = true;
  blocks.files.push_back(block);
  m.blocks = blocks;
  return m;
}

// Every name of the system is shown in UTF-8, as the rest of the output:
// the host's folder in the text's first line and the block file's name in
// both forms.
TEST(ShowOutput, NamesOfTheSystemAreUtf8) {
  const ShowModel m = ModelInGbkFolder(1, 2);
  const std::string text = RenderText(m);
  EXPECT_TRUE(IsUtf8(text)) << text;
  EXPECT_NE(text.find("/h/股票/USERDATA/"), std::string::npos) << text;
  EXPECT_NE(text.find("自选股.BLK"), std::string::npos) << text;
  const std::string json = RenderJson(m);
  EXPECT_TRUE(IsUtf8(json)) << json;
  EXPECT_EQ(nlohmann::json::parse(json)["blocks"]["files"][0]["file"], "自选股.BLK");
}

// The pool's numbers are the formula's floats widened to doubles: each is
// shown with the float's shortest digits; a double that is no float (another
// program wrote it) keeps its own.
TEST(ShowOutput, PoolNumbersAsTheirFloats) {
  struct Case {
    double value;
    const char* text;
    bool is_float;  // a JSON reader reads it back as the float
  } cases[] = {
      {static_cast<double>(10.6f), "10.6", true},
      {static_cast<double>(27.14f), "27.14", true},
      {static_cast<double>(-0.1f), "-0.1", true},
      {static_cast<double>(3e-41f), "3e-41", true},  // a subnormal float
      {1.0 / 3, "0.3333333333333333", false},
      {1e300, "1e+300", false},
  };
  for (const Case& c : cases) {
    const ShowModel m = ModelInGbkFolder(c.value, 5);
    const std::string text = RenderText(m);
    EXPECT_NE(text.find(std::string(" ") + c.text + "        5\n"), std::string::npos)
        << c.text << "\n"
        << text;
    // JSON: the same digits, as a number.
    const std::string json = RenderJson(m);
    EXPECT_NE(json.find(std::string("\"value1\": ") + c.text + ","), std::string::npos)
        << c.text << "\n"
        << json;
    const double read = nlohmann::json::parse(json)["pool"]["entries"][0]["value1"].get<double>();
    if (c.is_float) {
      EXPECT_EQ(static_cast<float>(read), static_cast<float>(c.value)) << c.text;
    } else {
      EXPECT_EQ(read, c.value) << c.text;
    }
  }
}

// The language chosen words the headings, tables, summaries and the notes
// on damaged files; data stays as it is. The JSON stays as it is in English,
// its problems too: a program may read them.
TEST(ShowOutput, ChineseHeadingsFromTheTable) {
  ShowModel m = ModelInGbkFolder(10.6f, 2);
  m.pool->file.notes.push_back(FileNote::PoolLongText(0, "code", 12, 10));
  const std::string english = RenderJson(m);
  SetLanguage(Lang::kChinese);
  const std::string text = RenderText(m);
  const std::string json = RenderJson(m);
  const std::vector<Problem> problems = Problems(m);
  SetLanguage(Lang::kEnglish);
  EXPECT_NE(text.find("数据目录 /h/股票/USERDATA/（数据文件 *.kfx）"), std::string::npos) << text;
  EXPECT_NE(
      text.find("股票池 (KSTK) — USERDATA/KData/KStock.kfx：池中有 1 只股票（最多放 5001 只）"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("入池价格"), std::string::npos) << text;
  EXPECT_NE(text.find("  ! 偏移 0：代码的长度 12 超过了 10，按 10 读取\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("板块文件 (KBLK) — USERDATA/block：1 个文件"), std::string::npos) << text;
  EXPECT_NE(text.find("  自选股.BLK：0 只股票"), std::string::npos) << text;
  EXPECT_EQ(text.find("Stock pool"), std::string::npos) << text;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].note.where, "偏移 0");
  EXPECT_EQ(json, english);
  EXPECT_NE(json.find("\"where\": \"offset 0\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"what\": \"code length 12 is above 10; read as 10\""), std::string::npos)
      << json;
}

// The price is the float in the first four bytes. Empty content has no price, and what
// MarkerContent writes must read back unchanged.
TEST(Marker, PriceOfATwentyByteMarker) {
  float price = 0;
  EXPECT_TRUE(kfx::MarkerPrice(Bytes(10.5f) + std::string(16, '\0'), &price));
  EXPECT_EQ(price, 10.5f);
  EXPECT_FALSE(kfx::MarkerPrice("", &price));
  EXPECT_TRUE(kfx::MarkerPrice(kfx::MarkerContent(8.25f), &price));
  EXPECT_EQ(price, 8.25f);
}

}  // namespace
}  // namespace kfxtool
