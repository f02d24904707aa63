// Impact records, bounces and bounce events.
#include "engine/physics/solver/qv_Impacts.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_Welds.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>

namespace {

// The block is made at a body's first record, sized for all ten, and stays with the body until
// qv_PhysForce_FreeImpacts. The result can be null, so callers test it.
qvImpactRecord* qvImpactBlock(qvPhysicsObject* body) {
    if (!body->impacts) {
        body->impacts = qv_Mem_Alloc(sizeof(qvImpactRecord) * kQvImpactRecords, QV_MEM_ZERO);
    }
    return static_cast<qvImpactRecord*>(body->impacts);
}

// The keeper's record of a pair: found, made (count grows) or null when it keeps 10 others.
qvImpactRecord* qvImpactFind(qvPhysicsObject* keeper, QV::Lump* a, QV::Lump* b, bool* made) {
    *made = false;
    qvImpactRecord* records = qvImpactBlock(keeper);
    if (!records) return nullptr;
    for (int i = 0; i < keeper->impactCount; ++i) {
        // The match is by ordered pair: the spins are kept per side, so the record of (a, b) does
        // not serve (b, a).
        if (records[i].lumpA == a && records[i].lumpB == b) return &records[i];
    }
    if (keeper->impactCount >= kQvImpactRecords) return nullptr;
    qvImpactRecord* record = &records[keeper->impactCount++];
    // The passes compact the array by lowering impactCount alone, so a slot taken again can still
    // hold the sums of a dropped pair.
    std::memset(record, 0, sizeof *record);
    record->lumpA = a;
    record->lumpB = b;
    *made = true;
    return record;
}

qvPhysicsObject* qvImpactBody(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // A body with none of the pass bits takes no part in impacts.
    return body && (body->flags & kQvPhysRunsPasses) ? body : nullptr;
}

// linear is an impulse in world axes and is divided by the mass here. spin is in body axes and
// already an angular velocity change, since the scaled arms went into it when it was summed, so it
// is added to omega as it is.
void qvImpactKick(qvPhysicsObject* body, const qvV3& linear, const qvV3& spin) {
    qvV3 dv;
    qv_V3_ScaleTo(&dv, linear, body->inverseMass);
    qv_V3_Add(&body->velocity, dv);
    // bodyVelocity is the same velocity in body axes and has to be refreshed whenever velocity
    // changes.
    qv_V3_MulM34RotationTransposedTo(&body->bodyVelocity, body->velocity, body->worldMatrix);
    qv_V3_Add(&body->omega, spin);
    if (body->stateFlags & kQvStateWeldedChildren) {
        qvV3 dw;
        // Welded children take the change in world axes, so the spin is turned out of the body's
        // axes first.
        qv_V3_MulM34RotationTo(&dw, spin, body->worldMatrix);
        qv_PhysForce_PropagateToWelded(body, body, dv, dw);
    }
    body->frozen = 0;
}

}  // namespace

bool& qv_PhysForce_ImpactsPending() { return qv_Physics_State().session.solver.impactsPending; }

qvImpactRecord* qv_PhysForce_Impacts(const qvPhysicsObject* body) { return static_cast<qvImpactRecord*>(body->impacts); }

// Pointer and count are reset together: a second call finds nothing to free, and a later record
// allocates a new block.
void qv_PhysForce_FreeImpacts(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysForce_FreeImpacts needs its body");
    if (body->impacts) qv_Mem_Free(body->impacts);
    body->impacts = nullptr;
    body->impactCount = 0;
}

// Climbs to the top of the active hierarchy and marks that body, not the one passed in. Null is
// accepted because a level contact has no second body.
void qv_PhysForce_MarkRootForProjection(qvPhysicsObject* body) {
    if (!body) return;
    while (body->activeParent) body = body->activeParent;
    body->needsProjection = 1;
}

void qv_PhysForce_MarkOwnerTouched(qvPhysicsObject* body) {
    if (body && body->stepOwner) body->stepOwner->stateFlags2 |= kQvState2Impacted;
}

