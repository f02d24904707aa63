// The dynamics vehicle's tyre step, stability control, differentials and air control.
#include "engine/dynamics/vehicle/qv_DynVehicleTyres.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleLateral.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSimpleTyres.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace {

constexpr int kQvTyreSubSteps = 60;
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


qvV3 QvContactVelocity(const qvDynVehicleWheel& w, const qvV3& velocity, const qvV3& omega) {
    qvV3 u = qv_V3_CrossOf(omega, w.lever);
    qv_V3_Add(&u, velocity);
    if (w.hasGroundVelocity) qv_V3_Sub(&u, w.groundVelocity);
    return u;
}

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
    const float divisor = v->shareSquares * v->radius;
    if (divisor != 0.0f) v->reaction[0] += w.share * t / divisor;
}

void QvPrepareWheel(qvDynVehicle* v, qvDynVehicleWheel& w, float dt, float k, float lean_reduction) {
    const qvPhysicsObject* body = v->body;
    const qvV3& c = v->turningCentre;
    qvV3 axle = w.steered ? qvV3{(w.position.x - c.x) * k - 1.0f, (w.position.y - c.y) * k, (w.position.z - c.z) * k}
                          : qvV3{-1.0f, 0.0f, 0.0f};
    axle.Normalise();
    qvV3 n = w.contact.normal;
    if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &n, w.contact.normal);
    w.limit = w.budget * dt;
    const float along = qv_V3_Dot(axle, n);
    const float denominator = std::fabs(2.0f * along) + n.y;
    const float lean = denominator != 0.0f ? n.y / denominator : 0.0f;
    w.limit *= (1.0f - lean_reduction) + lean_reduction * lean * lean;
    if (w.limit == 0.0f) {
        if (!(v->flags & kQvVehOldWheelModel)) QvRunDown(v, w, dt);
        w.brakeTorque = 0.0f;
        return;
    }
    if (n.y != 0.0f) axle.y -= along / n.y;
    axle.Normalise();
    w.side = axle;
    w.forward = qv_V3_CrossOf(axle, n);
    w.forward.Normalise();
    if (w.forward.z * v->forwardSign < 0.0f) qv_V3_Negate(&w.forward);
    w.contactPoint = w.position;
    w.contactPoint.y -= w.length;
    qv_V3_SubTo(&w.lever, w.contactPoint, body->centreOfMass);
    const qvV3 u = QvContactVelocity(w, v->bodyVelocity, body->omega);
    const float vf = qv_V3_Dot(w.forward, u), vs = qv_V3_Dot(w.side, u);
    if (std::fabs(vf) <= 0.0001f * std::fabs(vs)) {
        const bool one_positive = (-vs > 0.0f) != (vf > 0.0f);
        w.slipAngleRatio = one_positive ? -kQvSlipAngleCap : kQvSlipAngleCap;
    } else {
        w.slipAngleRatio = -vs / vf;
    }
}

void QvResponses(qvDynVehicle* v, qvDynVehicleWheel& w) {
    const qvDynVehicleSetup& s = *v->setup;
    w.responseLong = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.forward), v->body);
    w.responseLat = qv_DynVehicle_DivideByInertia(qv_V3_CrossOf(w.lever, w.side), v->body);
    const float pitch = s.Get(kQvVpSuspensionPitchFactor), roll = s.Get(kQvVpSuspensionRollFactor);
    w.responseLong.x *= pitch;
    w.responseLong.z *= pitch;
    w.responseLat.x *= roll;
    w.responseLat.z *= roll;
    if (v->flags & kQvVehNoRollZ) w.responseLat.z = 0.0f;
}

void QvRollingResistance(qvDynVehicle* v, qvDynVehicleWheel& w, float dt) {
    const qvPhysicsObject* body = v->body;
    const qvV3 u = QvContactVelocity(w, v->bodyVelocity, body->omega);
    const float vf = qv_V3_Dot(w.forward, u);
    const float drag = w.surface ? w.surface->rollingDrag : 0.0f;
    const float impulse = -(drag * w.load * dt * vf * 0.05f) - w.rollingResistance * w.load * dt * qv_DynVehicle_Sign(vf);
    qv_V3_AddScaled(&v->bodyVelocity, w.forward, impulse / qv_DynVehicle_Mass(v));
    qv_V3_AddScaled(&v->body->omega, w.responseLong, impulse);
}

