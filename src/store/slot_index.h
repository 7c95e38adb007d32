// A multimap from 32-bit keys to sets of line slots, kept small for lists of
// a hundred thousand lines: an open-addressing table of 8-byte cells, each
// holding one slot itself or, when a key has several, the number of a
// sorted vector that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kfx {

// The slots under one key, ascending; valid until the index changes.
struct SlotSpan {
  const uint32_t* data = nullptr;
  size_t size = 0;
  const uint32_t* begin() const { return data; }
  const uint32_t* end() const { return data + size; }
};

class SlotIndex {
 public:
  // Slots are below this bound.
  static constexpr uint32_t kMaxSlot = 0x7FFFFFFF;

  SlotIndex() { Clear(); }

  // Adds slot under key; nothing when it is there already.
  void Insert(uint32_t key, uint32_t slot);
  // Removes slot from key; nothing when it is not there.
  void Erase(uint32_t key, uint32_t slot);
  SlotSpan Find(uint32_t key) const;
  // Empties the index and frees its memory.
  void Clear();
  // Makes room for n keys without growing again.
  void Reserve(size_t n);

 private:
  static constexpr uint32_t kFree = 0xFFFFFFFF;  // value of an unused cell
  static constexpr uint32_t kMany = 0x80000000;  // value flag: a vector's number

  struct Cell {
    uint32_t key;
    uint32_t value;
  };

  size_t Home(uint32_t key) const;
  // The cell of key, or the free cell where it would go.
  size_t Probe(uint32_t key) const;
  void RemoveCell(size_t i);
  void Rehash(size_t capacity);
  uint32_t NewVector(uint32_t a, uint32_t b);
  void FreeVector(uint32_t number);

  std::vector<Cell> cells_;
  size_t used_ = 0;
  std::vector<std::vector<uint32_t>> vectors_;
  std::vector<uint32_t> free_vectors_;
};

}  // namespace kfx
