// Block files: any bytes read as a block file (the scan) and laid out again,
// then four KBLK calls on a block file made from the input.
//
// Input: byte 0 the kind of file, bytes 1..4 one call each (operation and
// stock), bytes 5..10 a stock code of the input's own, the rest the file.
// An even byte 0 takes the rest as the file's bytes, as they are; an odd one
// builds a well-formed file whose entries the rest picks, and every call's
// answer and the file after it are then known exactly.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exports/exports.h"
#include "fuzz_host.h"
#include "host/codes.h"
#include "store/block_file.h"

namespace {

using namespace kfx;

const std::string kHeader("\xA5\x00\x51\xFF", 4);
const std::string kPad(4, '\0');

// Entries of a well-formed file; the last is not gathered by the scan (its
// second letter is neither H nor Z).
const char* const kEntries[] = {"SH600000", "SZ000001", "SH600001", "SZ300750",
                                "SH688001", "SZ002001", "SH900901", "S0400001"};
// Stock codes of the calls: five whose market codes fit an entry, one that
// is too short, and the input's own.
const char* const kCodes[] = {"600000", "000001", "600001", "300750", "688001", "1"};
constexpr int kOwnCode = 6;
const int32_t kOps[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};

std::string Layout(const std::vector<std::string>& entries) {
  std::string file = kHeader;
  for (const std::string& e : entries) file += e + kPad;
  return file;
}

// The text a file lays out, when it has the layout the library writes: the
// header, then whole entries of 8 text bytes and 4 zero bytes.
bool Unlayout(const std::string& file, std::string* text) {
  if (file.compare(0, 4, kHeader) != 0 || file.size() < 4) return false;
  const std::string body = file.substr(4);
  if (body.size() % 12 != 0) return false;
  text->clear();
  for (size_t i = 0; i < body.size(); i += 12) {
    *text += body.substr(i, 8);
    if (body.compare(i + 8, 4, kPad) != 0) return false;
  }
  return true;
}

// A text with a last group of fewer than 8 bytes filled up with zero bytes.
std::string Padded(std::string text) {
  while (text.size() % 8 != 0) text += '\0';
  return text;
}

// Whether the scan reads an entry of this code back as it is: "SH" or "SZ",
// and no S, H or Z after them, which would start an entry of its own.
bool Gatherable(const std::string& market) {
  return market.size() == 8 && market[0] == 'S' && (market[1] == 'H' || market[1] == 'Z') &&
         market.find_first_of("SHZ", 2) == std::string::npos;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return -1;
  bool well_formed = data[0] % 2 == 1;
  const std::string own_code(reinterpret_cast<const char*>(data + 5), 6);
  const std::string rest(reinterpret_cast<const char*>(data + 11), size - 11);

  // The scan and the layout alone: laying a text out and taking it back
  // gives the text, a cut last entry padded; a text of well-formed entries
  // scans back unchanged.
  const std::string scanned = ScanBlockText(rest);
  std::string text;
  FUZZ_CHECK(Unlayout(FormatBlockFile(scanned), &text));
  FUZZ_CHECK(text == Padded(scanned));

  std::vector<std::string> model;  // the entries a well-formed file holds
  std::string file = rest;
  if (well_formed) {
    std::vector<std::string> entries;
    std::string gathered;
    for (char c : rest) {
      entries.push_back(kEntries[static_cast<unsigned char>(c) % 8]);
      if (entries.back()[1] == '0') continue;
      model.push_back(entries.back());
      gathered += entries.back();
    }
    file = Layout(entries);
    FUZZ_CHECK(ScanBlockText(file) == gathered);
  }

  FuzzHost& host = TheHost();
  static bool loaded = false;
  if (!loaded) host.Load();
  loaded = true;
  // Block 1 of the first base name: 自选股1.BLK.
  const std::string path = host /
                           "USERDATA/block/\xD7\xD4\xD1\xA1\xB9\xC9"
                           "1.BLK";
  WriteBytes(path, file);

  for (int k = 1; k <= 4; ++k) {
    const int32_t op = kOps[data[k] % 9];
    const int which = data[k] / 9 % 7;
    const std::string code = which == kOwnCode ? own_code : kCodes[which];
    const float answer = HostCall(KBLK, code, {static_cast<float>(op), 1});
    const std::string market = ToMarketCode(Trim(code.c_str()));
    // Operations 0, 1 and 6 refuse a code that is no entry of 8 bytes; every
    // operation refuses a code that fails the code check (the input's own).
    const bool refused = answer == -1;
    if (which != kOwnCode)
      FUZZ_CHECK(refused == ((op == 0 || op == 1 || op == 6) && market.size() != 8));
    std::string after;
    FUZZ_CHECK(ReadBytes(path, &after));

    if (op == 2 || op == 6 || refused) {
      FUZZ_CHECK(after == file);  // queries and refused calls write nothing
      FUZZ_CHECK(answer == -1 || answer == std::floor(answer));
    } else {
      FUZZ_CHECK(answer == 1);
      // Whatever was read, the file written has the layout, and its text
      // (less the padding of a cut last entry) no blank anywhere and no
      // control byte at either end.
      FUZZ_CHECK(Unlayout(after, &text));
      while (!text.empty() && text.back() == '\0') text.pop_back();
      FUZZ_CHECK(text.find(' ') == std::string::npos);
      FUZZ_CHECK(text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())));
      if (op == 3) FUZZ_CHECK(after == kHeader);
      if (op == 1) FUZZ_CHECK(text.find(market) != std::string::npos);
      // A code that was not there takes an entry of its own, also after an
      // entry the file had cut short.
      if (op == 1 && ScanBlockText(file).find(market) == std::string::npos)
        FUZZ_CHECK(text.size() % 8 == 0 && text.compare(text.size() - 8, 8, market) == 0);
    }

    // KBLK adds such a code, which the scan cannot read back (reported).
    if (op == 1 && !refused && !Gatherable(market)) well_formed = false;
    if (well_formed && !refused) {
      const auto at = std::find(model.begin(), model.end(), market);
      if (op == 0) model.erase(std::remove(model.begin(), model.end(), market), model.end());
      if (op == 1 && at == model.end()) model.push_back(market);
      if (op == 3) model.clear();
      if (op == 2) FUZZ_CHECK(answer == static_cast<float>(model.size()));
      if (op == 6) FUZZ_CHECK(answer == (at != model.end() ? 1.0f : 0.0f));
      if (op != 2 && op != 6) FUZZ_CHECK(after == Layout(model));
    }
    file = after;
  }
  return 0;
}
