// KMEMDATA1's slots: line n of the store is slot n, 0 ... 1999, its value
// written as FixedText and read back as a float.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/file_note.h"

namespace kfx {

constexpr int32_t kSlotCount = 2000;

// What a read of a slot holding `text` answers; false, and 0, when the text
// is no number or lies outside the float range.
bool ReadSlotValue(const std::string& text, float* value);

// A slot that holds text, as a read sees it.
struct SlotLine {
  int32_t slot = 0;
  std::string text;  // as stored
  float value = 0;   // what a read answers
};

// The slots of the store's lines that hold text (blanks aside). With
// `notes`, notes a slot whose text is no number and a line past the last slot.
std::vector<SlotLine> ReadSlotLines(const std::vector<std::string>& lines,
                                    std::vector<FileNote>* notes);

}  // namespace kfx
