// The lateral tyre solve and the old wheel model's longitudinal rule.
#include "engine/dynamics/vehicle/qv_DynVehicleLateral.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The comparison is strict, so a wheel with limit 0 is always left out and gets no lateral
// impulse.
constexpr float kQvTakesPart = 1.1920929e-7f;  // 2^-23: a smaller limit keeps the wheel out of the solve
// Largest size of the sideways slip ratio. Once the sideways speed is more than 1024 times the
// forward speed the ratio is held there, which also covers a forward speed of 0 without dividing
// by it. Sideways 3 against forward 2 gives 1.5; against forward 0.001 it gives 1024.
constexpr float kQvSlipCap = 1024.0f;

// A zero divisor gives 0, so a singular axle system yields a zero multiplier instead of an
// infinity or NaN that would spread into the body's velocity.
float QvQuotient(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// Both axles at their limits (rule d).
void QvBothAtLimit(const float a[2][2], const float b[2], float x[2], float e[2]) {
    // A slide value already set by the single-axle attempt in qv_DynVehicle_LateralLimit is kept
    // at this point; only an empty one takes the unlimited multiplier.
    if (e[0] == 0.0f) e[0] = x[0];
    const float s0 = qv_DynVehicle_Sign(x[0]);
    x[0] = s0;
    const float c1 = QvQuotient(b[1] - a[1][0] * s0, a[1][1]);
    if (e[1] == 0.0f) e[1] = x[1];
    const float s1 = qv_DynVehicle_Sign(x[1]);
    x[1] = s1;
    const float c0 = QvQuotient(b[0] - a[0][1] * s1, a[0][0]);
    // Same test as |c0| < 1 but without the division, so it is false when a[0][0] is 0. If it
    // holds, the front equation can be met within the limit while the other axle slides, and axle
    // 0 grips again with slide 0.
    if (std::fabs(b[0] - a[0][1] * s1) < std::fabs(a[0][0])) {
        x[0] = c0;
        e[0] = 0.0f;
    } else {
        e[0] = c0;
    }
    if (std::fabs(b[1] - a[1][0] * x[0]) < std::fabs(a[1][1])) {
        x[1] = c1;
        e[1] = 0.0f;
    } else {
        e[1] = c1;
    }
    // A negative product is possible only for an axle left at its limit, since an axle that took
    // c1 multiplies it by itself. The flip makes the friction act in the direction the equation
    // asks for.
    if (c1 * x[1] < 0.0f) {
        x[1] = -x[1];
        e[1] = -e[1];
    }
    if (c0 * x[0] < 0.0f) {
        x[0] = -x[0];
        e[0] = c0;
    }
}

}  // namespace

// Solves a x = b for the axle multipliers as if grip were unlimited, then limits them to -1..1.
// With a = {2,1},{1,2} and b = {4,2}, x starts as {2,0}; axle 0 is cut to 1 with slide 2, and axle
// 1 is solved again as (2 - 1) / 2 = 0.5, which is within its limit, so the work ends there.
void qv_DynVehicle_LateralLimit(const float a[2][2], const float b[2], const int count[2], float x[2], float e[2]) {
    e[0] = e[1] = 0.0f;
    if (count[0] && count[1]) {
        const float d = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        x[0] = QvQuotient(a[1][1] * b[0] - a[0][1] * b[1], d);
        x[1] = QvQuotient(a[0][0] * b[1] - a[1][0] * b[0], d);
    } else {
        x[0] = count[0] ? QvQuotient(b[0], a[0][0]) : 0.0f;
        x[1] = count[1] ? QvQuotient(b[1], a[1][1]) : 0.0f;
    }
    if (std::fabs(x[0]) > 1.0f && std::fabs(x[1]) < 1.0f) {
        e[0] = x[0];
        x[0] = qv_DynVehicle_Sign(x[0]);
        // With no wheel taking part on the other axle there is nothing to solve again.
        if (!count[1]) {
            x[1] = 0.0f;
            return;
        }
        // Axle 0 now gives less than it was asked for, so axle 1 has to make up the difference. If
        // that pushes it to its limit too, control falls through to QvBothAtLimit.
        x[1] = QvQuotient(b[1] - a[1][0] * x[0], a[1][1]);
        if (std::fabs(x[1]) < 1.0f) return;
    } else if (std::fabs(x[1]) > 1.0f && std::fabs(x[0]) < 1.0f) {
        e[1] = x[1];
        x[1] = qv_DynVehicle_Sign(x[1]);
        if (!count[0]) {
            x[0] = 0.0f;
            return;
        }
        x[0] = QvQuotient(b[0] - a[0][1] * x[1], a[0][0]);
        if (std::fabs(x[0]) < 1.0f) return;
    } else if (std::fabs(x[0]) < 1.0f || std::fabs(x[1]) < 1.0f) {
        // Neither multiplier exceeds 1 here, so both axles grip and the slide values stay 0.
        return;
    }
    QvBothAtLimit(a, b, x, e);
}

