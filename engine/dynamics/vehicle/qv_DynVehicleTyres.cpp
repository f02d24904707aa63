// The dynamics vehicle's tyre step, stability control, differentials and air control.
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleLateral.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSimpleTyres.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/vector/qv_Float4.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Each sub-step evaluates the tyre forces twice, so a wheel step costs 120 evaluations. The
// sub-step length and the means taken at the end of qv_DynVehicle_TyreStep both divide by this
// count.
constexpr int kQvTyreSubSteps = 60;
// The two peak scales make each curve reach its full force exactly where its flat part takes over.
// They depend on the shape values below, so a changed shape needs its scale worked out again.
constexpr float kQvLongPeakScale = 1.0023994f;   // 1 / (1 - (1 - 5.5 / 32)^32)
constexpr float kQvLatPeakScale = 1.0899366f;    // 1 / (1 - (1 - 2.4 / 32)^32)
constexpr float kQvLongShape = 5.5f;
constexpr float kQvLatShape = 2.4f;
constexpr float kQvPeakSlip = 0.2f;
// Below this forward speed the tyre force blends towards the one-step stopping force.
constexpr float kQvLowSpeed = 8.0f;
constexpr float kQvSlipAngleCap = 10000.0f;

// x^32 by five squarings.
float QvPow32(float x) {
    for (int i = 0; i < 5; ++i) x *= x;
    return x;
}


// Velocity of the contact point relative to the ground under it, in the axes of the arguments; the
// callers pass body axes. w.lever must already be set for this step, which QvPrepareWheel does
// before its own call.
qvV3 QvContactVelocity(const qvDynVehicleWheel& w, const qvV3& velocity, const qvV3& omega) {
    qvV3 u = qv_V3_CrossOf(omega, w.lever);
    qv_V3_Add(&u, velocity);
    if (w.hasGroundVelocity) qv_V3_Sub(&u, w.groundVelocity);
    return u;
}

// The common gate for tyre forces. w.limit is zeroed for each wheel at the start of the tyre step
// and set again by QvPrepareWheel, so an unloaded wheel fails here whatever its previous step left
// behind.
bool QvTakesForce(const qvDynVehicleWheel& w) { return w.load > 0.0f && w.budget > 0.0f && w.limit != 0.0f; }

// A wheel without lateral limit runs down under its brake and rolling torque.
void QvRunDown(qvDynVehicle* v, qvDynVehicleWheel& w, float dt) {
    const float inertia = v->wheelInertia;
    if (inertia == 0.0f) return;
    float t = (w.brakeTorque * v->radius + 5.0f) * qv_DynVehicle_Sign(w.spin) * dt;
    const float before = w.spin;
    w.spin -= t / inertia;
    if ((before > 0.0f && w.spin < 0.0f) || (before < 0.0f && w.spin > 0.0f)) {
        t += w.spin * inertia * dt;
        w.spin = 0.0f;
    }
    // The divisor is 0 when there are no torque shares, and then there is no drive to pass a
    // reaction to.
    const float divisor = v->shareSquares * v->radius;
    if (divisor != 0.0f) v->reaction[0] += w.share * t / divisor;
}

// Builds the wheel's frame for this step: the axle and rolling direction in the contact plane, the
// lever arm, the impulse limit and the slip angle ratio. It returns early at a zero limit, leaving
// the old frame in place, which QvTakesForce then keeps out of use.
void QvPrepareWheel(qvDynVehicle* v, qvDynVehicleWheel& w, float dt, float k, float lean_reduction) {
    const qvPhysicsObject* body = v->body;
    const qvV3& c = v->turningCentre;
    // Steered axles all point away from one point, 1 / k to the side of the turning centre;
    // multiplying through by k gives straight ahead at k = 0 without a division. With k = 0.1 and
    // wheels 2.5 ahead of the centre, x = 0.8 gives (-0.92, 0, 0.25) and x = -0.8 gives (-1.08, 0,
    // 0.25), so the two wheels turn by about 15 and 13 degrees.
    qvV3 axle = w.steered ? qvV3{(w.position.x - c.x) * k - 1.0f, (w.position.y - c.y) * k, (w.position.z - c.z) * k}
                          : qvV3{-1.0f, 0.0f, 0.0f};
    axle.Normalise();
    qvV3 n = w.contact.normal;
    // The axle is in body axes, so the normal has to be too. With kQvVehTriangleContacts set it is
    // used as it stands.
    if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &n, w.contact.normal);
    w.limit = w.budget * dt;
    // An axle lying in the contact plane gives along = 0, lean = 1 and the full limit. With n.y =
    // 0.8 and along = 0.6, lean is 0.8 / 2.0 = 0.4, and a reduction of 0.5 leaves 0.5 + 0.5 x 0.16
    // = 0.58 of the limit.
    const float along = qv_V3_Dot(axle, n);
    const float denominator = std::fabs(2.0f * along) + n.y;
    const float lean = denominator != 0.0f ? n.y / denominator : 0.0f;
    w.limit *= (1.0f - lean_reduction) + lean_reduction * lean * lean;
    if (w.limit == 0.0f) {
        if (!(v->flags & kQvVehOldWheelModel)) QvRunDown(v, w, dt);
        // Cleared so that the applied impulse gathered later in the tyre step does not brake this
        // wheel a second time.
        w.brakeTorque = 0.0f;
        return;
    }
    // Shifts the axle along body y until it lies in the contact plane. For axle (-1, 0, 0) and
    // normal (0.6, 0.8, 0), along is -0.6, y becomes 0.75, and the dot product is -0.6 + 0.6 = 0.
    if (n.y != 0.0f) axle.y -= along / n.y;
    axle.Normalise();
    w.side = axle;
    w.forward = qv_V3_CrossOf(axle, n);
    w.forward.Normalise();
    // The cross product's direction depends on the axle's sense, so it is flipped where needed to
    // make forward.z agree with forwardSign. Slip and drive signs rest on this.
    if (w.forward.z * v->forwardSign < 0.0f) qv_V3_Negate(&w.forward);
    // The contact lies the current suspension length below the wheel's mount along body y. The
    // lever has to be set before the contact velocity is taken.
    w.contactPoint = w.position;
    w.contactPoint.y -= w.length;
    qv_V3_SubTo(&w.lever, w.contactPoint, body->centreOfMass);
    const qvV3 u = QvContactVelocity(w, v->bodyVelocity, body->omega);
    const float vf = qv_V3_Dot(w.forward, u), vs = qv_V3_Dot(w.side, u);
    // With next to no forward speed the ratio would overflow or divide by 0, so it becomes the cap
    // with the sign the quotient would have. A wheel with both speeds at 0 also comes here, since
    // the test includes equality, and gets the positive cap.
    if (std::fabs(vf) <= 0.0001f * std::fabs(vs)) {
        const bool one_positive = (-vs > 0.0f) != (vf > 0.0f);
        w.slipAngleRatio = one_positive ? -kQvSlipAngleCap : kQvSlipAngleCap;
    } else {
        w.slipAngleRatio = -vs / vf;
    }
}

// The change of the body's angular velocity per unit of impulse along forward and along side. It
// needs the lever and directions of QvPrepareWheel, and must run before rolling resistance and
// before the wheels are gathered, as both read the responses.
void QvResponses(qvDynVehicle* v, qvDynVehicleWheel& w) {
    const qvDynVehicleSetup& s = *v->setup;
    w.responseLong = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.forward), v->body);
    w.responseLat = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.side), v->body);
    // The factors scale x and z, the pitch and roll parts, and leave y alone, so they soften how
    // the body tips under tyre forces without changing how it yaws.
    const float pitch = s.Get(kQvVpSuspensionPitchFactor), roll = s.Get(kQvVpSuspensionRollFactor);
    w.responseLong.x *= pitch;
    w.responseLong.z *= pitch;
    w.responseLat.x *= roll;
    w.responseLat.z *= roll;
    if (v->flags & kQvVehNoRollZ) w.responseLat.z = 0.0f;
}

