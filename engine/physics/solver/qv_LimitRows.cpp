// Joint limit rows.
#include "engine/physics/solver/qv_LimitRows.h"

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures a body's joints against their limits at the start pose and at the proposed end pose,
// and appends a solver row where the motion runs into one. The body entry point walks the limit
// lists of up to three joints and hands each limit to the pair or the world function, which
// switches on its kind. The tests take a cosine, a length or a position along an axis at both
// poses, then fill in the row's fraction and normals. The row count goes in as an argument and
// comes back as the result, so rows already in the array are kept.
constexpr float kQvLimitAngularTolerance = 0.001f;
constexpr float kQvLimitLinearTolerance = 0.01f;
constexpr float kQvLimitSmallest = kQvEpsilon;

enum : std::int32_t {
    kQvLimitKindCone = 1,
    kQvLimitKindTwist = 2,
    kQvLimitKindRange = 11,
    kQvLimitKindWorldBox = 13,
    kQvLimitKindDistance = 14,
    kQvLimitKindBodyRange = 15,
};

// Without a targetMatrix the end pose is the start pose, so the tests see a body that stays still.
// The result refers into the body and is no copy.
const qvM34& qvLimitEnd(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

qvV3 qvLimitNeg(const qvV3& v) { return {-v.x, -v.y, -v.z}; }

// A zero vector comes back unchanged instead of being divided by zero, so a cross product of
// parallel vectors ends as a zero normal.
qvV3 qvLimitUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

qvV3 qvLimitToWorld(const qvV3& d, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34RotationTo(&out, d, m);
    return out;
}

// The transposed rotation undoes qvLimitToWorld as long as the matrix holds a pure rotation; a
// scale in it would not cancel.
qvV3 qvLimitFromWorld(const qvV3& d, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, d, m);
    return out;
}

// A direction of frame a's axes in frame b's axes.
qvV3 qvLimitCarry(const qvV3& d, const qvM34& a, const qvM34& b) { return qvLimitFromWorld(qvLimitToWorld(d, a), b); }

