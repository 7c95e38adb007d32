/*
 * Packs a price into a fixed-size block and unpacks it by raw byte copy, without any numeric
 * conversion.
 */
#include "store/marker_file.h"

#include <cstring>

namespace kfx {

namespace {
constexpr size_t kMarkerSize = 20;
}  // namespace

std::string MarkerContent(const float& price) {
  std::string content(kMarkerSize, '\0');
  std::memcpy(&content[0], &price, sizeof price);
  return content;
}

bool MarkerPrice(const std::string& bytes, float* price) {
  // Checked before the copy: an empty marker returns false and leaves *price untouched.
  if (bytes.size() != kMarkerSize) return false;
  std::memcpy(price, bytes.data(), sizeof *price);
  return true;
}

}  // namespace kfx
