#include "store/list_factory.h"

#include "store/plain_list.h"

namespace kfx {

std::unique_ptr<StoreList> MakeStoreList(StoreKind kind, std::vector<std::string> lines) {
  switch (kind) {
    case kMemBlk:
      return std::make_unique<PlainList>(std::move(lines));
    case kMemData1:
      return std::make_unique<PlainList>(std::move(lines));
    case kMemData2:
      return std::make_unique<PlainList>(std::move(lines));
  }
  return std::make_unique<PlainList>(std::move(lines));
}

}  // namespace kfx
