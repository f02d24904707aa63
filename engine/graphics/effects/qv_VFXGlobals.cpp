/*
 * Hands out the effects' one process-wide record and resets that same record.
 */
#include "engine/graphics/effects/qv_VFXGlobals.h"

#include "engine/system/records/qv_ProcessState.h"

qvVFXGlobals& qv_VFX_Globals() { return qv_ProcessState_Static<qvVFXGlobals>(); }

void qv_VFX_ResetGlobals() { qv_ProcessState_Reset(qv_VFX_Globals()); }