// Sums one solved row into the pair's record. A false result comes from a pair without restitution
// or from a body that freezes at the end of the step. The negated comparison also turns away a NaN
// restitution.
bool qv_PhysForce_RecordImpulse(qvPhysicsObject* a, qvPhysicsObject* b, float impulse, const qvPhysicsContact& row) {
    QV_ASSERT_MSG(a, "qv_PhysForce_RecordImpulse needs its physics object");
    const int s_a = qv_PhysForce_ContactSubstance(a, row.formA);
    const int s_b = b ? qv_PhysForce_ContactSubstance(b, row.formB) : qv_Contact_LevelSubstance(row);
    const float restitution = qv_Substance_GetRestitution(s_a, s_b);
    if ((a->stateFlags & kQvStateFreezeAtEnd) || !(restitution > 0.0f)) return false;
    qv_PhysForce_MarkOwnerTouched(a);
    qv_PhysForce_MarkOwnerTouched(b);
    // This test stands after the marking, so both owners count as touched even when b's freeze
    // keeps the impulse out of the records.
    if (b && (b->stateFlags & kQvStateFreezeAtEnd)) return false;

    qvPhysicsObject* keeper = a;
    if (b) {
        // The greater inverse mass is the lighter body: masses 2 and 5 give 0.5 and 0.2, so the
        // first keeps the record. Equal masses are settled by lump number, so that the rows of a
        // pair reach one keeper whichever body comes as a.
        if (b->inverseMass > a->inverseMass) {
            keeper = b;
        } else if (b->inverseMass == a->inverseMass) {
            const std::uint32_t na = a->lump ? a->lump->lumpNumber : 0, nb = b->lump ? b->lump->lumpNumber : 0;
            keeper = na > nb ? a : b;
        }
    }
    qv_Physics_State().session.solver.impactsPending = true;
    bool made = false;
    qvImpactRecord* record = qvImpactFind(keeper, a->lump, b ? b->lump : nullptr, &made);
    if (!record) return true;
    // Threshold and restitution are fixed by the row that makes the record; later rows of the pair
    // add to the sums alone.
    if (made) {
        record->substanceA = s_a;
        record->substanceB = s_b;
        record->restitution = restitution;
        float threshold = qv_V3_Length(a->velocityChange);
        if (b) {
            // The sum of the masses over their product (not its inverse), as the game is tuned.
            threshold = (threshold + qv_V3_Length(b->velocityChange)) * 0.5f * (a->mass + b->mass) / (a->mass * b->mass);
        } else {
            threshold *= a->mass;
        }
        // Against the level, a velocity change of 0.2 on a mass of 10 gives 2, and the threshold
        // becomes 3.
        record->threshold = threshold * 1.5f;
    }
    qvV3 n;
    // The row's normal is in a's axes, but the impulse is summed in world axes so that rows of
    // differing normals can be added. The spins stay in each body's own axes, b's with the
    // opposite sign.
    qv_V3_MulM34RotationTo(&n, row.normalA, a->worldMatrix);
    qv_V3_AddScaled(&record->impulse, n, impulse);
    qv_V3_AddScaled(&record->spinA, row.scaledArmA, impulse);
    if (b) qv_V3_AddScaled(&record->spinB, row.scaledArmB, -impulse);
    return true;
}

