// The records of the step and the tick that the bodies read and change themselves.
#include "engine/physics/core/qv_StepRecords.h"

#include "engine/maths/geometry/qv_Box.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstddef>

// Gives the bodies narrow access to the step, island and clock records inside the physics state,
// so they need not know the code that runs them. Changes to the active list raise a count that the
// index was stamped with, and a lookup trusts the index only while the two agree. The water
// functions keep a linked list whose head lives in the session's clock.
void qv_Physics_SetJoinDuringStep(qvPhysicsJoinHook hook) { qv_Physics_State().installed.joinDuringStep = hook; }

// The first scale of a pass is taken whatever it is; later ones must be lower. After 0.5, a
// request for 0.7 or 0.5 returns false and 0.25 returns true.
bool qv_Physics_SetImpulseScale(float scale) {
    qvImpulseLimits& limits = qv_Physics_State().session.islandSolve.limits;
    if (limits.scaleSet && limits.scale <= scale) return false;
    limits.scale = scale;
    limits.scaleSet = true;
    return true;
}

void qv_Physics_RequestAnotherSolve() { qv_Physics_State().session.islandSolve.limits.scaleSet = true; }

qvPhysicsObject* qv_Physics_GetLimitingBody() { return qv_Physics_State().session.islandSolve.limits.limitingBody; }

void qv_Physics_MarkHierarchyBroken(qvPhysicsObject* root) {
    if (!root) return;
    // A root without a record is left alone; any negative state means rebuild before use.
    if (auto* record = static_cast<qvHierarchyRecord*>(root->hierarchyRecord)) record->state = -1;
}

void qv_Physics_ActiveListChanged() { ++qv_Physics_State().session.step.activeListChanges; }

int qv_Physics_ActiveIndexOf(const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_ActiveIndexOf needs its body");
    qvPhysicsStepState& stepState = qv_Physics_State().session.step;
    const qvActiveIndex& index = stepState.activeIndex;
    if (!index.made || index.madeAt != stepState.activeListChanges) return -1;
    const int at = body->activeIndex;
    // The number stored in the body may date from an earlier index, so the slot it points at must
    // still hold this very body.
    if (at < 0 || at >= static_cast<int>(index.order.size()) || index.order[static_cast<std::size_t>(at)] != body) return -1;
    return at;
}

void qv_Physics_IndexBoundsChanged(const qvPhysicsObject* body) {
    if (const int at = qv_Physics_ActiveIndexOf(body); at >= 0) {
        qvActiveIndex& index = qv_Physics_State().session.step.activeIndex;
        const std::size_t i = static_cast<std::size_t>(at);
        // The entry is refreshed even when the near lists no longer hold, because the walks then
        // fall back to the entries.
        index.entries[i] = {body->worldMatrix.m[3][0], body->hierarchyBounds};
        if (index.nearHolds && !qv_Box_ContainsBox(index.widened[i], body->hierarchyBounds)) index.nearHolds = false;
    }
}

bool qv_Physics_IsAfterWorldStep() { return qv_Physics_State().session.clock.afterWorldStep; }
bool qv_Physics_IsWorldStepping() { return qv_Physics_State().session.clock.worldStepping; }
void qv_Physics_GetTickHooks(qvPhysicsTickHooks* out) {
    if (out) *out = qv_Physics_State().session.clock.hooks;
}

int qv_Physics_GetResimulationMode() { return qv_Physics_State().session.clock.resimMode; }
std::uint16_t qv_Physics_GetWorldCollisionMask() { return qv_Physics_State().session.clock.worldCollisionMask; }

void qv_Water_LinkBody(qvPhysicsObject* body) {
    qvMechanicsClockState& clock = qv_Physics_State().session.clock;
    // A non-null waterLink means the body is already listed; linking it twice would corrupt the
    // list.
    if (!body || body->waterLink) return;
    body->waterNext = clock.inWater;
    if (clock.inWater) clock.inWater->waterLink = &body->waterNext;
    // waterLink holds the address of the pointer that leads to this body, either the list head or
    // the previous body's waterNext. Unlinking therefore needs no search and no special case for
    // the head.
    body->waterLink = &clock.inWater;
    clock.inWater = body;
}

void qv_Water_UnlinkBody(qvPhysicsObject* body) {
    if (!body || !body->waterLink) return;
    *body->waterLink = body->waterNext;
    if (body->waterNext) body->waterNext->waterLink = body->waterLink;
    body->waterNext = nullptr;
    // Clearing the link marks the body as unlisted, so it can join again and a second unlink does
    // nothing.
    body->waterLink = nullptr;
}
