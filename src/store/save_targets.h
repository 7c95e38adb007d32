// Which saver target writes which memory store: the one table both sides
// read, so that the store's change notes and the saver's work name the same
// target.
#pragma once

#include "store/memstore.h"
#include "store/saver.h"

namespace kfx {

struct StoreTarget {
  StoreKind kind;
  SaveTarget target;
};

constexpr StoreTarget kStoreTargets[] = {
    {kMemBlk, kSaveMemBlk},
    {kMemData1, kSaveMemData1},
    {kMemData2, kSaveMemData2},
    {kStockPool, kSavePool},
};

// The saver's target of a store.
inline SaveTarget TargetOf(StoreKind kind) {
  for (const StoreTarget& t : kStoreTargets)
    if (t.kind == kind) return t.target;
  return kSaveTargets;
}

// The store a target writes; false for a target that writes no store.
inline bool StoreOfTarget(SaveTarget target, StoreKind* kind) {
  for (const StoreTarget& t : kStoreTargets) {
    if (t.target == target) {
      *kind = t.kind;
      return true;
    }
  }
  return false;
}

}  // namespace kfx
