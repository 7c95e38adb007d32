/*
 * Keeps lines of text in one growing buffer, with a slot per line for its offset and size, and
 * files each live line's slot in the indexes. Appending, replacing and removing a line work out
 * its keys through Entries and file or unfile them through Index. Removed and outgrown texts stay
 * in the buffer until Rebuild copies the live lines over. Slot numbers hold only until a rebuild,
 * which Tidy or a full Append can start.
 */
#include "store/indexed_lines.h"

#include <cstring>
#include <stdexcept>

#include "host/mix.h"
#include "platform/locale.h"
#include "store/store_text.h"

namespace kfx {

namespace {

// Slots and text the list may carry unused before Tidy() reclaims them.
constexpr size_t kSpareSlots = 64;
constexpr size_t kSpareBytes = 4096;

// True when upper-casing may change the text: only letters change, and the
// ASCII ones are a to z.
bool MayFold(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would miss the test below without
    // the cast.
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || u >= 0x80) return true;
  }
  return false;
}

}  // namespace

uint32_t HeadHash(std::string_view head) {
  // The length seeds the hash because the last 0 to 7 bytes are padded with zeros: a head and the
  // same head ending in a zero byte would otherwise hash alike.
  uint64_t h = head.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= head.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, head.data() + i, 8);
    h = Mix64(h ^ word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, head.data() + i, head.size() - i);
  h = Mix64(h ^ tail ^ 0x5BD1E995ull);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

IndexedLines::IndexedLines(const std::vector<std::string>& lines, LineIndexing indexing)
    : fold_case_(indexing.fold_case), by_rest_(indexing.by_rest) {
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  arena_.reserve(bytes);
  slots_.reserve(lines.size());
  heads_.Reserve(lines.size());
  // A fresh list has no dead slots, so slot i is lines[i]; ReadValueLines relies on this.
  for (const std::string& line : lines) Append(line);
}

std::string IndexedLines::Text() const {
  std::string text;
  text.reserve(live_bytes_ + 2 * live_);
  ForEachLine([&](uint32_t slot) {
    AppendLine(&text, Line(slot));
    return false;
  });
  return text;
}

std::string IndexedLines::Folded(std::string_view text) const {
  if (!fold_case_ || !MayFold(text)) return std::string(text);
  return GetLocale()->UpperCase(std::string(text));
}

std::vector<IndexedLines::Entry> IndexedLines::Entries(std::string_view line) const {
  std::vector<Entry> entries;
  std::string folded;
  std::string_view indexed = line;
  // Only heads come from the upper-cased text; markers and the rest are taken from the line as
  // written. With by_rest, "A5ASH600000=1.500" is filed under head "A5ASH600000", marker 5 and
  // rest "SH600000=1.500".
  if (fold_case_ && MayFold(line)) {
    folded = GetLocale()->UpperCase(std::string(line));
    indexed = folded;
  }
  ForEachKeyHead(indexed, [&](std::string_view head) {
    entries.push_back({HeadHash(head), kHead});
  });
  // A negative number wraps (-2 becomes 4294967294), as it does in MarkerSlots, so both agree.
  ForEachMarker(line, [&](int32_t n) { entries.push_back({static_cast<uint32_t>(n), kMarker}); });
  int32_t n;
  size_t end;
  if (by_rest_ && MarkerAt(line, 0, &n, &end))
    entries.push_back({HeadHash(line.substr(end)), kRest});
  return entries;
}

void IndexedLines::Index(uint32_t slot, const std::vector<Entry>& entries, bool add) {
  for (const Entry& e : entries) {
    SlotIndex& index = e.kind == kHead ? heads_ : e.kind == kMarker ? markers_ : rests_;
    add ? index.Insert(e.key, slot) : index.Erase(e.key, slot);
  }
}

uint32_t IndexedLines::Append(std::string_view text) {
  if (slots_.size() >= SlotIndex::kMaxSlot) Rebuild();
  if (slots_.size() >= SlotIndex::kMaxSlot || arena_.size() + text.size() > UINT32_MAX) {
    throw std::length_error("memory store full");
  }
  const uint32_t slot = static_cast<uint32_t>(slots_.size());
  slots_.push_back({static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(text.size())});
  arena_.append(text);
  ++live_;
  live_bytes_ += text.size();
  Index(slot, Entries(text), true);
  return slot;
}

void IndexedLines::Replace(uint32_t slot, std::string_view text) {
  if (arena_.size() + text.size() > UINT32_MAX) throw std::length_error("memory store full");
  // Both key lists are worked out before the text changes, since the old line must leave the
  // indexes under the keys it was filed with.
  const std::vector<Entry> before = Entries(Line(slot));
  const std::vector<Entry> after = Entries(text);
  if (before != after) Index(slot, before, false);  // a new value for the same key keeps them
  Slot& s = slots_[slot];
  live_bytes_ = live_bytes_ - s.size + text.size();
  // A shorter text gives up the room behind it: after 17 bytes shrink to 15, a 17-byte text goes
  // to the arena's end.
  if (text.size() <= s.size) {  // fits where the old text was
    std::memcpy(&arena_[s.offset], text.data(), text.size());
  } else {
    s.offset = static_cast<uint32_t>(arena_.size());
    arena_.append(text);
  }
  s.size = static_cast<uint32_t>(text.size());
  if (before != after) Index(slot, after, true);
}

void IndexedLines::Remove(uint32_t slot) {
  // Must come before the size becomes kDead, as it reads the line's text.
  Index(slot, Entries(Line(slot)), false);
  --live_;
  live_bytes_ -= slots_[slot].size;
  slots_[slot].size = kDead;
}

void IndexedLines::Clear() {
  std::string().swap(arena_);
  std::vector<Slot>().swap(slots_);
  live_ = 0;
  live_bytes_ = 0;
  heads_.Clear();
  markers_.Clear();
  rests_.Clear();
}

void IndexedLines::Tidy() {
  const size_t dead = slots_.size() - live_;
  const size_t unused = arena_.size() - live_bytes_;
  // 65 dead slots beside 64 live lines rebuild; beside 65 they do not.
  if ((dead > kSpareSlots && dead > live_) || (unused > kSpareBytes && unused > live_bytes_)) {
    Rebuild();
  }
}

void IndexedLines::Rebuild() {
  std::string arena;
  arena.reserve(live_bytes_);
  std::vector<Slot> slots;
  slots.reserve(live_);
  ForEachLine([&](uint32_t slot) {
    std::string_view line = Line(slot);
    slots.push_back({static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(line.size())});
    arena.append(line);
    return false;
  });
  arena_.swap(arena);
  slots_.swap(slots);
  heads_.Clear();
  markers_.Clear();
  rests_.Clear();
  heads_.Reserve(live_);
  // Renumbering makes every old index entry void, so all lines are filed anew.
  for (uint32_t slot = 0; slot < slots_.size(); ++slot) Index(slot, Entries(Line(slot)), true);
}

}  // namespace kfx
