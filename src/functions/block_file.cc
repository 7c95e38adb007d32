/*
 * Turns a block file's bytes into a run of 8-byte codes and back, and answers whether a code is in
 * that run. Scanning drops what lies between codes, and formatting puts the header and padding
 * back. BlockCodes looks codes up by hash when the layout allows, and otherwise searches the text.
 */
#include "functions/block_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/codes.h"
#include "host/mix.h"

namespace kfx {

namespace {
constexpr char kHeader[] = "\xA5\x00\x51\xFF";
constexpr size_t kHeaderSize = 4;
constexpr size_t kCodeSize = 8;
constexpr size_t kPadSize = 4;
}  // namespace

std::string ScanBlockText(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  bool seen_s = false;
  char market = 0;
  int to_copy = 0;
  for (char b : bytes) {
    if (b == 'S') seen_s = true;
    if (b == 'H' || b == 'Z') market = b;
    // The byte that completes the pair is itself the first of the 7 copied, so "SH600000" comes
    // out whole.
    if (seen_s && market != 0) {
      text.push_back('S');
      seen_s = false;
      market = 0;
      to_copy = static_cast<int>(kCodeSize) - 1;
    }
    if (to_copy > 0) {
      text.push_back(b);
      --to_copy;
    }
  }
  return text;
}

std::string PadBlockText(std::string text) {
  // A text of 10 bytes gains 6 NULs, one of 16 none.
  const size_t rest = text.size() % kCodeSize;
  if (rest != 0) text.append(kCodeSize - rest, '\0');
  return text;
}

std::string FormatBlockFile(const std::string& text) {
  const std::string whole = PadBlockText(text);
  std::string out(kHeader, kHeaderSize);
  out.reserve(kHeaderSize + whole.size() / kCodeSize * (kCodeSize + kPadSize));
  for (size_t i = 0; i < whole.size(); i += kCodeSize) {
    out.append(whole, i, kCodeSize);
    out.append(kPadSize, '\0');
  }
  return out;
}

std::string CleanBlockText(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return Trim(text);
}

BlockCodes::BlockCodes(std::string clean_text) : text_(std::move(clean_text)) {
  // With every 'S' on a multiple of 8, an 8-byte code starting with 'S' can only match a whole
  // group, so the hash lookup agrees with a text search.
  by_group_ = text_.size() % kCodeSize == 0;
  for (size_t p = text_.find('S'); by_group_ && p != std::string::npos; p = text_.find('S', p + 1))
    by_group_ = p % kCodeSize == 0;
  if (!by_group_) return;
  const size_t count = text_.size() / kCodeSize;
  // At least half the cells stay zero, which ends every probe; 9 codes get 32 cells.
  size_t cells = 16;
  while (cells < 2 * count) cells *= 2;
  groups_.assign(cells, 0);
  for (size_t i = 0; i < count; ++i) {
    uint64_t group;
    std::memcpy(&group, text_.data() + i * kCodeSize, kCodeSize);
    size_t c = Mix64(group) & (cells - 1);
    while (groups_[c] != 0 && groups_[c] != group) c = (c + 1) & (cells - 1);
    groups_[c] = group;
  }
}

bool BlockCodes::Contains(std::string_view code) const {
  if (by_group_ && code.size() == kCodeSize && code[0] == 'S') {
    uint64_t group;
    std::memcpy(&group, code.data(), kCodeSize);
    const size_t mask = groups_.size() - 1;
    for (size_t c = Mix64(group) & mask; groups_[c] != 0; c = (c + 1) & mask) {
      if (groups_[c] == group) return true;
    }
    return false;
  }
  // An empty code is found in any text.
  return std::string_view(text_).find(code) != std::string_view::npos;
}

}  // namespace kfx
