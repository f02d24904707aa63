/*
 * Stores one minus the reported health straight into the float supplied at construction.
 */
#include "game/vehicles/damage/CHealthWatcher.h"

#include "engine/system/diag/qv_Assert.h"

CHealthWatcher::CHealthWatcher(qvDynRig* rig, float* target) : m_rig(rig), m_target(target) {
    QV_ASSERT(target != nullptr);
}

void CHealthWatcher::OnHealthChanged(float health) {
    *m_target = 1.0f - health;
}
