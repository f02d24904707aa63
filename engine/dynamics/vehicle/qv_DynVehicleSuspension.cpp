// The vehicle dynamics pass: air forces, the three suspension models, the driveline projection and the
// stabilisers of thin vehicles.
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Advances a vehicle's body and wheels by one step. The pass applies air forces in world space,
// converts the velocity to body space, and lets one of three suspension models, picked by flags,
// turn wheel lengths into loads that push the body. Roll and lean corrections follow, then the
// driveline constraint and the tyre or in-air wheel step. The linear velocity exists twice, as
// body->velocity in world space and as bodyVelocity, so whoever changes one must refresh the other
// before it is read. Lean crosses steps: the end of one pass computes it and the next pass applies
// it.
constexpr int kN = kQvDynVehicleWheels;
// The roll stabiliser: a critically damped spring of 1.75 Hz, (3.5 pi)^2 and 7 pi.
constexpr float kQvRollStiffness = 120.90267f;
// Critical damping is twice the square root of the stiffness: 2 x 10.99557 = 21.99115. The two
// constants have to change together, or the roll overshoots or creeps back.
constexpr float kQvRollDamping = 21.99115f;
// A wheel takes part in the contact rows this far below its suspension top.
constexpr float kQvContactReach = 0.2f;
// Metres-per-step corrections grow huge at short steps, so the upward target speed is limited to
// this. Only the default solver uses it; the alternative model has its own altCap.
constexpr float kQvTargetSpeedCap = 1.4f;
// Left wheels +1, right wheels -1.
constexpr float kQvRollSign[kN] = {1.0f, -1.0f, 1.0f, -1.0f};
constexpr int kQvCollisionParameter16 = 16;
// A 4 x 4 system whose determinant is this small against its diagonal is treated as singular.
constexpr float kQvSingularRatio = 1e-12f;

// The contact equations, one row per wheel: the sum over j of k[i][j] x impulse[j] should equal
// rhs[i], the wanted change of speed along normal n[i]. r is the lever from the centre of mass,
// and a is the change of angular velocity for a unit impulse, with the inertia already divided
// out. Only wheels with part set hold meaningful entries.
struct QvRows {
    bool part[kN] = {};
    qvV3 n[kN] = {};
    qvV3 r[kN] = {};
    qvV3 a[kN] = {};
    float k[kN][kN] = {};
    float rhs[kN] = {};
};


// With triangle contacts the stored normal is used unchanged, as body space; otherwise it is
// turned from world space. The rows mix normals with body-space levers, so a normal in the wrong
// space would give wrong moments.
qvV3 QvNormalInBody(const qvDynVehicle* v, const qvDynVehicleWheel& w) {
    if (v->flags & kQvVehTriangleContacts) return w.contact.normal;
    qvV3 n;
    qv_DynVehicle_ToBody(v, &n, w.contact.normal);
    return n;
}

// The contact point's velocity in body space.
qvV3 QvPointVelocity(const qvDynVehicle* v, const qvV3& lever) {
    // omega is used directly beside body-space levers here, so it is a body-space vector, unlike
    // body->velocity, which is in world space. The lever is measured from the centre of mass.
    qvV3 u = qv_V3_CrossOf(v->body->omega, lever);
    qv_V3_Add(&u, v->bodyVelocity);
    return u;
}

void QvRollStabilise(qvDynVehicle* v, float dt) {
    qvPhysicsObject* body = v->body;
    // The height component of the body's x axis is the sine of its roll. Rounding can push it
    // slightly past 1, outside the domain of the arc sine, hence the clamp.
    const float sine = std::clamp(body->worldMatrix.m[0][1], -1.0f, 1.0f);
    const float angle = qv_ASin(sine);
    // At a roll of 0.1 rad, no roll rate and a step of 0.01 s, omega.z changes by -120.9 x 0.1 x
    // 0.01 = -0.12 rad/s.
    body->omega.z += (-kQvRollStiffness * angle - kQvRollDamping * body->omega.z) * dt;
}

// k[i][j] is the speed gained along normal i at contact i from a unit impulse at contact j: the
// turning part a[j] x r[i] plus the linear part n[j] / mass. Pairs with an absent wheel keep the
// zero they started with. The matrix need not be symmetric, because a may be built from a scaled
// lever while r is the true one.
void QvCoupling(QvRows* rows, float mass) {
    for (int i = 0; i < kN; ++i) {
        for (int j = 0; j < kN; ++j) {
            if (!rows->part[i] || !rows->part[j]) continue;
            qvV3 t = qv_V3_CrossOf(rows->a[j], rows->r[i]);
            qv_V3_AddScaled(&t, rows->n[j], 1.0f / mass);
            rows->k[i][j] = qv_V3_Dot(rows->n[i], t);
        }
    }
}