// The middle differential's impulse over h: x the spin difference taken out, y the drive's share.
void QvMiddleImpulse(qvDynVehicle* v, float* spin, float* drive_speed, float d, float h, float* reaction) {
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
    if (y != 0.0f) {
        *drive_speed -= dd * y;
        const float r = v->radius * s * h;
        if (r != 0.0f) *reaction -= q * (x * 0.5f) / r;
    }
}

}  // namespace

float qv_DynVehicle_FastExp(float x) { return QvPow32(1.0f + x * 0.03125f); }

float qv_DynVehicle_LongitudinalCurve(float s, float x, float p) {
    if (std::fabs(s) >= p) return qv_DynVehicle_Sign(s) * x;
    const float a = kQvLongShape / (32.0f * p);
    return qv_DynVehicle_Sign(s) * x * kQvLongPeakScale * (1.0f - QvPow32(1.0f - a * std::fabs(s)));
}

float qv_DynVehicle_LateralCurve(float vs, float t, float y, float c) {
    if (t > c) return -qv_DynVehicle_Sign(vs) * y;
    const float b = kQvLatShape / (32.0f * c);
    return -qv_DynVehicle_Sign(vs) * y * kQvLatPeakScale * (1.0f - QvPow32(1.0f - b * t));
}

void qv_DynVehicle_CombineSlip(float* fx, float* fy, float x, float y, float sl, float t) {
    const float inverse_x = x != 0.0f ? 1.0f / x : 0.0f, inverse_y = y != 0.0f ? 1.0f / y : 0.0f;
    const float ex = *fx * inverse_x, ey = *fy * inverse_y;
    const float e = ex * ex + ey * ey;
    const float mx = sl * inverse_x, my = t * inverse_y;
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

void qv_DynVehicle_GripAndStability(qvDynVehicle* v) {
    const qvPhysicsObject* body = v->body;
    const qvDynVehicleSetup& s = *v->setup;
    const float mass = qv_DynVehicle_Mass(v);
    const float q = mass * 2.5f;
    for (qvDynVehicleWheel& w : v->wheels) {
        w.budget = q > 0.0f ? w.grip * q * std::sqrt(std::max(w.load, 0.0f) / q) : 0.0f;
        if (w.gripBoost != 0.0f) {
            w.budget *= 1.0f + w.gripBoost;
            w.gripBoost = 0.0f;
        }
        if (w.surface) w.budget *= w.surface->gripFactor;
    }
    const float change = s.Get(kQvVpStabilityGripChange), threshold = s.Get(kQvVpStabilityThreshold);
    const float speed = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
    if (v->wheelsOnGround < 3 || change == 0.0f || v->handBrake != 0.0f || speed < kQvDynVehicleTiny || threshold < 0.0f) return;
    float budgets = 0.0f;
    qvV3 normal{};
    for (const qvDynVehicleWheel& w : v->wheels) {
        budgets += w.budget;
        qvV3 n = w.contact.normal;
        if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &n, w.contact.normal);
        qv_V3_AddScaled(&normal, n, w.load);
    }
    normal.Normalise();
    const float f = budgets / (mass * speed);
    const float yaw = qv_V3_Dot(body->omega, normal);
    const float w = std::fabs(yaw);
    const float steer = std::fabs(v->steeringAngle);
    const bool with_yaw = v->steeringAngle * yaw > 0.0f;
    float g = 0.0f;
    const bool oversteer = f < w && threshold * f > 0.01f;
    if (!(v->flags & kQvVehStabilityVariant)) {
        if (oversteer) g = change * std::min(w / f - threshold, 1.0f);
        else if (steer * speed > w && with_yaw) g = -change * std::min(std::min(steer * speed, f) / w - 1.0f, 1.0f);
    } else {
        const float lock = v->steeringFactor != 0.0f ? steer / v->steeringFactor : 0.0f;
        if (oversteer) {
            g = change * std::min(w / f - threshold, 1.0f);
            if (lock >= 0.5f) g *= 1.0f - v->throttle;
        }
        if (lock < 0.1f) g += change * lock * 10.0f;
        if (steer * speed > w && with_yaw && lock >= 0.5f) {
            g -= (lock - 0.5f) * 2.0f * v->throttle * change * std::min((steer * speed - w) * 0.2f, 1.0f);
        }
        g = std::clamp(g, -std::fabs(change), std::fabs(change));
    }
    const float h = g * 0.5f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& wheel = v->wheels[i];
        if (wheel.grip == 0.0f) continue;
        const float moved = i < 2 ? -wheel.baseGrip * h : wheel.baseGrip * h;
        wheel.budget *= (wheel.grip + moved) / wheel.grip;
    }
}

