// The host's block files (watch-lists): the header A5 00 51 FF, then one
// 12-byte entry per stock, its 8-character market code and four zero bytes,
// up to the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_note.h"

namespace kfx {

// A market code's width in a block file's entry, and the zero bytes after it.
constexpr size_t kBlockCodeSize = 8;
constexpr size_t kBlockPadSize = 4;

// Where the scan of a block file stands after some bytes: a scan of bytes
// added to the file goes on from there.
struct BlockScanState {
  bool seen_s = false;  // an "S" waits for its market letter
  char market = 0;      // a market letter waits for its "S"
  int to_copy = 0;      // bytes of the current entry still to take
  // Nothing of an entry is pending: what follows scans as a file of its own.
  bool between_entries() const { return !seen_s && market == 0 && to_copy == 0; }
};

// The market codes of a block file joined into one text, in file order, as
// the host's own reading gathers them: an entry starts where an "S" has been
// followed (not necessarily at once) by an "H" or a "Z", and takes that
// letter and the six bytes after it. Anything else is passed over. With
// `offsets`, the file offset of each character of the text (for an entry's
// "S", the last "S" before its letter). With `state`, the scan starts where
// it stands and leaves it where the bytes end.
std::string ScanBlockText(const std::string& bytes, std::vector<int64_t>* offsets = nullptr,
                          BlockScanState* state = nullptr);

// The text with a last group of fewer than eight characters (an entry the
// file had cut short) filled up with zero bytes: its bytes stay, and a code
// appended after it starts an entry of its own.
std::string PadBlockText(std::string text);

// The bytes of a block file for a text of joined codes: the header, then
// whole 12-byte entries, each eight characters of the text and four zero
// bytes; a last group of fewer than eight characters is padded as
// PadBlockText does, so the host finds every entry in its place.
std::string FormatBlockFile(const std::string& text);

// The text the operations work on: every blank removed wherever it stands,
// then blanks and control bytes at either end.
std::string CleanBlockText(std::string text);

// A code of a block file as KBLK reads it, and where its first character
// stands in the file.
struct BlockEntry {
  int64_t offset = 0;
  std::string code;
};

// What KBLK reads of a block file: the cleaned text its counts and lookups
// search, cut in entries of eight characters.
struct BlockRead {
  std::vector<BlockEntry> codes;
  BlockEntry partial;  // a last group of fewer than eight characters; empty code when none
};

// Reads a block file's bytes as KBLK does (ScanBlockText, then
// CleanBlockText), and notes in `notes` each place that is not as the
// library writes the file: a header other than A5 00 51 FF, bytes the
// reading drops, a code cut short, a code that is no market code of a
// six-digit stock, and such a code standing across two entries (lookups
// search the text, and find it there).
BlockRead ReadBlockFile(const std::string& bytes, std::vector<FileNote>* notes);

// A cleaned block text, with its entries in a table for lookups.
class BlockCodes {
 public:
  BlockCodes() = default;
  explicit BlockCodes(std::string clean_text);

  const std::string& text() const { return text_; }
  // Whether the text holds code anywhere, byte for byte.
  bool Contains(std::string_view code) const;
  // The text with code added at its end.
  void Append(std::string_view code);

 private:
  void Index();

  std::string text_;
  // When every "S" of the text starts an 8-byte group, a market code (which
  // begins with "S") can be found only as a whole group: the groups, in an
  // open-addressing table (a group is never all zero bytes, which marks a
  // free cell).
  bool by_group_ = false;
  std::vector<uint64_t> groups_;
};

}  // namespace kfx