// One part grows with forward speed and the surface, the other has a constant size and just takes
// the sign of the speed. The impulse goes straight into the vehicle's velocity and spin, so the
// next wheel measures its contact velocity after this one's drag; wheel order affects the result.
void QvRollingResistance(qvDynVehicle* v, qvDynVehicleWheel& w, float dt) {
    const qvPhysicsObject* body = v->body;
    const qvV3 u = QvContactVelocity(w, v->bodyVelocity, body->omega);
    const float vf = qv_V3_Dot(w.forward, u);
    const float drag = w.surface ? w.surface->RollingResistance() : 0.0f;
    const float impulse = -(drag * w.load * dt * vf * 0.05f) - w.rollingResistance * w.load * dt * qv_DynVehicle_Sign(vf);
    qv_V3_AddScaled(&v->bodyVelocity, w.forward, impulse / qv_DynVehicle_Mass(v));
    qv_V3_AddScaled(&v->body->omega, w.responseLong, impulse);
}

// The middle differential's impulse over h: x the spin difference taken out, y the drive's share.
void QvMiddleImpulse(qvDynVehicle* v, float* spin, float* drive_speed, float d, float h, float* reaction) {
    // Two conditions fix x and y: the difference between the axles' spin sums changes by d, and
    // the change in drive speed equals the change in the share-weighted wheel spins. With equal
    // axle shares q is 0, so y is 0 and x is d x inertia / 2: for d = 8 the first axle's wheels
    // gain 2 each and the second's lose 2 each.
    const float inertia = v->wheelInertia, s = v->shareSquares, dd = v->inverseDriveInertia;
    if (inertia == 0.0f) return;
    const float q = (v->wheels[0].share + v->wheels[1].share) - (v->wheels[2].share + v->wheels[3].share);
    const float w = 1.0f / inertia;
    const float g_divisor = -dd - s * w;
    const float g = g_divisor != 0.0f ? 1.0f / g_divisor : 0.0f;
    const float k = q * 0.5f * w;
    const float divisor = q * w * k * g + 2.0f * w;
    if (divisor == 0.0f) return;
    const float x = d / divisor, y = x * k * g;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) spin[i] += (v->wheels[i].share * y + (i < 2 ? x : -x) * 0.5f) * w;
    // With y = 0 the two axles trade spin between themselves, and the drive neither changes speed
    // nor feels a reaction.
    if (y != 0.0f) {
        *drive_speed -= dd * y;
        // Dividing by h turns the impulse into a force, so the result can be added to the reaction
        // sums whatever the step length.
        const float r = v->radius * s * h;
        if (r != 0.0f) *reaction -= q * (x * 0.5f) / r;
    }
}

}  // namespace

// Approximates e^x as (1 + x / 32)^32; at -1 it gives about 0.362 against 0.368. The power is
// even, so below x = -32 the result climbs again instead of tending to 0.
float qv_DynVehicle_FastExp(float x) { return QvPow32(1.0f + x * 0.03125f); }

float qv_DynVehicle_LongitudinalCurve(float s, float x, float p) {
    // Past the peak the force is flat, which also keeps the power inside the range where it falls.
    // A p of 0 returns here before the division below.
    if (std::fabs(s) >= p) return qv_DynVehicle_Sign(s) * x;
    // With p = 0.2, a is about 0.859. Half the peak slip, s = 0.1, then gives 1.0024 x (1 -
    // 0.914^32), about 0.95 of x.
    const float a = kQvLongShape / (32.0f * p);
    return qv_DynVehicle_Sign(s) * x * kQvLongPeakScale * (1.0f - QvPow32(1.0f - a * std::fabs(s)));
}

// t is the size of the slip tangent and vs supplies just the direction; the result is negated so
// that it opposes the side velocity. At half the critical tangent the force is about 0.77 of y, a
// softer rise than the longitudinal curve.
float qv_DynVehicle_LateralCurve(float vs, float t, float y, float c) {
    if (t > c) return -qv_DynVehicle_Sign(vs) * y;
    const float b = kQvLatShape / (32.0f * c);
    return -qv_DynVehicle_Sign(vs) * y * kQvLatPeakScale * (1.0f - QvPow32(1.0f - b * t));
}

// Cuts both forces according to how the slip is split between the two directions. With both forces
// at their peaks and sl / x equal to t / y, e is 2 and each force is multiplied by 0.707, which
// brings them back onto the ellipse. Slip in one direction alone leaves that force unchanged.
void qv_DynVehicle_CombineSlip(float* fx, float* fy, float x, float y, float sl, float t) {
    // A direction with a peak of 0 gets an inverse of 0, so it adds nothing to e or m and nothing
    // is divided by 0.
    const float inverse_x = x != 0.0f ? 1.0f / x : 0.0f, inverse_y = y != 0.0f ? 1.0f / y : 0.0f;
    const float ex = *fx * inverse_x, ey = *fy * inverse_y;
    const float e = ex * ex + ey * ey;
    const float mx = sl * inverse_x, my = t * inverse_y;
    // The floor keeps m above 0 for a wheel without slip, where the cosines would otherwise be 0 /
    // 0.
    const float m = std::sqrt(std::max(mx * mx + my * my, 1e-30f));
    const float cos_x = std::fabs(sl) * inverse_x / m, cos_y = std::fabs(t) * inverse_y / m;
    if (e > 1.0f) {
        *fx *= cos_x;
        *fy *= cos_y;
    } else {
        // Blended by how much of the ellipse the forces use: continuous with the rule above at E = 1.
        *fx *= (1.0f - e) + e * cos_x;
        *fy *= (1.0f - e) + e * cos_y;
    }
}

