/*
 * Plays the plan's steps on an in-memory copy of the library's files, so that a file's expected
 * content can be compared with the folder as text. Model::Take changes the copy and returns the
 * keys of files it may have touched; Model::State turns such a key into the file's text. The text
 * functions outside the class give the folder's reader the same spelling. A step builds on what
 * earlier ones left, so steps have to be taken in plan order.
 */
#include "data_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kfx {
namespace crash {

namespace {

std::string HistoryKey(int stock) { return "history " + MarketCode(stock); }
std::string SetKey(int set) { return "set " + std::to_string(set); }

// Shifting puts the lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
std::string Little32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The day a record of this model's files stands for.
int64_t RecordDay(const std::string& file, size_t at) {
  int32_t stamp;
  std::memcpy(&stamp, file.data() + at, sizeof stamp);  // little-endian host
  // Undoes the stamp of HistoryRecord: day 25570 is stored as 86400 - 370 = 86030, and (86030 +
  // 370) / 86400 + 25569 gives 25570 again.
  return (int64_t{stamp} + 370) / 86400 + 25569;
}

// The largest float has 39 digits before the point, so any finite value fits the buffer with its
// sign and decimals; 1.5 gives "1.500".
std::string SlotText(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  return text;
}

}  // namespace

std::string MarkerContent(float price) {
  std::string content(20, '\0');
  std::memcpy(&content[0], &price, sizeof price);
  return content;
}

std::vector<FileKey> AllFiles() {
  std::vector<FileKey> files = {{"KMEMBLK", FileKind::kStore},
                                {"KMEMDATA1", FileKind::kStore},
                                {"KMEMDATA2", FileKind::kStore},
                                {"KStock", FileKind::kPool},
                                {"block", FileKind::kNow}};
  for (int i = 0; i < kStockCount; ++i) files.push_back({HistoryKey(i), FileKind::kNow});
  for (int set = 1; set <= kSets; ++set) files.push_back({SetKey(set), FileKind::kNow});
  return files;
}

std::string PoolState(const std::map<std::string, float>& entries) {
  std::string state;
  // The map's order decides the text, not the order of entry, and values that differ only past the
  // third decimal read the same.
  for (const auto& [code, value] : entries) state += code + "=" + SlotText(value) + "\n";
  return state;
}

std::string MarkerState(const std::map<std::string, std::string>& files) {
  std::string state;
  for (const auto& [name, content] : files) state += name + "=" + content + "\n";
  return state;
}

std::string BlockBytes(const std::vector<std::string>& codes) {
  // The length is passed because the header holds a zero byte, where a plain C string would end.
  // With 8-character codes each entry takes 12 bytes, so two codes make 4 + 24 = 28.
  std::string bytes("\xA5\x00\x51\xFF", 4);
  for (const std::string& code : codes) bytes += code + std::string(4, '\0');
  return bytes;
}

std::string HistoryRecord(int64_t day, float value) {
  // A negative stamp, such as -370 for day 25569, wraps in the cast but keeps its bits, so reading
  // it as int32_t restores it.
  return Little32(static_cast<uint32_t>((day - 25569) * 86400 - 370)) + Little32(BitsOf(value));
}

std::vector<std::string> Model::Take(const Step& s, int64_t g) {
  const std::string market = MarketCode(s.stock);
  const float value = ValueOf(g);
  switch (s.act) {
    case Act::kSlot:
      slots[s.number] = SlotText(value);
      return {"KMEMDATA1"};
    case Act::kKeyWrite:
      keys.Run(1, s.number, value, market);
      return {"KMEMDATA2"};
    case Act::kKeyDelete:
      keys.Run(3, s.number, -1000000, market);
      return {"KMEMDATA2"};
    case Act::kTag:
      tags.Run(1, s.number, 0, 0, market);
      return {"KMEMBLK"};
    case Act::kUntag:
      tags.Run(0, s.number, 0, 0, market);
      return {"KMEMBLK"};
    case Act::kEnter:  // the pool is saved in the background, as the stores are
      pool[StockCode(s.stock)] = value;
      pool_file = true;
      return {"KStock"};
    case Act::kClearStock:
      pool.erase(StockCode(s.stock));
      // Set even when the stock was not entered: the step counts as leaving a pool file either
      // way.
      pool_file = true;
      return {"KStock"};
    case Act::kHistory:
    case Act::kLatest: {
      const int64_t day = DayOf(g);
      const std::string record = HistoryRecord(day, HistoryValueOf(g));
      auto file = history.find(market);
      // Latest mode keeps a single record whatever the file held; history mode starts afresh only
      // when there is no last record to compare with.
      if (s.act == Act::kLatest || file == history.end() || file->second.empty()) {
        history[market] = record;
      } else {
        // History mode: the same day replaces the value, a later day is
        // appended, an earlier day changes nothing.
        std::string& bytes = file->second;
        // Relies on the bytes being whole 8-byte records, as ReadModel and the append below keep
        // them: of 24 bytes the last record starts at 16.
        const int64_t last = RecordDay(bytes, bytes.size() - 8);
        if (day == last) bytes.replace(bytes.size() - 4, 4, record.substr(4));
        if (day > last) bytes += record;
      }
      return {HistoryKey(s.stock)};
    }
    case Act::kBlockAdd:
    case Act::kBlockRemove:
    case Act::kBlockClear: {
      // An edit that leaves the file's bytes as they were writes nothing.
      const std::vector<std::string> before = block;
      const bool existed = block_file;
      if (s.act == Act::kBlockAdd) {
        if (std::find(block.begin(), block.end(), market) == block.end()) block.push_back(market);
      } else if (s.act == Act::kBlockRemove) {
        block.erase(std::remove(block.begin(), block.end(), market), block.end());
      } else {
        block.clear();
      }
      block_file = true;
      // The list alone cannot decide this: removing a code while there is no file leaves the list
      // empty as before, yet a file with just the header appears, so the key is returned.
      if (existed && block == before) return {};
      return {"block"};
    }
    case Act::kMarkerAdd: {
      // Never replaces a marker, but mends one a power cut left empty.
      std::string& content = markers[s.number - 1][market + ".a"];
      // The lookup above inserts an empty entry for a new name, so new and empty markers take the
      // same path; one with any bytes is kept.
      if (content.empty()) content = MarkerContent(value);
      return {SetKey(s.number)};
    }
    case Act::kMarkerRemove:
      markers[s.number - 1].erase(market + ".a");
      return {SetKey(s.number)};
    case Act::kMarkerClear:
      markers[s.number - 1].clear();
      return {SetKey(s.number)};
    case Act::kReload:
      pool_file = true;
      return {};
    case Act::kPause:
      return {};
  }
  return {};
}

std::string Model::State(const std::string& key) const {
  if (key == "KMEMDATA1") return "+" + ModelText(slots);
  if (key == "KMEMBLK") return "+" + tags.Text();
  if (key == "KMEMDATA2") return "+" + keys.Text();
  if (key == "KStock") return pool_file ? "+" + PoolState(pool) : "-";
  if (key == "block") return block_file ? "+" + BlockBytes(block) : "-";
  if (key.compare(0, 8, "history ") == 0) {
    auto file = history.find(key.substr(8));
    return file == history.end() ? "-" : "+" + file->second;
  }
  for (int set = 1; set <= kSets; ++set) {
    if (key != SetKey(set)) continue;
    // A set has no "-" state: without markers it gives "+" alone, as HostData::State does for a
    // missing set folder.
    return "+" + MarkerState(markers[set - 1]);
  }
  return "?";
}

}  // namespace crash
}  // namespace kfx
