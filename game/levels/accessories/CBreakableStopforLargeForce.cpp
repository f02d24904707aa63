/*
 * Decides when a pushing body must give way, and slows it so that what it presses against is not
 * crushed. Both ShouldBreak variants compare the force with the maximum and hand the contact rows
 * to Squeezed, which finds the other body and tests whether it is held from two sides and still
 * being driven into. The plain kind then acts at once on the bodies, while the linear kind only
 * reports a ratio. Break works from its own row list, resetting the lumps of the hierarchy and
 * damping their bodies through ScaleBody.
 */
#include "game/levels/accessories/CBreakableStopforLargeForce.h"

#include <algorithm>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Leading factors above this keep the whole velocity on a break; below the floor none of it.
constexpr float kStopForceFullFactor = 0.9f;
constexpr float kStopForceNoneFactor = 0.1f;
// Makes the ramp meet both ends without a jump: (0.9 - 0.1) x 1.25 = 1, and a factor of 0.5 gives
// 0.5.
constexpr float kStopForceFactorScale = 1.25f;
// O is squeezed hard enough once the opposing pushes reach half the maximum force.
constexpr float kStopForceSqueezeShare = 0.5f;

bool StopForceInvolves(const qvPhysicsContact& row, const qvPhysicsObject* body) { return row.bodyA == body || row.bodyB == body; }
bool StopForceIgnored(const qvPhysicsContact& row) { return (row.kind & kQvContactAngularBit) != 0; }

// Row i of a counted list, or of a null-terminated one (count < 0); null past the end.
const qvPhysicsContact* StopForceRowAt(qvPhysicsContact* const* rows, int count, int i) {
    if (!rows) return nullptr;
    // A counted list is never read at index count, so it needs no terminator; a null entry inside
    // it still ends the walk, because callers stop at the first null.
    if (count >= 0 && i >= count) return nullptr;
    return rows[i];
}

// The row's push on the body, in world axes: its normal on the body's side times its impulse, negated for
// the row's second body.
qvV3 StopForcePushOn(const qvPhysicsContact& row, const qvPhysicsObject* body) {
    // Normals are stored in the axes of the body they belong to, so each is rotated by that body's
    // matrix before pushes from different rows can be added.
    qvV3 n;
    if (row.bodyA == body) {
        qv_V3_MulM34RotationTo(&n, row.normalA, row.bodyA->worldMatrix);
        return {n.x * row.impulse, n.y * row.impulse, n.z * row.impulse};
    }
    qv_V3_MulM34RotationTo(&n, row.normalB, row.bodyB->worldMatrix);
    return {-n.x * row.impulse, -n.y * row.impulse, -n.z * row.impulse};
}

std::uint8_t StopForceGroupOf(const qvPhysicsObject* body) { return body->lump ? static_cast<std::uint8_t>(body->lump->ownerType & 0xFFu) : 0; }

void StopForceScale(qvV3* v, float s) { *v = {v->x * s, v->y * s, v->z * s}; }

}  // namespace

const qvPhysicsContact* StopForce_StrongestRow(const qvPhysicsObject* body, qvPhysicsContact* const* rows, int count,
                                               bool positive) {
    const qvPhysicsContact* best = nullptr;
    for (int i = 0;; ++i) {
        const qvPhysicsContact* row = StopForceRowAt(rows, count, i);
        if (!row) break;
        if (StopForceIgnored(*row) || !StopForceInvolves(*row, body)) continue;
        // Strict comparisons keep the first of equal rows. With impulses -3, -1, -1 the positive
        // search finds nothing, while the other one settles on the second row.
        if (positive ? row->impulse > (best ? best->impulse : 0.0f) : (!best || row->impulse > best->impulse)) best = row;
    }
    return best;
}

float StopForce_BreakScale(float factor) {
    if (factor > kStopForceFullFactor) return 1.0f;
    if (factor < kStopForceNoneFactor) return 0.0f;
    return (factor - kStopForceNoneFactor) * kStopForceFactorScale;
}

qvPhysicsObject* CBreakableStopforLargeForceBase::Squeezed(qvPhysicsObject* body, qvPhysicsContact* const* rows, int count,
                                                           bool linear) const {
    const qvPhysicsContact* strongest = StopForce_StrongestRow(body, rows, count, !linear);
    if (!strongest) return nullptr;
    qvPhysicsObject* other = strongest->bodyA == body ? strongest->bodyB : strongest->bodyA;
    if (!other) return nullptr;
    qvV3 p{0.0f, 0.0f, 0.0f};
    qvV3 q{0.0f, 0.0f, 0.0f};
    for (int i = 0;; ++i) {
        const qvPhysicsContact* row = StopForceRowAt(rows, count, i);
        if (!row) break;
        if (StopForceIgnored(*row) || !StopForceInvolves(*row, other)) continue;
        const qvV3 push = StopForcePushOn(*row, other);
        qvV3& sum = StopForceInvolves(*row, body) ? p : q;
        sum = {sum.x + push.x, sum.y + push.y, sum.z + push.z};
    }
    const float largest = std::max(qv_V3_Length(p), qv_V3_Length(q));
    // Nothing pushes the other body at all: it is not squeezed (and the test would divide by zero).
    if (!(largest > 0.0f)) return nullptr;
    // For directly opposed pushes the quotient is the size of the smaller one. With p = (10, 0, 0)
    // and q = (-6, 0, 0) it is 60 / 10 = 6, enough for a maximum force of 10, whose half is 5. A
    // push from one side only gives 0, so a body free to move away fails for a positive maximum.
    if (kStopForceSqueezeShare * m_maxForce > -qv_V3_Dot(p, q) / largest) return nullptr;
    const bool first = strongest->bodyA == body;
    const qvV3& point = first ? strongest->pointA : strongest->pointB;
    const qvV3& normal = first ? strongest->normalA : strongest->normalB;
    qvV3 velocity = body->bodyVelocity;
    // The normal is in body axes, hence bodyVelocity rather than velocity. The plain kind adds the
    // spin's share at the contact point, so a body that only turns into the other one also counts.
    if (!linear) {
        const qvV3 spin = qv_V3_CrossOf(body->omega, point);
        velocity = {velocity.x + spin.x, velocity.y + spin.y, velocity.z + spin.z};
    }
    float along = qv_V3_Dot(velocity, normal);
    if (!first) along = -along;
    // A row pushes the first body along its normal, so moving against that normal means closing
    // in; the second body's sign was flipped above to match. Resting or separating contact ends
    // here.
    if (!(along < 0.0f)) return nullptr;
    return other;
}