// Adds the loads to the body: angular parts and normals times load x dt.
void QvApplyLoads(qvDynVehicle* v, const QvRows& rows, float dt, float mass) {
    qvPhysicsObject* body = v->body;
    for (int i = 0; i < kN; ++i) {
        const float load = v->wheels[i].load;
        if (!rows.part[i] || load == 0.0f) continue;
        // The inertia is already inside a, so only the linear part is divided by the mass.
        qv_V3_AddScaled(&body->omega, rows.a[i], load * dt);
        qv_V3_AddScaled(&v->bodyVelocity, rows.n[i], load * dt / mass);
    }
    // The loads went into the body-space copy; without this store the world velocity would not
    // receive them.
    qv_DynVehicle_StoreBodyVelocity(v);
}

// The roll correction of one pair (p = 0 front, 1 rear) by e / divisor.
void QvCorrectPair(float* impulse, const float* c, int p, float e, float share) {
    const int a = p * 2, b = a + 1;
    // Adding to one wheel what the other loses keeps the pair's total impulse, and removes e /
    // share of the roll error. With share 2 each of two pairs takes half; with share 1 a single
    // pair takes all of it.
    const float divisor = share * (c[a] - c[b]);
    if (divisor == 0.0f) return;
    impulse[a] += e / divisor;
    impulse[b] -= e / divisor;
}

// What is left of the wanted roll change w after the impulses act through their roll coefficients
// c; 0 means the roll equation is met.
float QvRollError(float w, const float* c, const float* impulse) {
    float e = w;
    for (int j = 0; j < kN; ++j) e -= c[j] * impulse[j];
    return e;
}

// Moves a negative impulse of the pair onto its partner; true when one was.
bool QvMoveNegative(float* impulse, int p) {
    const int a = p * 2, b = a + 1;
    for (int i : {a, b}) {
        if (impulse[i] < 0.0f) {
            // The pair's sum survives the move: (-30, 100) becomes (0, 70). Since the pair totals
            // start at 0 or more and the corrections preserve them, the partner is not driven
            // below 0.
            impulse[i == a ? b : a] += impulse[i];
            impulse[i] = 0.0f;
            return true;
        }
    }
    return false;
}

// ---- The alternative model's linear algebra --------------------------------------------------------------

// The 4 x 4 inverse through the adjugate; false (nothing written) when the determinant is not clearly
// away from zero against the product of the diagonal.
bool QvInvert4(const float m[kN][kN], float out[kN][kN]) {
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, using the first column of the adjugate already computed
    // above.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const float diagonal = std::fabs(a[0] * a[5] * a[10] * a[15]);
    // Comparing with the diagonal product makes the test independent of scale, as both sides grow
    // with the fourth power of the entries. The separate zero test matters when the diagonal
    // product is itself 0, and the finite test catches NaN and overflow.
    if (!std::isfinite(det) || !(std::fabs(det) >= kQvSingularRatio * diagonal) || det == 0.0f) return false;
    const float scale = 1.0f / det;
    for (int i = 0; i < 16; ++i) (&out[0][0])[i] = inv[i] * scale;
    return true;
}

// Makes wheel i's row and column those of a wheel out of contact.
void QvDropRow(QvRows* rows, int i) {
    rows->part[i] = false;
    for (int j = 0; j < kN; ++j) rows->k[i][j] = rows->k[j][i] = 0.0f;
    rows->k[i][i] = 1.0f;
    rows->rhs[i] = 0.0f;
}

// The most negative impulse of a wheel in contact (lower number on a tie), or -1.
int QvMostNegative(const QvRows& rows, const float* impulse) {
    int worst = -1;
    for (int i = 0; i < kN; ++i) {
        // The strict comparison is what keeps the lower wheel number on a tie.
        if (rows.part[i] && impulse[i] < 0.0f && (worst < 0 || impulse[i] < impulse[worst])) worst = i;
    }
    return worst;
}

// One candidate of the closed form: rhs / coefficient, or none for a zero coefficient.
float QvAlone(float rhs, float coefficient) { return coefficient != 0.0f ? rhs / coefficient : -kQvFloatMax; }

// Eliminates the impulses of wheels e0 and e1 from the three combined equations; the two remaining wheels
// k0, k1 each solve it alone and the larger result is kept.
void QvClosedPair(const float eq[3][kN], const float rhs[3], int e0, int e1, int k0, int k1, float* impulse) {
    const float u[3] = {eq[0][e0], eq[1][e0], eq[2][e0]};
    const float w[3] = {eq[0][e1], eq[1][e1], eq[2][e1]};
    // The cross product of the two eliminated columns is perpendicular to both, so weighting the
    // three equations by it cancels e0 and e1 and leaves a0 x impulse[k0] + a1 x impulse[k1] = b.
    const float c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    float a0 = 0.0f, a1 = 0.0f, b = 0.0f;
    for (int q = 0; q < 3; ++q) {
        a0 += c[q] * eq[q][k0];
        a1 += c[q] * eq[q][k1];
        b += c[q] * rhs[q];
    }
    impulse[k0] = impulse[k1] = 0.0f;
    // With nothing to balance, both impulses stay at the 0 just written.
    if (b == 0.0f) return;
    const float x0 = QvAlone(b, a0), x1 = QvAlone(b, a1);
    // Both coefficients 0: neither wheel can carry the combined equation.
    if (x0 == -kQvFloatMax && x1 == -kQvFloatMax) return;
    if (x0 >= x1) impulse[k0] = x0;
    else impulse[k1] = x1;
}

