#include "game/powerups/instances/CPowerupEffectInstance.h"

#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"

CPowerupEffectInstance::CPowerupEffectInstance(CPowerupTypeInstance* owner, CPowerupEffectDefinition* definition)
    : m_owner(owner), m_definition(definition) {}

void CPowerupEffectInstance::Start(bool accumulating) {
    if (!accumulating) m_fired = false;
    // left out(game/powerups): the pick-up actions with strength 1.0, and for a fresh timed start (always
    // for an instant type) the targets acquired and the effect applied to them; they come with the
    // effects' targets and action lists.
}

bool CPowerupEffectInstance::Fire() {
    // left out(game/powerups): the working state reset, a due target search (with a target-list event for
    // the list it replaces, except for the activated kind), the effect applied, the fire actions and, for
    // the activated and instant kinds, the end actions; the target gathering comes with the effects'
    // targets, until then no target is ever held.
    m_targetCount = 0;
    const CPowerupType* type = m_owner ? m_owner->GetType() : nullptr;
    if (type && type->parameters.DontFireIfNoTargets && m_targetCount == 0) return false;
    return true;
}

void CPowerupEffectInstance::Finish() {
    // left out(game/powerups): for timed and instant types the targets refreshed and the end actions run,
    // then the drop actions with strength 1.0 (the effects' action lists).
}

void CPowerupEffectInstance::EndFiring() {
    // left out(game/powerups): the targets released and the end actions run (the effects' action lists).
}

void CPowerupEffectInstance::RunContinuous() {
    // left out(game/powerups): the targets refreshed or gathered again and the continuous actions run; the
    // fired mark follows what they report (the effects' action lists).
}

void CPowerupEffectInstance::RunPeriodic() {
    // left out(game/powerups): the periodic actions whose period has come round (the effects' action
    // lists).
}
