#include "store/keyed_values.h"

#include <cfloat>
#include <cmath>

#include "host/codes.h"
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

StoreChange RedoWrite(int32_t n, const std::string& market, float value) {
  return [n, market, value](StoreList& l) {
    StoreAnswer redone;
    return AsValues(l).Write(n, market, value, &redone);
  };
}

}  // namespace

Status KeyedValues::Run(int32_t op, int32_t n, float value, const std::string& market,
                        StoreAnswer* answer) {
  switch (op) {
    case kWriteValue:
      return Write(n, market, value, answer);
    case kReadValue:
      return Read(n, market, answer);
    case kRemoveValue:
      *answer = Remove(n, market);
      break;
    case kRemoveNumber:
      *answer = RemoveNumber(n);
      break;
    case kClearValues:
      *answer = Clear();
      break;
    default:
      *answer = {};
  }
  return Status::OK();
}

Status KeyedValues::Write(int32_t n, const std::string& market, float value, StoreAnswer* answer) {
  if (value < kValueFloor) {
    *answer = AnswerWithoutTrigger(0);
    return Status::OK();
  }
  if (!std::isfinite(value))
    return Status::InvalidArgument("a value that is not finite cannot be stored");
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
    Journal(RedoWrite(n, market, value));
    *answer = {0, true};
    return Status::OK();
  }
  if (differs != kNoSlot) {
    lines_.Replace(differs, line);
    lines_.Tidy();
  } else {
    lines_.Append(line);
  }
  Journal(RedoWrite(n, market, value));
  *answer = {1, true};
  return Status::OK();
}

// Read and ReadValueLines share this choice of line. When none holds the key, *slot is kNoSlot.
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

Status KeyedValues::Read(int32_t n, const std::string& market, StoreAnswer* answer) const {
  *answer = {0, false};
  if (lines_.Count() == 0) {
    *answer = AnswerWithoutTrigger(0);
    return Status::OK();
  }
  uint32_t first;
  if (!AnsweringLine(n, market, &first)) return Status::OK();
  float value;
  if (!ValueInLine(lines_.Line(first), MemoryKey(n, market), &value))
    return Status::Corruption("the stored value is not a number");
  answer->value = value;
  return Status::OK();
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
  JournalAlways([n, market](StoreList& l) { AsValues(l).Remove(n, market); });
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
  JournalAlways([n](StoreList& l) { AsValues(l).RemoveNumber(n); });
  if (lines_.Count() == 0) return {0, true};
  SlotSpan span = lines_.MarkerSlots(n);
  const std::vector<uint32_t> holding(span.begin(), span.end());
  for (uint32_t slot : holding) lines_.Remove(slot);
  lines_.Tidy();
  return {1, true};
}

StoreAnswer KeyedValues::Clear() {
  lines_.Clear();
  JournalAlways([](StoreList& l) { AsValues(l).Clear(); });
  return {1, true};
}

}  // namespace kfx