// The closed form of the four-contact case; returns the wheel to drop, or -1.
int QvClosedForm(const QvRows& rows, float* impulse) {
    float eq[3][kN];
    for (int j = 0; j < kN; ++j) {
        // Four rows are reduced to three: their sum, and the differences across the diagonals 0-3
        // and 1-2. rhs is combined in the same way below, and the two must match.
        eq[0][j] = rows.k[0][j] + rows.k[1][j] + rows.k[2][j] + rows.k[3][j];
        eq[1][j] = rows.k[0][j] - rows.k[3][j];
        eq[2][j] = rows.k[1][j] - rows.k[2][j];
    }
    const float sum_rhs = rows.rhs[0] + rows.rhs[1] + rows.rhs[2] + rows.rhs[3];
    const float rhs[3] = {sum_rhs, rows.rhs[0] - rows.rhs[3], rows.rhs[1] - rows.rhs[2]};
    // The first call finds wheels 1 and 2 with 0 and 3 eliminated, the second the reverse. Each
    // leaves at least one wheel of its pair at 0.
    QvClosedPair(eq, rhs, 0, 3, 1, 2, impulse);
    QvClosedPair(eq, rhs, 1, 2, 0, 3, impulse);
    float total = 0.0f, applied = 0.0f;
    for (int j = 0; j < kN; ++j) {
        total += eq[0][j];
        applied += eq[0][j] * impulse[j];
    }
    if (total != 0.0f) {
        // The same amount is added to each wheel so that the summed equation holds exactly:
        // applied + total x common = sum_rhs. A negative amount can pull wheels below 0, which is
        // why the result is searched for a wheel to drop.
        const float common = (sum_rhs - applied) / total;
        for (int j = 0; j < kN; ++j) impulse[j] += common;
    }
    return QvMostNegative(rows, impulse);
}

// Solves through the inverse, dropping the most negative (or, for a singular system, the weakest) wheel
// until every impulse is at least 0.
void QvSolveDropping(qvDynVehicle* v, QvRows* rows, float* impulse) {
    for (int round = 0; round < kN; ++round) {
        float inverse[kN][kN];
        if (!QvInvert4(rows->k, inverse)) {
            int weakest = -1;
            for (int i = 0; i < kN; ++i) {
                // The smallest diagonal entry marks the contact whose own impulse changes its
                // speed least; removing it is the way out of a singular matrix.
                if (rows->part[i] && (weakest < 0 || rows->k[i][i] < rows->k[weakest][weakest])) weakest = i;
            }
            if (weakest < 0) break;
            QvDropRow(rows, weakest);
            --v->wheelsOnGround;
            continue;
        }
        for (int i = 0; i < kN; ++i) {
            impulse[i] = 0.0f;
            for (int j = 0; j < kN; ++j) impulse[i] += inverse[i][j] * rows->rhs[j];
        }
        const int worst = QvMostNegative(*rows, impulse);
        // The impulses are kept only here, where none is negative; leaving the loop any other way
        // clears them all.
        if (worst < 0) return;
        QvDropRow(rows, worst);
        --v->wheelsOnGround;
    }
    for (int i = 0; i < kN; ++i) impulse[i] = 0.0f;
}

void QvSpinDownInAir(qvDynVehicle* v, float dt) {
    const float inertia = v->wheelInertia, radius = v->radius, s = v->shareSquares;
    if (v->handBrake != 0.0f && radius != 0.0f) {
        // This assigns reaction[0], while the loop below adds to it, so it has to run first. It
        // turns the spin the locked rear wheels lose into a reaction over the step, and must read
        // the spins before they are zeroed.
        v->reaction[0] = -(v->wheels[2].share * v->wheels[2].spin + v->wheels[3].share * v->wheels[3].spin) * inertia /
                         (radius * dt);
        v->wheels[2].spin = v->wheels[3].spin = 0.0f;
    }
    if (inertia == 0.0f) return;
    for (qvDynVehicleWheel& w : v->wheels) {
        const float sign = w.spin < 0.0f ? -1.0f : 1.0f;
        float t = (std::fabs(w.brakeTorque) * radius + 5.0f) * sign * dt;
        const float before = w.spin;
        w.spin -= t / inertia;
        // A turning wheel that would pass through zero is stopped there, so the braking torque
        // does not reverse it.
        if ((before > 0.0f && w.spin < 0.0f) || (before < 0.0f && w.spin > 0.0f)) {
            t += inertia * w.spin * dt;
            w.spin = 0.0f;
        }
        const float divisor = radius * inertia * s * dt;
        if (divisor != 0.0f) v->reaction[0] += w.share * t / divisor;
    }
    // The spins were changed wheel by wheel; the damped projection brings them and driveSpeed back
    // into agreement.
    qv_DynVehicle_ProjectDriveline(v, true);
}