qvV3 qvLimitPointToWorld(const qvV3& p, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

qvV3 qvLimitPointFromWorld(const qvV3& p, const qvM34& m) {
    qvV3 rel;
    // Row 3 of the matrix is its translation, which has to come off before the rotation is undone.
    qv_V3_SubTo(&rel, p, qvV3{m.m[3][0], m.m[3][1], m.m[3][2]});
    return qvLimitFromWorld(rel, m);
}

// A point of frame a in frame b.
qvV3 qvLimitPointCarry(const qvV3& p, const qvM34& a, const qvM34& b) {
    return qvLimitPointFromWorld(qvLimitPointToWorld(p, a), b);
}

// Has a side effect besides picking the kind: a weak limit raises the weak-rows flag too. Call it
// for a row that is really being made, or the check after the solve runs for nothing.
std::int32_t qvLimitKind(const qvPhysicsJointLimit* limit, bool angular) {
    const std::int32_t base = angular ? kQvContactAngularRow : kQvContactLinearRow;
    if (!limit->weakness) return base;
    qv_PhysForce_WeakRowsFlag() = true;
    return base | 1;
}

// Clears the slot first, so the fields a limit kind does not fill hold their defaults and nothing
// remains from an earlier use. It neither checks the capacity nor advances the count: both are up
// to the caller.
qvPhysicsContact& qvLimitNewRow(qvPhysicsContact* rows, int count, qvPhysicsObject* body, qvPhysicsObject* partner,
                                const qvPhysicsJointLimit* limit, bool angular) {
    qvPhysicsContact& row = rows[count];
    row = qvPhysicsContact{};
    row.bodyA = body;
    row.bodyB = partner;
    row.kind = qvLimitKind(limit, angular);
    return row;
}

void qvLimitReached(qvPhysicsObject* body, qvPhysicsJointLimit* limit, int code, qvPhysicsContact* rows, int count) {
    if (!limit->reached) return;
    // The context lives in this stack frame, so a call-back must not keep its address after it
    // returns.
    qvLimitWeaknessContext context{nullptr, rows, count};
    limit->reached(body->lump, nullptr, limit, code, &context);
}

void qvLimitWrongKind(qvPhysicsJointLimit* limit) {
    // One more than the counter, so that a limit whose reportedStep is 0 still reports while the
    // counter is 0.
    const std::int32_t step = qv_Physics_GetStepContext().stepCounter + 1;
    if (limit->reportedStep == step) return;
    limit->reportedStep = step;
    qv_Physics_Error(kQvPhysErrJointKind, "");
}

float qvLimitClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The crossing fraction of a distance limit, and whether it makes a row.
bool qvLimitDistance(const qvPhysicsJointLimit* limit, const qvV3& d_start, const qvV3& d_end, float* fraction,
                     float* start_length) {
    const float e2 = qv_V3_LengthSquared(d_end);
    const float s2 = qv_V3_LengthSquared(d_start);
    if (e2 < limit->value2) return false;
    // A start past the bound by more than about 0.01 makes a row only if the distance is still
    // growing. The slack is that tolerance in squared form: with value1 2 and value2 4 the squared
    // start length may reach 4.04, close to 2.01 squared (4.0401).
    if (e2 <= s2 && s2 > limit->value2 + 0.02f * limit->value1) return false;
    // With value1 2, a length going from 1.5 to 2.5 crosses at (2 - 1.5) / (2.5 - 1.5) = 0.5 of
    // the step.
    const float s = std::sqrt(s2), e = std::sqrt(e2);
    // Not moving relative to the bound: touching it at the end.
    *fraction = e != s ? (limit->value1 - s) / (e - s) : 1.0f;
    *start_length = s;
    return true;
}

// Works in the partner's axes, where w stands still and u moves. For unit vectors value1 is the
// cosine of the cone's half angle, so a smaller dot product means a wider swing.
int qvLimitPairCone(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                    qvPhysicsJointLimit* limit, qvPhysicsContact* rows, int count) {
    const qvV3 u_end = qvLimitCarry(limit->u, qvLimitEnd(body), qvLimitEnd(partner));
    const float c_end = qv_V3_Dot(u_end, limit->w);
    // Negated, so that a NaN cosine also leaves here without a row.
    if (!(limit->value1 > c_end)) return count;
    const qvV3 u_start = qvLimitCarry(limit->u, body->worldMatrix, partner->worldMatrix);
    const float c_start = qv_V3_Dot(u_start, limit->w);
    // A start clearly outside the cone was not a crossing of this step. One outside by no more
    // than the tolerance still makes a row, unless placementState is set.
    if (c_start < limit->value1 - kQvLimitAngularTolerance) return count;
    if (c_start < limit->value1 && body->placementState != 0) return count;
    if (((joint->type >> 8) & 0xFF) == 3) return count;
    float fraction;
    // If u swings across the axis, the cosine first rises to 1 and then falls, so the two legs are
    // added. With value1 0.8, c_start 0.9 and c_end 0.7 that gives 0.3 / 0.4 = 0.75, where the
    // plain formula gives 0.1 / 0.2 = 0.5.
    if (limit->value1 != 0.0f && !qv_Vec_SameSideOfAxis(limit->w, u_start, u_end)) {
        fraction = std::min((2.0f - (limit->value1 + c_start)) / std::max(2.0f - (c_start + c_end), kQvLimitSmallest), 1.0f);
    } else {
        fraction = std::min((c_start - limit->value1) / std::max(c_start - c_end, kQvLimitSmallest), 1.0f);
    }
    // A start just outside the cone can make the value negative; it then counts as a crossing at
    // the very start.
    fraction = std::max(fraction, 0.0f);
    // A straight blend of two directions, so it may be shorter than a unit vector. That does no
    // harm, as only the direction of its cross product with w is kept.
    qvV3 v{u_end.x * fraction + u_start.x * (1.0f - fraction), u_end.y * fraction + u_start.y * (1.0f - fraction),
           u_end.z * fraction + u_start.z * (1.0f - fraction)};
    qvV3 cross;
    qv_V3_CrossTo(&cross, v, limit->w);
    qvPhysicsContact& row = qvLimitNewRow(rows, count, body, partner, limit, true);
    row.fraction = fraction;
    // Negative, since c_end lies below value1: 0.7 against 0.8 stores -0.1.
    row.impulse = c_end - limit->value1;
    row.normalB = qvLimitUnit(cross);
    row.normalA = qvLimitCarry(row.normalB, partner->worldMatrix, body->worldMatrix);
    if (body->joint) {
        row.pointA = body->joint->anchorA;
        row.pointB = body->joint->anchorB;
    }
    return count + 1;
}

// Compares x1 with the partner's x2 after the bend between u and w has been taken out, as a cosine
// at both poses. The start has to be strictly inside value1; unlike the cone, a start slightly
// outside makes no row.
int qvLimitPairTwist(qvPhysicsObject* body, qvPhysicsObject* partner, qvPhysicsJointLimit* limit,
                     qvPhysicsContact* rows, int count) {
    qvV3 r_end, half;
    if (qv_PhysForce_TwistFrame(qvLimitEnd(body), qvLimitEnd(partner), limit->u, limit->w, limit->x1, limit->x2, &r_end,
                                &half)) {
        return count;
    }
    const float l = qv_V3_Dot(limit->x1, r_end);
    if (!(limit->value1 + kQvLimitAngularTolerance > l)) return count;
    qvV3 r_start, normal;
    if (qv_PhysForce_TwistFrame(body->worldMatrix, partner->worldMatrix, limit->u, limit->w, limit->x1, limit->x2,
                                &r_start, &normal)) {
        return count;
    }
    // A cosine below -0.707 means the reference swung more than about 135 degrees within the step;
    // such a jump makes no row.
    if (qv_V3_Dot(r_start, r_end) < -0.707f) return count;
    const float w_start = qv_V3_Dot(limit->x1, r_start);
    if (!(limit->value1 < w_start)) return count;
    qvV3 turn;
    qv_V3_CrossTo(&turn, r_end, limit->x1);
    // The half vector serves as the row's axis, but its sign says nothing about which way the
    // twist went. It is flipped so as not to point along the turn that takes r_end back to x1.
    if (qv_V3_Dot(normal, turn) > 0.0f) normal = qvLimitNeg(normal);
    qvPhysicsContact& row = qvLimitNewRow(rows, count, body, partner, limit, true);
    row.normalA = normal;
    row.normalB = qvLimitCarry(normal, body->worldMatrix, partner->worldMatrix);
    // The crossing is taken at value1 plus the tolerance. With value1 0.5, w_start 0.701 and l
    // 0.301 this is 0.2 / 0.4 = 0.5. A start inside by less than the tolerance would come out
    // negative and is clamped to 0.
    row.fraction = qvLimitClamp01((w_start - limit->value1 - kQvLimitAngularTolerance) /
                                  std::max(w_start - l, kQvLimitSmallest));
    row.impulse = l - limit->value1 - kQvLimitAngularTolerance;
    if (body->joint) {
        row.pointA = body->joint->anchorA;
        row.pointB = body->joint->anchorB;
    }
    return count + 1;
}

int qvLimitPairRange(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                     qvPhysicsJointLimit* limit, qvPhysicsContact* rows, int count, int capacity) {
    const qvV3 p_start = qvLimitPointCarry(joint->anchorA, body->worldMatrix, partner->worldMatrix);
    const qvV3 p_end = qvLimitPointCarry(joint->anchorA, qvLimitEnd(body), qvLimitEnd(partner));
    // The bounds count from the partner's anchor, so its place along w is added to both: value1 1
    // with the anchor at 3 puts the upper bound at 4.
    const float m = qv_V3_Dot(joint->anchorB, limit->w);
    const float upper = limit->value1 + m, lower = limit->value2 + m;
    const float o = qv_V3_Dot(limit->w, p_start), t = qv_V3_Dot(limit->w, p_end);
    auto fill = [&](float fraction, float sign) {
        qvPhysicsContact& row = qvLimitNewRow(rows, count, body, partner, limit, false);
        row.fraction = fraction;
        // The sign gives the way the body is pushed along w. The partner gets the opposite push,
        // because the solver negates the second side of a row.
        row.normalB = {sign * limit->w.x, sign * limit->w.y, sign * limit->w.z};
        row.normalA = qvLimitCarry(row.normalB, partner->worldMatrix, body->worldMatrix);
        qv_V3_SubTo(&row.pointA, joint->anchorA, body->centreOfMass);
        // The body's own anchor as seen from the partner at the start, not anchorB, so both points
        // name the same spot in space.
        qv_V3_SubTo(&row.pointB, p_start, partner->centreOfMass);
        ++count;
    };
    // An anchor up to 0.01 past the bound at the start still makes a row. The tolerance in the
    // quotient keeps the divisor above zero in that case and the fraction between 0 and 1: upper
    // 1, o 0.5 and t 1.5 give 0.51 / 1.01, about 0.505.
    if (t > upper && o < upper + kQvLimitLinearTolerance && count < capacity) {
        fill((upper - o + kQvLimitLinearTolerance) / (t - o + kQvLimitLinearTolerance), -1.0f);
    }
    // The mirror case. As long as lower does not exceed upper, one t cannot pass both tests.
    if (t < lower && o > lower - kQvLimitLinearTolerance && count < capacity) {
        fill((o - lower + kQvLimitLinearTolerance) / (o - t + kQvLimitLinearTolerance), 1.0f);
    }
    return count;
}

int qvLimitPairDistance(qvPhysicsObject* body, qvPhysicsObject* partner, qvPhysicsJointLimit* limit,
                        qvPhysicsContact* rows, int count) {
    qvV3 d_start, d_end;
    // Both vectors run from the body's point u to the partner's point w in the partner's axes, so
    // a motion the two bodies share cancels out.
    qv_V3_SubTo(&d_end, limit->w, qvLimitPointCarry(limit->u, qvLimitEnd(body), qvLimitEnd(partner)));
    qv_V3_SubTo(&d_start, limit->w, qvLimitPointCarry(limit->u, body->worldMatrix, partner->worldMatrix));
    float fraction, s;
    if (!qvLimitDistance(limit, d_start, d_end, &fraction, &s)) return count;
    qvPhysicsContact& row = qvLimitNewRow(rows, count, body, partner, limit, false);
    row.fraction = fraction;
    const float k = s > 0.0f ? 1.0f / s : 0.0f;
    row.normalB = {d_end.x * k, d_end.y * k, d_end.z * k};
    row.normalA = qvLimitCarry(row.normalB, partner->worldMatrix, body->worldMatrix);
    row.pointA = limit->u;
    row.pointB = limit->w;
    return count + 1;
}

}  // namespace