// Takes each record through two stages. Impulse gathered in a step moves to pending when it passes
// the threshold, and a pending impulse above the threshold is turned into a kick by the following
// pass. Records that reach neither stage are dropped, so light contact does not add up over the
// steps.
void qv_PhysForce_ProcessImpacts(qvPhysicsObject* keeper) {
    qvImpactRecord* records = qv_PhysForce_Impacts(keeper);
    if (!records) {
        keeper->impactCount = 0;
        return;
    }
    int kept = 0;
    for (int i = 0; i < keeper->impactCount; ++i) {
        // Work is done on a copy; kept never runs ahead of i, so writing survivors back cannot
        // overwrite a record still to be read.
        qvImpactRecord r = records[i];
        qvPhysicsObject* a = qvImpactBody(r.lumpA);
        qvPhysicsObject* b = r.lumpB ? qvImpactBody(r.lumpB) : nullptr;
        // A null lumpB means the level and is valid. A named lump whose body is gone or runs no
        // passes ends the record.
        if (!a || (r.lumpB && !b)) continue;
        if (a->contactBits & kQvContactSpinLimit) r.spinA = r.pendingSpinA = {0.0f, 0.0f, 0.0f};
        if (b && (b->contactBits & kQvContactSpinLimit)) r.spinB = r.pendingSpinB = {0.0f, 0.0f, 0.0f};
        const float pending = qv_V3_Length(r.pending);
        bool keep = false;
        if (pending > r.threshold) {
            // The bounce of last step's impact.
            qv_PhysForce_MarkOwnerTouched(a);
            qv_PhysForce_MarkOwnerTouched(b);
            qv_PhysForce_MarkRootForProjection(a);
            qv_PhysForce_MarkRootForProjection(b);
            // The part of the pending impulse above the threshold: pending 30 against threshold 10
            // gives k = 0.667, and a pending impulse barely over it gives almost 0.
            const float k = (pending - r.threshold) / pending;
            qvV3 d;
            qv_V3_AddScaledTo(&d, r.impulse, r.pending, k);
            float c = r.restitution;
            const float mass = b ? std::fmin(a->mass, b->mass) : a->mass;
            const float size = qv_V3_Length(d);
            // Limits the bounce to 100 units of speed, times restitution, for the lighter body.
            // With mass 2, size 500 and restitution 0.5, c falls to 0.2 and the impulse is 100
            // instead of 250. The spins use the same c and shrink with it.
            if (size > 100.0f * mass) c *= 100.0f * mass / size;
            qvV3 j, spin;
            qv_V3_ScaleTo(&j, d, c);
            qv_V3_ScaleTo(&spin, r.pendingSpinA, c);
            qv_V3_AddScaled(&spin, r.spinA, c * k);
            qvImpactKick(a, j, spin);
            if (b) {
                qv_V3_ScaleTo(&spin, r.pendingSpinB, c);
                qv_V3_AddScaled(&spin, r.spinB, c * k);
                qvImpactKick(b, {-j.x, -j.y, -j.z}, spin);
            }
            // Emptied so that the next pass does not bounce it again. The kept record still holds
            // its threshold and restitution for impulses of the next step; without any, that pass
            // drops it.
            r.impulse = r.pending = r.spinA = r.pendingSpinA = r.spinB = r.pendingSpinB = {0.0f, 0.0f, 0.0f};
            keep = !(keeper->flags & kQvPhysRecordState);
        } else if (qv_V3_Length(r.impulse) > r.threshold) {
            // An impact: it bounces in the next pass, or travels as a bounce event.
            r.pending = r.impulse;
            r.pendingSpinA = r.spinA;
            if (r.lumpB) r.pendingSpinB = r.spinB;
            r.impulse = r.spinA = r.spinB = {0.0f, 0.0f, 0.0f};
            // For a recorded keeper the record is not kept: the bounce comes back through
            // qv_PhysForce_PlayBounceEvent.
            if (keeper->flags & kQvPhysRecordState) {
                const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
                if (services.postBounceEvent) {
                    const qvBounceEvent event{r.lumpA, r.lumpB, keeper->lump, r.threshold, r.restitution,
                                              r.pending, r.pendingSpinA, r.pendingSpinB};
                    services.postBounceEvent(&event);
                }
            } else {
                keep = true;
            }
        }
        if (keep) records[kept++] = r;
    }
    keeper->impactCount = kept;
}

void qv_PhysForce_DropHeldImpacts(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysForce_DropHeldImpacts needs its body");
    qvImpactRecord* records = qv_PhysForce_Impacts(body);
    int kept = 0;
    for (int i = 0; records && i < body->impactCount; ++i) {
        if (qv_V3_Length(records[i].pending) > records[i].threshold) records[kept++] = records[i];
    }
    body->impactCount = kept;
}

void qv_PhysForce_ImpactPass(qvPhysicsObject* first) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    if (!first) return;
    const bool top = first->activeParent == nullptr;
    if (!solver.impactsPending && top) return;
    // Cleared before the walk, and set again by any body that still holds records. Nested calls
    // for children neither test nor clear the flag: testing would skip them, as it has just been
    // cleared, and clearing would lose what earlier bodies set.
    if (top) solver.impactsPending = false;
    for (qvPhysicsObject* body = first; body; body = body->activeNext) {
        qv_PhysForce_ProcessImpacts(body);
        if (body->impactCount > 0) solver.impactsPending = true;
        if (body->activeFirstChild) qv_PhysForce_ImpactPass(body->activeFirstChild);
    }
}

void qv_PhysForce_PlayBounceEvent(const qvBounceEvent& event) {
    qvPhysicsObject* keeper = event.keeper ? event.keeper->physicsObject : nullptr;
    if (!keeper) return;
    bool made = false;
    qvImpactRecord* record = qvImpactFind(keeper, event.lumpA, event.lumpB, &made);
    if (!record) return;
    record->threshold = event.threshold;
    record->restitution = event.restitution;
    record->pending = event.pending;
    record->pendingSpinA = event.pendingSpinA;
    record->pendingSpinB = event.pendingSpinB;
    // This step's sums are cleared so that the next pass bounces the event's pending impulse
    // alone.
    record->impulse = record->spinA = record->spinB = {0.0f, 0.0f, 0.0f};
    // Without the flag the next top-level pass would return before it reached this record.
    qv_Physics_State().session.solver.impactsPending = true;
    qv_PhysForce_MarkOwnerTouched(event.lumpA ? event.lumpA->physicsObject : nullptr);
    qv_PhysForce_MarkOwnerTouched(event.lumpB ? event.lumpB->physicsObject : nullptr);
}