// Finds the impulses that cancel each wheel's sideways contact velocity. The wheels are coupled
// through the body, so four unknowns are folded into one multiplier per axle, limited there, and
// spread back in proportion to each wheel's limit.
void qv_DynVehicle_LateralSolve(qvDynVehicle* v, const qvV3& velocity, const qvV3& omega, float j[kQvDynVehicleWheels],
                                float* side_velocity) {
    const float mass = qv_DynVehicle_Mass(v);
    bool part[kQvDynVehicleWheels];
    float p[kQvDynVehicleWheels], vf[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        part[i] = w.limit > kQvTakesPart;
        // Velocity of the contact point, omega x lever + velocity, taken relative to the ground
        // when that moves; otherwise a car resting on a moving surface would count as sliding.
        qvV3 c = qv_V3_CrossOf(omega, w.lever);
        qv_V3_Add(&c, velocity);
        if (w.hasGroundVelocity) qv_V3_Sub(&c, w.groundVelocity);
        p[i] = part[i] ? -qv_V3_Dot(w.side, c) : 0.0f;
        vf[i] = part[i] ? qv_V3_Dot(w.forward, c) : 0.0f;
        if (side_velocity) side_velocity[i] = p[i];
        // Slip values for the skid effects and the rest check.
        if (p[i] == 0.0f) w.latSlip = 0.0f;
        else if (std::fabs(p[i]) > std::fabs(vf[i]) && std::fabs(p[i]) > kQvSlipCap * std::fabs(vf[i]))
            w.latSlip = kQvSlipCap * qv_DynVehicle_Sign(p[i]) * qv_DynVehicle_Sign(vf[i]);
        else w.latSlip = p[i] / vf[i];
        w.longSlip = 0.0f;
        // Cleared here so that the early return below leaves valid zero impulses.
        j[i] = 0.0f;
    }
    // k[i][n] is the change of sideways velocity at wheel i for a unit lateral impulse at wheel n:
    // the linear part through the mass, plus the turning part through wheel n's angular response.
    // Rows and columns of wheels left out stay 0.
    float k[kQvDynVehicleWheels][kQvDynVehicleWheels] = {};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        for (int n = 0; n < kQvDynVehicleWheels; ++n) {
            if (!part[i] || !part[n]) continue;
            const qvDynVehicleWheel& wi = v->wheels[i];
            const qvDynVehicleWheel& wn = v->wheels[n];
            // The general entry on the diagonal too, consistent with the off-diagonal ones.
            k[i][n] = qv_V3_Dot(wi.side, wn.side) / mass + qv_V3_Dot(wi.side, qv_V3_CrossOf(wn.responseLat, wi.lever));
        }
        // The extra diagonal term grows with forward speed and makes the wheel yield, so the solve
        // asks for a smaller impulse. With t = 0.1, a forward speed of 10 and a budget of 500 it
        // adds 0.002.
        if (part[i] && (v->flags & kQvVehNoRollZ) && v->wheels[i].budget != 0.0f) {
            const qvDynVehicleWheel& w = v->wheels[i];
            const float t = w.criticalTangent + (w.surface ? w.surface->Slip() : 0.0f);
            k[i][i] += t * std::fabs(vf[i]) / w.budget;
        }
    }
    float a[2][2] = {}, b[2] = {};
    int count[2] = {};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        if (!part[i]) continue;
        const int g = v->wheels[i].axle;
        // Weighting by both limits turns the wheel equations into axle equations in x. The axle of
        // every wheel is used as an index, even of one left out, so it must be 0 or 1.
        for (int n = 0; n < kQvDynVehicleWheels; ++n) a[g][v->wheels[n].axle] += k[i][n] * v->wheels[i].limit * v->wheels[n].limit;
        b[g] += p[i] * v->wheels[i].limit;
        ++count[g];
    }
    // No wheel takes part: the impulses stay 0 and v->skid is not written.
    if (!count[0] && !count[1]) return;
    float x[2];
    qv_DynVehicle_LateralLimit(a, b, count, x, v->skid);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) j[i] = part[i] ? x[v->wheels[i].axle] * v->wheels[i].limit : 0.0f;
}

