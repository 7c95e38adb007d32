#include "host_rounds.h"

#include <cmath>
#include <string>

namespace kfx {

namespace {

constexpr int kOwnKeys = 20;  // KMEM2 numbers and KMEM1 slots a host reuses
constexpr int kUntagEvery = 5;

// The host's own stock of round r: 6xxxxx, whose market code SH6xxxxx fits a
// block entry.
std::string OwnStock(int id, int r) { return std::to_string(600000 + id * 1000 + r); }
std::string PoolCode(int id, int r) { return "H" + std::to_string(id) + "R" + std::to_string(r); }
float OwnNumber(int id, int k) { return static_cast<float>(id * 1000 + k); }
float OwnSlot(int id, int k) { return static_cast<float>(id * kOwnKeys + k); }
float F(int v) { return static_cast<float>(v); }

// The last round below `rounds` that wrote own key k; -1 when none did.
int LastRoundOf(int k, int rounds) {
  int last = -1;
  for (int r = k; r < rounds; r += kOwnKeys) last = r;
  return last;
}

bool Untagged(int r, int rounds) {
  const int by = r + kUntagEvery - 2;  // round r + 3 takes round r's tag off
  return by < rounds && by % kUntagEvery == kUntagEvery - 1;
}

}  // namespace

float SharedValue(int id, int r) { return F(id * 10000 + r); }

bool WriterOf(float value, int* id, int* r) {
  if (!(value >= 10000) || value != std::floor(value)) return false;
  const int v = static_cast<int>(value);
  *id = v / 10000;
  *r = v % 10000;
  return true;
}

void MakeRound(ExportCall call, int id, int r) {
  const std::string stock = OwnStock(id, r);
  const int k = r % kOwnKeys;
  call("KMEM2", "600000", {1, OwnNumber(id, k), F(r)});
  call("KMEM1", "", {1, OwnSlot(id, k), F(r)});
  call("KMEMBLK", "600000", {1, OwnNumber(id, r)});
  if (r % kUntagEvery == kUntagEvery - 1) call("KMEMBLK", "600000", {0, OwnNumber(id, r - 3)});
  call("KSTK", PoolCode(id, r).c_str(), {1, 0, F(r)});
  call("KBLK", stock.c_str(), {1, 0});
  call("KSAVE", stock.c_str(), {1, F(r)});
  call("KDIR", stock.c_str(), {1, 1});
  // The keys every host writes.
  call("KMEM2", "600000", {1, 1, SharedValue(id, r)});
  call("KMEM1", "", {1, 0, SharedValue(id, r)});
  call("KSTK", "SHARED", {1, 1, SharedValue(id, r)});
}

std::vector<std::string> CheckRounds(ExportCall call, int id, int rounds) {
  std::vector<std::string> wrong;
  auto expect = [&](const std::string& what, float found, float wanted) {
    if (found != wanted) {
      wrong.push_back("host " + std::to_string(id) + ": " + what + " is " + std::to_string(found) +
                      ", not " + std::to_string(wanted));
    }
  };
  for (int k = 0; k < kOwnKeys; ++k) {
    const int last = LastRoundOf(k, rounds);
    if (last < 0) continue;
    expect("KMEM2 " + std::to_string(k), call("KMEM2", "600000", {2, OwnNumber(id, k)}), F(last));
    expect("slot " + std::to_string(k), call("KMEM1", "", {0, OwnSlot(id, k)}), F(last));
  }
  for (int r = 0; r < rounds; ++r) {
    const std::string stock = OwnStock(id, r);
    const std::string round = " of round " + std::to_string(r);
    expect("tag" + round, call("KMEMBLK", "600000", {2, OwnNumber(id, r)}),
           Untagged(r, rounds) ? 0.0f : 1.0f);
    expect("pool entry" + round, call("KSTK", PoolCode(id, r).c_str(), {2, 3}), F(r));
    expect("block entry" + round, call("KBLK", stock.c_str(), {6, 0}), 1.0f);
    expect("history" + round, call("KSAVE", stock.c_str(), {1, 8888}), F(r));
    expect("marker" + round, call("KDIR", stock.c_str(), {1, 6}), 1.0f);
  }
  return wrong;
}

std::vector<std::string> SharedValues(ExportCall call) {
  return {
      "KMEM2 " + std::to_string(call("KMEM2", "600000", {2, 1})),
      "KMEM1 " + std::to_string(call("KMEM1", "", {0, 0})),
      "KSTK " + std::to_string(call("KSTK", "SHARED", {2, 3})),
  };
}

}  // namespace kfx
