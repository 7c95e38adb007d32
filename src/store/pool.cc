#include "store/pool.h"

#include <algorithm>
#include <cstring>

namespace kfx {

// The pool file holds the table's bytes as they are in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pool records are little-endian");

namespace {

// Trivially destructible, so no static destructor can run before the unload
// steps that write it.
TPoolEntry g_pool[kPoolEntries];

std::string_view TrimmedCode(const TPoolEntry& entry) {
  std::string_view code = TextOf(entry.Code);
  while (!code.empty() && static_cast<unsigned char>(code.front()) <= 32) code.remove_prefix(1);
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= 32) code.remove_suffix(1);
  return code;
}

}  // namespace

TPoolEntry* StockPool() { return g_pool; }

void ClearEntry(int index) {
  TPoolEntry& e = g_pool[index];
  e.Code.Length = 0;
  std::memset(e.EntryBar + offsetof(TBar, Price), 0, sizeof(float));
  e.EntryDate.Length = 0;
  e.LastDate.Length = 0;
  std::memset(e.Value1, 0, sizeof e.Value1);
  std::memset(e.Value2, 0, sizeof e.Value2);
}

void ClearPool() {
  for (int i = 0; i < kPoolEntries; ++i) ClearEntry(i);
}

bool IsEmptyEntry(int index) { return TrimmedCode(g_pool[index]).empty(); }

int FindEntry(std::string_view code) {
  for (int i = 0; i < kPoolEntries; ++i)
    if (TrimmedCode(g_pool[i]) == code) return i;
  return -1;
}

int FirstEmptyEntry() {
  for (int i = 0; i < kPoolEntries; ++i)
    if (IsEmptyEntry(i)) return i;
  return -1;
}

std::string_view TextOf(const TPoolText& text) {
  // Loading already cuts length bytes to 10; this keeps a read inside the field regardless.
  return std::string_view(text.Chars, std::min<size_t>(text.Length, kPoolTextBytes));
}

void SetText(TPoolText* field, std::string_view text) {
  const size_t n = std::min(text.size(), kPoolTextBytes);
  field->Length = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(field->Chars, text.data(), n);
}

TBar EntryBarOf(const TPoolEntry& entry) {
  TBar bar;
  std::memcpy(&bar, entry.EntryBar, sizeof bar);
  return bar;
}

double ValueOf(const unsigned char (&field)[8]) {
  double v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

void SetValue(unsigned char (&field)[8], double value) { std::memcpy(field, &value, sizeof value); }

}  // namespace kfx
