// PE files: any bytes read for the version resource `kfx --version` shows.
// The fuzzer's copy of the input ends where the input does, so a read past
// its end is a sanitizer report; every answer keeps to what its kind allows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_host.h"
#include "kfx/call/pe_version.h"

namespace {

// UTF-8 without control characters: the strings go to a terminal.
bool IsPrintableUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 1 && (c < 0x20 || c == 0x7F))) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kfxtool::PeVersion;
  const PeVersion v = kfxtool::ReadPeVersion(data, size);
  const bool mz = size >= 2 && std::memcmp(data, "MZ", 2) == 0;
  if (!mz) FUZZ_CHECK(v.found == PeVersion::Found::kNotPe);
  if (v.found == PeVersion::Found::kVersion) {
    FUZZ_CHECK(v.has_fixed || !v.file_text.empty() || !v.product_text.empty());
  } else {
    FUZZ_CHECK(!v.has_fixed && v.file_text.empty() && v.product_text.empty());
  }
  FUZZ_CHECK(IsPrintableUtf8(v.file_text) && IsPrintableUtf8(v.product_text));
  // The strings come from UTF-16 inside the input: at most 3 bytes of UTF-8
  // for each 2 bytes of it.
  FUZZ_CHECK(v.file_text.size() + v.product_text.size() <= size * 3 / 2);
  return 0;
}