void QvAirSpinDecay(qvDynVehicle* v) {
    float spin = v->wheels[0].spin;
    // Wheel 0's spin, moved 0.25 toward zero, is given to all four wheels. The limit stops it at
    // zero: 0.1 becomes 0, not -0.15.
    if (spin > 0.0f) spin = std::max(spin - 0.25f, 0.0f);
    else if (spin < 0.0f) spin = std::min(spin + 0.25f, 0.0f);
    for (qvDynVehicleWheel& w : v->wheels) w.spin = spin;
    if (v->engine) v->engine->rpm -= 50.0f;
}

void QvHold(qvDynVehicle* v) {
    qvPhysicsObject* body = v->body;
    body->velocity = body->omega = {};
    // Both copies of the velocity are cleared, otherwise a later store from bodyVelocity would set
    // the body moving again.
    v->bodyVelocity = {};
    for (qvDynVehicleWheel& w : v->wheels) w.spin = 0.0f;
    v->driveSpeed = 0.0f;
}

void QvLean(qvDynVehicle* v, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    const float lean_amount = s.Get(kQvVpLeanAmount);
    if (lean_amount == 0.0f) return;
    const bool front = v->wheels[0].top > v->wheels[0].length || v->wheels[1].top > v->wheels[1].length;
    const bool rear = v->wheels[2].top > v->wheels[2].length || v->wheels[3].top > v->wheels[3].length;
    // Lean acts with both axles compressed, or with just one provided the vehicle's origin is not
    // behind a contact plane. One compressed wheel is enough for its axle.
    const bool acts = (front && rear) || (front != rear && !qv_DynVehicle_HasInvertedContact(v));
    if (acts && s.Get(kQvVpStabilityFactorX) == 0.0f) QvRollStabilise(v, dt);
    if (!(v->diffLock[0] && (v->flags & kQvVehSimpleTyres))) {
        const float steer = v->steerRight - v->steerLeft;
        // Lean survives only while the steering has the opposite sign: a positive lean needs
        // steerLeft above steerRight. Centred steering clears it too. The test runs even when lean
        // does not act in this step.
        if ((v->lean > 0.0f && steer >= 0.0f) || (v->lean < 0.0f && steer <= 0.0f)) v->lean = 0.0f;
    }
    // No dt here: lean is already a change of angular velocity, worked out from side impulses.
    if (acts) v->body->omega.z += lean_amount * v->lean;
}

void QvLeanUpdate(qvDynVehicle* v, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    if (s.Get(kQvVpLeanAmount) == 0.0f) return;
    const qvPhysicsObject* body = v->body;
    float b = 0.0f;
    for (const qvDynVehicleWheel& w : v->wheels) b += w.sideForce;
    const float acc = std::max(s.Get(kQvVpSTPowerSlideCentripetalAcc), s.Get(kQvVpSTCentripetalAcc));
    // A mass times an acceleration times dt is an impulse, so the side forces summed here are
    // per-step impulses. The limit keeps a tyre spike from throwing the body over.
    const float limit = qv_DynVehicle_Mass(v) * acc * dt * 0.7071f;
    b = std::clamp(b, -limit, limit);
    const float c = v->lean;
    float d = 0.0f;
    // A side impulse against the current lean leaves d at 0, so lean passes through zero before it
    // builds up the other way.
    if (c * b >= 0.0f) {
        d = body->inertia.z != 0.0f ? body->centreOfMass.y * b / body->inertia.z : 0.0f;
        if (v->throttle == 0.0f && v->bodyVelocity.z > 0.0f) d *= 0.5f;
        if (v->brake == 0.0f && v->bodyVelocity.z < 0.0f) d *= 0.5f;
        // Lean builds up gradually but falls at once: from 0 toward a steady 1 it goes 0.2, 0.36,
        // and so on, while a smaller d is taken directly.
        if (std::fabs(c) <= std::fabs(d)) d = 0.8f * c + 0.2f * d;
    }
    v->lean = d * b < 0.0f ? 0.0f : d;
}

}  // namespace

