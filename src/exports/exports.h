// The exported functions under their plain names. On Windows the .def file
// exports them as "_NAME@4" with their ordinals.
#pragma once

#include <cstdint>

#include "host/call.h"

extern "C" {
KFX_EXPORT int32_t KFX_CALL KRDM(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KSTK(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KDIR(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KBLK(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KSAVE(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KMEMDATA1(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KMEM1(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KMEMDATA2(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KMEM2(const kfx::TFormulaCall* call);
KFX_EXPORT int32_t KFX_CALL KMEMBLK(const kfx::TFormulaCall* call);
}
