// The operations KBLK and KDIR take on their sets of stocks (a block file, a
// set folder), by the number a formula passes as the operation.
#pragma once

#include <cstdint>

namespace kfx {

enum SetOperation : int32_t {
  kRemove = 0,    // takes the stock out
  kAdd = 1,       // puts the stock in
  kCount = 2,     // how many stocks the set holds
  kClear = 3,     // empties the set
  kContains = 6,  // whether the stock is in the set
};

}  // namespace kfx