void qv_DynVehicle_TyreForces(qvDynVehicle* v, const qvTyreState& eval, const qvTyreState& start, float h,
                              qvTyreState* out, qvTyreSums* sums) {
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    const float radius = v->radius, inertia = v->wheelInertia, s = v->shareSquares;
    const float tf = v->tractionFactor;
    *out = start;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        if (!QvTakesForce(w)) continue;
        const float extra_slip = w.surface ? w.surface->slip : 0.0f;
        const float p_peak = kQvPeakSlip + extra_slip;
        const float t_crit = w.criticalTangent + extra_slip;
        const float x = tf * w.grip * (w.surface ? w.surface->gripFactor : 1.0f) * w.load;
        const float y = w.budget;
        // 1-2. Contact motion and longitudinal slip.
        const qvV3 u = QvContactVelocity(w, eval.velocity, eval.omega);
        const float vf = qv_V3_Dot(w.forward, u), vs = qv_V3_Dot(w.side, u);
        const float e = eval.spin[i] * radius - vf;
        w.slipVelocity = e;
        const float slip = e / std::max(std::fabs(vf), 0.001f);
        float fx = qv_DynVehicle_LongitudinalCurve(slip, x, p_peak);
        // 3. Low speed: towards the force that matches the wheel to the road within one step.
        float p = 0.0f;
        float sl = slip;
        if (std::fabs(vf) < kQvLowSpeed && radius != 0.0f && x != 0.0f) {
            p = std::fabs(vf) * 0.125f;
            float stop = ((eval.spin[i] - vf / radius) / (radius * dt)) * inertia + w.applied / dt;
            stop = std::clamp(stop, -x, x);
            fx = p * fx + (1.0f - p) * stop;
            sl = p * slip + (1.0f - p) * stop * p_peak / (kQvLongShape * kQvLongPeakScale * x);
        }
        w.longSlip = sl;
        // 4. Lateral slip.
        float t = 0.0f, fy = 0.0f;
        if (v->fixedLateral) {
            fy = w.fixedSide;
            t = y != 0.0f ? std::fabs(fy) * t_crit / (y * kQvLatShape) : 0.0f;
        } else if (std::fabs(vs) > kQvDynVehicleTiny) {
            t = std::fabs(vs / std::max(std::fabs(vf), 0.001f));
            fy = qv_DynVehicle_LateralCurve(vs, t, y, t_crit);
        }
        if (sums && t_crit != 0.0f && t != 0.0f) sums->slip[i / 2] += (t / t_crit) * qv_DynVehicle_Sign(vs) * p;
        w.latSlip = qv_DynVehicle_Sign(vs) * t;
        w.sideVelocity = vs;
        // 5. Combined slip, then the loss past the peak.
        qv_DynVehicle_CombineSlip(&fx, &fy, x, y, sl, t);
        if (std::fabs(sl) > p_peak) fx -= fx * std::min((std::fabs(sl) - p_peak) * 0.5f, 0.05f);
        w.sideForce = fy;
        w.longForce = fx;
        // 6. On the body.
        qvV3 force;
        qv_V3_ScaleTo(&force, w.forward, fx);
        qv_V3_AddScaled(&force, w.side, fy);
        qv_V3_AddScaled(&out->velocity, force, h / mass);
        qv_V3_AddScaled(&out->omega, w.responseLong, fx * h);
        qv_V3_AddScaled(&out->omega, w.responseLat, fy * h);
        // 7. On the wheel.
        const bool skidding = std::fabs(sl) >= p_peak;
        if (w.share == 0.0f) {
            if (!(std::fabs(vf) >= 1.0f && skidding)) fx -= w.brakeTorque;
        } else {
            if (sums && s != 0.0f) sums->reaction += (w.share / s) * fx;
            const bool opposed = (w.brakeTorque > 0.0f && start.spin[i] < 0.0f) || (w.brakeTorque < 0.0f && start.spin[i] > 0.0f);
            if (!(std::fabs(vf) >= kQvLowSpeed && skidding) && opposed) {
                if (sums && s != 0.0f) sums->correction += (w.share / s) * w.brakeTorque;
                fx -= w.brakeTorque;
            }
        }
        if (inertia != 0.0f) out->spin[i] = start.spin[i] - fx * h * radius / inertia;
    }
    if (v->handBrake != 0.0f && inertia != 0.0f) {
        const float step = std::fabs(v->handBrake) * 0.5f * h / inertia;
        float removed[2];
        for (int i = 2; i < 4; ++i) {
            float& spin = out->spin[i];
            const float before = spin;
            spin = std::fabs(spin) <= step ? 0.0f : spin - qv_DynVehicle_Sign(spin) * step;
            removed[i - 2] = before - spin;
        }
        const float divisor = s * radius * h;
        if (sums && divisor != 0.0f) {
            sums->correction += (v->wheels[2].share * removed[0] + v->wheels[3].share * removed[1]) * inertia / divisor;
        }
    }
    // 8. The drive and the driven wheels meet.
    const float dd = v->inverseDriveInertia;
    out->driveSpeed = (v->driveForce + v->extraDriveForce) * h * radius * dd + start.driveSpeed;
    if (inertia != 0.0f) {
        float sum = 0.0f;
        for (int i = 0; i < kQvDynVehicleWheels; ++i) sum += v->wheels[i].share * out->spin[i];
        const float divisor = s / inertia + dd;
        if (divisor != 0.0f) {
            const float r = (out->driveSpeed - sum) / divisor;
            out->driveSpeed -= dd * r;
            for (int i = 0; i < kQvDynVehicleWheels; ++i) out->spin[i] += v->wheels[i].share * r / inertia;
        }
    }
}

