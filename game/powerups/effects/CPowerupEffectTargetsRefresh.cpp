// Refreshing an effect's targets: gathering them again and, in the update and release modes, running the
// start and end actions of the targets that came and went. The actions and the effect instance stand above
// the targets, so these member functions of CPowerupEffectTargets (targets/CPowerupEffectTargets.h) are
// defined here with the effects.
#include "game/powerups/targets/CPowerupEffectTargets.h"

#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/effects/PowerupActionLists.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/targets/PowerupTargetEvents.h"

void CPowerupEffectTargets::Refresh(CPowerupEffectInstance* instance, CVehicle* owner, int mode,
                                    const CPowerupEffectDefinition& definition) {
    if (m_valid && !IsSubspace() && !m_targets->RayCast) return;
    PowerupTargetLists old;
    if (mode != kTargetsGather) old = m_lists;
    const CPowerupTypeInstance* typeInstance = instance ? instance->GetOwner() : nullptr;
    const CPowerupType* type = typeInstance ? typeInstance->GetType() : nullptr;
    if (m_valid && type && type->GetKind() != kPowerupActivated)
        qv_DynConfigEvent_Add(new CTargetListEvent(m_lists, &m_lists), qv_Time_GetMechanicsMs());
    if (mode == kTargetsRelease) ClearCurrent();
    else Gather(owner);
    if (mode != kTargetsGather) CompareWith(old, instance, owner, definition);
}

void CPowerupEffectTargets::CompareWith(PowerupTargetLists& old, CPowerupEffectInstance* instance, CVehicle* owner,
                                        const CPowerupEffectDefinition& definition) {
    bool again = false;
    again |= PowerupActions_UpdateVehicles(instance, owner, m_lists.vehicles, old.vehicles, m_lists.leftVehicles, definition);
    again |= PowerupActions_UpdatePeds(instance, owner, m_lists.peds, old.peds, m_lists.leftPeds, definition);
    again |= PowerupActions_UpdateAccessories(instance, owner, m_lists.accessories, old.accessories,
                                              m_lists.leftAccessories, definition);
    std::vector<PowerupTargetRecord> noHistory;
    again |= PowerupActions_UpdateParts(instance, owner, m_lists.parts, old.parts, noHistory, definition);
    if (again) m_valid = false;
}
