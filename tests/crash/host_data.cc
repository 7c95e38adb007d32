/*
 * Reads the files under root_ back from disk and judges them. FormErrors checks names, sizes and
 * record forms; State gives one file as text in the form of Model::State, so that the two strings
 * can be compared; ReadModel loads the folder into a Model for later steps to build on. No file
 * content is kept between calls. Temporary files are passed over in the folder listings and left
 * to TempFiles and RemoveTempFiles, while CutMarkers and PartialRecords count the damage a cut
 * write can leave.
 */
#include "host_data.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace kfx {
namespace crash {

namespace fs = std::filesystem;

namespace {

// This is 5001 records of kRecord bytes, the same 5001 the dumps must have as lines.
constexpr size_t kPoolBytes = 405081;
constexpr size_t kRecord = 81;
// The literal is split because a hex escape takes in every hex digit that follows: unsplit, the 1
// would become part of \xC9.
const std::string kBlockName =
    "\xD7\xD4\xD1\xA1\xB9\xC9"
    "1.BLK";  // 自选股1.BLK
const char* const kStoreNames[] = {"KMEMBLK", "KMEMDATA1", "KMEMDATA2"};

// Something has to stand before the ending, so a file named just ".tmp" does not count.
bool IsTemp(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// A missing path or a folder gives false and leaves *data as it was.
bool Read(const std::string& path, std::string* data) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // An empty file inserts nothing and sets failbit on out, which does not matter here: str() is
  // then the empty string.
  out << in.rdbuf();
  *data = out.str();
  return true;
}

// A missing folder gives an empty list through the error code. The names are sorted because the
// iterator's order is unspecified.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a text the library writes: CR LF after every line, the last
// one too, and no other CR or LF. False for any other text.
bool CrLfLines(const std::string& text, std::vector<std::string>* lines) {
  // Empty text is accepted with no lines, and "a\r\n\r\n" gives "a" and an empty line. A zero byte
  // is refused like a lone LF.
  lines->clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\0') return false;
    if (text[i] != '\r') continue;
    if (i + 1 == text.size() || text[i + 1] != '\n') return false;
    lines->push_back(text.substr(start, i - start));
    // Moves i onto the LF and start past it; otherwise the next turn would meet that LF and refuse
    // it.
    start = ++i + 1;
  }
  return start == text.size();
}

std::string Trim(const std::string& text) {
  // The bytes are compared as unsigned, since those from 0x80 up can be negative as char and would
  // be trimmed like blanks.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

// The entered stocks of a pool file: trimmed code -> number 1.
std::map<std::string, float> PoolEntries(const std::string& file,
                                         std::vector<std::string>* errors) {
  std::map<std::string, float> entries;
  // Only whole records are read; a short tail is skipped here and shows up in the size check of
  // FormErrors.
  for (size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
    for (size_t field : {0, 43, 54}) {
      if (static_cast<unsigned char>(file[at + field]) > 10)
        errors->push_back("KStock: a length byte above 10 in entry " +
                          std::to_string(at / kRecord));
    }
    // The length is capped at 10 so that a larger one, reported above, cannot pull bytes of later
    // fields into the code.
    const std::string code = Trim(file.substr(at + 1, std::min<unsigned char>(file[at], 10)));
    // A blank code means an unused entry, so its number is not looked at.
    if (code.empty()) continue;
    double value;
    std::memcpy(&value, file.data() + at + 65, sizeof value);
    // On a duplicate, emplace keeps the first entry's number and the second only adds an error.
    // The double is narrowed to match Model::pool.
    if (!entries.emplace(code, static_cast<float>(value)).second)
      errors->push_back("KStock: the stock " + code + " is entered twice");
  }
  return entries;
}

// The steps' stock codes, or their market codes.
const std::set<std::string>& Codes(bool market) {
  // Both sets are built on the first call and never freed, so the returned references stay valid
  // until the process ends.
  static const std::set<std::string>* const codes = [] {
    auto* c = new std::set<std::string>[2];
    for (int i = 0; i < kStockCount; ++i) {
      c[0].insert(StockCode(i));
      c[1].insert(MarketCode(i));
    }
    return c;
  }();
  return codes[market ? 1 : 0];
}

}  // namespace

std::string HostData::StorePath(const std::string& name) const {
  return DataFolder() + "/" + name + ".kfx";
}
std::string HostData::HistoryPath(const std::string& market) const {
  return root_ + "/USERDATA/SelfData/a1/" + market + ".dat";
}
std::string HostData::BlockPath() const { return root_ + "/USERDATA/block/" + kBlockName; }
std::string HostData::SetPath(int set) const { return DataFolder() + "/" + std::to_string(set); }

// Goes on after an error, so that one call covers all the files; an empty result means that every
// check passed.
std::vector<std::string> HostData::FormErrors() const {
  std::vector<std::string> errors;
  auto error = [&](const std::string& what) { errors.push_back(what); };

  // Only the files the steps make, and temporary ones.
  std::map<std::string, std::set<std::string>> known = {
      {root_, {"crash_child", "kfx.so", "USERDATA"}},
      {root_ + "/USERDATA", {"KData", "SelfData", "block"}},
      {DataFolder(),
       {"KMEMBLK.kfx", "KMEMDATA1.kfx", "KMEMDATA2.kfx", "KStock.kfx", "KStock1.kfx", "KStock2.kfx",
        "kfx.lock", "1", "2"}},
      {root_ + "/USERDATA/SelfData", {"a1"}},
      {root_ + "/USERDATA/SelfData/a1", {}},
      {root_ + "/USERDATA/block", {kBlockName}},
  };
  // Indexing also creates the entries of the set folders, which the table above lacks; without
  // them the names in those folders would not be checked.
  for (const std::string& market : Codes(true)) {
    known[root_ + "/USERDATA/SelfData/a1"].insert(market + ".dat");
    for (int set = 1; set <= kSets; ++set) known[SetPath(set)].insert(market + ".a");
  }
  // A missing folder passes this loop, as Names returns nothing for it.
  for (const auto& [dir, names] : known) {
    for (const std::string& name : Names(dir)) {
      if (!IsTemp(name) && names.count(name) == 0)
        error("a file no step makes: " + dir + "/" + name);
    }
  }

  // The memory stores: CR LF lines of their own form.
  const std::regex number("-?[0-9]+\\.[0-9]{3}");
  const std::regex tag("A[0-9]+A(SH|SZ)[0-9]{6}");
  const std::regex value("A[0-9]+A(SH|SZ)[0-9]{6}=-?[0-9]+\\.[0-9]{3}");
  for (const char* name : kStoreNames) {
    std::string text;
    std::vector<std::string> lines;
    if (!Read(StorePath(name), &text)) {
      error(std::string(name) + ": missing");
      continue;
    }
    if (!CrLfLines(text, &lines)) {
      error(std::string(name) + ": not CR LF lines");
      continue;
    }
    const bool slots = std::strcmp(name, "KMEMDATA1") == 0;
    if (slots && lines.size() < 2000) error("KMEMDATA1: fewer than 2000 lines");
    for (const std::string& line : lines) {
      // An empty line is allowed only among the slots. For the other two stores the fifth letter
      // picks the pattern: B in KMEMBLK, D in KMEMDATA2.
      const bool ok = slots ? line.empty() || std::regex_match(line, number)
                            : std::regex_match(line, name[4] == 'B' ? tag : value);
      if (!ok) {
        error(std::string(name) + ": a line of another form: " + line);
        // Only the first bad line of a store is reported.
        break;
      }
    }
  }

  // The pool: absent, or the whole table; its dumps one line per entry.
  std::string pool;
  if (Read(StorePath("KStock"), &pool)) {
    if (pool.size() != kPoolBytes) error("KStock: " + std::to_string(pool.size()) + " bytes");
    // PoolEntries adds its own findings, bad lengths and duplicates, to the same error list.
    for (const auto& [code, v] : PoolEntries(pool, &errors)) {
      (void)v;
      if (Codes(false).count(code) == 0) error("KStock: a stock no step enters: " + code);
    }
  }
  for (const char* dump : {"KStock1", "KStock2"}) {
    std::string text;
    std::vector<std::string> lines;
    if (!Read(StorePath(dump), &text)) continue;
    // CrLfLines has to run first, because it fills the lines that are counted after it.
    if (!CrLfLines(text, &lines) || lines.size() != 5001)
      error(std::string(dump) + ": not 5001 CR LF lines");
  }

  // History files: records of day stamps. A trailing partial record is read
  // as the reader reads it, not at all (PartialRecords counts them).
  for (const std::string& market : Codes(true)) {
    std::string file;
    if (!Read(HistoryPath(market), &file)) continue;
    if (file.size() < 8) error(market + ".dat: " + std::to_string(file.size()) + " bytes");
    for (size_t at = 0; at + 8 <= file.size(); at += 8) {
      int32_t stamp;
      std::memcpy(&stamp, file.data() + at, sizeof stamp);
      // The arithmetic of RecordDay without the division: 86030 + 370 = 86400 leaves 0 and passes,
      // 86031 leaves 1 and does not.
      if ((int64_t{stamp} + 370) % 86400 != 0) error(market + ".dat: a stamp of no day");
    }
  }

  // The block file: the header and 12-byte entries of the steps' codes.
  std::string block;
  if (Read(BlockPath(), &block)) {
    // The header is tested first: a file under 4 bytes fails there, before size() - 4 could wrap
    // to a huge number. A file of 28 bytes has 24 after the header, two whole entries.
    if (block.compare(0, 4, std::string("\xA5\x00\x51\xFF", 4)) != 0 ||
        (block.size() - 4) % 12 != 0) {
      error("block file: no header, or a partial entry (" + std::to_string(block.size()) +
            " bytes)");
    } else {
      for (size_t at = 4; at < block.size(); at += 12) {
        if (Codes(true).count(block.substr(at, 8)) == 0 ||
            block.compare(at + 8, 4, std::string(4, '\0')) != 0)
          error("block file: an entry of another form at byte " + std::to_string(at));
      }
    }
  }

  // Markers: 20 bytes, the price and zeros; with `whole_markers` off, also
  // the start of them (CutMarkers counts those).
  for (int set = 1; set <= kSets; ++set) {
    for (const std::string& name : Names(SetPath(set))) {
      std::string content;
      if (IsTemp(name)) continue;
      const std::string what = "set " + std::to_string(set) + ": marker " + name;
      // Existence, length and content are tested in turn, so a marker gets one error at most; a
      // folder with a marker's name fails at this first test.
      if (!Read(SetPath(set) + "/" + name, &content)) {
        error(what + " is no file");
      } else if (content.size() > 20 || (whole_markers_ && content.size() != 20)) {
        error(what + " of " + std::to_string(content.size()) + " bytes");
      } else if (content.size() > 4 && content.find_first_not_of('\0', 4) != std::string::npos) {
        error(what + ": bytes after the price that are not zero");
      }
    }
  }
  return errors;
}

std::string HostData::State(const std::string& key) const {
  std::string data;
  for (const char* name : kStoreNames) {
    if (key == name) return Read(StorePath(name), &data) ? "+" + data : "-";
  }
  if (key == "KStock") {
    std::vector<std::string> ignored;
    // The entries are compared, not the raw bytes, so the other fields of a record do not reach
    // the text. Entry errors are dropped here because FormErrors reports them.
    return Read(StorePath("KStock"), &data) ? "+" + PoolState(PoolEntries(data, &ignored)) : "-";
  }
  if (key == "block") return Read(BlockPath(), &data) ? "+" + data : "-";
  if (key.compare(0, 8, "history ") == 0) {
    if (!Read(HistoryPath(key.substr(8)), &data)) return "-";
    // For example, 20 bytes are cut to 20 / 8 * 8 = 16, two records.
    return "+" + data.substr(0, data.size() / 8 * 8);  // whole records, as the reader takes them
  }
  for (int set = 1; set <= kSets; ++set) {
    if (key != "set " + std::to_string(set)) continue;
    std::map<std::string, std::string> files;
    for (const std::string& name : Names(SetPath(set))) {
      // The temporary name is tested first, so that files[name] makes no entry for it. A folder
      // gets a text of its own in place of the empty content Read leaves.
      if (!IsTemp(name) && !Read(SetPath(set) + "/" + name, &files[name])) files[name] = "(folder)";
    }
    return "+" + MarkerState(files);
  }
  return "?";
}

// Takes what can be parsed and reports nothing; the form of the files is for FormErrors to check.
Model HostData::ReadModel() const {
  Model m;
  std::string data;
  Read(StorePath("KMEMDATA1"), &data);
  CrLfLines(data, &m.slots);
  Read(StorePath("KMEMBLK"), &data);
  CrLfLines(data, &m.tags.lines);
  Read(StorePath("KMEMDATA2"), &data);
  CrLfLines(data, &m.keys.lines);
  std::vector<std::string> ignored;
  m.pool_file = Read(StorePath("KStock"), &data);
  if (m.pool_file) m.pool = PoolEntries(data, &ignored);
  for (const std::string& market : Codes(true)) {
    // The cut to whole records is what lets Model::Take find the last record 8 bytes before the
    // end. A file under 8 bytes still gets an entry, an empty one, which keeps it apart from a
    // file that does not exist.
    if (Read(HistoryPath(market), &data)) m.history[market] = data.substr(0, data.size() / 8 * 8);
  }
  m.block_file = Read(BlockPath(), &data);
  // Starts behind the 4-byte header and keeps the 8 code bytes of each 12-byte entry; a partial
  // entry at the end is left out.
  for (size_t at = 4; m.block_file && at + 12 <= data.size(); at += 12)
    m.block.push_back(data.substr(at, 8));
  for (int set = 1; set <= kSets; ++set) {
    for (const std::string& name : Names(SetPath(set))) {
      // A cut marker is kept at the length it has, so that Model::Take can tell an empty one and
      // fill it.
      if (!IsTemp(name) && Read(SetPath(set) + "/" + name, &data)) m.markers[set - 1][name] = data;
    }
  }
  return m;
}

int HostData::CutMarkers() const {
  int cut = 0;
  std::string content;
  for (int set = 1; set <= kSets; ++set) {
    // Each true condition adds 1. An empty marker counts as cut, and a missing set folder adds
    // nothing.
    for (const std::string& name : Names(SetPath(set)))
      cut += !IsTemp(name) && Read(SetPath(set) + "/" + name, &content) && content.size() < 20;
  }
  return cut;
}

int HostData::PartialRecords() const {
  int files = 0;
  std::string file;
  // Counts files, not records: one of 20 bytes adds 1, as 20 % 8 is 4, and one of 16 adds nothing.
  for (const std::string& market : Codes(true))
    files += Read(HistoryPath(market), &file) && file.size() % 8 != 0;
  return files;
}

std::vector<std::string> HostData::TempFiles(bool data_only) const {
  std::vector<std::string> temps;
  const std::string top = data_only ? DataFolder() : root_;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(top, ec)) {
    // Paths are relative to root_ even when only the data folder is searched, so RemoveTempFiles
    // can put root_ in front of them.
    if (IsTemp(e.path().filename())) temps.push_back(e.path().lexically_relative(root_));
  }
  std::sort(temps.begin(), temps.end());
  return temps;
}

void HostData::RemoveTempFiles() const {
  std::error_code ec;
  // The list is complete before the first removal, so no iterator walks a tree that is changing. A
  // removal that fails is passed over, and the loop goes on.
  for (const std::string& temp : TempFiles(false)) fs::remove(root_ + "/" + temp, ec);
}

}  // namespace crash
}  // namespace kfx
