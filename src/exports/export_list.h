// The library's exports, in ordinal order: X(name, work, answer on failure).
// The one list of them: the export wrappers (exports.cc), the .def file and
// the version script (CMakeLists.txt reads the X lines), the export check
// (scripts/check-exports.sh reads them too) and the tool's list all come
// from it. The host looks the functions up by name and ordinal, so names
// and order never change.
#pragma once

// KMEMDATA2 and KMEMDATA1 are second names of KMEM2 and KMEM1.
#define KFX_EXPORT_LIST(X)   \
  X(KRDM, Krdm, 0.0f)        \
  X(KSTK, Kstk, -1.0f)       \
  X(KMEMDATA2, Kmem2, -1.0f) \
  X(KMEMDATA1, Kmem1, -1.0f) \
  X(KMEM2, Kmem2, -1.0f)     \
  X(KMEM1, Kmem1, -1.0f)     \
  X(KMEMBLK, Kmemblk, -1.0f) \
  X(KDIR, Kdir, -1.0f)       \
  X(KBLK, Kblk, -1.0f)       \
  X(KSAVE, Ksave, -1.0f)

namespace kfx {

// The export names in ordinal order, for programs that look them up.
inline constexpr const char* kExportNames[] = {
#define KFX_EXPORT_NAME(name, work, failure) #name,
    KFX_EXPORT_LIST(KFX_EXPORT_NAME)
#undef KFX_EXPORT_NAME
};

}  // namespace kfx
