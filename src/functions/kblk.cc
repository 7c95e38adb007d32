// KBLK: edits and queries of the host's block files (watch-lists) in
// USERDATA/block: add or remove the current stock, empty a block, count its
// stocks, test whether the stock is in it (store/block_store.h).
#include <string>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "store/block_store.h"
#include "store/data_paths.h"
#include "store/library.h"

namespace kfx {

void Kblk(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t block = RoundArg(*call.Arg2);
  const std::string code = CallMarketCode(call);
  const LibraryPaths* paths = nullptr;
  FailOnError(Paths(&paths));
  const std::string path = BlockFile(paths->host_dir, block, call.Arg3 != nullptr);
  FailOnError(BlockOperation(op, path, code, &result));
}

}  // namespace kfx
