/*
 * Turns a store's lines into slots numbered by position, keeping lines that break the rules and
 * noting them.
 */
#include "store/slots.h"

#include <cmath>
#include <limits>

#include "host/codes.h"
#include "host/value_text.h"

namespace kfx {

bool ReadSlotValue(const std::string& text, float* value) { return ReadStoredNumber(text, value); }

std::vector<SlotLine> ReadSlotLines(const std::vector<std::string>& lines,
                                    std::vector<FileNote>* notes) {
  std::vector<SlotLine> slots;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Skipped lines still count: "5", "", "7" gives slots 0 and 2.
    if (Trim(lines[i]).empty()) continue;
    SlotLine s;
    s.slot = static_cast<int32_t>(i);
    s.text = lines[i];
    const int64_t line = static_cast<int64_t>(i) + 1;
    // Only noted: the slot is still added to the result, as is one whose text is no number.
    if (s.slot >= kSlotCount) Note(notes, FileNote::SlotPastRange(line, s.slot, kSlotCount - 1));
    if (!ReadSlotValue(s.text, &s.value))
      Note(notes, FileNote::SlotNotNumber(line, s.slot, s.text));
    slots.push_back(std::move(s));
  }
  return slots;
}

}  // namespace kfx