// Sets each wheel's lateral force budget from its load, then moves part of it between the axles to
// correct the yaw. The loads must already be known, and the tyre step reads the budgets, so this
// belongs between the two.
void qv_DynVehicle_GripAndStability(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_GripAndStability needs its dyn vehicle");
    const qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float mass = qv_DynVehicle_Mass(v);
    const float q = mass * 2.5f;
    for (qvDynVehicleWheel& w : v->wheels) {
        // The budget grows with the square root of the load and equals grip x load at load q. With
        // mass 1000, q is 2500: doubling a wheel's load from 2500 to 5000 raises its budget by
        // just 1.41 times, so shifting load onto one wheel costs total grip. Negative loads count
        // as 0.
        w.budget = q > 0.0f ? w.grip * q * std::sqrt(std::max(w.load, 0.0f) / q) : 0.0f;
        // A boost is used once and cleared, so whatever sets it has to do so for each step it
        // should last.
        if (w.gripBoost != 0.0f) {
            w.budget *= 1.0f + w.gripBoost;
            w.gripBoost = 0.0f;
        }
        if (w.surface) w.budget *= w.surface->Friction();
    }
    const float change = s.Get(kQvVpStabilityGripChange), threshold = s.Get(kQvVpStabilityThreshold);
    const float speed = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
    // Stability control needs three wheels down and no hand brake. The speed test also guards the
    // division by speed below, and a negative threshold switches the control off.
    if (v->wheelsOnGround < 3 || change == 0.0f || v->handBrake != 0.0f || speed < kQvDynVehicleTiny || threshold < 0.0f) return;
    float budgets = 0.0f;
    qvV3 normal{};
    for (const qvDynVehicleWheel& w : v->wheels) {
        budgets += w.budget;
        qvV3 n = w.contact.normal;
        if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &n, w.contact.normal);
        // Weighting by load lets the wheels that carry the vehicle decide the axis about which yaw
        // is measured.
        qv_V3_AddScaled(&normal, n, w.load);
    }
    normal.Normalise();
    // The highest yaw rate the tyres can hold at this speed: sideways acceleration over speed.
    // Budgets of 10000 with mass 1000 at speed 20 give 0.5.
    const float f = budgets / (mass * speed);
    const float yaw = qv_V3_Dot(body->omega, normal);
    const float w = std::fabs(yaw);
    const float steer = std::fabs(v->steeringAngle);
    const bool with_yaw = v->steeringAngle * yaw > 0.0f;
    float g = 0.0f;
    // The second test also keeps f away from 0, which is what makes w / f below possible.
    const bool oversteer = f < w && threshold * f > 0.01f;
    if (!(v->flags & kQvVehStabilityVariant)) {
        // With threshold 1, yaw 0.6 and f = 0.5, g is 0.2 x change. The other branch handles a
        // vehicle turning less than its steering asks, as far as grip allows; with_yaw there
        // implies a yaw other than 0, so the division by w holds.
        if (oversteer) g = change * std::min(w / f - threshold, 1.0f);
        else if (steer * speed > w && with_yaw) g = -change * std::min(std::min(steer * speed, f) / w - 1.0f, 1.0f);
    } else {
        const float lock = v->steeringFactor != 0.0f ? steer / v->steeringFactor : 0.0f;
        if (oversteer) {
            g = change * std::min(w / f - threshold, 1.0f);
            // Past half lock, throttle fades the correction out, and full throttle removes it so
            // that the driver can hold a slide.
            if (lock >= 0.5f) g *= 1.0f - v->throttle;
        }
        // Near straight ahead this adds a rearward shift that grows with steering, from 0 at the
        // centre towards the full change at a tenth of lock.
        if (lock < 0.1f) g += change * lock * 10.0f;
        if (steer * speed > w && with_yaw && lock >= 0.5f) {
            // The lock factor runs from 0 at half lock to 1 at full lock, so this forward shift
            // sets in without a jump and needs throttle to act at all.
            g -= (lock - 0.5f) * 2.0f * v->throttle * change * std::min((steer * speed - w) * 0.2f, 1.0f);
        }
        // The terms above can add up, so the sum is held to the size of change. The absolute value
        // keeps the lower bound below the upper one when change is negative.
        g = std::clamp(g, -std::fabs(change), std::fabs(change));
    }
    // Half of g comes off the first axle and half goes onto the second. With g = 0.2 and both
    // grips at 1, wheels 0 and 1 drop to 0.9 of their budget and wheels 2 and 3 rise to 1.1.
    const float h = g * 0.5f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& wheel = v->wheels[i];
        // The scaling below divides by the grip, and a wheel without grip has no budget to move.
        if (wheel.grip == 0.0f) continue;
        const float moved = i < 2 ? -wheel.baseGrip * h : wheel.baseGrip * h;
        wheel.budget *= (wheel.grip + moved) / wheel.grip;
    }
}

// ---- The sub-steps, four wheels together ----------------------------------------------------------------
//
// What an evaluation reads of the wheels does not change over a step's 60 sub-steps: it is gathered once
// (TyreWheels), one lane per wheel, and each evaluation runs every wheel's arithmetic side by side. Each
// lane keeps the scalar expression's order of operations (qv_Float4.h), and the sums over the wheels
// (the body's velocity and spin, the reaction, correction and slip sums) are still added wheel by wheel in
// wheel order, skipping wheels that take no force, so the results are bit for bit those of one wheel at a
// time.