// With w along z, an s tilted to +x and an e tilted to -x give opposite cross products and so
// false. A vector parallel to w gives zero, which counts as the same side.
bool qv_Vec_SameSideOfAxis(const qvV3& w, const qvV3& s, const qvV3& e) {
    qvV3 a, b;
    qv_V3_CrossTo(&a, w, s);
    qv_V3_CrossTo(&b, w, e);
    return qv_V3_Dot(a, b) >= 0.0f;
}

bool qv_PhysForce_TwistFrame(const qvM34& rotation_a, const qvM34& rotation_b, const qvV3& u, const qvV3& w,
                             const qvV3& x1, const qvV3& x2, qvV3* out_ref, qvV3* out_half) {
    QV_ASSERT_MSG(out_ref && out_half, "qv_PhysForce_TwistFrame needs its out ref and out half");
    qvV3 r = qvLimitCarry(x2, rotation_b, rotation_a);
    const qvV3 w_a = qvLimitCarry(w, rotation_b, rotation_a);
    // Near opposition u + w_a shrinks towards zero and has no usable direction. out_half stays
    // unwritten on this path, so a caller must test the result before reading it.
    if (qv_V3_Dot(u, w_a) < -0.99f) {
        *out_ref = x1;
        return true;
    }
    const qvV3 h = qvLimitUnit(qvV3{u.x + w_a.x, u.y + w_a.y, u.z + w_a.z});
    *out_half = h;
    // Mirrors r in the plane at right angles to h, which takes w_a to -u for unit vectors; an x2
    // at right angles to w thus ends at right angles to u. With u (0,0,1), w_a (1,0,0) and r
    // (0,0,1), k is 1.414 and r becomes (-1,0,0).
    const float k = 2.0f * qv_V3_Dot(r, h);
    r = {r.x - k * h.x, r.y - k * h.y, r.z - k * h.z};
    *out_ref = r;
    return false;
}

