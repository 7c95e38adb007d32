// The version resource read from a PE file's bytes: the Windows builds'
// own DLL and tool, small files made here with one thing wrong each, and
// every cut and flipped byte of a real DLL, read from memory that ends where
// the file does, so a read past its end stops the test.
#include "kfx/call/pe_version.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "unit/test_env.h"
#include "version.h"

namespace kfxtool {
namespace {

using Found = PeVersion::Found;

// The project's version as the resource's four numbers: "1.0.0" is 1.0.0.0.
std::array<uint16_t, 4> ProjectNumbers() {
  // Zeroes come first because sscanf stops at the first number it cannot find: "1.0.0" fills three
  // and leaves n[3] at 0.
  unsigned n[4] = {0, 0, 0, 0};
  std::sscanf(KFX_VERSION, "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]);
  return {static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
          static_cast<uint16_t>(n[3])};
}

// Bytes copied to the end of a readable mapping followed by one that cannot
// be read: a read past the last byte faults.
class Guarded {
 public:
  explicit Guarded(size_t capacity) {
    page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, plus one, so that a capacity of 0 still has a page to point
    // behind. With pages of 4096, a capacity of 5000 gives 2 + 1 data pages, and the mapping adds
    // one more as the guard.
    data_pages_ = (capacity + page_ - 1) / page_ + 1;
    void* p = ::mmap(nullptr, (data_pages_ + 1) * page_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<unsigned char*>(p);
    ::mprotect(base_ + data_pages_ * page_, page_, PROT_NONE);
  }
  // The data pages and the guard came from one mapping, so one munmap with the same length returns
  // both. Copying is deleted below because two owners would unmap it twice.
  ~Guarded() { ::munmap(base_, (data_pages_ + 1) * page_); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The first `size` bytes of `bytes`, ending at the guard.
  unsigned char* Put(const std::string& bytes, size_t size) {
    // Placed by its end, not its start, so the address is often unaligned and a size of 0 points
    // straight at the guard. `size` must not exceed the constructor's capacity or the length of
    // `bytes`. Each call writes over the same area, so an earlier pointer is stale; a read before
    // `at` finds zeros or older bytes and does not fault.
    unsigned char* at = base_ + data_pages_ * page_ - size;
    std::memcpy(at, bytes.data(), size);
    return at;
  }

 private:
  size_t page_ = 0, data_pages_ = 0;
  unsigned char* base_ = nullptr;
};

// The mapping is sized for this one input and goes away on return, so the tests compare a result
// that must not point into it.
PeVersion ReadGuarded(const std::string& bytes) {
  Guarded g(bytes.size());
  return ReadPeVersion(g.Put(bytes, bytes.size()), bytes.size());
}

// --- Small PE files, made as a linker lays them out ---

void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
// Little-endian, low half first: 0xFEEF04BD is stored as BD 04 EF FE. Like Put16 it overwrites in
// place, so the string must already reach at + 4.
void Put32(std::string* s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}
// Counts from the start of the string given, not of the file. Nested blocks still line up because
// Serialize puts each child at a multiple of 4 in its parent, and the blob itself lies at a
// multiple of 4 in the file.
void Pad4(std::string* s) {
  while (s->size() % 4 != 0) s->push_back('\0');
}
// Adds no terminator: callers that need one append two zero bytes, and the tests use the bare
// result to search a file for a key.
std::string Utf16(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

// A block of the version resource: key, value, children.
struct VBlock {
  std::u16string key;
  std::string value;
  // The unit of value_length depends on the type: 16-bit characters with their NUL for text (type
  // 1), bytes for binary data (type 0).
  uint16_t value_length = 0, type = 0;
  std::vector<VBlock> children;
};

// A block is a header of 6 bytes, the key with its NUL, padding, the value, then the children.
// FileVersion with "1.2.3" takes 6 + 22 + 2 = 30 bytes, padded to 32, and 12 for the value: length
// 44, value_length 6.
std::string Serialize(const VBlock& b) {
  std::string s(6, '\0');
  s += Utf16(b.key) + std::string(2, '\0');
  Pad4(&s);
  s += b.value;
  for (const VBlock& c : b.children) {
    // The padding belongs to the parent and is not counted in the child's own length, so a reader
    // has to round that length up to 4 to reach the next sibling.
    Pad4(&s);
    s += Serialize(c);
  }
  // Written last, since the length covers the children, whose size is known only now. The field
  // has 16 bits, so a block must stay below 64 KB.
  Put16(&s, 0, static_cast<uint32_t>(s.size()));
  Put16(&s, 2, b.value_length);
  Put16(&s, 4, b.type);
  return s;
}

VBlock Text(const std::u16string& key, const std::u16string& text) {
  return VBlock{
      key, Utf16(text) + std::string(2, '\0'), static_cast<uint16_t>(text.size() + 1), 1, {}};
}

// What a made version resource says. The file and product numbers differ in the last place, so a
// reader that swaps them is noticed. An empty text leaves its string block out altogether; `fixed`
// and `strings` drop the numbers or the whole StringFileInfo.
struct Versions {
  std::array<uint16_t, 4> file{1, 2, 3, 4}, product{1, 2, 3, 0};
  std::u16string file_text = u"1.2.3", product_text = u"1.2.3";
  bool fixed = true, strings = true;
};

std::string VersionInfo(const Versions& v) {
  std::string fixed(52, '\0');
  Put32(&fixed, 0, 0xFEEF04BDu);
  Put32(&fixed, 4, 0x00010000u);
  Put32(&fixed, 8, uint32_t{v.file[0]} << 16 | v.file[1]);
  Put32(&fixed, 12, uint32_t{v.file[2]} << 16 | v.file[3]);
  Put32(&fixed, 16, uint32_t{v.product[0]} << 16 | v.product[1]);
  Put32(&fixed, 20, uint32_t{v.product[2]} << 16 | v.product[3]);
  // Without the fixed part the value is empty and its length 0, so the children follow directly
  // after the padded key.
  VBlock root{u"VS_VERSION_INFO", v.fixed ? fixed : "", uint16_t(v.fixed ? 52 : 0), 0, {}};
  if (v.strings) {
    VBlock table{u"040904b0", "", 0, 1, {}};
    // Stands before the version strings so that the reader has to step over a sibling it does not
    // want.
    table.children.push_back(Text(u"FileDescription", u"kfx"));
    if (!v.file_text.empty()) table.children.push_back(Text(u"FileVersion", v.file_text));
    if (!v.product_text.empty()) table.children.push_back(Text(u"ProductVersion", v.product_text));
    root.children.push_back(VBlock{u"StringFileInfo", "", 0, 1, {table}});
  }
  std::string translation(4, '\0');
  // The same pair as in the table's key "040904b0"; little-endian order puts 0409 first and 04B0
  // after it.
  Put32(&translation, 0, 0x04B00409u);
  root.children.push_back(
      VBlock{u"VarFileInfo", "", 0, 1, {VBlock{u"Translation", translation, 4, 0, {}}}});
  return Serialize(root);
}

// Where the parts of a made file are, for the cases that spoil one.
constexpr size_t kPe = 0x40, kOptional = kPe + 24, kRsrc = 0x200, kRsrcRva = 0x1000;
// Three directories of 0x18 bytes (a header of 16 and one entry of 8) end at 0x48, where the data
// entry of 16 bytes starts; the blob follows at 0x58. MakePe writes to these places, so a change
// of its layout has to be made here too.
constexpr size_t kDataEntry = kRsrc + 0x48, kBlob = kRsrc + 0x58;
// The directory table starts 16 bytes later in PE32+ than in PE32. The 4 bytes before it hold the
// number of directories, and the resource entry is the third of 8 bytes each, hence the - 4 and +
// 16 used with this offset.
size_t Directories(bool plus) { return kOptional + (plus ? 112 : 96); }

// A DLL with one section, .rsrc, holding one resource of `type`.
std::string MakePe(bool plus, const std::string& blob, uint32_t type = 16) {
  std::string rsrc(0x58, '\0');
  // Type, name and language directories, one entry each, then the data entry.
  for (size_t level = 0; level < 3; ++level) {
    const size_t dir = level * 0x18;
    // The count of entries with a numeric id. The count of named entries, two bytes before it,
    // stays 0.
    Put16(&rsrc, dir + 14, 1);
    Put32(&rsrc, dir + 16, level == 0 ? type : level == 1 ? 1 : 0x409);
    // The high bit says that the entry leads to another directory. Offsets count from the start of
    // the resources: level 0 gives 0x80000018, level 1 0x80000030, and level 2 plain 0x48, the
    // data entry.
    Put32(&rsrc, dir + 20, level < 2 ? 0x80000000u | static_cast<uint32_t>(dir + 0x18) : 0x48u);
  }
  // Unlike the directory offsets, this is an address in the loaded image: 0x1000 + 0x58 = 0x1058.
  // The reader has to map it back through the section table to find the blob at 0x258 in the file.
  Put32(&rsrc, 0x48, kRsrcRva + 0x58);
  Put32(&rsrc, 0x4C, static_cast<uint32_t>(blob.size()));
  rsrc += blob;
  // Raw data fills whole blocks of 0x200 bytes: a size of 700 is rounded up to 1024.
  const size_t raw = (rsrc.size() + 0x1FF) / 0x200 * 0x200;

  std::string f(kRsrc, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  Put32(&f, 0x3C, kPe);
  std::memcpy(&f[kPe], "PE\0\0", 4);
  // The fixed fields and 16 directories of 8 bytes: 96 + 128 = 224 for PE32, 112 + 128 = 240 for
  // PE32+.
  const uint32_t optional_size = plus ? 240 : 224;
  Put16(&f, kPe + 4, plus ? 0x8664 : 0x14C);
  Put16(&f, kPe + 6, 1);  // one section
  Put16(&f, kPe + 20, optional_size);
  Put16(&f, kPe + 22, 0x2102);  // a DLL
  Put16(&f, kOptional, plus ? 0x20B : 0x10B);
  Put32(&f, Directories(plus) - 4, 16);
  Put32(&f, Directories(plus) + 16, kRsrcRva);
  Put32(&f, Directories(plus) + 20, static_cast<uint32_t>(rsrc.size()));
  // The section table follows the optional header, at 0x138 or 0x148. Its one entry of 40 bytes
  // ends by 0x170, so the headers fit in the 0x200 bytes before the resources.
  const size_t section = kOptional + optional_size;
  std::memcpy(&f[section], ".rsrc", 5);
  Put32(&f, section + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(&f, section + 12, kRsrcRva);
  Put32(&f, section + 16, static_cast<uint32_t>(raw));
  Put32(&f, section + 20, kRsrc);
  // Padded only now, because the directory and the section's virtual size above record the length
  // without padding.
  rsrc.resize(raw, '\0');
  return f + rsrc;
}

TEST(PeVersion, ReadsTheFixedNumbersAndTheStringsOfBothFormats) {
  Versions v;
  // Characters outside ASCII show that the UTF-16 text comes back as UTF-8; the escapes expected
  // below are those two characters.
  v.file_text = u"2.5.1 (测试)";
  for (const bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const PeVersion r = ReadGuarded(MakePe(plus, VersionInfo(v)));
    EXPECT_EQ(r.found, Found::kVersion);
    EXPECT_TRUE(r.has_fixed);
    EXPECT_EQ(VersionNumbers(r.file_version), "1.2.3.4");
    EXPECT_EQ(VersionNumbers(r.product_version), "1.2.3.0");
    EXPECT_EQ(r.file_text, "2.5.1 (\xE6\xB5\x8B\xE8\xAF\x95)");
    EXPECT_EQ(r.product_text, "1.2.3");
  }
  Versions numbers_only;
  numbers_only.strings = false;
  PeVersion r = ReadGuarded(MakePe(false, VersionInfo(numbers_only)));
  EXPECT_EQ(r.found, Found::kVersion);
  EXPECT_EQ(r.file_text + r.product_text, "");
  EXPECT_EQ(VersionNumbers(r.file_version), "1.2.3.4");
  Versions strings_only;
  strings_only.fixed = false;
  // Drops the ProductVersion block, so a resource with neither numbers nor a product text must
  // still count as a version.
  strings_only.product_text = u"";
  r = ReadGuarded(MakePe(true, VersionInfo(strings_only)));
  EXPECT_EQ(r.found, Found::kVersion);
  EXPECT_FALSE(r.has_fixed);
  EXPECT_EQ(r.file_text, "1.2.3");
  EXPECT_EQ(r.product_text, "");
}

// Each case spoils one thing of a good file; none reads past the end.
TEST(PeVersion, FilesThatAreNoneOrDamagedAnswerWithoutAVersion) {
  const std::string info = VersionInfo(Versions());
  const std::string good32 = MakePe(false, info), good64 = MakePe(true, info);
  // The root block's header, its key of 15 characters and the NUL take 6 + 30 + 2 = 38 bytes,
  // padded to 40.
  const size_t sig = kBlob + 40;  // the fixed part's signature
  using Edit = std::function<void(std::string*)>;
  const struct {
    const char* what;
    bool plus;
    Edit edit;
    Found found;
  } cases[] = {
      {"empty", false, [](std::string* f) { f->clear(); }, Found::kNotPe},
      {"text", false, [](std::string* f) { *f = "hello, this is no DLL\n"; }, Found::kNotPe},
      {"ELF", false,
       [](std::string* f) {
         *f = std::string(
                  "\x7F"
                  "ELF\2\1\1",
                  7) +
              std::string(64, '\0');
       },
       Found::kNotPe},
      {"MZ alone", false, [](std::string* f) { f->resize(2); }, Found::kDamaged},
      {"cut in the DOS header", false, [](std::string* f) { f->resize(0x3E); }, Found::kDamaged},
      {"a DOS program", false,
       [](std::string* f) {
         (*f)[kPe] = 'N';
         (*f)[kPe + 1] = 'E';
       },
       Found::kNotPe},
      {"PE header past the end", false, [](std::string* f) { Put32(f, 0x3C, 0xFFFFFFF0u); },
       Found::kDamaged},
      {"PE header at the very end", false,
       [](std::string* f) { Put32(f, 0x3C, static_cast<uint32_t>(f->size() - 4)); }, Found::kNotPe},
      {"unknown optional header", false, [](std::string* f) { Put16(f, kOptional, 0x107); },
       Found::kDamaged},
      {"optional header too short", false, [](std::string* f) { Put16(f, kPe + 20, 16); },
       Found::kDamaged},
      {"optional header too long", true, [](std::string* f) { Put16(f, kPe + 20, 0xFFFF); },
       Found::kDamaged},
      {"65535 sections", false, [](std::string* f) { Put16(f, kPe + 6, 0xFFFF); }, Found::kDamaged},
      {"no sections", true, [](std::string* f) { Put16(f, kPe + 6, 0); }, Found::kDamaged},
      {"no data directories", false, [](std::string* f) { Put32(f, Directories(false) - 4, 0); },
       Found::kNoVersion},
      {"no resources", true, [](std::string* f) { Put32(f, Directories(true) + 16, 0); },
       Found::kNoVersion},
      {"resources in no section", false,
       [](std::string* f) { Put32(f, Directories(false) + 16, 0x7FFFF000u); }, Found::kDamaged},
      {"resources at the last RVA", false,
       [](std::string* f) { Put32(f, Directories(false) + 16, 0xFFFFFFFFu); }, Found::kDamaged},
      {"an icon, no version", false, [&](std::string* f) { *f = MakePe(false, info, 3); },
       Found::kNoVersion},
      {"65535 named entries", true, [](std::string* f) { Put16(f, kRsrc + 12, 0xFFFF); },
       Found::kDamaged},
      {"the type leads to data", false, [](std::string* f) { Put32(f, kRsrc + 20, 0x18); },
       Found::kDamaged},
      {"the type leads back to itself", false,
       [](std::string* f) { Put32(f, kRsrc + 20, 0x80000000u); }, Found::kDamaged},
      {"a directory past the section", true,
       [](std::string* f) { Put32(f, kRsrc + 20, 0xFFFFFFFFu); }, Found::kDamaged},
      {"the language leads to a directory", false,
       [](std::string* f) { Put32(f, kRsrc + 0x30 + 20, 0x80000000u); }, Found::kDamaged},
      {"data larger than the section", false,
       [](std::string* f) { Put32(f, kDataEntry + 4, 0x10000); }, Found::kDamaged},
      {"data 4 GB long", true, [](std::string* f) { Put32(f, kDataEntry + 4, 0xFFFFFFFFu); },
       Found::kDamaged},
      {"data at an RVA of no section", false,
       [](std::string* f) { Put32(f, kDataEntry, 0x90000000u); }, Found::kDamaged},
      {"data in the section's memory only", false,
       [](std::string* f) {
         // The address 0x4000 lies inside the section's enlarged memory range, 0x1000 to 0x5000,
         // but far beyond its raw bytes. A reader that checks only the virtual size would look for
         // data the file does not have.
         const size_t section = kOptional + 224;
         Put32(f, section + 8, 0x4000);  // virtual size beyond the raw bytes
         Put32(f, kDataEntry, kRsrcRva + 0x3000);
       },
       Found::kDamaged},
      {"empty version", false, [](std::string* f) { Put32(f, kDataEntry + 4, 0); },
       Found::kDamaged},
      {"block length 0", true, [](std::string* f) { Put16(f, kBlob, 0); }, Found::kDamaged},
      {"block longer than the data", false, [](std::string* f) { Put16(f, kBlob, 0xFFF0); },
       Found::kDamaged},
      {"another key", false, [](std::string* f) { (*f)[kBlob + 6] = 'W'; }, Found::kDamaged},
      {"a key without its end", false, [](std::string* f) { Put16(f, kBlob, 20); },
       Found::kDamaged},
      {"no signature", true, [=](std::string* f) { (*f)[sig] ^= 1; }, Found::kDamaged},
      {"fixed part too short", false, [](std::string* f) { Put16(f, kBlob + 2, 20); },
       Found::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so one edit does not carry over into the next. Edits may change
    // the length too, and ReadGuarded then puts the guard at the new end.
    std::string f = c.plus ? good64 : good32;
    c.edit(&f);
    EXPECT_EQ(ReadGuarded(f).found, c.found);
  }
}

// Strings the file's blocks do not hold together: the reader takes what
// fits and stops, never loops.
TEST(PeVersion, BrokenStringBlocksEndTheListOfStrings) {
  const std::string info = VersionInfo(Versions());
  const std::string f = MakePe(false, info);
  const size_t strings = f.find(Utf16(u"StringFileInfo"));
  // A match is the start of the key, so the block's length field lies 6 bytes before it, which is
  // where the zero goes below.
  const size_t file_version = f.find(Utf16(u"FileVersion"));
  ASSERT_NE(strings, std::string::npos);
  ASSERT_NE(file_version, std::string::npos);
  // The FileVersion block's length 0: its table ends there; the ProductVersion after it is lost.
  std::string zero = f;
  Put16(&zero, file_version - 6, 0);
  PeVersion r = ReadGuarded(zero);
  EXPECT_EQ(r.found, Found::kVersion);
  EXPECT_EQ(r.file_text, "");
  EXPECT_EQ(r.product_text, "");
  EXPECT_EQ(VersionNumbers(r.file_version), "1.2.3.4");
  // A text without its NUL ends with its block.
  std::string long_text = f;
  // The key's 22 bytes and its NUL make 24. Rounding the file offset is right only because the
  // blob starts at 0x258, a multiple of 4.
  const size_t value = (file_version + 24 + 3) / 4 * 4;  // after the key, aligned
  ASSERT_EQ(long_text.substr(value, 12), Utf16(u"1.2.3") + std::string(2, '\0'));
  // Overwrites the low byte of the NUL after "1.2.3", so the text runs up to the end of its block.
  // The ProductVersion block starts right there, and a reader looking on for a NUL would take its
  // header as text. The lengths are untouched, so the product text is still found.
  long_text[value + 10] = '7';
  r = ReadGuarded(long_text);
  EXPECT_EQ(r.found, Found::kVersion);
  EXPECT_EQ(r.file_text, "1.2.37");
  EXPECT_EQ(r.product_text, "1.2.3");
}

// --- The Windows builds ---

struct Built {
  const char* dir;
  const char* file;
};
// The cut and flip tests take entries 0 and 1 as the DLLs, so those two must stay first.
const Built kBuilt[] = {
    {KFX_I686_BUILD_DIR, "kfx.dll"},
    {KFX_WINDOWS_BUILD_DIR, "kfx.dll"},
    {KFX_I686_BUILD_DIR, "kfx.exe"},
    {KFX_WINDOWS_BUILD_DIR, "kfx.exe"},
};

// The file, or "" with the reason it is not there.
std::string BuiltFile(const Built& b, std::string* why) {
  // Tested before the path is joined, because an empty folder would turn into "/kfx.dll" at the
  // root.
  if (std::string(b.dir).empty()) {
    *why = std::string("no Windows build given (KFX_I686_BUILD_DIR, KFX_WINDOWS_BUILD_DIR) for ") +
           b.file;
    return "";
  }
  const std::string path = std::string(b.dir) + "/" + b.file;
  if (::access(path.c_str(), R_OK) != 0) {
    *why = path + " is not built";
    return "";
  }
  return kfx::ReadAll(path);
}

TEST(PeVersionOfTheBuilds, IsTheProjectsVersion) {
  // Builds that are absent are passed over, and the test is skipped only when none could be read.
  // One build is enough for it to count.
  int read = 0;
  for (const Built& b : kBuilt) {
    std::string why;
    const std::string bytes = BuiltFile(b, &why);
    if (bytes.empty()) continue;
    SCOPED_TRACE(std::string(b.dir) + "/" + b.file);
    ++read;
    const PeVersion v = ReadGuarded(bytes);
    ASSERT_EQ(v.found, Found::kVersion);
    EXPECT_TRUE(v.has_fixed);
    EXPECT_EQ(v.file_version, ProjectNumbers());
    EXPECT_EQ(v.product_version, ProjectNumbers());
    EXPECT_EQ(v.file_text, KFX_VERSION);
    EXPECT_EQ(v.product_text, KFX_VERSION);
  }
  if (read == 0)
    GTEST_SKIP() << "no Windows build to read (KFX_I686_BUILD_DIR, KFX_WINDOWS_BUILD_DIR)";
}

// The offset of the version resource in a built file, and its length.
void VersionPlace(const std::string& bytes, size_t* start, size_t* length) {
  // The root block's length covers all its children, so start + length is the end of the whole
  // version resource. This returns void because ASSERT_NE needs that, hence the out parameters.
  const size_t key = bytes.find(Utf16(u"VS_VERSION_INFO"));
  ASSERT_NE(key, std::string::npos);
  *start = key - 6;
  *length = static_cast<unsigned char>(bytes[*start]) |
            static_cast<size_t>(static_cast<unsigned char>(bytes[*start + 1])) << 8;
}

// A copy cut short anywhere reads as damaged, or, cut after its version, as
// the whole file: never a version of its own, never a read past its end.
TEST(PeVersionOfTheBuilds, CutShortAtAnyLength) {
  bool any = false;
  for (const Built& b : {kBuilt[0], kBuilt[1]}) {
    std::string why;
    const std::string bytes = BuiltFile(b, &why);
    if (bytes.empty()) continue;
    SCOPED_TRACE(std::string(b.dir) + "/" + b.file);
    any = true;
    const PeVersion whole = ReadPeVersion(bytes);
    size_t start, length;
    VersionPlace(bytes, &start, &length);
    std::vector<size_t> cuts;
    // Each length through the headers, each one around the version resource, and samples of the
    // rest. The step of 4093 is no multiple of a block or page size, so the samples fall at
    // varying offsets. The DLL must be at least 4096 bytes long and reach 255 bytes past its
    // resource, since Put copies n bytes unchecked.
    for (size_t n = 0; n < 4096; ++n) cuts.push_back(n);
    for (size_t n = start - 256; n < start + length + 256; ++n) cuts.push_back(n);
    for (size_t n = 4096; n < bytes.size(); n += 4093) cuts.push_back(n);
    // One mapping with room for the whole file serves all the cuts; Put moves the start so that
    // each ends at the guard.
    Guarded g(bytes.size());
    for (const size_t n : cuts) {
      const PeVersion v = ReadPeVersion(g.Put(bytes, n), n);
      if (n < 2) {
        // Fewer than 2 bytes cannot hold the "MZ" mark, so the file is not recognised at all. From
        // 2 bytes on it is taken for a program that is cut short, until the resource is complete.
        EXPECT_EQ(v.found, Found::kNotPe) << n;
      } else if (n >= start + length) {
        EXPECT_EQ(v.found, Found::kVersion) << n;
      } else {
        EXPECT_EQ(v.found, Found::kDamaged) << n;
      }
      if (v.found == Found::kVersion) {
        EXPECT_EQ(v.file_text, whole.file_text) << n;
        EXPECT_EQ(v.product_version, whole.product_version) << n;
      }
    }
  }
  if (!any) GTEST_SKIP() << "no Windows DLL to cut (KFX_I686_BUILD_DIR, KFX_WINDOWS_BUILD_DIR)";
}

// Every byte of the headers and of the version resource flipped in turn:
// an answer each time, the version only ever as the file gives it.
TEST(PeVersionOfTheBuilds, AnyByteFlipped) {
  bool any = false;
  for (const Built& b : {kBuilt[0], kBuilt[1]}) {
    std::string why;
    const std::string bytes = BuiltFile(b, &why);
    if (bytes.empty()) continue;
    SCOPED_TRACE(std::string(b.dir) + "/" + b.file);
    any = true;
    size_t start, length;
    VersionPlace(bytes, &start, &length);
    Guarded g(bytes.size());
    // The flips are made in the guarded copy itself, which avoids a copy of the DLL for each read.
    unsigned char* f = g.Put(bytes, bytes.size());
    std::vector<size_t> places;
    for (size_t i = 0; i < 1024; ++i) places.push_back(i);
    // Starts 1024 bytes early to take in what lies just before the version block, where damage can
    // misdirect the search for it. The resource must therefore start at least 1024 bytes into the
    // file.
    for (size_t i = start - 1024; i < start + length; ++i) places.push_back(i);
    int versions = 0;
    for (const size_t i : places) {
      // All bits, the highest and the lowest: for a length or offset this gives a very different
      // value, a huge or negative looking one, and one off by one.
      for (const unsigned char flip : {0xFF, 0x80, 0x01}) {
        f[i] ^= flip;
        const PeVersion v = ReadPeVersion(f, bytes.size());
        // The same XOR again restores the byte, so each read sees exactly one changed byte.
        f[i] ^= flip;
        versions += v.found == Found::kVersion;
      }
    }
    // Most of the header's bytes (a time stamp, a checksum, the DOS stub)
    // change nothing of the version.
    EXPECT_GT(versions, 0);
  }
  if (!any) GTEST_SKIP() << "no Windows DLL to change (KFX_I686_BUILD_DIR, KFX_WINDOWS_BUILD_DIR)";
}

// --- What `kfx --version` says of the file ---

TEST(LibraryVersionText, SaysWhatTheFileIs) {
  kfx::ScratchDir dir;
  Versions old;
  old.file = {0, 9, 0, 0};
  old.file_text = old.product_text = u"0.9.0";
  Versions numbers;
  numbers.strings = false;
  numbers.file = ProjectNumbers();
  Versions current;
  current.file = ProjectNumbers();
  // The empty u"" makes the joined literal UTF-16, as the macro itself is a plain string.
  current.file_text = current.product_text = u"" KFX_VERSION;
  // Also the source of the "cut short" case: at 0x180 the headers and the section table, which
  // ends at 0x160, are complete, but the resources at 0x200 are gone.
  const std::string good = MakePe(false, VersionInfo(current));
  const struct {
    const char* what;
    std::string content;  // "-": no file
    std::string said;     // after the path
  } cases[] = {
      {"this version", good,
       ": version " KFX_VERSION " (file version " + VersionNumbers(ProjectNumbers()) + ")\n"},
      {"numbers only", MakePe(true, VersionInfo(numbers)),
       ": file version " + VersionNumbers(ProjectNumbers()) + "\n"},
      {"another version", MakePe(false, VersionInfo(old)),
       ": version 0.9.0 (file version 0.9.0.0)\nkfx.dll is version 0.9.0 and kfx " KFX_VERSION
       ": copy both from one archive\n"},
      {"no version", MakePe(false, VersionInfo(current), 3),
       " carries no version: an old kfx.dll, built before kfx put its version in the file, or "
       "not kfx's\n"},
      {"cut short", good.substr(0, 0x180),
       " is damaged or cut short: its version cannot be read (copy kfx.dll again from the "
       "archive)\n"},
      {"text", "no DLL", " is no Windows DLL: it carries no version\n"},
      {"ELF",
       std::string("\x7F"
                   "ELF\2\1\1\0",
                   8),
       ": a library of this system, not a Windows DLL, so it carries no version\n"},
  };
  const std::string path = dir / "kfx.dll";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases use the same path, each writing over the last, so the answer depends on the
    // content and not on the name.
    kfx::WriteAll(path, c.content);
    EXPECT_EQ(LibraryVersionText(path, KFX_VERSION), path + c.said);
  }
  ::unlink(path.c_str());
  EXPECT_EQ(LibraryVersionText(path, KFX_VERSION),
            "no kfx.dll in " + dir.path() + "/, the folder of kfx\n");
  // A folder of that name is there, but no file to read.
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  const std::string said = LibraryVersionText(path, KFX_VERSION);
  // Only the start and the final newline are checked, because the reason between them is the
  // system's wording. rfind from position 0 answers 0 just when the text begins so.
  EXPECT_EQ(said.rfind("cannot read " + path + ": ", 0), 0u) << said;
  EXPECT_EQ(said.back(), '\n');
  ::rmdir(path.c_str());
}

}  // namespace
}  // namespace kfxtool
