// Running an effect definition's action lists at the moments of a powerup's life (the effect half of the
// effects; the per-target loops are in effects/PowerupActionLists).
#include <string>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/effects/PowerupActionLists.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/targets/CPowerupEffectTargets.h"
#include "game/powerups/targets/PowerupTargetEvents.h"

namespace {

// Runs an effect's action lists at the moments of a powerup's life. Pickup and drop act on the
// owner alone at strength 1, while the other lists go through PowerupEffect_RunActionList with the
// targets the caller supplies. RunContinuous compares its list's result with the instance's fired
// flag, and so starts or ends the sustained state and runs the finish list when it ends.
PowerupActionTarget OwnerTarget(CVehicle* owner) {
    PowerupActionTarget t;
    t.kind = kActionTargetVehicle;
    t.vehicle = owner;
    return t;
}

CPowerupTypeInstance* TypeInstanceOf(CPowerupEffectInstance* instance) { return instance ? instance->GetOwner() : nullptr; }

}  // namespace

// A type named "shock" with serial number 3 gives "shock_3"; without a type the name is just "_3".
std::string CPowerupEffectDefinition::GetName() const {
    return (m_type ? m_type->GetName() : std::string()) + "_" + std::to_string(m_serialNumber);
}

void CPowerupEffectDefinition::RunPickup(CPowerupEffectInstance* instance, CVehicle* owner) {
    PowerupActions_RunListForTarget(m_actions[kPowerupActionPickup], instance, owner, OwnerTarget(owner), 1.0f, {}, false);
}

void CPowerupEffectDefinition::RunDrop(CPowerupEffectInstance* instance, CVehicle* owner) {
    PowerupActions_RunListForTarget(m_actions[kPowerupActionDrop], instance, owner, OwnerTarget(owner), 1.0f, {}, false);
}

void CPowerupEffectDefinition::RunStart(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets) {
    // Declared before the list runs and destroyed on return, so the whole list runs inside the
    // recorder's scope. RunFinish does the same.
    PowerupRecorderScope recorder(TypeInstanceOf(instance));
    PowerupEffect_RunActionList(instance, m_actions[kPowerupActionStart], owner, targets, false, false);
}

void CPowerupEffectDefinition::RunFinish(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets) {
    PowerupRecorderScope recorder(TypeInstanceOf(instance));
    PowerupEffect_RunActionList(instance, m_actions[kPowerupActionFinish], owner, targets, false, false);
}

bool CPowerupEffectDefinition::RunFire(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets) {
    return PowerupEffect_RunActionList(instance, m_actions[kPowerupActionFire], owner, targets, false, false);
}

bool CPowerupEffectDefinition::RunEnd(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets) {
    return PowerupEffect_RunActionList(instance, m_actions[kPowerupActionEnd], owner, targets, false, false);
}

void CPowerupEffectDefinition::RunPeriodic(CPowerupEffectInstance* instance, CVehicle* owner, CPowerupEffectTargets& targets) {
    PowerupEffect_RunActionList(instance, m_actions[kPowerupActionPeriodic], owner, targets, false, false);
}

// Acts on changes, not on every step. For results true, true, false on an unfired instance, the
// first adds the sustain event, the second does nothing, and the third runs the finish list and
// adds the opposite event.
void CPowerupEffectDefinition::RunContinuous(CPowerupEffectInstance* instance, CVehicle* owner,
                                             CPowerupEffectTargets& targets, bool retire) {
    const bool result = PowerupEffect_RunActionList(instance, m_actions[kPowerupActionContinuous], owner, targets, retire, true);
    // The list has already run by now; without an instance there is no fired flag to compare with,
    // so no events are added and no finish follows.
    if (!instance) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (result && !instance->IsFired()) {
        qv_DynConfigEvent_Add(new CSustainEffectEvent(instance), now);
        instance->SetFired(true);
    } else if (!result && instance->IsFired()) {
        // Runs before the flag is cleared, so the finish actions still find the instance fired.
        RunFinish(instance, owner, targets);
        instance->SetFired(false);
        qv_DynConfigEvent_Add(new CDontSustainEffectEvent(instance), now);
    }
}

// Goes through pickup, start, end and drop in one call; the fire, periodic, continuous and finish
// lists are not run.
void CPowerupEffectDefinition::RunOneShot(CPowerupEffectInstance* instance, CVehicle* owner) {
    RunPickup(instance, owner);
    CPowerupEffectTargets own(targets);
    // Must come before RunStart, which works on what was gathered. Start and end are given the
    // same local object, so the targets are gathered just once.
    own.Gather(owner);
    RunStart(instance, owner, own);
    RunEnd(instance, owner, own);
    RunDrop(instance, owner);
}