void CBreakableStopforLargeForceBase::ScaleBody(qvPhysicsObject* body, float scale) const {
    QV_ASSERT_MSG(body, "ScaleBody needs its body");
    StopForceScale(&body->velocity, scale);
    StopForceScale(&body->bodyVelocity, scale);
}

void CBreakableStopforLargeForce::ScaleBody(qvPhysicsObject* body, float scale) const {
    QV_ASSERT_MSG(body, "ScaleBody needs its body");
    CBreakableStopforLargeForceBase::ScaleBody(body, scale);
    StopForceScale(&body->omega, scale);
    StopForceScale(&body->omegaBefore, scale);
}

bool CBreakableStopforLargeForce::ShouldBreak(QV::Lump* lump, float force, void* rows, int count, float* ratio) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // A negative count passes and makes the walk run to a null entry; only 0 means no rows.
    if (!body || !(force > m_maxForce) || count == 0) return false;
    auto* const* list = static_cast<qvPhysicsContact* const*>(rows);
    qvPhysicsObject* other = Squeezed(body, list, count, false);
    if (!other) return false;
    const std::uint8_t group = StopForceGroupOf(other);
    if (group == kQvGroupNeverStops) return false;
    if (group >= kQvGroupSqueezedFirst && group <= kQvGroupSqueezedLast && !other->parentLump) {
        if (ratio) *ratio = 0.0f;
        // Gathered first: sending a body out of the world may change the links the walk follows.
        std::vector<QV::Lump*> lumps;
        for (qvPhysicsObject* at = other; at; at = qv_Physics_NextInHierarchy(other, at)) {
            if (at->lump) lumps.push_back(at->lump);
        }
        for (QV::Lump* piece : lumps) qv_Physics_SendOutOfWorld(piece);
        return true;
    }
    // With a maximum of 200 and a force of 800 the share is 0.25. The body is slowed here, inside
    // the query, so a repeated call that gets this far scales it again.
    const float share = m_maxForce / force;
    if (ratio) *ratio = share;
    StopForceScale(&body->omega, share);
    StopForceScale(&body->velocity, share);
    StopForceScale(&body->bodyVelocity, share);
    return true;
}

bool CBreakableStopforLargeForceLinear::ShouldBreak(QV::Lump* lump, float force, void* rows, int count, float* ratio) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !(force > m_maxForce)) return false;
    // A negative count becomes an empty list, so unlike the plain kind this one never walks to a
    // terminator. An empty list has no strongest row, which makes Squeezed answer null.
    if (!Squeezed(body, static_cast<qvPhysicsContact* const*>(rows), std::max(count, 0), true)) return false;
    if (ratio) *ratio = m_maxForce / force;
    return true;
}

void CBreakableStopforLargeForceBase::Break(QV::Lump* lump, void* rows) {
    qvPhysicsObject* pusher = lump ? lump->physicsObject : nullptr;
    if (!rows || !pusher) return;
    const qvPhysicsContact* strongest = StopForce_StrongestRow(pusher, static_cast<qvPhysicsContact* const*>(rows), -1);
    // Without a usable row the fraction counts as 0, so the scale is 0 and the scaled velocities
    // drop to nothing.
    const float scale = StopForce_BreakScale(strongest ? strongest->fraction : 0.0f);
    const std::uint16_t rootEntry = m_templateRoot ? m_templateRoot->poolIndex : 0;
    // Up to the lump of the template root's entry; never past an instance root into the pool root, whose
    // subtree holds every other instance.
    const QV::Lump* poolRoot = qv_DynPool_GetRoot();
    // The climb lets the break cover the hierarchy above the lump that was hit. Without a template
    // root the entry is 0, so it ends at a lump with pool index 0, or at the latest just below the
    // pool root.
    QV::Lump* top = lump;
    while (top->parent && top->parent != poolRoot && top->poolIndex != rootEntry) top = top->parent;
    for (QV::Lump* at = top; at; at = at->NextInSubtree(top)) {
        qvPhysicsObject* body = at->physicsObject;
        if (!body) continue;
        at->MarkMatrixDirty();
        at->SetMatrix(BreakMatrix(body, pusher));
        ScaleBody(body, scale);
    }
}
