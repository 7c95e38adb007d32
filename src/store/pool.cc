#include "store/pool.h"

#include <algorithm>
#include <cstring>

#include "host/mix.h"
#include "host/text.h"
#include "store/probed_table.h"

namespace kfx {

// The pool file holds the table's bytes as they are in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pool records are little-endian");

namespace {

// Codes are at most 10 bytes.
uint32_t CodeHash(std::string_view code) {
  uint64_t words[2] = {0, 0};
  std::memcpy(words, code.data(), code.size());
  return static_cast<uint32_t>(Mix64(words[0] ^ Mix64(words[1] ^ code.size())));
}

void ClearFields(TPoolEntry& e) {
  e.Code.Length = 0;
  std::memset(e.EntryBar + offsetof(TBar, Price), 0, sizeof(float));
  e.EntryDate.Length = 0;
  e.LastDate.Length = 0;
  std::memset(e.Value1, 0, sizeof e.Value1);
  std::memset(e.Value2, 0, sizeof e.Value2);
}

}  // namespace

PoolTable::PoolTable() {
  std::memset(entries_, 0, sizeof entries_);
  std::memset(&index_, 0, sizeof index_);
}

// The cell of code, or the free cell where it would go.
size_t PoolTable::Probe(std::string_view code, uint32_t hash) const {
  size_t i = hash & (kCells - 1);
  while (index_.first[i] != 0 &&
         !(index_.hash[i] == hash && TrimmedCode(entries_[index_.first[i] - 1]) == code)) {
    i = (i + 1) & (kCells - 1);
  }
  return i;
}

bool PoolTable::Held(int entry) const { return (index_.held[entry / 64] >> (entry % 64)) & 1; }

void PoolTable::FlipHeld(int entry) {
  index_.held[entry / 64] ^= uint64_t{1} << (entry % 64);
  index_.kept += Held(entry) ? 1 : -1;
}

void PoolTable::FreeCell(size_t i) {
  EmptyProbedCell(
      i, kCells - 1, [&](size_t j) { return index_.first[j] == 0; },
      [&](size_t j) { return index_.hash[j] & (kCells - 1); },
      [&](size_t to, size_t from) {
        index_.first[to] = index_.first[from];
        index_.hash[to] = index_.hash[from];
      },
      [&](size_t at) { index_.first[at] = 0; });
}

// Files the entry under the code it holds now, if any.
void PoolTable::IndexEntry(int entry) {
  const std::string_view code = TrimmedCode(entries_[entry]);
  if (code.empty()) return;
  FlipHeld(entry);
  const uint32_t hash = CodeHash(code);
  const size_t cell = Probe(code, hash);
  index_.hash[cell] = hash;
  uint16_t* link = &index_.first[cell];
  while (*link != 0 && *link - 1 < entry) link = &index_.next_same[*link - 1];
  index_.next_same[entry] = *link;
  *link = static_cast<uint16_t>(entry + 1);
}

// Takes the entry out of the index, before its code changes.
void PoolTable::UnindexEntry(int entry) {
  if (!Held(entry)) return;
  FlipHeld(entry);
  const std::string_view code = TrimmedCode(entries_[entry]);
  const size_t cell = Probe(code, CodeHash(code));
  uint16_t* link = &index_.first[cell];
  while (*link != entry + 1) link = &index_.next_same[*link - 1];
  *link = index_.next_same[entry];
  index_.next_same[entry] = 0;
  if (index_.first[cell] == 0) FreeCell(cell);
}

void PoolTable::SetCode(int index, std::string_view code) {
  UnindexEntry(index);
  SetText(&entries_[index].Code, code);
  IndexEntry(index);
}

void PoolTable::ClearEntry(int index) {
  UnindexEntry(index);
  ClearFields(entries_[index]);
}

void PoolTable::Clear() {
  for (TPoolEntry& e : entries_) ClearFields(e);
  std::memset(&index_, 0, sizeof index_);
}

void PoolTable::RebuildIndex() {
  std::memset(&index_, 0, sizeof index_);
  // From the last entry down, so that each joins its chain at the front.
  for (int i = kPoolEntries - 1; i >= 0; --i) IndexEntry(i);
}

bool PoolTable::IsEmpty(int index) const { return TrimmedCode(entries_[index]).empty(); }

int PoolTable::Find(std::string_view code) const {
  if (code.empty()) return FirstEmpty();
  if (code.size() > kPoolTextBytes) return -1;  // no stored code is that long
  return index_.first[Probe(code, CodeHash(code))] - 1;
}

int PoolTable::FirstEmpty() const {
  for (size_t w = 0; w < kHeldWords; ++w) {
    if (~index_.held[w] == 0) continue;
    const int entry = static_cast<int>(w * 64) + __builtin_ctzll(~index_.held[w]);
    return entry < kPoolEntries ? entry : -1;
  }
  return -1;
}

std::string_view TrimmedCode(const TPoolEntry& entry) { return TrimView(TextOf(entry.Code)); }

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
