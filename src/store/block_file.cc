#include "store/block_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/codes.h"
#include "host/mix.h"
#include "host/text.h"

namespace kfx {

namespace {
constexpr char kHeader[] = "\xA5\x00\x51\xFF";
constexpr size_t kHeaderSize = 4;
}  // namespace

std::string ScanBlockText(const std::string& bytes, std::vector<int64_t>* offsets,
                          BlockScanState* state) {
  std::string text;
  text.reserve(bytes.size());
  BlockScanState at_start;
  BlockScanState& st = state != nullptr ? *state : at_start;
  bool& seen_s = st.seen_s;
  char& market = st.market;
  int& to_copy = st.to_copy;
  size_t s_at = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    if (b == 'S') {
      seen_s = true;
      s_at = i;
    }
    if (b == 'H' || b == 'Z') market = b;
    if (seen_s && market != 0) {
      text.push_back('S');
      if (offsets != nullptr) offsets->push_back(static_cast<int64_t>(s_at));
      seen_s = false;
      market = 0;
      to_copy = static_cast<int>(kBlockCodeSize) - 1;
    }
    if (to_copy > 0) {
      text.push_back(b);
      if (offsets != nullptr) offsets->push_back(static_cast<int64_t>(i));
      --to_copy;
    }
  }
  return text;
}

std::string PadBlockText(std::string text) {
  const size_t rest = text.size() % kBlockCodeSize;
  if (rest != 0) text.append(kBlockCodeSize - rest, '\0');
  return text;
}

std::string FormatBlockFile(const std::string& text) {
  const std::string whole = PadBlockText(text);
  std::string out(kHeader, kHeaderSize);
  out.reserve(kHeaderSize + whole.size() / kBlockCodeSize * (kBlockCodeSize + kBlockPadSize));
  for (size_t i = 0; i < whole.size(); i += kBlockCodeSize) {
    out.append(whole, i, kBlockCodeSize);
    out.append(kBlockPadSize, '\0');
  }
  return out;
}

namespace {

// CleanBlockText, with the offsets of the characters kept alongside.
void Clean(std::string* text, std::vector<int64_t>* offsets) {
  size_t kept = 0;
  for (size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] == ' ') continue;
    (*text)[kept] = (*text)[i];
    if (offsets != nullptr) (*offsets)[kept] = (*offsets)[i];
    ++kept;
  }
  size_t begin = 0;
  while (begin < kept && IsBlankOrControl((*text)[begin])) ++begin;
  while (kept > begin && IsBlankOrControl((*text)[kept - 1])) --kept;
  text->erase(kept).erase(0, begin);
  if (offsets != nullptr) offsets->erase(offsets->begin() + kept, offsets->end());
  if (offsets != nullptr) offsets->erase(offsets->begin(), offsets->begin() + begin);
}

// A code the library writes for a six-digit stock and the scan reads back:
// "SH" or "SZ", then six digits.
bool IsStockCode(const std::string& code) {
  if (code.size() != kBlockCodeSize || code[0] != 'S' || (code[1] != 'H' && code[1] != 'Z'))
    return false;
  for (size_t i = 2; i < kBlockCodeSize; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  return true;
}

}  // namespace

std::string CleanBlockText(std::string text) {
  Clean(&text, nullptr);
  return text;
}

namespace {

// One read of a block file: the codes' characters as the scan kept them,
// each character's offset in the file, and which bytes of the file are part
// of what the library reads or writes.
struct BlockPass {
  const std::string& bytes;
  std::string text;
  std::vector<int64_t> offsets;
  std::vector<bool> used;

  explicit BlockPass(const std::string& file_bytes) : bytes(file_bytes) {
    text = ScanBlockText(bytes, &offsets);
    Clean(&text, &offsets);
    used.assign(bytes.size(), false);
    for (size_t i = 0; i < kHeaderSize && i < bytes.size(); ++i) used[i] = bytes[i] == kHeader[i];
    for (int64_t at : offsets) used[static_cast<size_t>(at)] = true;
  }