// Limits the heavier side's total to 1 above the other side's, counting a negative side as 0, and
// keeps its front to rear proportion. With left 3 and right 1, the left targets are scaled by 2/3
// to total 2. Requiring the side to exceed 1 keeps the divisor positive and the scale below 1.
void qv_DynVehicle_BalanceTargets(float target[kN]) {
    const float left = target[0] + target[2], right = target[1] + target[3];
    if (left - right > 1.0f && left > 1.0f) {
        const float scale = (std::max(right, 0.0f) + 1.0f) / left;
        target[0] *= scale;
        target[2] *= scale;
    } else if (right - left > 1.0f && right > 1.0f) {
        const float scale = (std::max(left, 0.0f) + 1.0f) / right;
        target[1] *= scale;
        target[3] *= scale;
    }
}

void qv_DynVehicle_StoreBodyVelocity(qvDynVehicle* v) { qv_DynVehicle_ToWorld(v, &v->body->velocity, v->bodyVelocity); }

// Tests savedVelocity, not the current velocity, and for exact zeros. A vehicle without a body
// counts as resting.
bool qv_DynVehicle_IsAtRest(const qvDynVehicle* v) {
    if (!v->body) return true;
    const qvV3& s = v->body->savedVelocity;
    return s.x == 0.0f && s.y == 0.0f && s.z == 0.0f;
}

bool qv_DynVehicle_HasInvertedContact(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_HasInvertedContact needs its dyn vehicle");
    const qvM34& m = v->body->worldMatrix;
    const qvV3 origin{m.m[3][0], m.m[3][1], m.m[3][2]};
    for (const qvDynVehicleWheel& w : v->wheels) {
        // The signed distance from the contact plane to the vehicle's origin; below 0 the origin
        // is on the back side. Wheels whose contact flags are 0 are ignored.
        if (w.contact.flags && qv_V3_Dot(w.contact.normal, origin) - w.contact.planeDistance < 0.0f) return true;
    }
    return false;
}

// Enforces that the share-weighted sum of wheel spins equals driveSpeed. Undamped, only the wheels
// move; damped, the correction is split between wheels and drive by their inertias. Both close the
// whole gap, given that shareSquares is the sum of the squared shares.
void qv_DynVehicle_ProjectDriveline(qvDynVehicle* v, bool damped) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ProjectDriveline needs its dyn vehicle");
    float sum = -v->driveSpeed;
    for (const qvDynVehicleWheel& w : v->wheels) sum += w.share * w.spin;
    if (!damped) {
        if (v->shareSquares == 0.0f) return;
        // With four shares of 0.25, spins of 10 and driveSpeed 8, the gap is 2, d is 2 / 0.25 = 8
        // and each spin drops by 2 to 8.
        const float d = sum / v->shareSquares;
        for (qvDynVehicleWheel& w : v->wheels) w.spin -= d * w.share;
        return;
    }
    const float inertia = v->wheelInertia, inverse_drive = v->inverseDriveInertia;
    if (inertia == 0.0f) return;
    // The gap closed per unit of r: the wheels' part plus the drive's. inverseDriveInertia is set
    // at the start of the dynamics pass and has to be current here.
    const float divisor = v->shareSquares / inertia + inverse_drive;
    if (divisor == 0.0f) return;
    const float r = sum / divisor;
    v->driveSpeed += inverse_drive * r;
    for (qvDynVehicleWheel& w : v->wheels) w.spin -= w.share * r / inertia;
}

void qv_DynVehicle_AirForces(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_AirForces needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    const float speed = qv_V3_Length(body->velocity);
    // The loss grows with speed squared, since the factor contains the speed and is applied to the
    // velocity.
    qv_V3_Scale(&body->velocity, 1.0f - speed * (s.Get(kQvVpDragCoefficient) * 0.81f) * dt / mass);
    const float front = s.Get(kQvVpFrontDownForce), rear = s.Get(kQvVpRearDownForce);
    if (front + rear == 0.0f || body->frameStartVelocity.y == 0.0f) return;
    const float horizontal = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
    // Reaches its full value at a horizontal speed of 50: at 25 the factor is 0.5 x dt.
    const float scale = std::min(horizontal, 50.0f) * 0.02f * dt;
    float compression = 0.0f, gives = 0.0f;
    for (const qvDynVehicleWheel& w : v->wheels) {
        // Counts only compression beyond the rest length top - give, so a vehicle with hanging
        // wheels gets no down force. The clamp needs give to be at least 0.
        compression += std::clamp(w.top - w.give - w.length, 0.0f, w.give);
        gives += w.give;
    }
    const float f = gives != 0.0f ? scale * compression / gives : 0.0f;
    const qvM34& m = body->worldMatrix;
    const qvV3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
    // Applied along the body's up axis, so the sign of the set-up values decides the direction: a
    // negative sum presses the vehicle down.
    qv_V3_AddScaled(&body->velocity, up, f * 10.0f * (front + rear) / mass);
    const float zcm = body->centreOfMass.z;
    const float moment = (v->wheels[2].position.z - zcm) * rear + (v->wheels[0].position.z - zcm) * front;
    if (body->inertia.x != 0.0f) body->omega.x -= moment * v->forwardSign * 10.0f * f / body->inertia.x;
}

