// KDIR: numbered sets of stocks, held as one marker file per stock in one
// folder per set under the data folder (store/marker_store.h). Only a
// marker's name and existence carry meaning; whatever else puts markers into
// a set folder counts too.
#include <string>

#include "functions/functions.h"
#include "host/codes.h"
#include "host/frame.h"
#include "store/marker_store.h"

namespace kfx {

void Kdir(const TFormulaCall& call, float& result) {
  const int32_t set = RoundArg(*call.Arg1);
  const int32_t op = RoundArg(*call.Arg2);
  // The price is taken by reference: its four bytes go into a marker as the
  // host passed them.
  const TBar& bar = LastBar(call);
  // Checked before any folder is made: a code that cannot name a file touches nothing.
  const std::string market = CallMarketCode(call);
  FailOnError(MarkerOperation(op, set, market, bar.Price, &result));
}

}  // namespace kfx