int qv_PhysForce_AddPairLimitRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                                 qvPhysicsJointLimit* limit, qvPhysicsContact* rows, int count, int capacity) {
    // Enough for the kinds that make at most one row; the range kind takes the capacity along and
    // tests it again.
    if (count >= capacity || !partner) return count;
    switch (limit->kind) {
    case kQvLimitKindCone: return qvLimitPairCone(body, partner, joint, limit, rows, count);
    case kQvLimitKindTwist: return qvLimitPairTwist(body, partner, limit, rows, count);
    case kQvLimitKindRange: return qvLimitPairRange(body, partner, joint, limit, rows, count, capacity);
    case kQvLimitKindDistance: return qvLimitPairDistance(body, partner, limit, rows, count);
    // Kind 0 is passed over silently, while the world-only kinds fall through to the error.
    case 0: return count;
    default: qvLimitWrongKind(limit); return count;
    }
}

// The rows made here leave bodyB null, and qv_PhysForce_RowJoint answers such a row with the
// body's stored joint. A weak limit passed in must therefore belong to that joint, or the weakness
// check looks at the wrong list.
int qv_PhysForce_AddWorldLimitRow(qvPhysicsObject* body, const qvPhysicsJoint* joint, qvPhysicsJointLimit* limit,
                                  qvPhysicsContact* rows, int count, int capacity) {
    if (count >= capacity) return count;
    const qvM34& start = body->worldMatrix;
    const qvM34& end = qvLimitEnd(body);
    switch (limit->kind) {
    case 0: return count;
    case kQvLimitKindCone: {
        // No angular row for a body whose rotation is locked, just as the two range kinds below
        // pass over one whose translation is locked.
        if ((body->stateFlags & kQvStateLockRotation) || ((joint->type >> 8) & 0xFF) == 3) return count;
        const qvV3 u_end = qvLimitToWorld(limit->u, end);
        const float c_end = qv_V3_Dot(u_end, limit->w);
        if (!(limit->value1 > c_end)) return count;
        const float c_start = qv_V3_Dot(qvLimitToWorld(limit->u, start), limit->w);
        if (c_start < limit->value1 - kQvLimitAngularTolerance) return count;
        if (c_start < limit->value1 && body->placementState != 0) return count;
        qvPhysicsContact& row = qvLimitNewRow(rows, count, body, nullptr, limit, true);
        row.fraction = qvLimitClamp01((c_start - limit->value1) / std::max(c_start - c_end, kQvLimitSmallest));
        row.impulse = c_end - limit->value1;
        qvV3 cross;
        qv_V3_CrossTo(&cross, u_end, limit->w);
        row.normalB = qvLimitUnit(cross);
        row.normalA = qvLimitFromWorld(row.normalB, end);
        // Called once the row is filled, with a count that includes it, so the call-back can read
        // the finished row.
        qvLimitReached(body, limit, 0, rows, count + 1);
        return count + 1;
    }
    case kQvLimitKindRange: {
        if (body->stateFlags & kQvStateLockTranslation) return count;
        const float o = qv_V3_Dot(body->worldAnchor, limit->w);
        const float upper = limit->value1 + o, lower = limit->value2 + o;
        const float t_end = qv_V3_Dot(qvLimitPointToWorld(joint->anchorA, end), limit->w);
        const float t_start = qv_V3_Dot(qvLimitPointToWorld(joint->anchorA, start), limit->w);
        int code = 0;
        float fraction = 0.0f;
        qvV3 normal_world{};
        if (t_end > upper && t_start < upper + kQvLimitLinearTolerance) {
            fraction = (upper - t_start) / (t_end - t_start);
            // Past the upper bound the body is pushed back along -w, past the lower one along +w.
            // The world direction is turned into the body's axes further down.
            normal_world = qvLimitNeg(limit->w);
            code = 1;
        } else if (t_end < lower && t_start > lower - kQvLimitLinearTolerance) {
            fraction = (lower - t_start) / (t_end - t_start);
            normal_world = limit->w;
            code = 2;
        } else {
            return count;
        }
        qvPhysicsContact& row = qvLimitNewRow(rows, count, body, nullptr, limit, false);
        row.fraction = fraction;
        row.normalA = qvLimitFromWorld(normal_world, start);
        qv_V3_SubTo(&row.pointA, joint->anchorA, body->centreOfMass);
        qvLimitReached(body, limit, code, rows, code == 1 ? count + 1 : count);
        return count + 1;
    }
    case kQvLimitKindWorldBox: {
        // The box bounds the origin of the body's matrix, not its shape; u holds the lower corner
        // and w the upper.
        const float s[3] = {start.m[3][0], start.m[3][1], start.m[3][2]};
        const float e[3] = {end.m[3][0], end.m[3][1], end.m[3][2]};
        const float lo[3] = {limit->u.x, limit->u.y, limit->u.z};
        const float hi[3] = {limit->w.x, limit->w.y, limit->w.z};
        // The world axes are tested separately, so a body leaving through a corner can get three
        // rows. That is why the capacity is tested again for each row and the count advances
        // inside the loop.
        for (int k = 0; k < 3; ++k) {
            const qvV3 axis = qvLimitFromWorld(qvV3{k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f}, start);
            if (e[k] > hi[k] && s[k] < hi[k] + kQvLimitLinearTolerance && count < capacity) {
                qvPhysicsContact& row = qvLimitNewRow(rows, count++, body, nullptr, limit, false);
                row.fraction = (e[k] - hi[k]) / (e[k] - s[k]);
                row.normalA = qvLimitNeg(axis);
            }
            if (e[k] < lo[k] && s[k] > lo[k] - kQvLimitLinearTolerance && count < capacity) {
                qvPhysicsContact& row = qvLimitNewRow(rows, count++, body, nullptr, limit, false);
                row.fraction = (e[k] - lo[k]) / (e[k] - s[k]);
                row.normalA = axis;
            }
        }
        return count;
    }
    case kQvLimitKindDistance: {
        qvV3 d_start, d_end;
        qv_V3_SubTo(&d_end, limit->w, qvLimitPointToWorld(limit->u, end));
        qv_V3_SubTo(&d_start, limit->w, qvLimitPointToWorld(limit->u, start));
        float fraction, length;
        if (!qvLimitDistance(limit, d_start, d_end, &fraction, &length)) return count;
        qvPhysicsContact& row = qvLimitNewRow(rows, count, body, nullptr, limit, false);
        row.fraction = fraction;
        const float k = length > 0.0f ? 1.0f / length : 0.0f;
        row.normalB = {d_end.x * k, d_end.y * k, d_end.z * k};
        row.normalA = qvLimitFromWorld(row.normalB, start);
        row.pointA = limit->u;
        return count + 1;
    }
    case kQvLimitKindBodyRange: {
        if (body->stateFlags & kQvStateLockTranslation) return count;
        const float j = qv_V3_Dot(joint->anchorA, limit->u);
        const float upper = limit->value1 + j, lower = limit->value2 + j;
        // The range is fixed to the body and the anchor to the world, so the anchor's place along
        // u is read in the body's axes at each pose.
        const float k_end = qv_V3_Dot(qvLimitPointFromWorld(body->worldAnchor, end), limit->u);
        const float k_start = qv_V3_Dot(qvLimitPointFromWorld(body->worldAnchor, start), limit->u);
        int code = 0;
        float fraction = 0.0f;
        qvV3 normal{};
        if (k_end > upper && k_start < upper + kQvLimitLinearTolerance) {
            fraction = (upper - k_start) / (k_end - k_start);
            // The push is along +u here, the reverse of the world range, since moving the body
            // along u lowers the reading: with the anchor 3 ahead, a move of 1 leaves 2.
            normal = limit->u;
            code = 1;
        } else if (k_end < lower && k_start > lower - kQvLimitLinearTolerance) {
            fraction = (lower - k_start) / (k_end - k_start);
            normal = qvLimitNeg(limit->u);
            code = 2;
        } else {
            return count;
        }
        qvPhysicsContact& row = qvLimitNewRow(rows, count, body, nullptr, limit, false);
        row.fraction = fraction;
        row.normalA = normal;
        qv_V3_SubTo(&row.pointA, joint->anchorA, body->centreOfMass);
        qvLimitReached(body, limit, code, rows, code == 1 ? count + 1 : count);
        return count + 1;
    }
    default: qvLimitWrongKind(limit); return count;
    }
}