void qv_DynVehicle_LockDifferentials(qvDynVehicle* v, qvTyreState* state, float h, qvTyreSums* sums) {
    const bool variant = v->flags & kQvVehDiffVariant;
    for (int axle = 0; axle < 2; ++axle) {
        const float threshold = v->lsdThreshold[axle];
        if (!v->diffLock[axle] || threshold < 0.0f) continue;
        float& a = state->spin[axle * 2];
        float& b = state->spin[axle * 2 + 1];
        const float d = b - a;
        v->diffLock[axle] = d >= 0.0f ? 1 : -1;
        if (!variant) {
            a = b = (a + b) * 0.5f;
        } else if (std::fabs(d) > threshold) {
            const float half = (d - qv_DynVehicle_Sign(d) * threshold) * 0.5f;
            a += half;
            b -= half;
        }
    }
    const float threshold = v->lsdThreshold[2];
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

void qv_DynVehicle_TyreSubStep(qvDynVehicle* v, qvTyreState* state, float h, qvTyreSums* sums) {
    if (v->diffLock[0] || v->diffLock[1] || v->diffLock[2]) qv_DynVehicle_LockDifferentials(v, state, h, sums);
    qvTyreState mid;
    qv_DynVehicle_TyreForces(v, *state, *state, h * 0.5f, &mid, nullptr);
    qvTyreState end;
    qv_DynVehicle_TyreForces(v, mid, *state, h, &end, sums);
    *state = end;
}

void qv_DynVehicle_UpdateDifferentials(qvDynVehicle* v) {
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
    float spin[kQvDynVehicleWheels];
    for (int i = 0; i < kQvDynVehicleWheels; ++i) spin[i] = v->wheels[i].spin;
    float d = (spin[2] + spin[3]) - (spin[0] + spin[1]);
    const std::int8_t sign = d >= 0.0f ? 1 : -1;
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

void qv_DynVehicle_TyreStep(qvDynVehicle* v) {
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
        v->driveForce = std::min(v->driveForce, 1.2f * v->tractionFactor * grip / v->shareSquares);
    }
    // 1. Axles, limits and contact motion.
    for (qvDynVehicleWheel& w : v->wheels) {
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
        if (w.limit != 0.0f && w.share != 0.0f && driving) {
            drive[i] = v->driveForce * w.share * dt;
            extra[i] = v->extraDriveForce * w.share * dt;
        }
        drive[i] += w.brakeTorque * dt;
        if (v->handBrake != 0.0f && i >= 2) drive[i] = v->handBrake * 0.5f * dt;
        w.applied = drive[i];
        if (!QvTakesForce(w)) continue;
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
        for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].fixedSide = lateral[i] / dt;
    }
    // 4. The sub-steps.
    qvTyreState state{v->bodyVelocity, body->omega, {}, v->driveSpeed};
    for (int i = 0; i < kQvDynVehicleWheels; ++i) state.spin[i] = v->wheels[i].spin;
    qvTyreSums sums;
    const float h = dt / static_cast<float>(kQvTyreSubSteps);
    for (int step = 0; step < kQvTyreSubSteps; ++step) qv_DynVehicle_TyreSubStep(v, &state, h, &sums);
    // 5. Means over the sub-steps.
    const float steps = static_cast<float>(kQvTyreSubSteps);
    v->reaction[0] += sums.reaction / steps;
    v->driveForce += sums.correction / steps;
    for (int axle = 0; axle < 2; ++axle) v->skid[axle] = std::fabs(sums.slip[axle]) > steps ? -sums.slip[axle] / steps : 0.0f;
    v->bodyVelocity = state.velocity;
    body->omega = state.omega;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].spin = state.spin[i];
    v->driveSpeed = state.driveSpeed;
    qv_DynVehicle_StoreBodyVelocity(v);
    // 6.
    qv_DynVehicle_UpdateDifferentials(v);
}

