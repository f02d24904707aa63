// Row targets of the island solve.
#include "engine/physics/solver/qv_RowTargets.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQvTargetSlow = 0.25f;
// Bodies come to rest this far apart (m): within the 1 cm in which a contact that ends the step near a
// surface is found, so that a resting pile's every contact is found in the step's first pass.
constexpr float kQvTargetRestingGap = 0.002f;
// The share of what a pair lacks of the resting gap that a step restores, and the fastest it parts them.
constexpr float kQvTargetEase = 0.5f;
constexpr float kQvTargetPushOut = 1.0f;
constexpr float kQvTargetDriftSquared = 0.25f;

const qvM34& qvTargetEnd(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

// velocity + omega x lever, in the body's axes.
qvV3 qvTargetPointVelocity(const qvPhysicsObject* body, const qvV3& lever) {
    qvV3 spin, out;
    qv_V3_CrossTo(&spin, body->omega, lever);
    qv_V3_AddTo(&out, body->bodyVelocity, spin);
    return out;
}

qvV3 qvTargetCarry(const qvV3& d, const qvM34& from, const qvM34& to) {
    qvV3 world, out;
    qv_V3_MulM34RotationTo(&world, d, from);
    qv_V3_MulM34RotationTransposedTo(&out, world, to);
    return out;
}

// A point of the body frame `from` placed by `from`, taken relative to `to`'s translation in `to`'s axes.
qvV3 qvTargetPointIn(const qvV3& p, const qvM34& from, const qvM34& to) {
    qvV3 world, out;
    qv_V3_MulM34To(&world, p, from);
    qv_V3_SubTo(&world, world, qvV3{to.m[3][0], to.m[3][1], to.m[3][2]});
    qv_V3_MulM34RotationTransposedTo(&out, world, to);
    return out;
}

float qvTargetDt() {
    const float dt = qv_Time_GetMechanicsStep();
    return dt > 0.0f ? dt : 1.0f;
}

bool qvTargetAngular(const qvPhysicsContact& row) { return (row.kind & kQvContactAngularBit) != 0; }

// r of a linear joint row: bodyA's point velocity minus bodyB's (drift-corrected), in bodyA's axes.
qvV3 qvTargetJointRelative(const qvPhysicsContact& row) {
    const qvPhysicsObject* a = row.bodyA;
    const qvV3 va = qvTargetPointVelocity(a, row.pointA);
    const qvPhysicsObject* b = row.bodyB;
    if (!b) return va;
    qvV3 lever = row.pointB;
    if ((b->stateFlags & kQvStatePlacedByLocal) && a->joint) qv_V3_SubTo(&lever, a->joint->anchorB, b->centreOfMass);
    qvV3 vb = qvTargetPointVelocity(b, lever);
    if (b != a->activeParent && a->secondaryJoint) {
        qvV3 p;
        qv_V3_AddTo(&p, a->centreOfMass, row.pointA);
        const qvV3 at = qvTargetPointIn(p, a->worldMatrix, b->worldMatrix);
        qvV3 x;
        qv_V3_SubTo(&x, a->secondaryJoint->anchorB, at);
        qv_V3_Scale(&x, 1.0f / qvTargetDt());
        const float x2 = qv_V3_LengthSquared(x);
        if (x2 > kQvTargetDriftSquared) qv_V3_Scale(&x, 0.25f / std::sqrt(x2));
        qv_V3_AddTo(&vb, vb, x);
    }
    const qvV3 vb_in_a = qvTargetCarry(vb, b->worldMatrix, a->worldMatrix);
    qvV3 r;
    qv_V3_SubTo(&r, va, vb_in_a);
    return r;
}

float qvTargetAngularClosing(const qvPhysicsContact& row) {
    const float b = row.bodyB ? qv_V3_Dot(row.normalB, row.bodyB->omega) : 0.0f;
    return b - qv_V3_Dot(row.normalA, row.bodyA->omega);
}

// The target of a contact whose two points' distance at the start of the step is known (s): the bodies
// may close by what lies beyond the resting gap over the step, and no more; a pair nearer than the resting
// gap (overlapping, even) is eased apart at half of what it lacks a step, at most kQvTargetPushOut. A
// resting body is an equilibrium: its contacts take exactly what the pull adds, and a pass that finds every
// contact satisfied asks nothing of the solve (the island is done).
bool qvTargetFromSeparation(float s, float m, float* target) {
    const float dt = qvTargetDt();
    float t;
    if (s >= kQvTargetRestingGap) {
        t = m - (s - kQvTargetRestingGap) / dt;
    } else {
        t = m + std::min(kQvTargetEase * (kQvTargetRestingGap - s) / dt, kQvTargetPushOut);
    }
    if (!(t > 0.0f)) t = 0.0f;
    *target = t;
    return t > 0.0f;
}

}  // namespace

void qv_PhysForce_ResetEscalation() { qv_Physics_State().session.solver.escalation = {}; }

void qv_PhysForce_ForgetEscalation(const qvPhysicsObject* body) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    if (body && (solver.escalation.a == body || solver.escalation.b == body)) solver.escalation = {};
}

void qv_PhysForce_JointRowSpeeds(float* speeds, const qvPhysicsContact* rows, int count) {
    qvV3 r{};
    int shared = 0;  // rows left in the current linear group
    for (int i = 0; i < count; ++i) {
        const qvPhysicsContact& row = rows[i];
        if (qvTargetAngular(row)) {
            speeds[i] = qvTargetAngularClosing(row);
            continue;
        }
        if (shared > 0) {
            --shared;
        } else {
            r = qvTargetJointRelative(row);
            shared = std::max(row.groupSize, 0);
        }
        speeds[i] = -qv_V3_Dot(row.normalA, r);
    }
}

