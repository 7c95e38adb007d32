// The version a Windows DLL or program carries in its version resource (the
// file's Properties, Details), read from the file's bytes on any system: the
// PE headers, the resource directory's RT_VERSION entry, its fixed
// VS_FIXEDFILEINFO and the strings of its StringFileInfo. Every offset the
// file gives is checked against the bytes there are, so a file cut short,
// damaged or of another kind gets an answer, never a read past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kfxtool {

struct PeVersion {
  enum class Found {
    kVersion,    // a version resource, read
    kNoVersion,  // a whole PE file without a version resource
    kNotPe,      // no PE file at all (no "MZ" at its start)
    kDamaged,    // starts like a PE file, but its headers or resources do not hold together
  };
  Found found = Found::kNotPe;
  // The fixed file and product versions, four numbers each (1.0.0.0).
  bool has_fixed = false;
  std::array<uint16_t, 4> file_version{}, product_version{};
  // The FileVersion and ProductVersion strings in UTF-8; empty when absent.
  std::string file_text, product_text;
};

// The version resource of the PE file whose bytes these are.
PeVersion ReadPeVersion(const unsigned char* data, size_t size);
PeVersion ReadPeVersion(const std::string& bytes);

// "1.0.0.0".
std::string VersionNumbers(const std::array<uint16_t, 4>& numbers);

// What `kfx --version` says of the library at `path` (the one the tool loads
// beside it), in the language chosen: its version, that it is missing, has no
// version or is no Windows DLL; with a line more when its version is not the
// tool's own (`tool_version`). Ends with a newline.
std::string LibraryVersionText(const std::string& path, const std::string& tool_version);

}  // namespace kfxtool
