#include "exports/exports.h"

#include "functions/functions.h"
#include "host/frame.h"

extern "C" {

// Each export runs its function's work in the call frame.
#define KFX_DEFINE_EXPORT(name, work, failure)                      \
  KFX_EXPORT int32_t KFX_CALL name(const kfx::TFormulaCall* call) { \
    return kfx::RunExport(call, kfx::work, failure, #name);         \
  }
KFX_EXPORT_LIST(KFX_DEFINE_EXPORT)
#undef KFX_DEFINE_EXPORT

}  // extern "C"
