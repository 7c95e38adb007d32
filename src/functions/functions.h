// The work of each export, run inside the call frame (host/frame.h), which
// holds the call lock.
#pragma once

#include "host/call.h"
#include "host/frame.h"

namespace kfx {

void Krdm(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
void Kstk(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
void Kdir(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
void Kblk(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
void Ksave(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
// KMEMDATA1 is the same function under a second name.
void Kmem1(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
// KMEMDATA2 is the same function under a second name.
void Kmem2(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);
void Kmemblk(const TFormulaCall& call, float& result) REQUIRES(g_call_lock);

}  // namespace kfx
