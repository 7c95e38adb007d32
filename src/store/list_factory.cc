/*
 * Turns a kept file's bytes into the list type of its kind: the pool parses the raw bytes itself,
 * while the others start from split lines.
 */
#include "store/list_factory.h"

#include <vector>

#include "store/keyed_values.h"
#include "store/plain_list.h"
#include "store/pool_list.h"
#include "store/slots.h"
#include "store/store_text.h"
#include "store/tag_list.h"

namespace kfx {

std::unique_ptr<StoreList> MakeStoreList(StoreKind kind, const std::string& file_data) {
  if (kind == kStockPool) return std::make_unique<PoolList>(file_data);
  std::vector<std::string> lines = SplitStoreText(file_data);
  switch (kind) {
    case kMemBlk:
      return std::make_unique<TagList>(lines);
    case kMemData2:
      return std::make_unique<KeyedValues>(lines);
    default:
      // A short or empty file gains empty lines up to kSlotCount; a longer one is handed on uncut.
      if (lines.size() < static_cast<size_t>(kSlotCount))
        lines.resize(static_cast<size_t>(kSlotCount));
      return std::make_unique<PlainList>(std::move(lines));
  }
}

}  // namespace kfx
