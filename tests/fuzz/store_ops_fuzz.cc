// The keyed memory stores loaded from any store file, then worked on: the
// KMEM2 and KMEMBLK lists, built from the file's lines with their indexes,
// must answer every operation and keep their text exactly as the line-scan
// model of the operation tables does (tests/unit/store_model.h).
//
// Input: byte 0 the store (bit 0: KMEMBLK, else KMEMDATA2) and the number
// of operations (the rest of its bits, 1 to 16), then 4 bytes per operation
// (operation, number, stock, value), then the file.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host/codes.h"
#include "host/frame.h"
#include "store/keyed_values.h"
#include "store/store_text.h"
#include "store/tag_list.h"
#include "unit/store_model.h"

namespace {

using namespace kfx;

constexpr float kInf = std::numeric_limits<float>::infinity();
const int32_t kNumbers[] = {1, 2, 5, 15, 51, 0, -2, 11, INT32_MAX, INT32_MIN};
// Stock codes as calls pass them: regular, short, long, none, not digits.
const char* const kCodes[] = {"600000", "000001",  "600001", "1",          "",
                              "HK0001", "6000000", "400001", "60\xB0\xA1", "6000a0"};
const float kValues[] = {1.5f,  2,   -2,   0.0004f, -999999, -999999.5f, -1000000,
                         1e30f, NAN, kInf, -kInf,   0,       8888,       123456789.0f};

template <class T, size_t N>
const T& Pick(const T (&table)[N], uint8_t byte) {
  return table[byte % N];
}

// The answer of an operation, or none when it failed the call.
template <class Fn>
std::optional<StoreAnswer> Try(Fn fn) {
  try {
    return fn();
  } catch (const CallError&) {
    return std::nullopt;
  }
}

bool Same(const std::optional<StoreAnswer>& a, const std::optional<StoreAnswer>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (std::memcmp(&a->value, &b->value, sizeof(float)) == 0 && a->changed == b->changed &&
                a->trigger == b->trigger);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool tags = data[0] % 2 == 1;
  const size_t ops = data[0] / 2 % 16 + 1;
  if (size < 1 + 4 * ops) return -1;
  const std::string file(reinterpret_cast<const char*>(data + 1 + 4 * ops), size - 1 - 4 * ops);
  const std::vector<std::string> lines = SplitStoreText(file);

  TagList tag_list(lines);
  KeyedValues values(lines);
  TagListModel tag_model{lines};
  KeyedValuesModel value_model{lines};
  for (size_t i = 0; i < ops; ++i) {
    const uint8_t* op = data + 1 + 4 * i;
    const int32_t operation = static_cast<int8_t>(op[0]) % 8;
    const int32_t n = Pick(kNumbers, op[1]);
    const std::string market = ToMarketCode(Pick(kCodes, op[2]));
    const float value = Pick(kValues, op[3]);
    if (tags) {
      // Operation 6's range: up to n + 2, or below n. Never wider, as the
      // model tries every number of it.
      const int32_t m = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{n} + op[3] / 16 % 4 - 1, INT32_MIN, INT32_MAX));
      FUZZ_CHECK(Same(Try([&] { return RunAsCall(tag_list, operation, n, m, value, market); }),
                      Try([&] { return tag_model.Run(operation, n, m, value, market); })));
      FUZZ_CHECK(tag_list.LineCount() == tag_model.lines.size());
      FUZZ_CHECK(tag_list.Text() == tag_model.Text());
    } else {
      FUZZ_CHECK(Same(Try([&] { return RunAsCall(values, operation, n, value, market); }),
                      Try([&] { return value_model.Run(operation, n, value, market); })));
      FUZZ_CHECK(values.LineCount() == value_model.lines.size());
      FUZZ_CHECK(values.Text() == value_model.Text());
    }
  }
  return 0;
}
