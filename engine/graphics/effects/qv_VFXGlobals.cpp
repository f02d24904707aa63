#include "engine/graphics/effects/qv_VFXGlobals.h"

#include "engine/graphics/effects/qv_ParticleCurves.h"

void qv_VFX_ResetGlobals() { qv_ParticleCurves_SetHooks(nullptr); }
