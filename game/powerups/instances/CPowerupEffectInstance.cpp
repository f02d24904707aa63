/*
 * Runs one effect's scripted actions when its owner asks, first settling the targets they act on.
 * The kind of the owner's type decides where the start and end actions fall. A fresh timed effect
 * runs its start actions in Start and its end actions in Finish; an activated one runs start, fire
 * and end actions within a single Fire; a momentary one starts in Fire and ends in EndFiring.
 * Without a definition there is no target object either, so the methods check for that before
 * using the targets.
 */
#include "game/powerups/instances/CPowerupEffectInstance.h"

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/targets/PowerupTargetEvents.h"

// The powerups' script interface adds the instance's methods.
const QV::LuaClassMethod<CPowerupEffectInstance> CPowerupEffectInstance::kLuaMethods[] = {{nullptr, nullptr}};

CPowerupEffectInstance::CPowerupEffectInstance(CPowerupTypeInstance* owner, CPowerupEffectDefinition* definition)
    : m_owner(owner),
      m_definition(definition),
      m_targets(definition ? std::make_unique<CPowerupEffectTargets>(definition->targets) : nullptr) {}

CPowerupEffectInstance::~CPowerupEffectInstance() {
    // A rewind after the instance went must not reach it.
    qv_DynHistory_RemoveEventsOf(this);
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPowerupEffectInstance>*>(this));
}

CVehicle* CPowerupEffectInstance::Vehicle() const { return m_owner ? m_owner->GetVehicle() : nullptr; }

int CPowerupEffectInstance::GetTargetCount() const {
    if (!m_targets) return 0;
    const PowerupTargetLists& lists = m_targets->GetLists();
    return static_cast<int>(lists.vehicles.size() + lists.peds.size() + lists.accessories.size() + lists.parts.size());
}

// Stacking onto a running timed effect runs the pick-up actions alone: its start actions already
// ran and its fired mark must survive. An instant type runs its start actions on every call.
void CPowerupEffectInstance::Start(bool accumulating) {
    if (!accumulating) m_fired = false;
    if (!m_definition) return;
    CVehicle* owner = Vehicle();
    m_definition->RunPickup(this, owner);
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    // An effect without a type is treated as timed, here and in Fire and Finish.
    const std::int32_t kind = type ? type->GetKind() : kPowerupTimed;
    if ((!accumulating && kind == kPowerupTimed) || kind == kPowerupInstant) {
        m_targets->Refresh(this, owner, kTargetsGather, *m_definition);
        m_definition->RunStart(this, owner, *m_targets);
    }
}

void CPowerupEffectInstance::SearchIfDue() {
    // A valid list from an ordinary gathering is reused; subspace and ray-cast targets are
    // searched for again on each call.
    const bool due = !m_targets->IsValid() || m_targets->IsSubspace() || m_targets->GetParameters().RayCast;
    if (!due) return;
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    if (m_targets->IsValid() && type && type->GetKind() != kPowerupActivated) {
        PowerupTargetLists& lists = m_targets->GetLists();
        // The event has to be added before Gather replaces the list it records. An invalid list is
        // replaced without one.
        qv_DynConfigEvent_Add(new CTargetListEvent(lists, &lists), qv_Time_GetMechanicsMs());
    }
    m_targets->Gather(Vehicle());
}

bool CPowerupEffectInstance::Fire() {
    if (!m_definition) return true;
    CVehicle* owner = Vehicle();
    m_targets->ResetWorkingState();
    SearchIfDue();
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    // Tested before any action runs, so a refused fire has run neither start nor fire actions.
    // Without the flag, the actions run even on an empty list.
    if (type && type->parameters.DontFireIfNoTargets && m_targets->IsEmpty()) return false;
    m_definition->RunStart(this, owner, *m_targets);
    m_definition->RunFire(this, owner, *m_targets);
    // What the fire actions did (a target made, moved or let go) can give the search something it did not
    // find before them; a bounded number of tries, since nothing promises that it ever will.
    for (int tries = 0; tries < kFireTargetRetries && m_targets->IsEmpty(); ++tries) m_targets->Gather(owner);
    // Comes after the retries, so the offsets belong to the list finally held.
    m_targets->UpdateOffsets(*m_definition, owner);
    const std::int32_t kind = type ? type->GetKind() : kPowerupTimed;
    // These kinds end within the same call. For momentary and activated_fused the end actions are
    // left to EndFiring, and for timed to Finish.
    if (kind == kPowerupActivated || kind == kPowerupInstant) m_definition->RunEnd(this, owner, *m_targets);
    return true;
}

void CPowerupEffectInstance::Finish() {
    if (!m_definition) return;
    CVehicle* owner = Vehicle();
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    const std::int32_t kind = type ? type->GetKind() : kPowerupTimed;
    // The other kinds run only their drop actions here, since their end actions belong to Fire or
    // EndFiring.
    if (kind == kPowerupTimed || kind == kPowerupInstant) {
        SearchIfDue();
        m_definition->RunEnd(this, owner, *m_targets);
    }
    m_definition->RunDrop(this, owner);
}

void CPowerupEffectInstance::EndFiring() {
    if (!m_definition) return;
    CVehicle* owner = Vehicle();
    // The release pass runs before the end actions, which therefore see the lists as that pass
    // leaves them.
    m_targets->Refresh(this, owner, kTargetsRelease, *m_definition);
    m_definition->RunEnd(this, owner, *m_targets);
}

void CPowerupEffectInstance::RunContinuous() {
    if (!m_definition) return;
    CVehicle* owner = Vehicle();
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    // An activated effect keeps the targets it fired at, so only their offsets follow; other
    // kinds, or an invalid list, get a full update.
    if (type && type->GetKind() == kPowerupActivated && m_targets->IsValid())
        m_targets->UpdateOffsets(*m_definition, owner);
    else
        m_targets->Refresh(this, owner, kTargetsUpdate, *m_definition);
    // The fired mark is handed over with the targets, and the continuous actions decide whether it
    // stays up.
    m_definition->RunContinuous(this, owner, *m_targets, m_fired);
}

void CPowerupEffectInstance::RunPeriodic() {
    if (!m_definition) return;
    // Uses the targets as they stand, with no refresh: when the owner runs the continuous step
    // first, these are the lists that step left.
    m_definition->RunPeriodic(this, Vehicle(), *m_targets);
}
