// The steps the crash child takes, one per generation number g, the same for
// the child that takes them and for the checker that works out what the
// files may hold after the child was killed. Every step is one call of an
// export (or an unload and load, or a pause), and every value it stores is
// made from g, so each state of a file belongs to one point of the plan.
#pragma once

#include <cstdint>
#include <string>

namespace kfx {
namespace crash {

enum class Act {
  kSlot,          // KMEM1: slot = value
  kKeyWrite,      // KMEM2 operation 1: (number, stock) = value
  kKeyDelete,     // KMEM2 operation 3
  kTag,           // KMEMBLK operation 1: tag the stock with number
  kUntag,         // KMEMBLK operation 0
  kEnter,         // KSTK operation 1, selector 0: (re-)enter the stock, number 1 = value
  kClearStock,    // KSTK operation 0, selector 1
  kHistory,       // KSAVE in history mode: the value of the bar's day
  kLatest,        // KSAVE in latest mode
  kBlockAdd,      // KBLK operation 1 on block 1
  kBlockRemove,   // KBLK operation 0
  kBlockClear,    // KBLK operation 3
  kMarkerAdd,     // KDIR operation 1 on set `number`, the bar's price = value
  kMarkerRemove,  // KDIR operation 0
  kMarkerClear,   // KDIR operation 3
  kReload,        // FreeLibrary and LoadLibrary, without a pause
  kPause,         // sleeps `number` milliseconds, so that the saver finds a quiet time
};

struct Step {
  Act act;
  int stock;   // StockCode(stock)
  int number;  // slot, key or tag number, set number, or milliseconds
};

// Six stocks most steps are about, then a scan's worth of others, so that
// the files grow to hundreds of lines and entries.
constexpr int kHotStocks = 6;
constexpr int kStockCount = kHotStocks + 500;
inline std::string StockCode(int i) {
  static constexpr const char* kHot[kHotStocks] = {"600000", "600001", "600002",
                                                   "000001", "000002", "300003"};
  if (i < kHotStocks) return kHot[i];
  const int k = (i - kHotStocks) / 2;
  return std::string(i % 2 == 0 ? "601" : "002") + std::to_string(100 + k);
}
// The market code of stock i: SH for the codes beginning with 6, SZ for 0 and 3.
inline std::string MarketCode(int i) {
  const std::string code = StockCode(i);
  return (code[0] == '6' ? "SH" : "SZ") + code;
}
constexpr int kSets = 2;        // KDIR sets 1 and 2
constexpr int kBlock = 1;       // KBLK block 1
constexpr int kHistoryDir = 1;  // KSAVE folder a1

// Values stay whole floats, and the history values never the read request 8888.
constexpr int64_t kLastGeneration = int64_t{1} << 22;
inline float ValueOf(int64_t g) { return static_cast<float>(g); }
inline float HistoryValueOf(int64_t g) { return static_cast<float>(g) + 0.5f; }

// The bar's day of a KSAVE step: days rise by one every other step, and go
// back by 8000 days now and then, so the same day, a later day and an
// earlier day all come.
inline int64_t DayOf(int64_t g) { return 40000 + (g / 2) % 8000; }
// 15:00 local time (UTC+8) of a day number.
inline int32_t BarTimeOfDay(int64_t day) {
  return static_cast<int32_t>((day - 25569) * 86400 + 7 * 3600);
}

inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline Step PlanStep(uint32_t seed, int64_t g) {
  uint64_t h = Mix(Mix(seed) ^ static_cast<uint64_t>(g));
  const int roll = static_cast<int>(h % 1000);
  h /= 1000;
  const int stock = static_cast<int>(h % 10 < 7 ? h / 10 % kHotStocks
                                                : kHotStocks + h / 10 % (kStockCount - kHotStocks));
  h /= 10 * kStockCount;
  const int small = static_cast<int>(h % 6) + 1;  // 1 .. 6
  h /= 6;
  // Slots spread over the whole range: 0, 50, ... 1950.
  const int slot = static_cast<int>(h % 40) * 50;
  h /= 40;
  struct Share {
    int upto;
    Act act;
  };
  static constexpr Share kShares[] = {
      {180, Act::kSlot},       {300, Act::kKeyWrite},     {340, Act::kKeyDelete},
      {430, Act::kTag},        {490, Act::kUntag},        {560, Act::kEnter},
      {590, Act::kClearStock}, {670, Act::kHistory},      {700, Act::kLatest},
      {770, Act::kBlockAdd},   {820, Act::kBlockRemove},  {825, Act::kBlockClear},
      {895, Act::kMarkerAdd},  {945, Act::kMarkerRemove}, {948, Act::kMarkerClear},
      {951, Act::kReload},     {1000, Act::kPause},
  };
  Act act = Act::kPause;
  for (const Share& s : kShares) {
    if (roll < s.upto) {
      act = s.act;
      break;
    }
  }
  switch (act) {
    case Act::kSlot:
      return {act, stock, slot};
    case Act::kMarkerAdd:
    case Act::kMarkerRemove:
    case Act::kMarkerClear:
      return {act, stock, small % kSets + 1};
    case Act::kPause:
      // Mostly a millisecond; one pause in twenty is longer than the
      // saver's quiet time, so that it writes while the child waits.
      return {act, stock, h % 20 == 0 ? 255 + static_cast<int>(h / 20 % 100) : 1};
    default:
      return {act, stock, small};
  }
}

// The export call a host makes for a step: its name, the stock code, the
// last bar's time and price, and the arguments present.
struct PlanCall {
  const char* name;
  std::string code;
  int32_t time;
  float price;
  int count;
  float args[4];
};

// The call of step g; false for a step that is no call (a reload, a pause).
inline bool CallOf(const Step& s, int64_t g, PlanCall* call) {
  const std::string code = StockCode(s.stock);
  const float v = ValueOf(g);
  const float n = static_cast<float>(s.number);
  const float history = HistoryValueOf(g);
  const int32_t now = BarTimeOfDay(DayOf(g));
  switch (s.act) {
    case Act::kSlot:
      *call = {"KMEM1", "", now, 10, 3, {1, n, v, 0}};
      return true;
    case Act::kKeyWrite:
      *call = {"KMEM2", code, now, 10, 3, {1, n, v, 0}};
      return true;
    case Act::kKeyDelete:
      *call = {"KMEM2", code, now, 10, 2, {3, n, 0, 0}};
      return true;
    case Act::kTag:
      *call = {"KMEMBLK", code, now, 10, 2, {1, n, 0, 0}};
      return true;
    case Act::kUntag:
      *call = {"KMEMBLK", code, now, 10, 2, {0, n, 0, 0}};
      return true;
    case Act::kEnter:
      *call = {"KSTK", code, now, 10, 3, {1, 0, v, 0}};
      return true;
    case Act::kClearStock:
      *call = {"KSTK", code, now, 10, 2, {0, 1, 0, 0}};
      return true;
    case Act::kHistory:
      *call = {"KSAVE", code, now, 10, 4, {kHistoryDir, history, 1, 1}};
      return true;
    case Act::kLatest:
      *call = {"KSAVE", code, now, 10, 4, {kHistoryDir, history, 0, 1}};
      return true;
    case Act::kBlockAdd:
      *call = {"KBLK", code, now, 10, 2, {1, kBlock, 0, 0}};
      return true;
    case Act::kBlockRemove:
      *call = {"KBLK", code, now, 10, 2, {0, kBlock, 0, 0}};
      return true;
    case Act::kBlockClear:
      *call = {"KBLK", code, now, 10, 2, {3, kBlock, 0, 0}};
      return true;
    case Act::kMarkerAdd:
      *call = {"KDIR", code, now, v, 2, {n, 1, 0, 0}};
      return true;
    case Act::kMarkerRemove:
      *call = {"KDIR", code, now, v, 2, {n, 0, 0, 0}};
      return true;
    case Act::kMarkerClear:
      *call = {"KDIR", code, now, v, 2, {n, 3, 0, 0}};
      return true;
    case Act::kReload:
    case Act::kPause:
      return false;
  }
  return false;
}

}  // namespace crash
}  // namespace kfx