// The count runs on from one pass to the next, so when the capacity is used up it is the later
// joints that go without rows, the stored joint first of all.
int qv_PhysForce_AddBodyLimitRows(qvPhysicsObject* body, qvPhysicsContact* rows, int count, int capacity) {
    QV_ASSERT_MSG(body, "qv_PhysForce_AddBodyLimitRows needs its body");
    if (const qvPhysicsJoint* joint = body->joint;
        joint && body->activeParent && !(body->stateFlags & kQvStatePlacedByLocal)) {
        for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next) {
            count = qv_PhysForce_AddPairLimitRow(body, body->activeParent, joint, limit, rows, count, capacity);
        }
    }
    if (const qvPhysicsJoint* joint = body->secondaryJoint) {
        for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next) {
            count = qv_PhysForce_AddPairLimitRow(body, body->secondaryPartner, joint, limit, rows, count, capacity);
        }
    }
    // The switch-off flag is read for the stored joint alone; the two passes above apply their
    // limits without looking at it.
    if (const qvPhysicsJoint* joint = body->storedJoint; joint && !(joint->jointFlags & kQvJointLimitsOff)) {
        for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next) {
            count = qv_PhysForce_AddWorldLimitRow(body, joint, limit, rows, count, capacity);
        }
    }
    return count;
}