// Builds a spring load for each wheel and a set of pair impulses that meets the roll equation
// alone, then blends the two by each axle's roll value. Expects bodyVelocity to be current, and
// stores it back through QvApplyLoads.
void qv_DynVehicle_SolveSuspension(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SolveSuspension needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    const float sfx = s.Get(kQvVpStabilityFactorX), sfz = s.Get(kQvVpStabilityFactorZ);
    if (v->suspensionHook) v->suspensionHook(v, -1, nullptr, nullptr);
    QvRows rows;
    float spring_load[kN] = {};
    v->wheelsOnGround = 0;
    for (int i = 0; i < kN; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        // The hook receives pointers to the length and contact and may replace them, so it has to
        // run before either is read.
        if (v->suspensionHook) v->suspensionHook(v, i, &w.length, &w.contact);
        w.load = 0.0f;
        if (!(w.length < w.top + kQvContactReach)) continue;
        ++v->wheelsOnGround;
        qvV3 point = w.position;
        point.y -= w.length;
        qvV3 n = QvNormalInBody(v, w);
        if (n.y < 0.5f) {
            if (!(w.contact.flags & kQvWheelContactReversible)) {
                // A surface too steep to stand on is turned into a miss, so later readers of the
                // length see no contact either.
                w.length = kQvWheelRayMiss;
                continue;
            }
            qv_V3_Negate(&n);
        }
        rows.part[i] = true;
        rows.n[i] = n;
        qv_V3_SubTo(&rows.r[i], point, body->centreOfMass);
        // Only the moment uses this altered lever; the true r still measures point velocity. A
        // stability factor of 0 removes that lever component, and the travel2 term then adds
        // nothing, as it follows the component's sign.
        qvV3 lever = rows.r[i];
        lever.x *= sfx;
        lever.x += (lever.x > 0.0f ? 1.0f : lever.x < 0.0f ? -1.0f : 0.0f) * 0.4f * w.travel2;
        lever.z *= sfz;
        rows.a[i] = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(lever, n), body);
        // The speed that would return the wheel to its rest length in one step, less the present
        // speed along the normal. With top 0.5, give 0.1, length 0.3 and dt 0.02 it would be 0.1 /
        // 0.02 = 5, cut to 1.4. Extension is not limited.
        rows.rhs[i] = std::min(kQvTargetSpeedCap, -(w.length - (w.top - w.give)) / dt) -
                      qv_V3_Dot(QvPointVelocity(v, rows.r[i]), n);
        if (w.length < w.top) {
            const float rate = -(w.length - w.previousLength) / dt * w.damping;
            // The damping part is limited to the spring's load at a compression of give, and the
            // total cannot go below 0, as a spring does not pull the body down.
            spring_load[i] = std::max((w.top - w.length) * w.spring + std::min(rate, w.give * w.spring), 0.0f);
        }
    }
    bool any = false;
    for (bool p : rows.part) any = any || p;
    if (!any) {
        v->wheelsOnGround = 0;
        return;
    }
    QvCoupling(&rows, mass);
    float roll_error = 0.0f, c[kN] = {};
    for (int i = 0; i < kN; ++i) {
        // Left rows minus right rows give one equation for roll; c holds each wheel's coefficient
        // in it.
        roll_error += kQvRollSign[i] * rows.rhs[i];
        for (int j = 0; j < kN; ++j) c[j] += kQvRollSign[i] * rows.k[i][j];
    }
    // Pair impulses: shared when both wheels carry a spring load, else all on the heavier one.
    float impulse[kN] = {};
    bool both[2];
    for (int p = 0; p < 2; ++p) {
        const int a = p * 2, b = a + 1;
        // Loads of 4000 and 2000 on level ground with dt 0.01 give a total of 60, or 30 for each
        // wheel.
        const float total = std::max((rows.n[a].y * spring_load[a] + rows.n[b].y * spring_load[b]) * dt, 0.0f);
        both[p] = spring_load[a] > 0.0f && spring_load[b] > 0.0f;
        if (both[p]) impulse[a] = impulse[b] = total * 0.5f;
        else if (spring_load[b] > spring_load[a]) impulse[b] = total;
        else impulse[a] = total;
    }
    if (both[0] || both[1]) {
        const float e = QvRollError(roll_error, c, impulse);
        if (both[0] && both[1]) {
            QvCorrectPair(impulse, c, 0, e, 2.0f);
            QvCorrectPair(impulse, c, 1, e, 2.0f);
        } else {
            QvCorrectPair(impulse, c, both[0] ? 0 : 1, e, 1.0f);
        }
    }
    // Negative impulses, front first; the other pair is corrected again alone.
    const int first = impulse[0] < 0.0f || impulse[1] < 0.0f ? 0 : (impulse[2] < 0.0f || impulse[3] < 0.0f ? 1 : -1);
    if (first >= 0) {
        QvMoveNegative(impulse, first);
        const int other = 1 - first;
        // Moving the impulse changed the roll balance, so the error is measured again and the
        // other pair takes all of it. That can make this pair negative in turn, hence the last
        // move.
        if (both[other]) QvCorrectPair(impulse, c, other, QvRollError(roll_error, c, impulse), 1.0f);
        QvMoveNegative(impulse, other);
    }
    float vertical = 0.0f;
    int on_ground = 0;
    for (int i = 0; i < kN; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        if (!rows.part[i]) continue;
        const float roll = v->roll[w.axle];
        // Roll 0 gives the plain spring load, roll 1 the solved one. With spring 4000, impulse 30,
        // dt 0.01 and roll 0.5 the load is 2000 + 1500 = 3500.
        w.load = (1.0f - roll) * spring_load[i] + roll * impulse[i] / dt;
        if (!std::isfinite(w.load)) w.load = 0.0f;
        vertical += rows.n[i].y * w.load;
        if (w.load > 0.0f || w.top > w.length) ++on_ground;
    }
    // Replaces the provisional count from the first loop; with no net vertical load the vehicle
    // counts as airborne.
    v->wheelsOnGround = vertical == 0.0f ? 0 : on_ground;
    QvApplyLoads(v, rows, dt, mass);
}