void qv_DynVehicle_AfterTouch(qvDynVehicle* v) {
    const qvDynVehicleSetup& s = *v->setup;
    const float max_acc = s.Get(kQvVpSTAfterTouchMaxAcc);
    if (max_acc == 0.0f) return;
    qvPhysicsObject* body = v->body;
    const float dt = qv_DynVehicle_StepSeconds(v);
    if (v->handBrake == 0.0f) v->powerSlide = false;
    if (v->airSteps < 255) ++v->airSteps;
    const qvM34& m = body->worldMatrix;
    const qvV3 z_axis{m.m[2][0], m.m[2][1], m.m[2][2]};
    if (std::fabs(z_axis.y) > 0.95f) return;
    float tx = z_axis.x, tz = z_axis.z;
    const float heading = std::sqrt(tx * tx + tz * tz);
    if (heading == 0.0f) return;
    tx /= heading;
    tz /= heading;
    qvV3& vel = body->velocity;
    const float across = vel.x * tz - vel.z * tx, along = vel.x * tx + vel.z * tz;
    const float speed = std::sqrt(across * across + along * along);
    if (speed < 1.0f) return;
    const int start = static_cast<int>(s.Get(kQvVpSTAfterTouchTimeStart) / dt);
    const int full = static_cast<int>(s.Get(kQvVpSTAfterTouchTimeMax) / dt);
    const float f = full != start ? std::clamp(static_cast<float>(v->airSteps - start) / static_cast<float>(full - start), 0.0f, 1.0f)
                                  : (v->airSteps >= start ? 1.0f : 0.0f);
    const float radius_min = 5.0f * s.Get(kQvVpSTMinSteeringRadius);
    const float curve = f * max_acc;
    const float radius = curve != 0.0f ? std::max(radius_min, speed * speed / curve) : kQvFloatMax;
    const float turn = radius != 0.0f ? (v->steerRight - v->steerLeft) / radius * speed : 0.0f;
    // The horizontal velocity turned by turn x dt, kept while it stays mostly forwards.
    const float c = std::cos(turn * dt), sn = std::sin(turn * dt);
    const float nx = vel.x * c - vel.z * sn, nz = vel.x * sn + vel.z * c;
    const float new_across = nx * tz - nz * tx, new_along = nx * tx + nz * tz;
    if (std::fabs(new_across) < f * new_along) {
        vel.x = nx;
        vel.z = nz;
    }
    if (std::fabs(v->hold) > 0.75f) {
        const float old_speed = qv_V3_Length(vel);
        vel.y += v->hold > 0.0f ? -dt * s.Get(kQvVpSTAfterTouchLeanForwardAcc) : dt * s.Get(kQvVpSTAfterTouchLeanBackAcc);
        const float new_speed = qv_V3_Length(vel);
        if (new_speed > old_speed && new_speed != 0.0f) qv_V3_Scale(&vel, std::sqrt(old_speed / new_speed));
    }
    // The yaw about the world vertical moves towards the turn by the fraction f.
    qvV3 up;
    qv_DynVehicle_ToBody(v, &up, {0.0f, 1.0f, 0.0f});
    const float yaw = qv_V3_Dot(body->omega, up);
    const float multiplier = s.Get(kQvVpSTAfterTouchTurnMultiplier);
    qv_V3_AddScaled(&body->omega, up, turn * multiplier * f - f * yaw);
}