// Reads the latSlip and skid values stored by qv_DynVehicle_LateralSolve, and scales f and j in
// place, so j must go to qv_DynVehicle_ApplyLateralImpulses only after this has run.
void qv_DynVehicle_OldWheelLongitudinal(qvDynVehicle* v, float f[kQvDynVehicleWheels], float c[kQvDynVehicleWheels],
                                        float j[kQvDynVehicleWheels]) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_OldWheelLongitudinal needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    qvPhysicsObject* body = v->body;
    const float tf = v->tractionFactor, dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    const float priority = s.Get(kQvVpLateralForcePriorty);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        if (w.limit == 0.0f) continue;
        const bool driven = f[i] != 0.0f || c[i] != 0.0f;
        // Traction circle of radius tf * limit. With tf = 1, limit 100 and f = j = 80, an axle
        // that is not skidding and a speed factor of 1, the length is 113.1 and both are scaled to
        // 70.7.
        if (driven && f[i] * f[i] + (tf * j[i]) * (tf * j[i]) > (tf * w.limit) * (tf * w.limit)) {
            float share = 1.0f;
            if (v->skid[w.axle] != 0.0f) {
                share = std::fabs(priority * w.latSlip);
                j[i] *= share;
            }
            f[i] *= std::min(share, v->wheelSpeedFactor);
            const float length = std::sqrt((tf * j[i]) * (tf * j[i]) + f[i] * f[i]);
            // Both impulses at 0 stay there: nothing to scale onto the circle.
            const float scale = length != 0.0f ? tf * w.limit / length : 0.0f;
            f[i] *= scale;
            j[i] *= scale;
            // A wheel brought onto the circle has no grip left for the extra impulse.
            c[i] = 0.0f;
        }
        if (driven && w.share != 0.0f) {
            v->driveForce += w.brakeTorque;
            if (v->shareSquares != 0.0f) v->reaction[0] += w.share * f[i] / (v->shareSquares * dt);
            v->reaction[1] += c[i] / dt;
        }
        // Computed afresh for each wheel, because the wheels before it have already changed omega
        // and bodyVelocity.
        const qvV3 u = [&] {
            qvV3 r = qv_V3_CrossOf(body->omega, w.lever);
            qv_V3_Add(&r, v->bodyVelocity);
            if (w.hasGroundVelocity) qv_V3_Sub(&r, w.groundVelocity);
            return r;
        }();
        const float forward = qv_V3_Dot(w.forward, u);
        // Rolling resistance may at most cancel the body's z momentum, so it cannot push a stopped
        // car backwards. At mass 1000 and z velocity 0.002 the bound is 2; at rest it is 0.
        const float bound = std::fabs(v->bodyVelocity.z * mass);
        const float rolling = std::clamp(w.rollingResistance * w.load * dt * (forward >= 0.0f ? 1.0f : -1.0f), -bound, bound);
        const float impulse = f[i] + c[i] - rolling;
        qv_V3_AddScaled(&body->omega, w.responseLong, impulse);
        qv_V3_AddScaled(&v->bodyVelocity, w.forward, impulse / mass);
    }
}

void qv_DynVehicle_ApplyLateralImpulses(qvDynVehicle* v, const float j[kQvDynVehicleWheels]) {
    const float mass = qv_DynVehicle_Mass(v);
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        if (j[i] == 0.0f) continue;
        const qvDynVehicleWheel& w = v->wheels[i];
        qv_V3_AddScaled(&v->bodyVelocity, w.side, j[i] / mass);
        qv_V3_AddScaled(&v->body->omega, w.responseLat, j[i]);
    }
    // Called even when every impulse is 0, because v->bodyVelocity may already hold the
    // longitudinal changes, which are not stored where they are made.
    qv_DynVehicle_StoreBodyVelocity(v);
}
