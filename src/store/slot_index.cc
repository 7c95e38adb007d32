/*
 * Keeps each key's slots in a linearly probed table whose size is a power of two. Insert, Erase
 * and Find all start at Probe, then branch on the cell's value: free, one slot, or a flagged
 * number into vectors_. A key moves to a sorted vector at its second slot and back into the cell
 * when one is left.
 */
#include "store/slot_index.h"

#include <algorithm>

#include "host/mix.h"
#include "store/probed_table.h"

namespace kfx {

namespace {

// A power of two, as are its doublings, so that size - 1 works as a mask.
constexpr size_t kMinCapacity = 16;

// Up to three quarters of the cells in use.
bool Crowded(size_t used, size_t capacity) { return used * 4 > capacity * 3; }

}  // namespace

size_t SlotIndex::Home(uint32_t key) const { return Mix32(key) & (cells_.size() - 1); }

// Ends only because Crowded keeps some cells free.
size_t SlotIndex::Probe(uint32_t key) const {
  const size_t mask = cells_.size() - 1;
  size_t i = Home(key);
  while (cells_[i].value != kFree && cells_[i].key != key) i = (i + 1) & mask;
  return i;
}

void SlotIndex::Insert(uint32_t key, uint32_t slot) {
  size_t i = Probe(key);
  Cell& cell = cells_[i];
  if (cell.value == kFree) {
    // With 16 cells the 12th key fits (48 > 48 is false) and the 13th doubles the table (52 > 48).
    // Rehash replaces the array, so `cell` dangles and the key is probed anew.
    if (Crowded(used_ + 1, cells_.size())) {
      Rehash(cells_.size() * 2);
      i = Probe(key);
    }
    cells_[i] = {key, slot};
    ++used_;
  } else if (!(cell.value & kMany)) {
    if (cell.value != slot) cell.value = NewVector(cell.value, slot);
  } else {
    std::vector<uint32_t>& v = vectors_[cell.value & ~kMany];
    auto at = std::lower_bound(v.begin(), v.end(), slot);
    if (at == v.end() || *at != slot) v.insert(at, slot);
  }
}

void SlotIndex::Erase(uint32_t key, uint32_t slot) {
  size_t i = Probe(key);
  Cell& cell = cells_[i];
  if (cell.value == kFree) return;
  if (!(cell.value & kMany)) {
    if (cell.value == slot) RemoveCell(i);
    return;
  }
  const uint32_t number = cell.value & ~kMany;
  std::vector<uint32_t>& v = vectors_[number];
  auto at = std::lower_bound(v.begin(), v.end(), slot);
  if (at == v.end() || *at != slot) return;
  v.erase(at);
  if (v.size() == 1) {
    // Read before FreeVector, which empties v.
    cell.value = v[0];
    FreeVector(number);
  }
}

SlotSpan SlotIndex::Find(uint32_t key) const {
  const Cell& cell = cells_[Probe(key)];
  if (cell.value == kFree) return {};
  if (!(cell.value & kMany)) return {&cell.value, 1};
  const std::vector<uint32_t>& v = vectors_[cell.value & ~kMany];
  return {v.data(), v.size()};
}

void SlotIndex::Clear() {
  // The table is never left without cells, since Home and Probe mask with size - 1.
  std::vector<Cell>(kMinCapacity, Cell{0, kFree}).swap(cells_);
  used_ = 0;
  std::vector<std::vector<uint32_t>>().swap(vectors_);
  std::vector<uint32_t>().swap(free_vectors_);
}

void SlotIndex::Reserve(size_t n) {
  size_t capacity = cells_.size();
  while (Crowded(n, capacity)) capacity *= 2;
  if (capacity != cells_.size()) Rehash(capacity);
}

void SlotIndex::RemoveCell(size_t i) {
  EmptyProbedCell(
      i, cells_.size() - 1, [&](size_t j) { return cells_[j].value == kFree; },
      [&](size_t j) { return Home(cells_[j].key); },
      [&](size_t to, size_t from) { cells_[to] = cells_[from]; },
      [&](size_t at) { cells_[at].value = kFree; });
  --used_;
}

void SlotIndex::Rehash(size_t capacity) {
  std::vector<Cell> old(capacity, Cell{0, kFree});
  old.swap(cells_);
  // Flagged values are copied as they are, so the vectors stay where they are.
  for (const Cell& cell : old) {
    if (cell.value != kFree) cells_[Probe(cell.key)] = cell;
  }
}

uint32_t SlotIndex::NewVector(uint32_t a, uint32_t b) {
  uint32_t number;
  if (!free_vectors_.empty()) {
    number = free_vectors_.back();
    free_vectors_.pop_back();
  } else {
    number = static_cast<uint32_t>(vectors_.size());
    vectors_.emplace_back();
  }
  vectors_[number] = {std::min(a, b), std::max(a, b)};
  return number | kMany;
}

// The emptied entry stays in vectors_, since other cells refer to their vectors by position;
// NewVector reuses its number.
void SlotIndex::FreeVector(uint32_t number) {
  std::vector<uint32_t>().swap(vectors_[number]);
  free_vectors_.push_back(number);
}

}  // namespace kfx
