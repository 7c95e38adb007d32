// The host's call record and bar record, as the library reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kfx {

struct TBar {    // 32 bytes on every target
  int32_t Time;  // seconds since 1970-01-01 00:00:00 UTC
  uint32_t HostWord1, HostWord2, HostWord3;
  float Price;
  uint32_t HostWord5, HostWord6, HostWord7;
};

struct TFormulaCall {
  uint32_t HostHead[3];
  const char* StockCode;  // null reads as empty text
  uint32_t HostWord4;
  int32_t BarCount;
  const TBar* Bars;
  uint32_t HostWord7;
  int32_t ArgMark;  // the library acts only when this is negative
  const float* Arg1;
  const float* Arg2;
  const float* Arg3;  // optional
  const float* Arg4;  // optional
  float* Results;
};

static_assert(sizeof(TBar) == 32, "the host's bar record is 32 bytes");
static_assert(offsetof(TBar, Time) == 0 && offsetof(TBar, Price) == 16, "bar layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(TFormulaCall, StockCode) == 12, "call record layout");
static_assert(offsetof(TFormulaCall, BarCount) == 20, "call record layout");
static_assert(offsetof(TFormulaCall, Bars) == 24, "call record layout");
static_assert(offsetof(TFormulaCall, ArgMark) == 32, "call record layout");
static_assert(offsetof(TFormulaCall, Arg1) == 36, "call record layout");
static_assert(offsetof(TFormulaCall, Arg2) == 40, "call record layout");
static_assert(offsetof(TFormulaCall, Arg3) == 44, "call record layout");
static_assert(offsetof(TFormulaCall, Arg4) == 48, "call record layout");
static_assert(offsetof(TFormulaCall, Results) == 52, "call record layout");
#else
static_assert(offsetof(TFormulaCall, StockCode) == 16, "call record layout");
static_assert(offsetof(TFormulaCall, BarCount) == 28, "call record layout");
static_assert(offsetof(TFormulaCall, Bars) == 32, "call record layout");
static_assert(offsetof(TFormulaCall, ArgMark) == 44, "call record layout");
static_assert(offsetof(TFormulaCall, Arg1) == 48, "call record layout");
static_assert(offsetof(TFormulaCall, Results) == 80, "call record layout");
#endif

// The calling convention of every export: standard call on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define KFX_CALL __stdcall
#else
#define KFX_CALL
#endif

// Exported names: on Windows the .def file names them (marking them dllexport
// too would add undecorated twins); elsewhere they are the only visible symbols.
#ifdef _WIN32
#define KFX_EXPORT
#else
#define KFX_EXPORT __attribute__((visibility("default")))
#endif

}  // namespace kfx
