// KDIR's marker files: 20 bytes, the bar's price (its four bytes as the host
// passed them) and 16 zero bytes. Only a marker's name and existence carry
// meaning to the library, which never reads one: any file of a marker's name
// is a marker, whatever it holds.
#pragma once

#include <string>

namespace kfx {

// The bytes of a new marker for a bar of this price, copied bit for bit.
std::string MarkerContent(const float& price);

// The price a marker holds; false when it is not a marker's 20 bytes.
bool MarkerPrice(const std::string& bytes, float* price);

}  // namespace kfx
