// qv_Impacts: impacts and bounces around the inelastic contact solve.
//
// While a step's contact impulses are applied, each body pair's impulses are summed into a record kept by
// the lighter body (at most 10 records a body). Once a step the impact pass looks at the records: a pair
// whose summed impulse passed its threshold (what holds the bodies against a step and a half of forces)
// is an impact, and the next pass turns it into a restitution impulse, the bounce. A keeper whose state is
// recorded every step (flags 0x8000) posts the impact as a bounce event instead; playing the event puts
// the record back as pending, so recording and replay carry the bounce.
//
// Threads: the physics thread (the impacts-pending flag is process-wide).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsObject;
struct qvPhysicsContact;

inline constexpr int kQvImpactRecords = 10;

struct qvImpactRecord {
    QV::Lump* lumpA;
    QV::Lump* lumpB;
    float threshold;
    float restitution;
    std::int32_t substanceA, substanceB;
    qvV3 impulse;
    qvV3 pending;
    qvV3 spinA;
    qvV3 pendingSpinA;
    qvV3 spinB;
    qvV3 pendingSpinB;
};

// What a bounce event carries through the dynamics event queue.
struct qvBounceEvent {
    QV::Lump* lumpA;
    QV::Lump* lumpB;
    QV::Lump* keeper;
    float threshold;
    float restitution;
    qvV3 pending;
    qvV3 pendingSpinA;
    qvV3 pendingSpinB;
};

// Adds a row's solved impulse to its pair's record; false when nothing was recorded and the pair's
// following rows need not be offered.
bool qv_PhysForce_RecordImpulse(qvPhysicsObject* a, qvPhysicsObject* b, float impulse, const qvPhysicsContact& row);
// The impact pass over a sibling list and, recursively, their children.
void qv_PhysForce_ImpactPass(qvPhysicsObject* first);
void qv_PhysForce_ProcessImpacts(qvPhysicsObject* body);
// A step whose impulses only undid the applied forces drops the body's records, but an impact waiting for
// its bounce stays: a hard hit stopped within its own step rests the next, and would never bounce.
void qv_PhysForce_DropHeldImpacts(qvPhysicsObject* body);
void qv_PhysForce_MarkRootForProjection(qvPhysicsObject* body);
void qv_PhysForce_MarkOwnerTouched(qvPhysicsObject* body);
// A played bounce event: the keeper's record for the pair, pending.
void qv_PhysForce_PlayBounceEvent(const qvBounceEvent& event);
qvImpactRecord* qv_PhysForce_Impacts(const qvPhysicsObject* body);
// Frees a body's record block (its destruction).
void qv_PhysForce_FreeImpacts(qvPhysicsObject* body);
bool& qv_PhysForce_ImpactsPending();
