#include "kfx/call/pe_version.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "kfx/system/system.h"
#include "kfx/text/messages.h"
#include "platform/env.h"
#include "platform/file_names.h"

namespace kfxtool {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr size_t kFixedSize = 52;   // VS_FIXEDFILEINFO
constexpr size_t kBlockHeader = 6;  // wLength, wValueLength, wType

// The file's bytes, read little-endian. Offsets are 64-bit, so that no sum
// of a file's offsets wraps around in a 32-bit build; a read of bytes that
// are not there answers false.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool U16(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 2)) return false;
    const unsigned char* p = data_ + offset;
    *v = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    return true;
  }
  bool U32(uint64_t offset, uint32_t* v) const {
    if (!Has(offset, 4)) return false;
    const unsigned char* p = data_ + offset;
    *v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return true;
  }
  bool Equals(uint64_t offset, const char* text, size_t length) const {
    return Has(offset, length) && std::memcmp(data_ + offset, text, length) == 0;
  }
  // The bytes [offset, offset + length), which Has.
  Bytes Part(uint64_t offset, uint64_t length) const {
    return Bytes(data_ + offset, static_cast<size_t>(length));
  }
  uint64_t size() const { return size_; }

 private:
  const unsigned char* data_;
  size_t size_;
};

// A section's place in memory (its RVA) and in the file.
struct Section {
  uint32_t address, mapped, raw_offset;
};

struct Image {
  Bytes file;
  std::vector<Section> sections;

  // The file offset of the `length` bytes at `rva`, when one section holds
  // them all in the file (bytes a section only has in memory are not read).
  bool Offset(uint64_t rva, uint64_t length, uint64_t* offset) const {
    for (const Section& s : sections) {
      if (rva < s.address || rva - s.address > s.mapped || length > s.mapped - (rva - s.address))
        continue;
      *offset = uint64_t{s.raw_offset} + (rva - s.address);
      return file.Has(*offset, length);
    }
    return false;
  }
  bool U32At(uint64_t rva, uint32_t* v) const {
    uint64_t offset = 0;
    return Offset(rva, 4, &offset) && file.U32(offset, v);
  }
};

enum class Step { kFound, kNone, kDamaged };

// The entry of a resource directory at `rva` with the id `id` (any entry for
// id < 0): its offset word, which says whether it leads to a directory.
Step FindEntry(const Image& image, uint64_t rva, int64_t id, uint32_t* target) {
  uint32_t named = 0, ids = 0;
  uint64_t header = 0;
  if (!image.Offset(rva, 16, &header) || !image.file.U16(header + 12, &named) ||
      !image.file.U16(header + 14, &ids))
    return Step::kDamaged;
  const uint64_t count = uint64_t{named} + ids;
  uint64_t entries = 0;
  if (!image.Offset(rva + 16, count * 8, &entries)) return Step::kDamaged;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name = 0, offset = 0;
    image.file.U32(entries + i * 8, &name);
    image.file.U32(entries + i * 8 + 4, &offset);
    if (id < 0 || (!(name & kSubdirectory) && name == static_cast<uint64_t>(id))) {
      *target = offset;
      return Step::kFound;
    }
  }
  return Step::kNone;
}

// The bytes of the first RT_VERSION resource: type, then name, then language.
Step VersionResource(const Image& image, uint32_t resources, Bytes* resource) {
  uint64_t rva = resources;
  for (int level = 0; level < 3; ++level) {
    uint32_t target = 0;
    const Step step = FindEntry(image, rva, level == 0 ? int64_t{kRtVersion} : -1, &target);
    if (step != Step::kFound) return level == 0 ? step : Step::kDamaged;
    // Types and names lead to directories, languages to the data.
    if (((target & kSubdirectory) != 0) != (level < 2)) return Step::kDamaged;
    rva = uint64_t{resources} + (target & ~kSubdirectory);
  }
  uint32_t data_rva = 0, data_size = 0;
  uint64_t offset = 0;
  if (!image.U32At(rva, &data_rva) || !image.U32At(rva + 4, &data_size) ||
      !image.Offset(data_rva, data_size, &offset))
    return Step::kDamaged;
  *resource = image.file.Part(offset, data_size);
  return Step::kFound;
}

uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// One block of the version resource: wLength, wValueLength, wType, a key in
// UTF-16, its value and its children, each from a 4-byte boundary (offsets
// from the resource's start, which is itself aligned).
struct Block {
  uint64_t end = 0;
  uint32_t value_length = 0, type = 0;
  std::u16string key;
  uint64_t value = 0, children = 0;
};