namespace {

// A snapshot of the wheels for one step. Later changes to a wheel do not reach the sub-steps, but
// the drive forces and the hand brake are still read from the vehicle itself.
struct TyreWheels {
    int active = 0;  // bit i: wheel i takes force
    bool fixedLateral = false;
    bool sums = false;  // the reaction and correction sums are kept (torque shares exist)
    // s is the vehicle's shareSquares and dd its inverseDriveInertia.
    float radius = 0.0f, inertia = 0.0f, dt = 0.0f, mass = 0.0f, s = 0.0f, dd = 0.0f;
    // The spin mismatch between wheels and drive produced by one unit of coupling impulse; 0 means
    // there is nothing to couple.
    float driveDivisor = 0.0f;
    // Stored by component: forward[0] holds the x of all four wheels' forward directions,
    // forward[1] the y and forward[2] the z.
    qvF4 forward[3], side[3], lever[3], ground[3];
    // x is the longitudinal peak force and y the lateral one; peakSlip and criticalTangent are the
    // slips at which they are reached.
    qvF4 x, y, peakSlip, criticalTangent;
    qvF4 longShape, latShape;    // the curves' a and b
    qvF4 inverseX, inverseY;
    qvF4 lowSpeedDivisor;        // the low-speed blend's slip divisor
    qvF4 lowSpeedAllowed;        // mask
    qvF4 appliedRate;            // applied / dt
    // Used in place of the lateral curve when fixedLateral is set: the force from the lateral
    // solve and a slip tangent to go with it.
    qvF4 fixedForce, fixedTangent;
    qvF4 brake, noShare;         // noShare: mask
    qvF4 shareOverSquares;
    qvF4 activeLanes;            // mask
    qvF4 shares;
    // Per wheel, (x, y, z, 0): the directions and responses the wheel's forces act along.
    qvF4 forwardRow[kQvDynVehicleWheels], sideRow[kQvDynVehicleWheels];
    qvF4 responseLongRow[kQvDynVehicleWheels], responseLatRow[kQvDynVehicleWheels];
    float share[kQvDynVehicleWheels];
    float brakeCorrection[kQvDynVehicleWheels];  // (share / s) x brake
};

// qvTyreState in lanes: velocity and omega as (x, y, z, 0), the four spins.
struct TyreLanes {
    qvF4 velocity, omega, spin;
    float driveSpeed;
};

TyreLanes QvToLanes(const qvTyreState& state) {
    return {qv_F4_Set(state.velocity.x, state.velocity.y, state.velocity.z, 0.0f),
            qv_F4_Set(state.omega.x, state.omega.y, state.omega.z, 0.0f), qv_F4_Load(state.spin), state.driveSpeed};
}

qvTyreState QvFromLanes(const TyreLanes& lanes) {
    qvTyreState state;
    state.velocity = {qv_F4_Lane<0>(lanes.velocity), qv_F4_Lane<1>(lanes.velocity), qv_F4_Lane<2>(lanes.velocity)};
    state.omega = {qv_F4_Lane<0>(lanes.omega), qv_F4_Lane<1>(lanes.omega), qv_F4_Lane<2>(lanes.omega)};
    qv_F4_Store(state.spin, lanes.spin);
    state.driveSpeed = lanes.driveSpeed;
    return state;
}

// The wheel values an evaluation leaves, written to the wheels once the step is done.
struct TyreLast {
    // Each sub-step overwrites these, so after the loop they hold the values of the final sub-step
    // and not means.
    qvF4 slipVelocity, longSlip, latSlip, sideVelocity, sideForce, longForce;
};

// Everything read here has to be final first: the frames and limits, the responses, the applied
// impulses, the brake torques and, near standstill, fixedSide. Gathering earlier would run the
// whole step on stale values.
void QvGatherTyreWheels(const qvDynVehicle* v, TyreWheels* p) {
    p->radius = v->radius;
    p->inertia = v->wheelInertia;
    p->dt = qv_DynVehicle_StepSeconds(v);
    p->mass = qv_DynVehicle_Mass(v);
    p->s = v->shareSquares;
    p->dd = v->inverseDriveInertia;
    p->driveDivisor = p->inertia != 0.0f ? p->s / p->inertia + p->dd : 0.0f;
    p->fixedLateral = v->fixedLateral;
    p->sums = p->s != 0.0f;
    p->active = 0;
    // Wheels that take no force keep harmless values in their lanes, whose results are never used.
    float forward[3][4] = {}, side[3][4] = {}, lever[3][4] = {}, ground[3][4] = {};
    // Ones and not zeros, because the evaluation divides by the peak slip, the critical tangent
    // and the low-speed divisor in all four lanes.
    float x[4] = {1, 1, 1, 1}, y[4] = {1, 1, 1, 1}, peak[4] = {1, 1, 1, 1}, critical[4] = {1, 1, 1, 1};
    float long_shape[4] = {}, lat_shape[4] = {}, inverse_x[4] = {}, inverse_y[4] = {}, low_divisor[4] = {1, 1, 1, 1};
    bool low_allowed[4] = {}, no_share[4] = {};
    float applied_rate[4] = {}, fixed_force[4] = {}, fixed_tangent[4] = {}, brake[4] = {}, share_over[4] = {};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = v->wheels[i];
        p->forwardRow[i] = p->sideRow[i] = p->responseLongRow[i] = p->responseLatRow[i] = qv_F4_Splat(0.0f);
        p->share[i] = w.share;
        p->brakeCorrection[i] = 0.0f;
        if (!QvTakesForce(w)) continue;
        p->active |= 1 << i;
        const qvV3* rows[3] = {&w.forward, &w.side, &w.lever};
        float (*lanes[3])[4] = {forward, side, lever};
        for (int r = 0; r < 3; ++r) {
            lanes[r][0][i] = rows[r]->x;
            lanes[r][1][i] = rows[r]->y;
            lanes[r][2][i] = rows[r]->z;
        }
        if (w.hasGroundVelocity) {
            ground[0][i] = w.groundVelocity.x;
            ground[1][i] = w.groundVelocity.y;
            ground[2][i] = w.groundVelocity.z;
        }
        p->forwardRow[i] = qv_F4_Set(w.forward.x, w.forward.y, w.forward.z, 0.0f);
        p->sideRow[i] = qv_F4_Set(w.side.x, w.side.y, w.side.z, 0.0f);
        p->responseLongRow[i] = qv_F4_Set(w.responseLong.x, w.responseLong.y, w.responseLong.z, 0.0f);
        p->responseLatRow[i] = qv_F4_Set(w.responseLat.x, w.responseLat.y, w.responseLat.z, 0.0f);
        // Extra slip from the surface moves both peaks outwards, so the same force needs more slip
        // there.
        const float extra_slip = w.surface ? w.surface->Slip() : 0.0f;
        const float p_peak = kQvPeakSlip + extra_slip;
        const float t_crit = w.criticalTangent + extra_slip;
        // The longitudinal peak is proportional to load, while y comes from the budget, with its
        // square root of the load. The budget already contains the surface friction, so that is
        // multiplied in here just for x.
        x[i] = v->tractionFactor * w.grip * (w.surface ? w.surface->Friction() : 1.0f) * w.load;
        y[i] = w.budget;
        peak[i] = p_peak;
        critical[i] = t_crit;
        long_shape[i] = kQvLongShape / (32.0f * p_peak);
        lat_shape[i] = kQvLatShape / (32.0f * t_crit);
        inverse_x[i] = x[i] != 0.0f ? 1.0f / x[i] : 0.0f;
        inverse_y[i] = y[i] != 0.0f ? 1.0f / y[i] : 0.0f;
        // Near zero slip the longitudinal curve rises as this value x slip / peak slip. Dividing
        // by it turns a force back into the slip that would produce it.
        low_divisor[i] = kQvLongShape * kQvLongPeakScale * x[i];
        // Both a zero radius and a zero peak would be divisors in the low-speed blend, so such
        // wheels stay on the plain curve.
        low_allowed[i] = p->radius != 0.0f && x[i] != 0.0f;
        // applied is an impulse over the whole step, and the low-speed blend needs a force.
        applied_rate[i] = w.applied / p->dt;
        fixed_force[i] = w.fixedSide;
        // The slip tangent that would give this force on the steep start of the lateral curve, so
        // that combined slip can weigh it. A force of half the budget with a critical tangent of
        // 0.1 gives 0.5 x 0.1 / 2.4, about 0.021.
        fixed_tangent[i] = y[i] != 0.0f ? std::fabs(w.fixedSide) * t_crit / (y[i] * kQvLatShape) : 0.0f;
        brake[i] = w.brakeTorque;
        no_share[i] = w.share == 0.0f;
        if (p->sums) {
            share_over[i] = w.share / p->s;
            p->brakeCorrection[i] = share_over[i] * w.brakeTorque;
        }
    }
    for (int r = 0; r < 3; ++r) {
        p->forward[r] = qv_F4_Load(forward[r]);
        p->side[r] = qv_F4_Load(side[r]);
        p->lever[r] = qv_F4_Load(lever[r]);
        p->ground[r] = qv_F4_Load(ground[r]);
    }
    p->x = qv_F4_Load(x);
    p->y = qv_F4_Load(y);
    p->peakSlip = qv_F4_Load(peak);
    p->criticalTangent = qv_F4_Load(critical);
    p->longShape = qv_F4_Load(long_shape);
    p->latShape = qv_F4_Load(lat_shape);
    p->inverseX = qv_F4_Load(inverse_x);
    p->inverseY = qv_F4_Load(inverse_y);
    p->lowSpeedDivisor = qv_F4_Load(low_divisor);
    p->lowSpeedAllowed = qv_F4_Mask(low_allowed[0], low_allowed[1], low_allowed[2], low_allowed[3]);
    p->appliedRate = qv_F4_Load(applied_rate);
    p->fixedForce = qv_F4_Load(fixed_force);
    p->fixedTangent = qv_F4_Load(fixed_tangent);
    p->brake = qv_F4_Load(brake);
    p->noShare = qv_F4_Mask(no_share[0], no_share[1], no_share[2], no_share[3]);
    p->shareOverSquares = qv_F4_Load(share_over);
    p->activeLanes = qv_F4_Mask(p->active & 1, p->active & 2, p->active & 4, p->active & 8);
    p->shares = qv_F4_Load(p->share);
}

// Wheels that took no force are skipped and keep the values of an earlier step.
void QvWriteTyreLast(qvDynVehicle* v, const TyreWheels& p, const TyreLast& last) {
    float lanes[6][4];
    qv_F4_Store(lanes[0], last.slipVelocity);
    qv_F4_Store(lanes[1], last.longSlip);
    qv_F4_Store(lanes[2], last.latSlip);
    qv_F4_Store(lanes[3], last.sideVelocity);
    qv_F4_Store(lanes[4], last.sideForce);
    qv_F4_Store(lanes[5], last.longForce);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        if (!(p.active & (1 << i))) continue;
        qvDynVehicleWheel& w = v->wheels[i];
        w.slipVelocity = lanes[0][i];
        w.longSlip = lanes[1][i];
        w.latSlip = lanes[2][i];
        w.sideVelocity = lanes[3][i];
        w.sideForce = lanes[4][i];
        w.longForce = lanes[5][i];
    }
}

// The sign as qv_DynVehicle_Sign: -1 below 0, else 1.
qvF4 QvSign(qvF4 a) { return qv_F4_Select(qv_F4_Less(a, qv_F4_Splat(0.0f)), qv_F4_Splat(-1.0f), qv_F4_Splat(1.0f)); }

qvF4 QvPow32(qvF4 a) {
    for (int i = 0; i < 5; ++i) a = a * a;
    return a;
}

// qv_DynVehicle_LongitudinalCurve and qv_DynVehicle_LateralCurve lane by lane, their shape factors given.
qvF4 QvLongitudinalCurve(qvF4 s, qvF4 x, qvF4 p, qvF4 a) {
    const qvF4 one = qv_F4_Splat(1.0f);
    const qvF4 magnitude = qv_F4_Abs(s);
    const qvF4 peak = QvSign(s) * x;
    const qvF4 curve = peak * qv_F4_Splat(kQvLongPeakScale) * (one - QvPow32(one - a * magnitude));
    // Both results are worked out and one is picked per lane. Well past the peak the power grows
    // without limit, so the curve value there means nothing and must be discarded.
    return qv_F4_Select(qv_F4_GreaterEqual(magnitude, p), peak, curve);
}

