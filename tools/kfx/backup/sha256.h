// SHA-256 (FIPS 180-4), for the checksums of a backup's files: the system
// has one on every platform, but not behind one interface, and the tool
// needs only this.
#pragma once

#include <cstdint>
#include <string>

namespace kfxtool {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace kfxtool
