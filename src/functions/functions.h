// The work of each export, run inside the call frame (host/frame.h).
#pragma once

#include "host/call.h"

namespace kfx {

void Krdm(const TFormulaCall& call, float& result);
void Kstk(const TFormulaCall& call, float& result);
void Kdir(const TFormulaCall& call, float& result);
void Kblk(const TFormulaCall& call, float& result);
void Ksave(const TFormulaCall& call, float& result);
// KMEMDATA1 is the same function under a second name.
void Kmem1(const TFormulaCall& call, float& result);
// KMEMDATA2 is the same function under a second name.
void Kmem2(const TFormulaCall& call, float& result);
void Kmemblk(const TFormulaCall& call, float& result);

}  // namespace kfx