qvF4 QvLateralCurve(qvF4 vs, qvF4 t, qvF4 y, qvF4 c, qvF4 b) {
    const qvF4 one = qv_F4_Splat(1.0f);
    const qvF4 peak = -QvSign(vs) * y;
    const qvF4 curve = peak * qv_F4_Splat(kQvLatPeakScale) * (one - QvPow32(one - b * t));
    return qv_F4_Select(qv_F4_Greater(t, c), peak, curve);
}

// One wheel's forces on the body, (x, y, z) at once: lane I of fx and fy.
template <int I>
void QvPushBody(const TyreWheels& p, qvF4 fx, qvF4 fy, qvF4 hm, qvF4 h, qvF4* velocity, qvF4* omega) {
    // The mass is already in hm and the inertia in the response rows, so linear and angular
    // changes differ in their factors, h / mass against h.
    if (!(p.active & (1 << I))) return;
    const qvF4 lf = qv_F4_SplatLane<I>(fx), sf = qv_F4_SplatLane<I>(fy);
    const qvF4 force = p.forwardRow[I] * lf + p.sideRow[I] * sf;
    *velocity = *velocity + force * hm;
    *omega = *omega + p.responseLongRow[I] * (lf * h);
    *omega = *omega + p.responseLatRow[I] * (sf * h);
}

// qv_DynVehicle_TyreForces over the gathered wheels: the forces of the evaluation state acting over h on
// the start state, into out; sums only in the corrector evaluation. Inlined into the sub-step loop: each
// evaluation starts on the last one's results, and a call would pass them through memory every time.
[[gnu::always_inline]] inline void QvTyreForces(const qvDynVehicle* v, const TyreWheels& p, const TyreLanes& eval,
                                               const TyreLanes& start, float h, TyreLanes* out, qvTyreSums* sums,
                                               TyreLast* last) {
    const qvF4 zero = qv_F4_Splat(0.0f), one = qv_F4_Splat(1.0f);
    const qvF4 radius = qv_F4_Splat(p.radius);
    // 1-2. Contact motion and longitudinal slip.
    const qvF4 ox = qv_F4_SplatLane<0>(eval.omega), oy = qv_F4_SplatLane<1>(eval.omega), oz = qv_F4_SplatLane<2>(eval.omega);
    const qvF4 ux = (oy * p.lever[2] - oz * p.lever[1]) + qv_F4_SplatLane<0>(eval.velocity) - p.ground[0];
    const qvF4 uy = (oz * p.lever[0] - ox * p.lever[2]) + qv_F4_SplatLane<1>(eval.velocity) - p.ground[1];
    const qvF4 uz = (ox * p.lever[1] - oy * p.lever[0]) + qv_F4_SplatLane<2>(eval.velocity) - p.ground[2];
    const qvF4 vf = p.forward[0] * ux + p.forward[1] * uy + p.forward[2] * uz;
    const qvF4 vs = p.side[0] * ux + p.side[1] * uy + p.side[2] * uz;
    const qvF4 spin = eval.spin;
    // Positive when the tyre runs faster than the road. Spin 50 on radius 0.3 at road speed 14
    // gives e = 1 and a slip of about 0.071.
    const qvF4 e = spin * radius - vf;
    const qvF4 speed = qv_F4_Abs(vf);
    // Keeps both slip divisions finite for a wheel standing still.
    const qvF4 speed_floor = qv_F4_Max(speed, qv_F4_Splat(0.001f));
    const qvF4 slip = e / speed_floor;
    qvF4 fx = QvLongitudinalCurve(slip, p.x, p.peakSlip, p.longShape);
    // 3. Low speed: towards the force that matches the wheel to the road within one step. The stopping
    // force is two divisions long, and the sub-steps run one after another on each other's results: a
    // car above the low speed on every wheel skips it (its lanes would all be discarded).
    const qvF4 low = qv_F4_And(qv_F4_Less(speed, qv_F4_Splat(kQvLowSpeed)), p.lowSpeedAllowed);
    qvF4 blend = zero, sl = slip;
    if (qv_F4_MaskBits(low) != 0) {
        // 0.125 is 1 / kQvLowSpeed, so the blend reaches 1 just where the plain curve takes over,
        // and the two must be changed together. At speed 2 the curve has a weight of 0.25 and the
        // stopping force 0.75.
        blend = qv_F4_Select(low, speed * qv_F4_Splat(0.125f), zero);
        // The force that would bring the spin to the road's over the full dt, plus what drive and
        // brake apply. With inertia 1.2, radius 0.3, dt 0.01 and a spin 0.5 too high, the first
        // part is 0.5 / 0.003 x 1.2 = 200.
        qvF4 stop = ((spin - vf / radius) / qv_F4_Splat(p.radius * p.dt)) * qv_F4_Splat(p.inertia) + p.appliedRate;
        // Matching the road may ask for more than the tyre can give, so the peak force still
        // bounds it.
        stop = qv_F4_Clamp(stop, -p.x, p.x);
        const qvF4 rest = one - blend;
        fx = qv_F4_Select(low, blend * fx + rest * stop, fx);
        // The slip is blended in the same proportion as the force, so the combined-slip and
        // past-peak rules see a slip that fits the force.
        sl = qv_F4_Select(low, blend * slip + rest * stop * p.peakSlip / p.lowSpeedDivisor, slip);
    }
    // 4. Lateral slip.
    qvF4 t = p.fixedTangent, fy = p.fixedForce;
    if (!p.fixedLateral) {
        // Without real side motion the sign of vs is noise, so both the force and the tangent are
        // set to 0.
        const qvF4 moving = qv_F4_Greater(qv_F4_Abs(vs), qv_F4_Splat(kQvDynVehicleTiny));
        const qvF4 tangent = qv_F4_Abs(vs / speed_floor);
        t = qv_F4_Select(moving, tangent, zero);
        fy = qv_F4_Select(moving, QvLateralCurve(vs, tangent, p.y, p.criticalTangent, p.latShape), zero);
    }
    const qvF4 vs_sign = QvSign(vs);
    if (sums) {
        float slip_lanes[4];
        qv_F4_Store(slip_lanes, t / p.criticalTangent * vs_sign * blend);
        const int counted = p.active & qv_F4_MaskBits(qv_F4_And(qv_F4_NotEqual(p.criticalTangent, zero), qv_F4_NotEqual(t, zero)));
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            if (counted & (1 << i)) sums->slip[i / 2] += slip_lanes[i];
        }
    }
    // 5. Combined slip, then the loss past the peak.
    {
        const qvF4 ex = fx * p.inverseX, ey = fy * p.inverseY;
        const qvF4 used = ex * ex + ey * ey;
        const qvF4 mx = sl * p.inverseX, my = t * p.inverseY;
        const qvF4 m = qv_F4_Sqrt(qv_F4_Max(mx * mx + my * my, qv_F4_Splat(1e-30f)));
        const qvF4 cos_x = qv_F4_Abs(sl) * p.inverseX / m, cos_y = qv_F4_Abs(t) * p.inverseY / m;
        const qvF4 outside = qv_F4_Greater(used, one);
        const qvF4 inside = one - used;
        fx = fx * qv_F4_Select(outside, cos_x, inside + used * cos_x);
        fy = fy * qv_F4_Select(outside, cos_y, inside + used * cos_y);
    }
    const qvF4 sl_size = qv_F4_Abs(sl);
    // A tyre loses half its excess slip as a fraction of its force, up to 5 percent. With the peak
    // at 0.2, a slip of 0.26 costs 3 percent, and from 0.3 on the loss stays at 5.
    const qvF4 past = qv_F4_Greater(sl_size, p.peakSlip);
    if (qv_F4_MaskBits(past) != 0) {
        fx = qv_F4_Select(past, fx - fx * qv_F4_Min((sl_size - p.peakSlip) * qv_F4_Splat(0.5f), qv_F4_Splat(0.05f)), fx);
    }
    if (last) {
        last->slipVelocity = e;
        last->longSlip = sl;
        last->latSlip = vs_sign * t;
        last->sideVelocity = vs;
        last->sideForce = fy;
        last->longForce = fx;
    }
    // 6. On the body, wheel by wheel in order.
    {
        // The forces come from the evaluation state but act on the start state; the midpoint step
        // in QvTyreSubStep depends on this.
        const qvF4 hm = qv_F4_Splat(h / p.mass), step = qv_F4_Splat(h);
        qvF4 velocity = start.velocity, omega = start.omega;
        QvPushBody<0>(p, fx, fy, hm, step, &velocity, &omega);
        QvPushBody<1>(p, fx, fy, hm, step, &velocity, &omega);
        QvPushBody<2>(p, fx, fy, hm, step, &velocity, &omega);
        QvPushBody<3>(p, fx, fy, hm, step, &velocity, &omega);
        out->velocity = velocity;
        out->omega = omega;
    }
    // 7. On the wheel.
    const qvF4 skidding = qv_F4_GreaterEqual(sl_size, p.peakSlip);
    const qvF4 all = qv_F4_Mask(true, true, true, true);
    // A wheel without a torque share loses its brake while it skids at speed 1 or more, which lets
    // it spin up to the road again. Slower wheels stay braked so that the vehicle can come to a
    // stop.
    const qvF4 free_brake = qv_F4_AndNot(qv_F4_And(qv_F4_GreaterEqual(speed, one), skidding), all);
    // On a driven wheel the brake counts just while it works against the spin at the start of the
    // sub-step, so it cannot drive a stopped wheel backwards.
    const qvF4 opposed = qv_F4_Or(qv_F4_And(qv_F4_Greater(p.brake, zero), qv_F4_Less(start.spin, zero)),
                                  qv_F4_And(qv_F4_Less(p.brake, zero), qv_F4_Greater(start.spin, zero)));
    const qvF4 driven_brake = qv_F4_AndNot(qv_F4_And(qv_F4_GreaterEqual(speed, qv_F4_Splat(kQvLowSpeed)), skidding), opposed);
    if (sums && p.sums) {
        float reaction[4];
        // Taken before the brake is subtracted from fx, so the drive's reaction holds the road
        // force alone.
        qv_F4_Store(reaction, p.shareOverSquares * fx);
        const int corrected = qv_F4_MaskBits(driven_brake);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            if (!(p.active & (1 << i)) || p.share[i] == 0.0f) continue;
            sums->reaction += reaction[i];
            if (corrected & (1 << i)) sums->correction += p.brakeCorrection[i];
        }
    }
    const qvF4 braked = qv_F4_Select(p.noShare, free_brake, driven_brake);
    fx = qv_F4_Select(braked, fx - p.brake, fx);
    const float inertia = p.inertia, s = p.s, radius_value = p.radius;
    out->spin = start.spin;
    if (inertia != 0.0f) {
        // The road force that pushes the vehicle forwards slows the wheel, hence the minus sign.
        // Lanes of wheels that take no force keep their spin.
        const qvF4 spun = start.spin - fx * qv_F4_Splat(h) * radius / qv_F4_Splat(inertia);
        out->spin = qv_F4_Select(p.activeLanes, spun, start.spin);
    }
    if (v->handBrake != 0.0f && inertia != 0.0f) {
        float spins[4];
        qv_F4_Store(spins, out->spin);
        // The hand brake acts on wheels 2 and 3 and stops at 0 instead of reversing them: with a
        // step of 0.3, a spin of 0.2 becomes 0 and a spin of -1 becomes -0.7.
        const float step = std::fabs(v->handBrake) * 0.5f * h / inertia;
        float removed[2];
        for (int i = 2; i < 4; ++i) {
            float& wheel_spin = spins[i];
            const float before = wheel_spin;
            wheel_spin = std::fabs(wheel_spin) <= step ? 0.0f : wheel_spin - qv_DynVehicle_Sign(wheel_spin) * step;
            removed[i - 2] = before - wheel_spin;
        }
        out->spin = qv_F4_Load(spins);
        const float divisor = s * radius_value * h;
        if (sums && divisor != 0.0f) {
            sums->correction += (p.share[2] * removed[0] + p.share[3] * removed[1]) * inertia / divisor;
        }
    }
    // 8. The drive and the driven wheels meet.
    const float dd = p.dd;
    // The drive first speeds up as if uncoupled; the block below then shares the change with the
    // wheels.
    out->driveSpeed = (v->driveForce + v->extraDriveForce) * h * radius_value * dd + start.driveSpeed;
    if (inertia != 0.0f) {
        const qvF4 shared = p.shares * out->spin;
        float sum = 0.0f;
        sum += qv_F4_Lane<0>(shared);
        sum += qv_F4_Lane<1>(shared);
        sum += qv_F4_Lane<2>(shared);
        sum += qv_F4_Lane<3>(shared);
        const float divisor = p.driveDivisor;
        if (divisor != 0.0f) {
            // r makes the drive speed equal the share-weighted sum of the spins, provided s is the
            // sum of the squared shares. With two shares of 0.5, inertia 1, dd 0.5, drive speed 12
            // and spins 10, the divisor is 1 and r is 2; drive and both wheels then all come out
            // at 11.
            const float r = (out->driveSpeed - sum) / divisor;
            out->driveSpeed -= dd * r;
            out->spin = out->spin + p.shares * qv_F4_Splat(r) / qv_F4_Splat(inertia);
        }
    }
}

