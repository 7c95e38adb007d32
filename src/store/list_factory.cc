/*
 * Picks the concrete list for a store kind and hands it over as a StoreList owned by the caller.
 */
#include "store/list_factory.h"

#include "store/keyed_values.h"
#include "store/plain_list.h"
#include "store/tag_list.h"

namespace kfx {

std::unique_ptr<StoreList> MakeStoreList(StoreKind kind, std::vector<std::string> lines) {
  switch (kind) {
    case kMemBlk:
      return std::make_unique<TagList>(lines);
    case kMemData1:
      return std::make_unique<PlainList>(std::move(lines));
    case kMemData2:
      return std::make_unique<KeyedValues>(lines);
  }
  // A kind outside the three cases gets a PlainList, so the result is never null.
  return std::make_unique<PlainList>(std::move(lines));
}

}  // namespace kfx
