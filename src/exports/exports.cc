#include "exports/exports.h"

#include "functions/functions.h"
#include "host/frame.h"

extern "C" {

KFX_EXPORT int32_t KFX_CALL KRDM(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Krdm, 0.0f, "KRDM");
}

KFX_EXPORT int32_t KFX_CALL KSTK(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kstk, -1.0f, "KSTK");
}

KFX_EXPORT int32_t KFX_CALL KMEMDATA2(const kfx::TFormulaCall* call) { return KMEM2(call); }

KFX_EXPORT int32_t KFX_CALL KMEM2(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kmem2, -1.0f, "KMEM2");
}

KFX_EXPORT int32_t KFX_CALL KMEMDATA1(const kfx::TFormulaCall* call) { return KMEM1(call); }

KFX_EXPORT int32_t KFX_CALL KMEM1(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kmem1, -1.0f, "KMEM1");
}

KFX_EXPORT int32_t KFX_CALL KMEMBLK(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kmemblk, -1.0f, "KMEMBLK");
}

KFX_EXPORT int32_t KFX_CALL KDIR(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kdir, -1.0f, "KDIR");
}

KFX_EXPORT int32_t KFX_CALL KBLK(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Kblk, -1.0f, "KBLK");
}

KFX_EXPORT int32_t KFX_CALL KSAVE(const kfx::TFormulaCall* call) {
  return kfx::RunExport(call, kfx::Ksave, -1.0f, "KSAVE");
}

}  // extern "C"