[[gnu::always_inline]] inline void QvTyreSubStep(qvDynVehicle* v, const TyreWheels& p, TyreLanes* state, float h,
                                                qvTyreSums* sums, TyreLast* last) {
    // Locked differentials work on the scalar state, so the lanes are converted there and back
    // just while a lock is engaged.
    if (v->diffLock[0] || v->diffLock[1] || v->diffLock[2]) {
        qvTyreState locked = QvFromLanes(*state);
        qv_DynVehicle_LockDifferentials(v, &locked, h, sums);
        *state = QvToLanes(locked);
    }
    TyreLanes mid;
    // Midpoint integration: a half step gives the state at the middle, and its forces then carry
    // the original state over the full h. The first call passes no sums, so each sub-step enters
    // the means once.
    QvTyreForces(v, p, *state, *state, h * 0.5f, &mid, nullptr, nullptr);
    TyreLanes end;
    QvTyreForces(v, p, mid, *state, h, &end, sums, last);
    *state = end;
}

}  // namespace

// A single evaluation on the scalar state. It gathers the wheels anew on each call and writes
// their slip and force values back; sums may be null.
void qv_DynVehicle_TyreForces(qvDynVehicle* v, const qvTyreState& eval, const qvTyreState& start, float h,
                              qvTyreState* out, qvTyreSums* sums) {
    QV_ASSERT_MSG(out, "qv_DynVehicle_TyreForces needs its tyre state");
    TyreWheels p;
    QvGatherTyreWheels(v, &p);
    TyreLast last;
    TyreLanes lanes;
    QvTyreForces(v, p, QvToLanes(eval), QvToLanes(start), h, &lanes, sums, &last);
    *out = QvFromLanes(lanes);
    QvWriteTyreLast(v, p, last);
}