bool qv_PhysForce_LinearTarget(const qvPhysicsContact& row, float* target) {
    QV_ASSERT_MSG(target, "qv_PhysForce_LinearTarget needs its target");
    if (row.kind == kQvContactLimitDepth) {
        *target = row.impulse;
        return row.impulse != 0.0f;
    }
    const qvPhysicsObject* a = row.bodyA;
    const qvPhysicsObject* b = row.bodyB;
    const float dt = qvTargetDt();
    const qvV3 va = qvTargetPointVelocity(a, row.pointA);
    const qvV3 vb = b ? qvTargetPointVelocity(b, row.pointB) : qvV3{0.0f, 0.0f, 0.0f};
    float m = qv_V3_Dot(row.normalB, vb) - qv_V3_Dot(row.normalA, va);
    if (row.separationKnown) return qvTargetFromSeparation(row.separation, m, target);
    float t = m;
    float o = 0.0f;
    bool active = false;
    if (m < kQvTargetSlow) {
        qvV3 s = va;
        if (b) {
            const qvV3 vb_in_a = qvTargetCarry(vb, b->worldMatrix, a->worldMatrix);
            qv_V3_AddTo(&s, s, vb_in_a);
        }
        o = qv_V3_LengthSquared(s);
        if (o > 0.0625f) {
            qvV3 p;
            qv_V3_AddTo(&p, a->centreOfMass, row.pointA);
            if (b) {
                const qvV3 end = qvTargetPointIn(p, qvTargetEnd(a), qvTargetEnd(b));
                const qvV3 start = qvTargetPointIn(p, a->worldMatrix, b->worldMatrix);
                qvV3 delta;
                qv_V3_SubTo(&delta, end, start);
                t = -qv_V3_Dot(row.normalB, delta) / dt;
                if (row.kind == kQvContactVertexFace || ((a->stateFlags | b->stateFlags) & kQvStateDoubleSpinLimit)) {
                    const qvV3 n_end = qvTargetCarry(row.normalB, b->worldMatrix, qvTargetEnd(b));
                    t = std::max(t, -qv_V3_Dot(n_end, delta) / dt);
                }
            } else {
                const qvV3 end = qvTargetPointIn(p, qvTargetEnd(a), a->worldMatrix);
                qvV3 delta;
                qv_V3_SubTo(&delta, end, p);
                t = 0.01f - qv_V3_Dot(row.normalA, delta) / dt;
            }
            // A level contact that still closes needs its impulse however fast its point slides: taken
            // for idle, a box sliding down a slope (falling back onto it a little every step) counted as a
            // stuck pair and was kicked off the slope by the escalation.
            active = t >= kQvTargetSlow || (!b && m >= 0.0f);
            m = t;
        } else {
            active = m >= 0.0f && row.fraction >= 1.0f;
        }
    } else {
        active = true;
        o = 3.4028235e38f;
    }
    if (m > 0.1f) {
        const float k = std::clamp(1.0f - row.fraction, 0.1f, 1.0f);
        t = (m - 0.1f) * k + 0.1f;
    }
    // A contact met within the step asks its bodies to part at 0.25: when they part already, only what
    // they still lack of that. Gathered again in the step's next pass (its bodies changed), it would
    // otherwise push once more in every pass, and bodies placed touching (a stack) would fly apart at
    // 0.25 a pair and pass.
    const float bias = row.fraction < 1.0f ? 0.25f : 0.083333336f;
    t = (t < 0.0f && row.fraction < 1.0f) ? std::max(t + bias, 0.0f) : std::max(t, 0.0f) + bias;
    if (o < t * t) t = std::max(std::sqrt(o), 0.025f);
    *target = t;
    return active;
}

bool qv_PhysForce_AngularTarget(const qvPhysicsContact& row, float* target) {
    QV_ASSERT_MSG(target, "qv_PhysForce_AngularTarget needs its target");
    float t = qvTargetAngularClosing(row);
    t = (1.0f - 0.9f * row.fraction) * t + 0.001f;
    const float g = 0.001f - row.impulse / qvTargetDt();
    if (t < 0.001f) {
        t = std::max(g, -0.25f * t);
    } else if (t < g) {
        t = (t + g) / 2.0f;
    }
    *target = t;
    return true;
}

int qv_PhysForce_ContactTargets(float* targets, qvPhysicsContact* rows, int count, int n, int used) {
    for (int i = used; i < count; ++i) targets[i] = 0.0f;
    bool any_active = false;
    for (int i = 0; i < n; ++i) {
        qvPhysicsContact& row = rows[i];
        if (row.fraction > 10.0f) row.fraction -= 10.0f;
        const bool active = qvTargetAngular(row) ? qv_PhysForce_AngularTarget(row, &targets[i])
                                                 : qv_PhysForce_LinearTarget(row, &targets[i]);
        any_active = any_active || active;
    }
    qvTargetEscalation& e = qv_Physics_State().session.solver.escalation;
    if (any_active) {
        e.value = 0.0f;
        return 0;
    }
    if (n == 0) {
        e.value = 0.0f;
        return 1;
    }
    int c = 0;
    for (int i = 1; i < n; ++i) {
        if (rows[i].fraction < rows[c].fraction) c = i;
    }
    // A pair whose distance its contacts know is held by them exactly: it is not stuck, whatever its rows ask.
    if (rows[c].separationKnown) {
        e.value = 0.0f;
        return 1;
    }
    if (e.value != 0.0f && rows[c].bodyA == e.a && rows[c].bodyB == e.b) {
        e.value = std::min(2.0f * e.value, 2.0f);
        targets[c] = e.value;
    } else {
        e.a = rows[c].bodyA;
        e.b = rows[c].bodyB;
        e.value = 0.25f;
    }
    return 1;
}
