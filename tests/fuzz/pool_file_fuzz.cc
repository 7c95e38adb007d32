// The pool file: any bytes as KStock.kfx, loaded and unloaded as the host's
// load and unload do it, with KSTK queries in between. A load that changed
// nothing leaves the file byte for byte. One whose change leaves every entry
// as it was leaves the whole table, 5001 records of 81 bytes, holding what
// was read: the file's first 405,081 bytes, zeros after a short file, and
// length bytes above 10 read as 10. Both dumps list every entry as loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exports/exports.h"
#include "fuzz_host.h"

namespace {

constexpr size_t kRecord = 81;
constexpr size_t kEntries = 5001;
constexpr size_t kTable = kRecord * kEntries;
constexpr size_t kTextFields[] = {0, 43, 54};  // code, entry date, last date

std::string TextAt(const std::string& table, size_t at) {
  return table.substr(at + 1, static_cast<unsigned char>(table[at]));
}

// The dump of a table: code, ",", entry date, CR LF for every entry.
std::string DumpOf(const std::string& table) {
  std::string dump;
  for (size_t i = 0; i < kEntries; ++i) {
    dump += TextAt(table, i * kRecord) + "," + TextAt(table, i * kRecord + 43) + "\r\n";
  }
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kfx;
  FuzzHost& host = TheHost();
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string pool = host.Data("KStock.kfx");
  WriteBytes(pool, file);
  RemovePath(host.Data("KStock1.kfx"));
  RemovePath(host.Data("KStock2.kfx"));

  std::string table = file.substr(0, kTable);
  const size_t records = (table.size() + kRecord - 1) / kRecord;
  table.resize(kTable, '\0');
  for (size_t i = 0; i < records; ++i) {
    for (size_t field : kTextFields) {
      char& length = table[i * kRecord + field];
      length = static_cast<char>(std::min<unsigned char>(static_cast<unsigned char>(length), 10));
    }
  }

  // Queries read every field of the first entry as loaded: the bar's time
  // and price, both numbers; and the count of entries. (Each call scans the
  // whole table, so there are few.)
  const std::string code = TextAt(table, 0);
  auto queries = [&] {
    for (float selector : {1.0f, 2.0f, 3.0f, 4.0f}) HostCall(KSTK, code, {2, selector});
    HostCall(KSTK, "", {2, 6});
  };
  host.Load();
  queries();
  host.Unload();
  std::string written, dump1, dump2;
  FUZZ_CHECK(ReadBytes(pool, &written));
  FUZZ_CHECK(written == file);

  host.Load();
  queries();
  // Clears the entry of a code longer than any entry holds: a change that
  // leaves every entry as it is.
  HostCall(KSTK, "NONE OF THEM", {0, 1});
  host.Unload();
  FUZZ_CHECK(ReadBytes(pool, &written));
  FUZZ_CHECK(written == table);
  const std::string dump = DumpOf(table);
  FUZZ_CHECK(ReadBytes(host.Data("KStock1.kfx"), &dump1) && dump1 == dump);
  FUZZ_CHECK(ReadBytes(host.Data("KStock2.kfx"), &dump2) && dump2 == dump);
  return 0;
}