// Treats each wheel as an independent spring and damper, with no coupling. The loads depend on
// lengths, not on the velocity being changed, so the order of the wheels does not matter.
// wheelsOnGround counts only wheels that carry a load.
void qv_DynVehicle_SpringSuspension(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SpringSuspension needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    const float sfx = s.Get(kQvVpStabilityFactorX), sfz = s.Get(kQvVpStabilityFactorZ);
    v->wheelsOnGround = 0;
    for (qvDynVehicleWheel& w : v->wheels) {
        w.load = 0.0f;
        if (!(w.length < w.top)) {
            w.length = w.top;
            continue;
        }
        qvV3 n = QvNormalInBody(v, w);
        if (n.y < 0.1f) {
            // Reversible contacts are flipped only when they clearly face down; normals between
            // -0.5 and 0.1 carry no load.
            if (!(w.contact.flags & kQvWheelContactReversible) || !(n.y < -0.5f)) continue;
            qv_V3_Negate(&n);
        }
        const float load = std::max((w.top - w.length) * w.spring - (w.length - w.previousLength) / dt * w.damping, 0.0f);
        if (load == 0.0f) continue;
        w.load = load;
        ++v->wheelsOnGround;
        qvV3 point = w.position;
        point.y -= w.length;
        qvV3 lever;
        qv_V3_SubTo(&lever, point, body->centreOfMass);
        lever.x *= sfx;
        lever.z *= sfz;
        qvV3 force;
        qv_V3_ScaleTo(&force, n, load);
        qv_V3_AddScaled(&body->omega, qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(lever, force), body), dt);
        qv_V3_AddScaled(&v->bodyVelocity, force, dt / mass);
    }
    qv_DynVehicle_StoreBodyVelocity(v);
}

// Solves the wheels' contact equations together for impulses of 0 or more: the closed form first
// when all four touch, otherwise, or when it yields a negative impulse, the dropping solver.
void qv_DynVehicle_AltContactModel(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_AltContactModel needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    qv_DynVehicle_ToBody(v, &v->bodyVelocity, body->velocity);
    // A cap of 0 means not yet set, and resets the gain along with it.
    if (v->altCap == 0.0f) v->altCap = v->altGain = 1.0f;
    QvRows rows;
    float target[kN] = {};
    v->wheelsOnGround = 0;
    for (int i = 0; i < kN; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        w.load = 0.0f;
        if (!(w.length < w.top + kQvContactReach)) continue;
        ++v->wheelsOnGround;
        rows.part[i] = true;
        rows.n[i] = QvNormalInBody(v, w);
        qv_V3_SubTo(&rows.r[i], w.position, body->centreOfMass);
        rows.a[i] = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(rows.r[i], rows.n[i]), body);
        w.travel = std::min(w.top, w.length);
        // Speed is measured at full extension below the wheel station, while the moments and
        // coupling use the station itself.
        qvV3 lowered = rows.r[i];
        lowered.y -= w.top;
        rows.rhs[i] = -qv_V3_Dot(QvPointVelocity(v, lowered), rows.n[i]);
        if (w.hasGroundVelocity) rows.rhs[i] += qv_V3_Dot(w.groundVelocity, rows.n[i]);
        target[i] = std::min(v->altCap, -(w.length - (w.top - w.give)) * v->altGain / dt);
    }
    // Dropping wheels lowers wheelsOnGround, so the number of geometric contacts is kept here.
    v->wheelsBeforeDrop = v->wheelsOnGround;
    if (v->wheelsOnGround == 0) return;
    qv_DynVehicle_BalanceTargets(target);
    for (int i = 0; i < kN; ++i) {
        if (rows.part[i]) rows.rhs[i] += target[i];
    }
    QvCoupling(&rows, mass);
    for (int i = 0; i < kN; ++i) {
        // Coupling leaves absent wheels with all-zero rows, which would make the matrix singular;
        // this gives them unit rows.
        if (!rows.part[i]) QvDropRow(&rows, i);
    }
    float impulse[kN] = {};
    bool solved = false;
    if (v->wheelsOnGround == kN) {
        const int drop = QvClosedForm(rows, impulse);
        solved = drop < 0;
        if (!solved) {
            // The closed form's impulses are abandoned here, and the remaining three wheels are
            // solved from the reduced matrix.
            QvDropRow(&rows, drop);
            v->wheelsOnGround = kN - 1;
        }
    }
    if (!solved) QvSolveDropping(v, &rows, impulse);
    for (int i = 0; i < kN; ++i) {
        const float load = rows.part[i] ? impulse[i] / dt : 0.0f;
        v->wheels[i].load = std::isfinite(load) ? load : 0.0f;
    }
    QvApplyLoads(v, rows, dt, mass);
}