// The block at `start` that ends by `limit`; false when it does not fit.
bool ReadBlock(const Bytes& b, uint64_t start, uint64_t limit, Block* block) {
  uint32_t length = 0;
  if (limit > b.size() || !b.U16(start, &length) || length < kBlockHeader || length > limit - start)
    return false;
  block->end = start + length;
  b.U16(start + 2, &block->value_length);
  b.U16(start + 4, &block->type);
  block->key.clear();
  uint64_t p = start + kBlockHeader;
  for (uint32_t c = 0; p + 2 <= block->end && b.U16(p, &c) && c != 0; p += 2)
    block->key.push_back(static_cast<char16_t>(c));
  if (p + 2 > block->end) return false;  // no end to the key
  block->value = Align4(p + 2);
  // A text's length counts its characters, a binary value's its bytes.
  const uint64_t value_bytes =
      block->type == 1 ? uint64_t{block->value_length} * 2 : block->value_length;
  block->children = Align4(block->value + value_bytes);
  if (block->value > block->end) block->value = block->end;
  if (block->children > block->end) block->children = block->end;
  return true;
}

// The UTF-16 text from `start` to its NUL or `end`, in UTF-8; characters
// that would move the terminal's cursor come out as '?'.
std::string Utf8Text(const Bytes& b, uint64_t start, uint64_t end) {
  std::string out;
  for (uint64_t p = start; p + 2 <= end;) {
    uint32_t c = 0;
    b.U16(p, &c);
    p += 2;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00) {
      uint32_t low = 0;
      if (p + 2 <= end && b.U16(p, &low) && low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        p += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x20 || c == 0x7F) c = '?';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Calls f(child) for each child block of `parent` that fits in it; a child
// that does not ends the list (some files pad the end with zeros).
template <typename F>
void ForEachChild(const Bytes& b, const Block& parent, F f) {
  for (uint64_t p = parent.children; p + kBlockHeader <= parent.end;) {
    Block child;
    if (!ReadBlock(b, p, parent.end, &child)) return;
    f(child);
    p = Align4(child.end);
  }
}

std::array<uint16_t, 4> Numbers(uint32_t most, uint32_t least) {
  return {static_cast<uint16_t>(most >> 16), static_cast<uint16_t>(most),
          static_cast<uint16_t>(least >> 16), static_cast<uint16_t>(least)};
}

// VS_VERSIONINFO: the fixed numbers, and the strings of its StringFileInfo
// (the first table that has each).
bool ReadVersionInfo(const Bytes& b, PeVersion* v) {
  Block root;
  if (!ReadBlock(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO") return false;
  if (root.value_length != 0) {
    uint32_t signature = 0, file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
    if (root.value_length < kFixedSize || !b.Has(root.value, kFixedSize) ||
        root.value + kFixedSize > root.end || !b.U32(root.value, &signature) ||
        signature != kFixedSignature)
      return false;
    b.U32(root.value + 8, &file_ms);
    b.U32(root.value + 12, &file_ls);
    b.U32(root.value + 16, &product_ms);
    b.U32(root.value + 20, &product_ls);
    v->has_fixed = true;
    v->file_version = Numbers(file_ms, file_ls);
    v->product_version = Numbers(product_ms, product_ls);
  }
  ForEachChild(b, root, [&](const Block& info) {
    if (info.key != u"StringFileInfo") return;
    ForEachChild(b, info, [&](const Block& table) {
      ForEachChild(b, table, [&](const Block& s) {
        std::string* text = s.key == u"FileVersion"      ? &v->file_text
                            : s.key == u"ProductVersion" ? &v->product_text
                                                         : nullptr;
        if (text != nullptr && text->empty()) *text = Utf8Text(b, s.value, s.end);
      });
    });
  });
  return true;
}

// A dotted version with four numbers: "1.0" is "1.0.0.0".
std::string FourNumbers(std::string version) {
  size_t dots = 0;
  for (char c : version) dots += c == '.';
  for (; dots < 3; ++dots) version += ".0";
  return version;
}

}  // namespace

PeVersion ReadPeVersion(const unsigned char* data, size_t size) {
  PeVersion v;
  const Bytes file(data, size);
  if (!file.Equals(0, "MZ", 2)) return v;  // kNotPe
  v.found = PeVersion::Found::kDamaged;
  uint32_t pe = 0;
  if (!file.U32(0x3C, &pe) || !file.Has(pe, 4)) return v;
  // A DOS program, or a 16-bit one: no PE file.
  if (!file.Equals(pe, "PE\0\0", 4)) {
    v.found = PeVersion::Found::kNotPe;
    return v;
  }
  const uint64_t coff = uint64_t{pe} + 4, optional = coff + 20;
  uint32_t section_count = 0, optional_size = 0, magic = 0, directory_count = 0;
  if (!file.U16(coff + 2, &section_count) || !file.U16(coff + 16, &optional_size) ||
      !file.U16(optional, &magic))
    return v;
  // PE32 and PE32+ differ in where their data directories start.
  uint64_t directories = 0;
  if (magic == 0x10B) {
    directories = 96;
  } else if (magic == 0x20B) {
    directories = 112;
  } else {
    return v;
  }
  if (optional_size < directories || !file.U32(optional + directories - 4, &directory_count))
    return v;
  Image image{file, {}};
  const uint64_t table = optional + optional_size;
  if (!file.Has(table, uint64_t{section_count} * 40)) return v;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint64_t s = table + uint64_t{i} * 40;
    uint32_t virtual_size = 0, address = 0, raw_size = 0, raw_offset = 0;
    file.U32(s + 8, &virtual_size);
    file.U32(s + 12, &address);
    file.U32(s + 16, &raw_size);
    file.U32(s + 20, &raw_offset);
    // Bytes past the section's size in memory are padding of the file.
    const uint32_t mapped = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
    image.sections.push_back(Section{address, mapped, raw_offset});
  }
  // The resource directory is data directory 2.
  uint32_t resources = 0;
  if (directory_count > 2) {
    if (optional_size < directories + 3 * 8 || !file.U32(optional + directories + 16, &resources))
      return v;
  }
  if (resources == 0) {
    v.found = PeVersion::Found::kNoVersion;
    return v;
  }
  Bytes resource(nullptr, 0);
  const Step step = VersionResource(image, resources, &resource);
  if (step == Step::kNone) v.found = PeVersion::Found::kNoVersion;
  if (step != Step::kFound) return v;
  PeVersion read;
  if (!ReadVersionInfo(resource, &read)) return v;
  read.found = read.has_fixed || !read.file_text.empty() || !read.product_text.empty()
                   ? PeVersion::Found::kVersion
                   : PeVersion::Found::kNoVersion;
  return read;
}

PeVersion ReadPeVersion(const std::string& bytes) {
  return ReadPeVersion(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string VersionNumbers(const std::array<uint16_t, 4>& n) {
  return fmt::format("{}.{}.{}.{}", n[0], n[1], n[2], n[3]);
}

std::string LibraryVersionText(const std::string& path, const std::string& tool_version) {
  kfx::Env* env = kfx::GetEnv();
  const size_t name_start = kfx::NameStart(kfx::GetLocale(), path);
  const std::string name = NameText(path.substr(name_start));
  const std::string shown = NameText(path);
  if (!env->FileExists(path) && !env->FolderExists(path))
    return Tr(Msg::kVersionNoLibrary, name, NameText(path.substr(0, name_start))) + "\n";
  std::string bytes;
  const kfx::Status read = env->ReadFile(path, &bytes);
  if (!read.ok()) return Tr(Msg::kVersionUnreadable, shown, NameText(read.reason())) + "\n";
  // The library of a native build (kfx.so) is an ELF file: no version resource.
  if (bytes.compare(0, 4, "\177ELF") == 0) return Tr(Msg::kVersionNativeLibrary, shown) + "\n";
  const PeVersion v = ReadPeVersion(bytes);
  switch (v.found) {
    case PeVersion::Found::kNotPe:
      return Tr(Msg::kVersionNotPe, shown) + "\n";
    case PeVersion::Found::kDamaged:
      return Tr(Msg::kVersionDamaged, shown, name) + "\n";
    case PeVersion::Found::kNoVersion:
      return Tr(Msg::kVersionNone, shown, name) + "\n";
    case PeVersion::Found::kVersion:
      break;
  }
  const std::string text = !v.product_text.empty() ? v.product_text : v.file_text;
  std::string out;
  if (text.empty()) {
    out = Tr(Msg::kVersionNumbersOnly, shown, VersionNumbers(v.file_version));
  } else if (!v.has_fixed) {
    out = Tr(Msg::kVersionTextOnly, shown, text);
  } else {
    out = Tr(Msg::kVersionOfLibrary, shown, text, VersionNumbers(v.file_version));
  }
  out += "\n";
  const bool same = text.empty() ? VersionNumbers(v.file_version) == FourNumbers(tool_version)
                                 : text == tool_version;
  if (!same)
    out += Tr(Msg::kVersionDiffers, name, text.empty() ? VersionNumbers(v.file_version) : text,
              tool_version) +
           "\n";
  return out;
}

}  // namespace kfxtool