  // The zero bytes that follow a code in its entry: four after a whole one,
  // and for a code cut short as many as fill up its eight characters too,
  // as an edit pads it.
  void UseZerosAfter(int64_t last, size_t count) {
    for (size_t z = static_cast<size_t>(last) + 1; z <= static_cast<size_t>(last) + count; ++z) {
      if (z >= bytes.size() || bytes[z] != '\0') break;
      used[z] = true;
    }
  }
};

// The whole entries, each noted when it holds no stock code, and the entry
// cut short at the end.
BlockRead ReadEntries(BlockPass& pass, std::vector<FileNote>* found) {
  const std::string& text = pass.text;
  BlockRead read;
  size_t k = 0;
  for (; k + kBlockCodeSize <= text.size(); k += kBlockCodeSize) {
    BlockEntry entry{pass.offsets[k], text.substr(k, kBlockCodeSize)};
    if (!IsStockCode(entry.code))
      found->push_back(FileNote::Block(FileNote::kBlockNotMarketCode, entry.offset, entry.code));
    pass.UseZerosAfter(pass.offsets[k + kBlockCodeSize - 1], kBlockPadSize);
    read.codes.push_back(std::move(entry));
  }
  if (k < text.size()) {
    read.partial = {pass.offsets[k], text.substr(k)};
    found->push_back(
        FileNote::Block(FileNote::kBlockCodeCutShort, pass.offsets[k], read.partial.code));
    pass.UseZerosAfter(pass.offsets.back(), kBlockCodeSize - (text.size() - k) + kBlockPadSize);
  }
  return read;
}

// Where an "S" stands inside an entry, a lookup can find a code that begins
// there.
void NoteCodesAcross(const BlockPass& pass, std::vector<FileNote>* found) {
  const std::string& text = pass.text;
  for (size_t p = text.find('S'); p != std::string::npos && p + kBlockCodeSize <= text.size();
       p = text.find('S', p + 1)) {
    if (p % kBlockCodeSize != 0 && IsStockCode(text.substr(p, kBlockCodeSize)))
      found->push_back(FileNote::Block(FileNote::kBlockCodeAcross, pass.offsets[p],
                                       text.substr(p, kBlockCodeSize)));
  }
}

// A header other than the library's, and every run of bytes the reading
// drops.
void NoteUnusedBytes(const BlockPass& pass, std::vector<FileNote>* found) {
  const std::string& bytes = pass.bytes;
  if (bytes.size() < kHeaderSize || bytes.compare(0, kHeaderSize, kHeader, kHeaderSize) != 0)
    found->push_back(
        FileNote::Block(FileNote::kBlockBadHeader, 0, std::string(kHeader, kHeaderSize)));
  for (size_t i = 0; i < bytes.size();) {
    if (pass.used[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < bytes.size() && !pass.used[j]) ++j;
    found->push_back(FileNote::Block(FileNote::kBlockDroppedBytes, static_cast<int64_t>(i),
                                     bytes.substr(i, j - i)));
    i = j;
  }
}

}  // namespace

BlockRead ReadBlockFile(const std::string& bytes, std::vector<FileNote>* notes) {
  BlockPass pass(bytes);
  // Notes by offset, reported in file order; the bytes the entries use are
  // known once they are read.
  std::vector<FileNote> found;
  BlockRead read = ReadEntries(pass, &found);
  NoteCodesAcross(pass, &found);
  NoteUnusedBytes(pass, &found);
  std::stable_sort(found.begin(), found.end(),
                   [](const FileNote& a, const FileNote& b) { return a.at < b.at; });
  for (FileNote& note : found) Note(notes, std::move(note));
  return read;
}

BlockCodes::BlockCodes(std::string clean_text) : text_(std::move(clean_text)) { Index(); }

void BlockCodes::Append(std::string_view code) {
  text_.append(code);
  const bool one_group = code.size() == kBlockCodeSize && code[0] == 'S' &&
                         code.find('S', 1) == std::string_view::npos;
  // The table is made four times as large as its groups and made anew once
  // they fill half of it, so that a run of appends costs a constant each.
  if (!by_group_ || !one_group || groups_.size() < 2 * (text_.size() / kBlockCodeSize)) {
    Index();
    return;
  }
  uint64_t group;
  std::memcpy(&group, code.data(), kBlockCodeSize);
  const size_t mask = groups_.size() - 1;
  size_t c = Mix64(group) & mask;
  while (groups_[c] != 0 && groups_[c] != group) c = (c + 1) & mask;
  groups_[c] = group;
}

void BlockCodes::Index() {
  groups_.clear();
  by_group_ = text_.size() % kBlockCodeSize == 0;
  for (size_t p = text_.find('S'); by_group_ && p != std::string::npos; p = text_.find('S', p + 1))
    by_group_ = p % kBlockCodeSize == 0;
  if (!by_group_) return;
  const size_t count = text_.size() / kBlockCodeSize;
  size_t cells = 16;
  while (cells < 4 * count) cells *= 2;
  groups_.assign(cells, 0);
  for (size_t i = 0; i < count; ++i) {
    uint64_t group;
    std::memcpy(&group, text_.data() + i * kBlockCodeSize, kBlockCodeSize);
    size_t c = Mix64(group) & (cells - 1);
    while (groups_[c] != 0 && groups_[c] != group) c = (c + 1) & (cells - 1);
    groups_[c] = group;
  }
}

bool BlockCodes::Contains(std::string_view code) const {
  if (by_group_ && code.size() == kBlockCodeSize && code[0] == 'S') {
    uint64_t group;
    std::memcpy(&group, code.data(), kBlockCodeSize);
    const size_t mask = groups_.size() - 1;
    for (size_t c = Mix64(group) & mask; groups_[c] != 0; c = (c + 1) & mask) {
      if (groups_[c] == group) return true;
    }
    return false;
  }
  return std::string_view(text_).find(code) != std::string_view::npos;
}

}  // namespace kfx