void qv_DynVehicle_DynamicsPass(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_DynamicsPass needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    if (!body) return;
    const float dt = qv_DynVehicle_StepSeconds(v);
    // 1-2.
    v->reaction[0] = v->reaction[1] = 0.0f;
    v->previousVelocity = body->velocity;
    // Takes one step of gravity out again, and is recorded before the air forces alter the
    // velocity.
    v->previousVelocity.y -= qv_DynVehicle_GravityY(v) * dt;
    const float share_inverse = v->shareSquares != 0.0f ? v->wheelInertia / v->shareSquares : kQvFloatMax;
    // The drive's inertia less the wheels' part seen through the shares: with driveInertia 6,
    // wheelInertia 1 and shareSquares 0.25 it is 6 - 4 = 2, so the inverse is 0.5.
    const float effective = v->driveInertia - share_inverse;
    v->inverseDriveInertia = effective != 0.0f ? 1.0f / effective : kQvFloatMax;
    // 3-5.
    qv_DynVehicle_AirForces(v);
    // Must follow the air forces, which change the world velocity; the suspension models build on
    // this copy and write it back over the world one.
    qv_DynVehicle_ToBody(v, &v->bodyVelocity, body->velocity);
    if (v->flags & kQvVehAltContactModel) qv_DynVehicle_AltContactModel(v);
    else if (v->flags & kQvVehSpringSuspension) qv_DynVehicle_SpringSuspension(v);
    else qv_DynVehicle_SolveSuspension(v);
    // 6-7.
    if (v->setup->Get(kQvVpStabilityFactorX) == 0.0f) QvRollStabilise(v, dt);
    // Applies the lean left by the previous pass, and needs this step's wheel lengths, so it comes
    // after the suspension.
    QvLean(v, dt);
    // 8. Wheels on the ground keep the wheel-collision lump off the ground's collision.
    if (v->wheelCollisionLump && v->wheelCollisionLump->physicsObject) {
        qv_Lump_OverrideCollisionParameter(v->wheelCollisionLump, kQvCollisionParameter16,
                                           v->wheelsOnGround > 0 ? 1 : v->defaultParameter16);
    }
    // 9-10.
    if (!(v->flags & (kQvVehSimpleTyres | kQvVehOldWheelModel))) qv_DynVehicle_ProjectDriveline(v, false);
    // Cleared before the wheel step so that a pass which writes no side force ends with a lean of
    // 0.
    for (qvDynVehicleWheel& w : v->wheels) w.budget = w.sideForce = w.longForce = 0.0f;
    // 11.
    if (!(v->flags & kQvVehNoWheelForces)) {
        if (v->wheelsOnGround > 0) {
            // Holding needs more than five counts of rest, no pedal input, a speed below 1 and,
            // with a trailer, a trailer at rest; otherwise the tyres would go on working against
            // small residual motion.
            const bool still = v->restCounter > 5 && v->throttle == 0.0f && v->brake == 0.0f &&
                               qv_V3_LengthSquared(body->velocity) < 1.0f &&
                               (!v->trailer || qv_DynVehicle_IsAtRest(v->trailer));
            if (still) {
                QvHold(v);
            } else {
                qv_DynVehicle_GripAndStability(v);
                qv_DynVehicle_TyreStep(v);
            }
        } else if (v->flags & (kQvVehSimpleTyres | kQvVehOldWheelModel)) {
            if (v->flags & kQvVehSimpleTyres) qv_DynVehicle_AfterTouch(v);
            if (v->flags & kQvVehAirSpinDecay) QvAirSpinDecay(v);
        } else {
            QvSpinDownInAir(v, dt);
        }
    }
    // 12.
    QvLeanUpdate(v, dt);
}
