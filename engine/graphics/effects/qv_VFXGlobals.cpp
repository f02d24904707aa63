#include "engine/graphics/effects/qv_VFXGlobals.h"

#include "engine/system/objects/qv_ProcessState.h"

namespace {
qvVFXGlobals g_vfxGlobals;
}  // namespace

qvVFXGlobals& qv_VFX_Globals() { return g_vfxGlobals; }

void qv_VFX_ResetGlobals() { qv_ProcessState_Reset(g_vfxGlobals); }
