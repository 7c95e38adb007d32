#include "store/keyed_values.h"

#include <cfloat>
#include <cmath>

#include "host/codes.h"
#include "host/frame.h"
#include "host/value_text.h"
#include "store/key_text.h"

namespace kfx {

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// The text with every occurrence of part taken out, from left to right.
std::string Without(std::string_view text, std::string_view part) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
    out.append(text.substr(from, at - from));
    from = at + part.size();
  }
  out.append(text.substr(from));
  return out;
}

// A stored value as a 32-bit float; false when the text is no number or the
// number lies outside the float range.
bool ReadValue(const std::string& text, float* value) {
  double d;
  if (!ReadDecimal(text, &d) || !(std::fabs(d) <= FLT_MAX)) return false;
  *value = static_cast<float>(d);
  return true;
}

}  // namespace

KeyedValues::KeyedValues(const std::vector<std::string>& lines) : lines_(lines, false) {}

std::string KeyedValues::Text() const { return lines_.Text(); }

StoreAnswer KeyedValues::Run(int32_t op, int32_t n, float value, const std::string& market) {
  switch (op) {
    case 1:
      return Write(n, market, value);
    case 2:
      return Read(n, market);
    case 3:
      return Remove(n, market);
    case 4:
      return RemoveNumber(n);
    case 5:
      return Clear();
    default:
      return {};
  }
}

StoreAnswer KeyedValues::Write(int32_t n, const std::string& market, float value) {
  if (value < -999999.0f) return EarlyEnd(0);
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
  if (differs != kNoSlot) {
    lines_.Replace(differs, line);
    lines_.Tidy();
    return {1, true};
  }
  if (found) return {0, false};
  lines_.Append(line);
  return {1, true};
}

StoreAnswer KeyedValues::Read(int32_t n, const std::string& market) {
  if (lines_.Count() == 0) return EarlyEnd(0);
  const std::string key = MemoryKey(n, market);
  uint32_t first = kNoSlot;
  lines_.ForEachCandidate(key, [&](uint32_t slot) {
    if (!HoldsKey(lines_.Line(slot), key)) return false;
    first = slot;
    return true;
  });
  if (first == kNoSlot) return {0, false};
  float value;
  if (!ReadValue(Trim(Without(lines_.Line(first), key + "=")), &value)) {
    Fail("the stored value is not a number");
  }
  return {value, false};
}

StoreAnswer KeyedValues::Remove(int32_t n, const std::string& market) {
  if (lines_.Count() == 0) return EarlyEnd(0);
  const std::string key = MemoryKey(n, market);
  std::vector<uint32_t> holding;
  lines_.ForEachCandidate(key, [&](uint32_t slot) {
    if (HoldsKey(lines_.Line(slot), key)) holding.push_back(slot);
    return false;
  });
  for (uint32_t slot : holding) lines_.Remove(slot);
  lines_.Tidy();
  return holding.empty() ? StoreAnswer{0, false} : StoreAnswer{1, true};
}

StoreAnswer KeyedValues::RemoveNumber(int32_t n) {
  if (lines_.Count() == 0) return EarlyEnd(0);
  SlotSpan span = lines_.MarkerSlots(n);
  const std::vector<uint32_t> holding(span.begin(), span.end());
  for (uint32_t slot : holding) lines_.Remove(slot);
  lines_.Tidy();
  return {1, !holding.empty()};
}

StoreAnswer KeyedValues::Clear() {
  lines_.Clear();
  return {1, true};
}

}  // namespace kfx