// Holds differentials that are already engaged. It neither engages nor releases one, because a
// lock of 0 is skipped and the others are set to 1 or -1; qv_DynVehicle_UpdateDifferentials makes
// that choice once per step.
void qv_DynVehicle_LockDifferentials(qvDynVehicle* v, qvTyreState* state, float h, qvTyreSums* sums) {
    QV_ASSERT_MSG(state, "qv_DynVehicle_LockDifferentials needs its state");
    QV_ASSERT_MSG(v, "qv_DynVehicle_LockDifferentials needs its dyn vehicle");
    const bool variant = v->flags & kQvVehDiffVariant;
    for (int axle = 0; axle < 2; ++axle) {
        const float threshold = v->lsdThreshold[axle];
        if (!v->diffLock[axle] || threshold < 0.0f) continue;
        float& a = state->spin[axle * 2];
        float& b = state->spin[axle * 2 + 1];
        const float d = b - a;
        v->diffLock[axle] = d >= 0.0f ? 1 : -1;
        if (!variant) {
            // The plain model locks the axle solid: spins of 10 and 14 both become 12.
            a = b = (a + b) * 0.5f;
        } else if (std::fabs(d) > threshold) {
            // The variant takes out just the excess over the threshold. Spins of 10 and 20 with
            // threshold 4 become 13 and 17; the sum stays the same.
            const float half = (d - qv_DynVehicle_Sign(d) * threshold) * 0.5f;
            a += half;
            b -= half;
        }
    }
    const float threshold = v->lsdThreshold[2];
    // The hand brake opens the middle differential, so the braked second axle cannot drag the
    // first one down with it.
    if (!v->diffLock[2] || threshold < 0.0f || v->handBrake != 0.0f) return;
    float d = (state->spin[2] + state->spin[3]) - (state->spin[0] + state->spin[1]);
    v->diffLock[2] = d >= 0.0f ? 1 : -1;
    if (variant) {
        if (!(std::fabs(d) > threshold)) return;
        d -= qv_DynVehicle_Sign(d) * threshold;
    }
    float reaction = 0.0f;
    QvMiddleImpulse(v, state->spin, &state->driveSpeed, d, h, &reaction);
    if (sums) sums->reaction += reaction;
}

// One sub-step for a caller with a scalar state. The wheels are gathered on each call, which the
// loop in qv_DynVehicle_TyreStep avoids by gathering once.
void qv_DynVehicle_TyreSubStep(qvDynVehicle* v, qvTyreState* state, float h, qvTyreSums* sums) {
    QV_ASSERT_MSG(state, "qv_DynVehicle_TyreSubStep needs its state");
    TyreWheels p;
    QvGatherTyreWheels(v, &p);
    TyreLast last;
    TyreLanes lanes = QvToLanes(*state);
    QvTyreSubStep(v, p, &lanes, h, sums, &last);
    *state = QvFromLanes(lanes);
    QvWriteTyreLast(v, p, last);
}

// Decides after the sub-steps which differentials are locked for the next tyre step, and applies
// each engaged lock once to the wheels' spins.
void qv_DynVehicle_UpdateDifferentials(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_UpdateDifferentials needs its dyn vehicle");
    const qvPhysicsObject* body = v->body;
    const bool variant = v->flags & kQvVehDiffVariant;
    const float yaw = std::fabs(body->omega.y);
    for (int axle = 0; axle < 2; ++axle) {
        const float threshold = v->lsdThreshold[axle];
        if (threshold < 0.0f) continue;
        float& a = v->wheels[axle * 2].spin;
        float& b = v->wheels[axle * 2 + 1].spin;
        const float d = b - a;
        const std::int8_t sign = d >= 0.0f ? 1 : -1;
        // A lock, once engaged, outlasts the threshold while the difference keeps its sign and
        // exceeds what turning itself causes. With yaw 0.3 and radius 0.3 that bound is 2.
        const bool stays = v->diffLock[axle] == sign && v->radius != 0.0f && std::fabs(d) > 2.0f * yaw / v->radius;
        if (stays || std::fabs(d) > threshold) {
            v->diffLock[axle] = sign;
            if (!variant) {
                a = b = (a + b) * 0.5f;
            } else {
                const float half = (d - qv_DynVehicle_Sign(d) * threshold) * 0.5f;
                a += half;
                b -= half;
            }
        } else {
            v->diffLock[axle] = 0;
        }
    }
    const float threshold = v->lsdThreshold[2];
    if (threshold < 0.0f || v->handBrake != 0.0f) return;
    // QvMiddleImpulse works on a plain array, so the spins are copied out here and written back at
    // the end. An early return leaves the wheels as they were.
    float spin[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) spin[i] = v->wheels[i].spin;
    float d = (spin[2] + spin[3]) - (spin[0] + spin[1]);
    const std::int8_t sign = d >= 0.0f ? 1 : -1;
    // The difference the middle lock allows for steering grows with speed and with the square of
    // the angle: speed 20 at angle 0.1 gives 20 x 0.01 x 12.25 = 2.45.
    const float hold = std::fabs(v->bodyVelocity.z) * v->steeringAngle * v->steeringAngle * 12.25f;
    const bool stays = v->diffLock[2] == sign && std::fabs(d) > hold;
    if (!(stays || std::fabs(d) > threshold)) {
        v->diffLock[2] = 0;
        return;
    }
    v->diffLock[2] = sign;
    if (variant) d -= qv_DynVehicle_Sign(d) * threshold;
    QvMiddleImpulse(v, spin, &v->driveSpeed, d, qv_DynVehicle_StepSeconds(v), &v->reaction[0]);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].spin = spin[i];
}

