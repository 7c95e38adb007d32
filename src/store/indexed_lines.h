// The lines of a keyed memory store in file order, indexed so that the
// lines that may hold a key, the lines that hold a number marker and (on
// request) the lines that begin with a number marker followed by a given
// text are found without looking at the others.
//
// Each line sits in a slot. A removed line leaves a dead slot behind, so
// removing a line in the middle of a long list costs no more than at its
// end; Tidy() drops the dead slots (and the room of replaced texts) once
// they outweigh the live ones, which renumbers the slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_text.h"
#include "store/slot_index.h"

namespace kfx {

// The hash the head index files a key head under, and the rest index a rest.
uint32_t HeadHash(std::string_view head);

// How a list's lines are indexed.
struct LineIndexing {
  // Lines are indexed by their upper-cased text, so that keys can be looked
  // up with and without regard to letter case.
  bool fold_case = false;
  // A line that begins with a number marker is also indexed by the rest of
  // its text, as it is (RestSlots).
  bool by_rest = false;
};

class IndexedLines {
 public:
  IndexedLines(const std::vector<std::string>& lines, LineIndexing indexing);

  size_t Count() const { return live_; }
  // Every line in order, each followed by CR LF.
  std::string Text() const;
  std::string_view Line(uint32_t slot) const {
    return {arena_.data() + slots_[slot].offset, slots_[slot].size};
  }
  // The text as the index sees it: upper-cased with fold_case.
  std::string Folded(std::string_view text) const;

  // Calls f(slot), in file order, for the lines that may hold key (as
  // HoldsKey finds it; with fold_case, key upper-cased and compared with the
  // upper-cased lines) until f returns true. Every line that holds the key
  // is among them; the caller tests each. f must not change the lines.
  template <class F>
  void ForEachCandidate(std::string_view key, F f) const;
  // Exactly the lines that hold NumberMarker(n), in file order.
  SlotSpan MarkerSlots(int32_t n) const { return markers_.Find(static_cast<uint32_t>(n)); }
  // With by_rest, in file order: the lines that begin with a number marker
  // and go on with a text that hashes as rest does. Every line that is a
  // number marker followed by exactly rest is among them; the caller tests
  // each.
  SlotSpan RestSlots(std::string_view rest) const { return rests_.Find(HeadHash(rest)); }
  // Calls f(slot) for every line in file order until f returns true.
  template <class F>
  void ForEachLine(F f) const;

  uint32_t Append(std::string_view text);
  void Replace(uint32_t slot, std::string_view text);
  void Remove(uint32_t slot);
  void Clear();
  // Drops the dead slots and unused text once they outweigh the live lines.
  void Tidy();

 private:
  static constexpr uint32_t kDead = 0xFFFFFFFF;  // size of a removed line's slot

  struct Slot {
    uint32_t offset;
    uint32_t size;
  };

  // Where a line is filed: the hash of each key head, the number of each
  // marker, the hash of the text after a leading marker.
  enum Kind : uint8_t { kHead, kMarker, kRest };
  struct Entry {
    uint32_t key;
    Kind kind;
    bool operator==(const Entry& o) const { return key == o.key && kind == o.kind; }
  };
  std::vector<Entry> Entries(std::string_view line) const;
  // Files slot under entries, or takes it out.
  void Index(uint32_t slot, const std::vector<Entry>& entries, bool add);
  void Rebuild();

  const bool fold_case_;
  const bool by_rest_;
  std::string arena_;        // the lines' texts, one after another
  std::vector<Slot> slots_;  // file order
  size_t live_ = 0;          // lines in use
  size_t live_bytes_ = 0;    // their text
  SlotIndex heads_;          // hash of each key head -> slots
  SlotIndex markers_;        // number of each marker -> slots
  SlotIndex rests_;          // hash of the text after a leading marker -> slots
};

template <class F>
void IndexedLines::ForEachCandidate(std::string_view key, F f) const {
  std::string_view head = KeyHead(key);
  if (head.empty()) {  // no market code's key: any line may hold it
    ForEachLine(f);
    return;
  }
  for (uint32_t slot : heads_.Find(HeadHash(head))) {
    if (f(slot)) return;
  }
}

template <class F>
void IndexedLines::ForEachLine(F f) const {
  for (uint32_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot].size != kDead && f(slot)) return;
  }
}

}  // namespace kfx
