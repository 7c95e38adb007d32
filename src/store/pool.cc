#include "store/pool.h"

#include <algorithm>
#include <cstring>

#include "host/mix.h"

namespace kfx {

// The pool file holds the table's bytes as they are in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pool records are little-endian");

namespace {

// Trivially destructible, so no static destructor can run before the unload
// steps that write it.
TPoolEntry g_pool[kPoolEntries];

// The index of the codes held; all zero is the index of an empty pool, so
// that, like the table, it needs no construction and no destruction. Each
// code held has one cell of an open-addressing table, with the code's hash
// and the lowest entry holding it; entries holding the same code are chained
// from there in ascending order. Entry numbers are stored plus 1, so that 0
// marks a free cell and the end of a chain.
constexpr size_t kCells = 16384;  // a power of two; a full pool fills under a third
constexpr size_t kHeldWords = (kPoolEntries + 63) / 64;

struct PoolIndex {
  uint16_t first[kCells];
  uint32_t hash[kCells];
  uint16_t next_same[kPoolEntries];
  uint64_t held[kHeldWords];  // a bit per entry that holds a code
  int kept;
};
PoolIndex g_index;

// Codes are at most 10 bytes.
uint32_t CodeHash(std::string_view code) {
  uint64_t words[2] = {0, 0};
  std::memcpy(words, code.data(), code.size());
  return static_cast<uint32_t>(Mix64(words[0] ^ Mix64(words[1] ^ code.size())));
}

// The cell of code, or the free cell where it would go.
size_t Probe(std::string_view code, uint32_t hash) {
  size_t i = hash & (kCells - 1);
  while (g_index.first[i] != 0 &&
         !(g_index.hash[i] == hash && TrimmedCode(g_pool[g_index.first[i] - 1]) == code)) {
    i = (i + 1) & (kCells - 1);
  }
  return i;
}

bool Held(int entry) { return (g_index.held[entry / 64] >> (entry % 64)) & 1; }

void FlipHeld(int entry) {
  g_index.held[entry / 64] ^= uint64_t{1} << (entry % 64);
  g_index.kept += Held(entry) ? 1 : -1;
}

// Linear probing without tombstones: the cells after a freed one that could
// not sit in their home cell move back, so every search still ends at the
// first free cell.
void FreeCell(size_t i) {
  for (size_t j = i;;) {
    j = (j + 1) & (kCells - 1);
    if (g_index.first[j] == 0) break;
    const size_t home = g_index.hash[j] & (kCells - 1);
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      g_index.first[i] = g_index.first[j];
      g_index.hash[i] = g_index.hash[j];
      i = j;
    }
  }
  g_index.first[i] = 0;
}

// Files the entry under the code it holds now, if any.
void Index(int entry) {
  const std::string_view code = TrimmedCode(g_pool[entry]);
  if (code.empty()) return;
  FlipHeld(entry);
  const uint32_t hash = CodeHash(code);
  const size_t cell = Probe(code, hash);
  g_index.hash[cell] = hash;
  uint16_t* link = &g_index.first[cell];
  while (*link != 0 && *link - 1 < entry) link = &g_index.next_same[*link - 1];
  g_index.next_same[entry] = *link;
  *link = static_cast<uint16_t>(entry + 1);
}

// Takes the entry out of the index, before its code changes.
void Unindex(int entry) {
  if (!Held(entry)) return;
  FlipHeld(entry);
  const std::string_view code = TrimmedCode(g_pool[entry]);
  const size_t cell = Probe(code, CodeHash(code));
  uint16_t* link = &g_index.first[cell];
  while (*link != entry + 1) link = &g_index.next_same[*link - 1];
  *link = g_index.next_same[entry];
  g_index.next_same[entry] = 0;
  if (g_index.first[cell] == 0) FreeCell(cell);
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

TPoolEntry* StockPool() { return g_pool; }

void SetCode(int index, std::string_view code) {
  Unindex(index);
  SetText(&g_pool[index].Code, code);
  Index(index);
}

void ClearEntry(int index) {
  Unindex(index);
  ClearFields(g_pool[index]);
}

void ClearPool() {
  for (TPoolEntry& e : g_pool) ClearFields(e);
  std::memset(&g_index, 0, sizeof g_index);
}

void RebuildPoolIndex() {
  std::memset(&g_index, 0, sizeof g_index);
  // From the last entry down, so that each joins its chain at the front.
  for (int i = kPoolEntries - 1; i >= 0; --i) Index(i);
}

std::string_view TrimmedCode(const TPoolEntry& entry) {
  std::string_view code = TextOf(entry.Code);
  while (!code.empty() && static_cast<unsigned char>(code.front()) <= 32) code.remove_prefix(1);
  while (!code.empty() && static_cast<unsigned char>(code.back()) <= 32) code.remove_suffix(1);
  return code;
}

bool IsEmptyEntry(int index) { return TrimmedCode(g_pool[index]).empty(); }

int FindEntry(std::string_view code) {
  if (code.empty()) return FirstEmptyEntry();
  if (code.size() > kPoolTextBytes) return -1;  // no stored code is that long
  const size_t cell = Probe(code, CodeHash(code));
  return g_index.first[cell] - 1;
}

int FirstEmptyEntry() {
  for (size_t w = 0; w < kHeldWords; ++w) {
    if (~g_index.held[w] == 0) continue;
    const int entry = static_cast<int>(w * 64) + __builtin_ctzll(~g_index.held[w]);
    return entry < kPoolEntries ? entry : -1;
  }
  return -1;
}

int KeptCount() { return g_index.kept; }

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