// Runs a step in a fixed order: wheel frames and limits, applied impulses and rolling resistance,
// the lateral solve near standstill, the sub-steps, then the differentials. Each stage reads what
// the one before it left on the wheels, and the budgets must be set before the call.
void qv_DynVehicle_TyreStep(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_TyreStep needs its dyn vehicle");
    if (v->flags & kQvVehSimpleTyres) {
        qv_DynVehicle_SimpleTyres(v);
        return;
    }
    qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float dt = qv_DynVehicle_StepSeconds(v);
    const float k = v->steeringAngle * v->forwardSign;
    const float lean_reduction = s.Get(kQvVpTyreLeanFrctionReduction);
    const bool old_model = v->flags & kQvVehOldWheelModel;
    if (old_model && v->shareSquares != 0.0f) {
        float grip = 0.0f;
        for (const qvDynVehicleWheel& w : v->wheels) grip += w.budget * w.share;
        // Caps the drive at 1.2 times what the driven tyres can carry. Two wheels with share 0.5
        // and budget 4000 at traction factor 1 give 1.2 x 4000 / 0.5 = 9600, which is 4800 for
        // each.
        v->driveForce = std::min(v->driveForce, 1.2f * v->tractionFactor * grip / v->shareSquares);
    }
    // 1. Axles, limits and contact motion.
    for (qvDynVehicleWheel& w : v->wheels) {
        // Reset first, so a wheel that has left the ground cannot pass QvTakesForce on its
        // previous limit.
        w.limit = 0.0f;
        if (w.load > 0.0f && w.budget > 0.0f) {
            QvPrepareWheel(v, w, dt, k, lean_reduction);
        } else {
            if (!old_model) QvRunDown(v, w, dt);
            w.brakeTorque = 0.0f;
        }
    }
    // 3. Applied impulses and angular responses; 2. rolling resistance through them.
    const bool driving = v->driveForce != 0.0f || v->extraDriveForce != 0.0f;
    float drive[kQvDynVehicleWheels] = {}, extra[kQvDynVehicleWheels] = {};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        // A wheel that cannot push against the ground gets no drive impulse.
        if (w.limit != 0.0f && w.share != 0.0f && driving) {
            drive[i] = v->driveForce * w.share * dt;
            extra[i] = v->extraDriveForce * w.share * dt;
        }
        drive[i] += w.brakeTorque * dt;
        // On wheels 2 and 3 the hand brake replaces the drive and foot brake impulse instead of
        // adding to it.
        if (v->handBrake != 0.0f && i >= 2) drive[i] = v->handBrake * 0.5f * dt;
        w.applied = drive[i];
        if (!QvTakesForce(w)) continue;
        // Rolling resistance turns the body through these responses, so they have to come first.
        QvResponses(v, w);
        if (!old_model) QvRollingResistance(v, w, dt);
    }
    float lateral[kQvDynVehicleWheels];
    if (old_model) {
        // Impulses over the whole step: the lateral solve and a traction circle per wheel.
        float side_velocity[kQvDynVehicleWheels];
        qv_DynVehicle_LateralSolve(v, v->bodyVelocity, body->omega, lateral, side_velocity);
        for (int i = 0; i < kQvDynVehicleWheels; ++i) {
            v->wheels[i].sideForce = lateral[i];
            v->wheels[i].sideVelocity = side_velocity[i];
        }
        qv_DynVehicle_OldWheelLongitudinal(v, drive, extra, lateral);
        qv_DynVehicle_ApplyLateralImpulses(v, lateral);
        return;
    }
    // Near standstill slip ratios mean nothing: the lateral forces of the step come from the lateral solve.
    v->fixedLateral = std::fabs(v->bodyVelocity.z - v->groundReference.z) < 0.5f;
    if (v->fixedLateral) {
        qv_DynVehicle_LateralSolve(v, v->bodyVelocity, body->omega, lateral, nullptr);
        // The solve returns impulses, and the sub-steps need forces. This has to happen before the
        // wheels are gathered below, which copies fixedSide.
        for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].fixedSide = lateral[i] / dt;
    }
    // 4. The sub-steps.
    qvTyreState state{v->bodyVelocity, body->omega, {}, v->driveSpeed};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) state.spin[i] = v->wheels[i].spin;
    qvTyreSums sums;
    const float h = dt / static_cast<float>(kQvTyreSubSteps);
    TyreWheels wheels;
    QvGatherTyreWheels(v, &wheels);
    TyreLast last;
    TyreLanes lanes = QvToLanes(state);
    for (int step = 0; step < kQvTyreSubSteps; ++step) QvTyreSubStep(v, wheels, &lanes, h, &sums, &last);
    state = QvFromLanes(lanes);
    QvWriteTyreLast(v, wheels, last);
    // 5. Means over the sub-steps.
    const float steps = static_cast<float>(kQvTyreSubSteps);
    // The sums hold one force per sub-step, so dividing by 60 gives the mean force over the step.
    v->reaction[0] += sums.reaction / steps;
    v->driveForce += sums.correction / steps;
    // Reported just when the mean exceeds 1 in size: a sum of 90 over 60 sub-steps gives -1.5, and
    // a sum of 50 gives 0.
    for (int axle = 0; axle < 2; ++axle) v->skid[axle] = std::fabs(sums.slip[axle]) > steps ? -sums.slip[axle] / steps : 0.0f;
    v->bodyVelocity = state.velocity;
    body->omega = state.omega;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].spin = state.spin[i];
    v->driveSpeed = state.driveSpeed;
    // Derives the world velocity from bodyVelocity, so it must follow the assignment above;
    // without it the sub-steps' result would not reach the body.
    qv_DynVehicle_StoreBodyVelocity(v);
    // 6.
    qv_DynVehicle_UpdateDifferentials(v);
}

// Lets the player bend the flight path, tilt it up or down and turn the body. The effect fades in
// with the number of calls counted in airSteps, and a maximum acceleration of 0 in the setup turns
// it off.
void qv_DynVehicle_AfterTouch(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_AfterTouch needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    const float max_acc = s.Get(kQvVpSTAfterTouchMaxAcc);
    if (max_acc == 0.0f) return;
    qvPhysicsObject* body = v->body;
    const float dt = qv_DynVehicle_StepSeconds(v);
    if (v->handBrake == 0.0f) v->powerSlide = false;
    // The count stops at 255, so the start and full times must fit within 255 steps for the fade
    // to complete.
    if (v->airSteps < 255) ++v->airSteps;
    const qvM34& m = body->worldMatrix;
    const qvV3 z_axis{m.m[2][0], m.m[2][1], m.m[2][2]};
    // With the z axis within about 18 degrees of vertical, its horizontal part is too short to
    // give a steady heading.
    if (std::fabs(z_axis.y) > 0.95f) return;
    float tx = z_axis.x, tz = z_axis.z;
    const float heading = std::sqrt(tx * tx + tz * tz);
    if (heading == 0.0f) return;
    tx /= heading;
    tz /= heading;
    qvV3& vel = body->velocity;
    // Splits the horizontal velocity into parts along the heading and at right angles to it.
    const float across = vel.x * tz - vel.z * tx, along = vel.x * tx + vel.z * tz;
    const float speed = std::sqrt(across * across + along * along);
    if (speed < 1.0f) return;
    const int start = static_cast<int>(s.Get(kQvVpSTAfterTouchTimeStart) / dt);
    const int full = static_cast<int>(s.Get(kQvVpSTAfterTouchTimeMax) / dt);
    // With start 10 and full 30, f is 0.5 at step 20. When both times fall on the same step, the
    // effect switches on at once.
    const float f = full != start ? std::clamp(static_cast<float>(v->airSteps - start) / static_cast<float>(full - start), 0.0f, 1.0f)
                                  : (v->airSteps >= start ? 1.0f : 0.0f);
    const float radius_min = 5.0f * s.Get(kQvVpSTMinSteeringRadius);
    const float curve = f * max_acc;
    // The radius at which turning at this speed takes no more than the faded acceleration: speed
    // 20 with curve 10 gives 400 / 10 = 40. A curve of 0 gives a huge radius and so practically no
    // turn.
    const float radius = curve != 0.0f ? std::max(radius_min, speed * speed / curve) : kQvFloatMax;
    const float turn = radius != 0.0f ? (v->steerRight - v->steerLeft) / radius * speed : 0.0f;
    // The horizontal velocity turned by turn x dt, kept while it stays mostly forwards.
    const float c = std::cos(turn * dt), sn = std::sin(turn * dt);
    const float nx = vel.x * c - vel.z * sn, nz = vel.x * sn + vel.z * c;
    const float new_across = nx * tz - nz * tx, new_along = nx * tx + nz * tz;
    // The turned velocity must stay within a cone about the heading that widens with f, up to 45
    // degrees at f = 1. Backward motion or f = 0 fails the test and leaves the velocity alone.
    if (std::fabs(new_across) < f * new_along) {
        vel.x = nx;
        vel.z = nz;
    }
    if (std::fabs(v->hold) > 0.75f) {
        const float old_speed = qv_V3_Length(vel);
        vel.y += v->hold > 0.0f ? -dt * s.Get(kQvVpSTAfterTouchLeanForwardAcc) : dt * s.Get(kQvVpSTAfterTouchLeanBackAcc);
        const float new_speed = qv_V3_Length(vel);
        // Tilting the path may not add its full gain in speed: the result is the geometric mean of
        // old and new, so a rise from 20 to 22 ends at about 20.98. A loss of speed is kept.
        if (new_speed > old_speed && new_speed != 0.0f) qv_V3_Scale(&vel, std::sqrt(old_speed / new_speed));
    }
    // The yaw about the world vertical moves towards the turn by the fraction f.
    qvV3 up;
    qv_DynVehicle_ToBody(v, &up, {0.0f, 1.0f, 0.0f});
    const float yaw = qv_V3_Dot(body->omega, up);
    const float multiplier = s.Get(kQvVpSTAfterTouchTurnMultiplier);
    // The new yaw is (1 - f) x yaw + f x turn x multiplier, so at f = 1 it equals the target. Spin
    // about the other axes is unchanged.
    qv_V3_AddScaled(&body->omega, up, turn * multiplier * f - f * yaw);
}
