// KMEMBLK: stocks tagged with numbers, the lines of the KMEMBLK store.
#include <cmath>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "store/memstore.h"
#include "store/tag_list.h"

namespace kfx {

void Kmemblk(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t n = RoundArg(*call.Arg2);
  const int32_t m = call.Arg3 != nullptr ? RoundArg(std::fabs(*call.Arg3)) : 0;
  // The quorum is converted by the range test alone, which uses it.
  const float quorum = OptionalArg(call.Arg4, 0.0f);
  const std::string market = CallMarketCode(call);
  LockedStore store(kMemBlk);
  TagList* tags = nullptr;
  FailOnError(store.ListAs(&tags));
  StoreAnswer answer;
  FailOnError(tags->Run(op, n, m, quorum, market, &answer));
  result = answer.value;
  if (answer.trigger) FailOnError(store.SaveTrigger(answer.changed));
}

}  // namespace kfx
