// The one place that decides which list type each kept file is held in, and
// how a file's content becomes that list.
#pragma once

#include <memory>
#include <string>

#include "store/memstore.h"
#include "store/store_list.h"

namespace kfx {

// The list of `kind` holding a file's content, as the load reads it: a
// store's lines (KMEMDATA1 filled up to its 2000 slots), or the pool's table.
std::unique_ptr<StoreList> MakeStoreList(StoreKind kind, const std::string& file_data);

}  // namespace kfx
