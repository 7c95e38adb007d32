// KMEM2 (and KMEMDATA2): values kept by number and stock, the lines of the
// KMEMDATA2 store.
#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "host/value_text.h"
#include "store/keyed_values.h"
#include "store/memstore.h"

namespace kfx {

void Kmem2(const TFormulaCall& call, float& result) {
  const int32_t op = RoundArg(*call.Arg1);
  const int32_t n = RoundArg(*call.Arg2);
  const float value = OptionalArg(call.Arg3, kNoValue);
  const std::string market = CallMarketCode(call);
  LockedStore store(kMemData2);
  KeyedValues* values = nullptr;
  FailOnError(store.ListAs(&values));
  StoreAnswer answer;
  FailOnError(values->Run(op, n, value, market, &answer));
  result = answer.value;
  if (answer.trigger) FailOnError(store.SaveTrigger(answer.changed));
}

}  // namespace kfx
