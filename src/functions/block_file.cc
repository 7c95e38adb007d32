#include "functions/block_file.h"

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

std::string FormatBlockFile(const std::string& text) {
  std::string out(kHeader, kHeaderSize);
  if (text.size() < kCodeSize) return out;
  out.reserve(kHeaderSize + text.size() / kCodeSize * (kCodeSize + kPadSize) + kCodeSize);
  for (size_t i = 0; i < text.size(); i += kCodeSize) {
    const std::string group = text.substr(i, kCodeSize);
    out += group;
    if (group.size() == kCodeSize) out.append(kPadSize, '\0');
  }
  return out;
}

}  // namespace kfx
