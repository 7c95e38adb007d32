// The one place that decides which list type each memory store keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/memstore.h"
#include "store/store_list.h"

namespace kfx {

// The list of store `kind` holding the lines loaded from its file.
std::unique_ptr<StoreList> MakeStoreList(StoreKind kind, std::vector<std::string> lines);

}  // namespace kfx
