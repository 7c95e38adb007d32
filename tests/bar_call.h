// One call record as the host builds it for a formula on a single bar: the
// stock code, up to four arguments, the bar's time and price, and the
// result slot. The record points into the object, which is therefore never
// copied. For the test hosts, the fuzz targets and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/call.h"

namespace kfx {

struct BarCall {
  TBar bar = {};
  float args[4] = {};
  float result = 0;
  TFormulaCall record = {};

  BarCall(const char* code, const float* values, size_t count, int32_t time, float price) {
    bar.Time = time;
    bar.Price = price;
    record.StockCode = code;
    record.BarCount = 1;
    record.Bars = &bar;
    record.ArgMark = -1;
    const float** slots[4] = {&record.Arg1, &record.Arg2, &record.Arg3, &record.Arg4};
    for (size_t i = 0; i < count && i < 4; ++i) {
      args[i] = values[i];
      *slots[i] = &args[i];
    }
    record.Results = &result;
  }
  BarCall(const BarCall&) = delete;
  BarCall& operator=(const BarCall&) = delete;
};

}  // namespace kfx
