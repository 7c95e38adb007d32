// KDIR's sets as the library keeps them: one folder per set in the data
// folder, one marker file per stock in it. A marker is looked at, made or
// removed straight away; adds and clears of a set are kept apart between the
// processes of the library by the set folder's hold (data_lock.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace kfx {

// Runs KDIR's operation `op` (set_operations.h) on set `set` for the stock
// of `market_code`, and answers into *answer: 1 or 0 for the lookup, the
// removal (whether a marker was there) and the add (whether it was made);
// the entries counted, or removed by the clear. Only a marker that must be
// written, and the other operations, make the data folder and the set
// folder when missing, and answer 0 when they cannot be made. A marker that
// cannot be made or removed is only logged. InvalidArgument for a code no
// file may be named by; a failure to lock or list the set folder otherwise.
// The price's four bytes go into a new marker as the host passed them.
Status MarkerOperation(int32_t op, int32_t set, const std::string& market_code, const float& price,
                       float* answer);

}  // namespace kfx
