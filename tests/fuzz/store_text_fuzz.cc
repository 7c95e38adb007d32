// Memory store files: any bytes read as a store file, each store's list built
// from the lines, and the text written back. One pass makes any file a
// canonical text, which then reads and writes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "store/list_factory.h"
#include "store/store_text.h"

namespace {

// CR LF lines only, the last one ended too, and no byte 0: the text the
// library writes.
bool IsCanonical(const std::string& file) {
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\0') return false;
    if (file[i] == '\r' && (i + 1 == file.size() || file[i + 1] != '\n')) return false;
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) return false;
  }
  return file.empty() || file.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kfx;
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitStoreText(file);
  for (const std::string& line : lines)
    FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
  // A byte 0 ends the text: what follows it plays no part.
  const size_t zero = file.find('\0');
  if (zero != std::string::npos) FUZZ_CHECK(SplitStoreText(file.substr(0, zero)) == lines);

  const std::string text = JoinStoreText(lines);
  FUZZ_CHECK(SplitStoreText(text) == lines);
  FUZZ_CHECK(IsCanonical(text));
  if (IsCanonical(file)) FUZZ_CHECK(text == file);

  // Whatever index a store keeps, its list holds the lines as loaded (the
  // slots filled up to 2000), and a copy of it too.
  std::vector<std::string> slots = lines;
  if (slots.size() < 2000) slots.resize(2000);
  for (StoreKind kind : {kMemBlk, kMemData1, kMemData2}) {
    const auto list = MakeStoreList(kind, file);
    const std::vector<std::string>& held = kind == kMemData1 ? slots : lines;
    FUZZ_CHECK(list->LineCount() == held.size());
    FUZZ_CHECK(list->Text() == JoinStoreText(held));
    FUZZ_CHECK(list->Clone()->Text() == list->Text());
  }
  return 0;
}
