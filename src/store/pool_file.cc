#include "store/pool_file.h"

#include <algorithm>
#include <cstring>

#include "platform/env.h"
#include "store/data_lock.h"
#include "store/store_text.h"

namespace kfx {

namespace {

// A length byte above 10 comes only from a file made elsewhere; read it as 10.
void CutLength(TPoolText* text, int64_t at, const char* field, std::vector<FileNote>* notes) {
  if (text->Length <= kPoolTextBytes) return;
  Note(notes, FileNote::PoolLongText(at, field, text->Length, kPoolTextBytes));
  text->Length = kPoolTextBytes;
}

}  // namespace

void ReadPoolFile(const std::string& data, TPoolEntry* table, std::vector<FileNote>* notes) {
  constexpr size_t kRecord = sizeof(TPoolEntry);
  const size_t bytes = std::min(data.size(), kPoolFileBytes);
  std::memcpy(table, data.data(), bytes);
  const size_t records = (bytes + kRecord - 1) / kRecord;
  for (size_t i = 0; i < records; ++i) {
    const int64_t at = static_cast<int64_t>(i * kRecord);
    const size_t held = std::min(kRecord, bytes - i * kRecord);
    if (held < kRecord)
      Note(notes, FileNote::PoolPartialRecord(at, static_cast<int64_t>(held), kRecord,
                                              static_cast<int64_t>(i)));
    CutLength(&table[i].Code, at + offsetof(TPoolEntry, Code), "code", notes);
    CutLength(&table[i].EntryDate, at + offsetof(TPoolEntry, EntryDate), "entry date", notes);
    CutLength(&table[i].LastDate, at + offsetof(TPoolEntry, LastDate), "last date", notes);
  }
  if (data.size() > kPoolFileBytes)
    Note(notes, FileNote::PoolBytesPastTable(static_cast<int64_t>(kPoolFileBytes),
                                             static_cast<int64_t>(data.size() - kPoolFileBytes),
                                             kPoolEntries));
}

Status WritePoolDump(const std::string& path, const PoolTable& table) {
  std::string text;
  text.reserve(kPoolEntries * (2 * kPoolTextBytes + 3));
  for (int i = 0; i < kPoolEntries; ++i) {
    AppendLine(&text,
               std::string(TextOf(table[i].Code)) + ',' + std::string(TextOf(table[i].EntryDate)));
  }
  // Held like every write, so that another host's load never takes its
  // temporary file for a stopped write's.
  FileHold hold(path);  // a dump is for people to read: it goes on without a usable lock
  return GetEnv()->WriteFileAtomic(path, text);
}

}  // namespace kfx
