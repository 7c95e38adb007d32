#include "store/keyed_values.h"

#include <cfloat>
#include <cmath>

#include "host/codes.h"
#include "host/frame.h"
#include "host/text.h"
#include "host/value_text.h"
#include "store/key_text.h"

namespace kfx {

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// The value a read of `key` takes from a line holding it, as a 32-bit float:
// the line less the key and "=", trimmed. False when that is no number or
// lies outside the float range.
bool ValueInLine(std::string_view line, const std::string& key, float* value) {
  return ReadStoredNumber(WithoutAll(line, key + "="), value);
}

}  // namespace

// Keys are found as they are written, letter case and all.
constexpr LineIndexing kValueLines = {/*fold_case=*/false, /*by_rest=*/false};

KeyedValues::KeyedValues(const std::vector<std::string>& lines) : lines_(lines, kValueLines) {}

std::string KeyedValues::Text() const { return lines_.Text(); }

std::unique_ptr<StoreList> KeyedValues::Clone() const {
  return std::unique_ptr<StoreList>(new KeyedValues(*this));
}

namespace {

KeyedValues& AsValues(StoreList& list) { return static_cast<KeyedValues&>(list); }

}  // namespace

StoreAnswer KeyedValues::Run(int32_t op, int32_t n, float value, const std::string& market) {
  switch (op) {
    case kWriteValue:
      return Write(n, market, value);
    case kReadValue:
      return Read(n, market);
    case kRemoveValue:
      return Remove(n, market);
    case kRemoveNumber:
      return RemoveNumber(n);
    case kClearValues:
      return Clear();
    default:
      return {};
  }
}

StoreAnswer KeyedValues::Write(int32_t n, const std::string& market, float value) {
  if (value < kValueFloor) return AnswerWithoutTrigger(0);
  if (!std::isfinite(value)) Fail("a value that is not finite cannot be stored");
  const std::string key = MemoryKey(n, market);
  const std::string line = Trim(key + "=" + FixedText(value));
  bool found = false;
  uint32_t differs = kNoSlot;
  lines_.ForEachCandidate(key, [&](uint32_t slot) {
    std::string_view text = lines_.Line(slot);
    if (!HoldsKey(text, key)) return false;
    found = true;
    if (text == line) return false;
    differs = slot;
    return true;
  });
  if (found && differs == kNoSlot) {
    // Memory holds the value already; the file may not (another host wrote
    // it since), so the write still reaches it.
    Journal([n, market, value](StoreList& l) { AsValues(l).Write(n, market, value); });
    return {0, true};
  }
  if (differs != kNoSlot) {
    lines_.Replace(differs, line);
    lines_.Tidy();
  } else {
    lines_.Append(line);
  }
  Journal([n, market, value](StoreList& l) { AsValues(l).Write(n, market, value); });
  return {1, true};
}

bool KeyedValues::AnsweringLine(int32_t n, const std::string& market, uint32_t* slot) const {
  const std::string key = MemoryKey(n, market);
  uint32_t first = kNoSlot;
  lines_.ForEachCandidate(key, [&](uint32_t s) {
    if (!HoldsKey(lines_.Line(s), key)) return false;
    first = s;
    return true;
  });
  *slot = first;
  return first != kNoSlot;
}

StoreAnswer KeyedValues::Read(int32_t n, const std::string& market) {
  if (lines_.Count() == 0) return AnswerWithoutTrigger(0);
  uint32_t first;
  if (!AnsweringLine(n, market, &first)) return {0, false};
  float value;
  if (!ValueInLine(lines_.Line(first), MemoryKey(n, market), &value))
    Fail("the stored value is not a number");
  return {value, false};
}

std::vector<ValueLine> ReadValueLines(const std::vector<std::string>& lines,
                                      std::vector<FileNote>* notes) {
  const KeyedValues list(lines);  // a fresh list: slot i is line i
  std::vector<ValueLine> values;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& text = lines[i];
    ValueLine v;
    v.line = static_cast<int64_t>(i) + 1;
    size_t end;
    const size_t eq = text.find('=');
    if (!MarkerAt(text, 0, &v.number, &end) || eq == std::string::npos || eq <= end) {
      if (!Trim(text).empty()) Note(notes, FileNote::NoValueLine(v.line, text));
      continue;
    }
    v.stock = text.substr(end, eq - end);
    v.text = text.substr(eq + 1);
    const std::string key = text.substr(0, eq);
    // The line holds its key ("=" follows it), so a read finds a line.
    uint32_t first;
    list.AnsweringLine(v.number, v.stock, &first);
    if (first != i) {
      Note(notes, FileNote::SecondValueLine(v.line, key, int64_t{first} + 1));
    } else if (!ValueInLine(text, key, &v.value)) {
      Note(notes, FileNote::ValueNotNumber(v.line, v.text, key));
    } else {
      v.readable = true;
    }
    values.push_back(std::move(v));
  }
  return values;
}

// A removal is journaled whatever memory held: the file may hold lines of
// another host's that this one has not read yet, and they go too.
StoreAnswer KeyedValues::Remove(int32_t n, const std::string& market) {
  Journal([n, market](StoreList& l) { AsValues(l).Remove(n, market); });
  if (lines_.Count() == 0) return {0, true};
  const std::string key = MemoryKey(n, market);
  std::vector<uint32_t> holding;
  lines_.ForEachCandidate(key, [&](uint32_t slot) {
    if (HoldsKey(lines_.Line(slot), key)) holding.push_back(slot);
    return false;
  });
  if (holding.empty()) return {0, true};
  for (uint32_t slot : holding) lines_.Remove(slot);
  lines_.Tidy();
  return {1, true};
}

StoreAnswer KeyedValues::RemoveNumber(int32_t n) {
  Journal([n](StoreList& l) { AsValues(l).RemoveNumber(n); });
  if (lines_.Count() == 0) return {0, true};
  SlotSpan span = lines_.MarkerSlots(n);
  const std::vector<uint32_t> holding(span.begin(), span.end());
  for (uint32_t slot : holding) lines_.Remove(slot);
  lines_.Tidy();
  return {1, true};
}

StoreAnswer KeyedValues::Clear() {
  lines_.Clear();
  Journal([](StoreList& l) { AsValues(l).Clear(); });
  return {1, true};
}

}  // namespace kfx
