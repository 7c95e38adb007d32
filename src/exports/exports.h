// The exported functions under their plain names (export_list.h). On
// Windows the .def file exports them as "_NAME@4" with their ordinals.
#pragma once

#include <cstdint>

#include "exports/export_list.h"
#include "host/call.h"

extern "C" {
#define KFX_DECLARE_EXPORT(name, work, failure) \
  KFX_EXPORT int32_t KFX_CALL name(const kfx::TFormulaCall* call);
KFX_EXPORT_LIST(KFX_DECLARE_EXPORT)
#undef KFX_DECLARE_EXPORT
}
