// The dynamics vehicle's driving model: inputs, brakes, engine, gearbox, clutch and the rest check.
#include "engine/dynamics/vehicle/qv_DynVehicleDriving.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr float kQvRpmPerRadian = 9.549296f;      // 60 / (2 pi)
constexpr float kQvRadianPerRpm = 0.10471976f;
constexpr float kQvMphFactor = 0.44444445f;       // the set-up's speeds are in mph / 2.25
constexpr float kQvHandBrakeHold = 1e-25f;        // a hand brake that stops nothing still holds
constexpr float kQvEngineBrakeBlocked = 100.0f;   // the engine-brake timer after a gear change
constexpr float kQvSteerStep = 0.0125f;

// Divides by a set-up time; a time of 0 acts at once.
float QvRamp(float timer, float time) { return time > 0.0f ? std::min(timer / time, 1.0f) : 1.0f; }

// The step must not be negative; the result stops at the target instead of passing it.
float QvMoveTowards(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

// The ratio is wheel speed over engine speed: at 0.25 an engine turning at 400 rad/s drives the
// wheels at 100. Zero means no drive, and callers must test for it before dividing.
float QvGearRatio(const qvDynVehicle* v, int gear) {
    const qvDynVehicleEngine& e = *v->engine;
    if (gear < -1 || gear > kQvMaxGears) return 0.0f;
    return e.Ratio(gear) * e.inverseFinalDrive;
}

float QvDriveSpeedOfWheels(const qvDynVehicle* v) {
    float sum = 0.0f;
    for (const qvDynVehicleWheel& w : v->wheels) sum += w.share * w.spin;
    return sum;
}

// Moves the driven wheels' spins so that their share-weighted speed becomes target.
void QvSetDriveSpeed(qvDynVehicle* v, float target) {
    if (v->shareSquares == 0.0f) return;
    // Taking share * d off each wheel keeps the differences between equally driven wheels. Spins
    // 10 and 14 with shares 0.5 and a shareSquares of 0.5 have speed 12; for target 10, d is 4 and
    // the spins become 8 and 12.
    const float d = (QvDriveSpeedOfWheels(v) - target) / v->shareSquares;
    for (qvDynVehicleWheel& w : v->wheels) w.spin -= w.share * d;
    v->driveSpeed = target;
}

bool QvFrontTouches(const qvDynVehicle* v, int i) {
    // Contact flags alone are not enough: the suspension must also be shorter than its top length.
    const qvDynVehicleWheel& w = v->wheels[i];
    return w.length < w.top && w.contact.flags != 0;
}

qvV3 QvChassisAxis(const qvDynVehicle* v, int row) {
    const qvM34& m = v->body->worldMatrix;
    return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// ---- Steering --------------------------------------------------------------------------------------------

void QvDigitalSteering(qvDynVehicle* v) {
    const float factor = v->steeringFactor;
    float& angle = v->steeringAngle;
    if (v->flags & kQvVehAnalogSteering) {
        angle = (v->steerRight - v->steerLeft) * factor;
    } else if (v->steerLeft > 0.0f) {
        // Opposite lock is dropped in one call: with factor 0.5 and angle 0.3 the first call gives
        // 0 and the next -0.05. Left wins when both sides are pressed.
        angle = std::min(angle - 0.1f * factor, 0.0f);
    } else if (v->steerRight > 0.0f) {
        angle = std::max(angle + 0.1f * factor, 0.0f);
    } else {
        angle = QvMoveTowards(angle, 0.0f, 0.1f * factor);
    }
    angle = std::clamp(angle, -factor, factor);
}

void QvAnalogSteering(qvDynVehicle* v, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    float input = v->steerRight - v->steerLeft;
    const float q = s.Get(kQvVpAnalogQuadratic);
    // The curve softens small inputs and leaves 0 and full input where they are. With q 0.5, an
    // input of 0.5 becomes 0.125 + 0.25 = 0.375; above 1 the square is blended with a signed
    // fourth power.
    if (q <= 1.0f) input = q * std::fabs(input) * input + (1.0f - q) * input;
    else input = (q - 1.0f) * input * input * input * std::fabs(input) + (2.0f - q) * std::fabs(input) * input;
    const float a = s.Get(kQvVpAnalogStabilise);
    if (a != 0.0f) {
        const float m = (v->wheels[0].latSlip + v->wheels[1].latSlip) * 0.5f;
        // This is a parabola in the mean front slip: it is 0 at no slip, peaks at about a when the
        // slip is 0.07 and is back to 0 at 0.14, beyond which there is no help.
        const float e = (2.0f * 0.07f * std::fabs(m) - m * m) * 204.081f * a;
        if (e > 0.0f) {
            const float d = -qv_DynVehicle_Sign(m) * e * 0.1f;
            // The shift fades towards the ends, so full input stays full: with d = -0.1 an input
            // of 0.5 becomes 0.45 but 1 stays 1.
            input = input >= 0.0f ? (1.0f - d) * input + d : (1.0f + d) * input + d;
        }
    }
    const float target = v->steeringFactor * input;
    const float rate = s.Get(kQvVpAnalogMaxTurnRate) * dt;
    // A turn rate of 0 means no rate limit, and the target is taken at once.
    v->steeringAngle = rate != 0.0f ? QvMoveTowards(v->steeringAngle, target, std::fabs(rate)) : target;
}

// Damaged steering turns the wheels only part of the way to full lock.
void QvDamagedSteeringLock(qvDynVehicle* v) {
    if (!(v->steeringEfficiency < 1.0f)) return;
    // With factor 0.5 and efficiency 0.6 the lock is 0.3. An efficiency below 0 counts as 0 and
    // holds the wheels straight.
    const float lock = v->steeringFactor * std::max(v->steeringEfficiency, 0.0f);
    v->steeringAngle = std::clamp(v->steeringAngle, -lock, lock);
}

void QvSteeringSpeedLimit(qvDynVehicle* v) {
    const qvDynVehicleSetup& s = *v->setup;
    const float l1 = s.Get(kQvVpSteerLimit1), l2 = s.Get(kQvVpSteerLimit2);
    if (l1 + l2 == 0.0f || (v->flags & kQvVehAnalogSteering)) return;
    const float speed = qv_DynVehicle_ForwardSpeed(v);
    const float limit_speed = s.Get(kQvVpSteerLimitSpeed) * kQvMphFactor;
    const float t = limit_speed != 0.0f ? std::clamp(speed / limit_speed, 0.0f, 1.0f) : 1.0f;
    // steeringAngle behaves as a curvature, so a fixed sideways acceleration allows less of it
    // with the square of the speed: limits of 6 at speed 20 give 60 / 400 = 0.15. The floor on the
    // divisor leaves the steering practically free at standstill.
    const float limit = ((1.0f - t) * l1 + t * l2) * 10.0f / std::max(speed * speed, kQvDynVehicleTiny);
    // Both front wheels sliding towards the steered side hold the tighter limit.
    const float side = qv_DynVehicle_Sign(v->steeringAngle);
    const bool sliding = v->wheels[0].latSlip * side > 0.0f && v->wheels[1].latSlip * side > 0.0f;
    const float bound = sliding ? limit : 2.0f * limit;
    v->steeringAngle = std::clamp(v->steeringAngle, -bound, bound);
}

// Blends from the first slot's value at standstill to the second's at the reference speed, and
// holds it from there. A reference of 45 becomes 20, so speed 10 gives the mean; a reference of 0
// selects the second value.
float QvInterpolate(const qvDynVehicleSetup& s, int first, int second, int speed_slot, float speed) {
    const float at = s.Get(speed_slot) * kQvMphFactor;
    const float t = at != 0.0f ? std::clamp(speed / at, 0.0f, 1.0f) : 1.0f;
    return (1.0f - t) * s.Get(first) + t * s.Get(second);
}


// ---- Brakes and the engine ---------------------------------------------------------------------------------

void QvHandBrake(qvDynVehicle* v, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    qvDynVehicleEngine& e = *v->engine;
    e.brakeTimer += dt;
    const float mass = qv_DynVehicle_Mass(v);
    float force = mass * s.Get(kQvVpHandBrakeStrength) * QvRamp(e.brakeTimer, s.Get(kQvVpHandBrakeAttack));
    const float speed = qv_DynVehicle_ForwardSpeed(v);
    // The force that stops the car within this step. A larger one would push it backwards, so the
    // brake is capped here; dt must not be 0.
    const float stopping = mass * std::fabs(speed) / dt;
    force = -qv_DynVehicle_Sign(speed) * std::min(force, stopping);
    // Other code reads a handBrake of 0 as released, so a pulled brake on a standing car needs a
    // tiny nonzero value.
    v->handBrake = force != 0.0f ? force : kQvHandBrakeHold;
}

void QvSimpleEngineUpdate(qvDynVehicle* v) {
    qvDynVehicleEngine& e = *v->engine;
    const float g = QvGearRatio(v, e.gear);
    // The spin of a wheel that rolls without slip at the present road speed.
    float target = v->radius != 0.0f ? v->bodyVelocity.z / v->radius : 0.0f;
    if (v->restCounter > 5) target = 0.0f;
    // While braking, or with drive and reaction in balance, the wheels simply roll with the road
    // and no wheelspin is carried over.
    if (v->wheels[0].brakeTorque != 0.0f || v->handBrake != 0.0f || v->driveForce == v->reaction[0]) {
        v->driveSpeed = target;
        v->wheelSpeedFactor = 1.0f;
    } else {
        const float mass = qv_DynVehicle_Mass(v);
        float speed = 0.9f * v->driveSpeed + 0.1f * target + (v->driveForce - v->reaction[0]) / mass;
        const float direction = e.gear < 0 ? -1.0f : 1.0f;
        // Drive can make the wheels faster than the road in the gear's direction, not slower: in a
        // forward gear with target 20, a speed of 18 is raised to 20.
        if ((speed - target) * direction < 0.0f) speed = target;
        v->driveSpeed = speed;
        if (!(v->flags & kQvVehNoWheelSmoothing)) v->wheelSpeedFactor = std::min((speed - target) * 0.5f + 1.0f, 5.0f);
    }
    const float top = e.maxRevs * kQvRadianPerRpm;
    // In gear the engine follows the wheels. Out of gear it climbs by up to 50 rad/s a step under
    // a pedal, or loses a tenth a step without one.
    if (e.gear != 0 && g != 0.0f) e.speed = v->driveSpeed / g;
    else if (v->throttle > 0.0f || v->brake > 0.0f) e.speed += v->throttle * 50.0f;
    else e.speed *= 0.9f;
    e.speed = std::clamp(e.speed, 0.0f, top);
    e.rpm = e.speed * kQvRpmPerRadian;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        const bool touches = w.length < w.top;
        if (touches || (w.share > 0.1f && e.gear != 0)) w.spin = v->driveSpeed;
        else w.spin *= 0.95f;
    }
    // This must follow the loop, which would otherwise set these two spins again.
    if (v->handBrake != 0.0f) v->wheels[2].spin = v->wheels[3].spin = 0.0f;
}

// The brake torques of a brake of the given force on every wheel.
void QvBrakeWheels(qvDynVehicle* v, float force, float dt) {
    const float balance = v->setup->Get(kQvVpBrakeBalance);
    // With a forwardSign of 1 or -1 this undoes the sign inside the forward speed and gives the
    // speed along the chassis z axis.
    const float speed = qv_DynVehicle_ForwardSpeed(v) * v->forwardSign;
    for (qvDynVehicleWheel& w : v->wheels) {
        // The balance is a percentage for a pair of wheels, halved for one wheel: 60 gives a
        // steered wheel 0.3 of the force and an unsteered one 0.2.
        const float share = (w.steered ? balance : 100.0f - balance) * 0.005f;
        const float f = force * share;
        if (w.travel >= w.top) {
            float torque = f;
            const bool old_model = v->flags & kQvVehOldWheelModel;
            // The cap is what stops the spin within this step, so the brake cannot turn the wheel
            // the other way.
            if (!old_model && v->radius != 0.0f) torque = std::min(torque, v->wheelInertia * std::fabs(w.spin) / (v->radius * dt));
            w.brakeTorque = -qv_DynVehicle_Sign(w.spin) * torque;
        } else {
            w.brakeTorque = -qv_DynVehicle_Sign(speed) * f;
        }
    }
}

}  // namespace

// Speed is measured against the ground reference, so a car standing on something that moves can
// read 0. A negative result means rolling backwards.
float qv_DynVehicle_ForwardSpeed(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ForwardSpeed needs its dyn vehicle");
    return (v->bodyVelocity.z - v->groundReference.z) * v->forwardSign;
}

// The revs the road speed would give in the gear, whatever the engine does now, so a gear can be
// judged before it is chosen. At speed 20, radius 0.3 and ratio 0.25 it gives about 2546.
float qv_DynVehicle_RpmInGear(const qvDynVehicle* v, int gear) {
    const float g = QvGearRatio(v, gear);
    if (g == 0.0f || v->radius == 0.0f) return 0.0f;
    return (v->bodyVelocity.z - v->groundReference.z) / v->radius / g * kQvRpmPerRadian;
}

float qv_DynVehicle_CurveTorque(const qvDynVehicleEngine& e, float rpm) {
    // Written this way round so that a NaN becomes 0 as well; with the upper cap on the next line
    // the conversion to int stays defined.
    if (!(rpm >= 0.0f)) rpm = 0.0f;
    const int whole = static_cast<int>(std::min(rpm, 1e6f));
    const int k = whole / 1000;
    // The curve has a point for every 1000 rpm, so 2500 lies halfway between points 2 and 3.
    const float f = static_cast<float>(whole % 1000) / 1000.0f;
    if (k > kQvTorqueCurvePoints - 1) return 0.0f;
    // The last point has no successor to blend with, so its torque holds for its whole 1000 rpm;
    // beyond that the torque is 0.
    if (k == kQvTorqueCurvePoints - 1) return e.torque[k];
    return (1.0f - f) * e.torque[k] + f * e.torque[k + 1];
}

// Works out the force for a supposed gear and throttle without changing the vehicle, so it can be
// used to compare gears.
float qv_DynVehicle_DriveForceAtGear(const qvDynVehicle* v, int gear, float u) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_DriveForceAtGear needs its dyn vehicle");
    const qvDynVehicleEngine& e = *v->engine;
    const qvDynVehicleSetup& s = *v->setup;
    float g = QvGearRatio(v, gear);
    if (g == 0.0f || v->radius == 0.0f) return 0.0f;
    float w = qv_DynVehicle_ForwardSpeed(v) * v->forwardSign / v->radius;
    int rpm = static_cast<int>(qv_Trunc(w / g * kQvRpmPerRadian));
    if (static_cast<float>(rpm) > e.maxRevs) return 0.0f;
    if (rpm < 0) {
        rpm = 0;
        w = 0.0f;
        g = -g;
    }
    // In first gear and below, low revs are read as 2000, as if the engine were already revved for
    // the start.
    const float at = gear <= 1 && rpm <= 2000 ? 2000.0f : static_cast<float>(rpm);
    const float torque = qv_DynVehicle_CurveTorque(e, at);
    const float h = torque * u * s.Get(kQvVpPowerMultiplier) / g;
    const float* ed = e.engineFriction;
    const float* dd = e.driveFriction;
    const float wg = w / g;
    // Drive friction counts in full, but engine friction fades with the throttle and is gone at u
    // = 1. Dividing by the ratio carries it from the engine to the wheels.
    const float o = std::fabs(w) * dd[1] + dd[0] + dd[2] * w * w + (1.0f - u) / std::fabs(g) * (ed[0] + ed[1] * wg + ed[2] * wg * wg);
    return gear >= 0 ? (h - o) / v->radius : (h + o) / v->radius;
}

int qv_DynVehicle_SetGear(qvDynVehicle* v, int gear) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetGear needs its dyn vehicle");
    qvDynVehicleEngine& e = *v->engine;
    // A gear out of range is refused before anything changes.
    if (gear < -1 || gear > e.numGears) return kQvDynVehicleBadGear;
    v->clutchDown = true;
    // The timer starts below 0 and the input pass counts it up while the clutch is free to rise;
    // the clutch is released once it passes 0. A delay of 0.2 therefore keeps the drive apart for
    // about 0.2 seconds.
    e.clutchTimer = -v->setup->Get(kQvVpClutchDelay);
    // A value this far above 0.5 keeps the fading throttle in the engine torque pass from acting
    // during the change.
    e.engineBrakeTimer = kQvEngineBrakeBlocked;
    e.gear = gear;
    return 0;
}

void qv_DynVehicle_Brakes(qvDynVehicle* v, float amount) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_Brakes needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    qvDynVehicleEngine& e = *v->engine;
    const float dt = qv_DynVehicle_StepSeconds(v), mass = qv_DynVehicle_Mass(v);
    e.brakeTimer += dt;
    e.holdTimer += dt;
    float force = mass * s.Get(kQvVpBrakeForce) * amount * std::clamp(v->brakeEfficiency, 0.0f, 1.0f);
    // The force builds up over the attack time, unless the flag says that the pedal amount alone
    // shapes it.
    if (!(v->flags & kQvVehBrakeByFactor)) force *= QvRamp(e.brakeTimer, s.Get(kQvVpBrakeAttack));
    const float speed = std::fabs(qv_DynVehicle_ForwardSpeed(v));
    // The brake would stop the car within this step, so the force is cut to what just stops it and
    // direction moves on to stopped (2), later to held (3). Driven wheels still turning at 100
    // rad/s or more do not count as stopping.
    if (dt * force / mass > speed && std::fabs(v->driveSpeed) < 100.0f) {
        force = speed * mass / dt;
        if (v->direction <= 1) v->direction = 2;
        else if (v->direction == 2 && e.holdTimer > 0.4f) v->direction = 3;
    }
    // The hold time runs just while the car is nearly still.
    if (speed > 0.5f) e.holdTimer = 0.0f;
    QvBrakeWheels(v, force, dt);
}

// Turns the throttle into a drive force and a drive inertia for the dynamics pass. In gear the
// engine speed is not integrated here, since the wheels' reactions are not known yet; the engine
// update does that afterwards.
void qv_DynVehicle_EngineTorque(qvDynVehicle* v, float u) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_EngineTorque needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    qvDynVehicleEngine& e = *v->engine;
    const float dt = qv_DynVehicle_StepSeconds(v);
    v->launchFactor = 1.0f;
    if (v->flags & kQvVehOldWheelModel) {
        qv_DynVehicle_SimpleDrive(v, u);
        e.throttle = u;
        return;
    }
    float rpm = e.speed * kQvRpmPerRadian;
    // Lets a slow engine pull with the torque of 1000 rpm; the stored engine speed is not raised.
    if (u > 0.0f && rpm < 1000.0f) rpm = 1000.0f;
    float g = v->clutchDown ? 0.0f : QvGearRatio(v, e.gear);
    const float speed = std::fabs(qv_DynVehicle_ForwardSpeed(v));
    if (u == 1.0f && rpm < 3000.0f && speed < 5.0f) {
        const float k = rpm <= 2000.0f ? 1.0f : (3000.0f - rpm) * 0.001f;
        const float p = std::min(std::fabs(QvChassisAxis(v, 2).y) * 3.0f, 1.0f);
        // Helps a full-throttle start on a slope by shortening the ratio, as engine torque is
        // divided by g. At standstill, up to 2000 rpm and with the slope term at 1, the factor is
        // 0.25 and the force four times as large; on the level it stays 1.
        v->launchFactor = 1.0f - (5.0f - speed) * 0.2f * p * k * 0.75f;
        g *= v->launchFactor;
    }
    const float top = e.maxRevs * kQvRadianPerRpm;
    // Rev limiter: engine and driven wheels are brought down together, or the next update would
    // start from speeds that do not match.
    if (rpm > e.maxRevs && g != 0.0f) {
        e.speed = top;
        rpm = e.maxRevs;
        QvSetDriveSpeed(v, e.speed * g);
        e.engineBrakeTimer = 1.0f;
    }
    const float torque = qv_DynVehicle_CurveTorque(e, rpm);
    const float* dd = e.driveFriction;
    const float dv = v->driveSpeed;
    const float friction = dv >= 0.0f ? -(dd[0] + dd[1] * dv + dd[2] * dv * dv) : dd[0] + dd[1] * dv + dd[2] * dv * dv;
    if (u == 0.0f) {
        e.engineBrakeTimer += dt;
        // After the pedal is let go the throttle fades over half a second instead of dropping: 0.1
        // seconds after release it is still 0.8.
        if (!(v->flags & kQvVehAutoThrottle) && e.engineBrakeTimer < 0.5f) u = (0.5f - e.engineBrakeTimer) * 2.0f;
    } else {
        e.engineBrakeTimer = 0.0f;
    }
    const float w = e.speed;
    const float* ed = e.engineFriction;
    const float drive = s.Get(kQvVpPowerMultiplier) * torque * u * std::clamp(v->driveEfficiency, 0.0f, 1.0f);
    const float engine = (1.0f - u) * (-(ed[0] + ed[1] * w + ed[2] * w * w)) + drive;
    e.engineTorque = engine;
    // With the drive open, engine torque accelerates the engine's own inertia and the wheels feel
    // just the drive friction.
    if (e.gear == 0 || v->clutchDown || g == 0.0f) {
        if (e.inertia != 0.0f) e.speed = std::clamp(e.speed + dt * engine / e.inertia, 0.0f, top);
        v->driveForce = v->radius != 0.0f ? friction / v->radius : 0.0f;
        v->driveInertia = e.driveInertia;
    } else {
        e.driveTorque = engine / g + friction;
        v->driveForce = v->radius != 0.0f ? e.driveTorque / v->radius : 0.0f;
        // Seen from the wheels, engine inertia grows with the inverse square of the ratio: 0.2 at
        // ratio 0.25 counts as 3.2.
        v->driveInertia = e.inertia / (g * g) + e.driveInertia;
        v->driveSpeed = e.speed * QvGearRatio(v, e.gear);
    }
    e.rpm = e.speed * kQvRpmPerRadian;
    e.throttle = u;
}

// direction holds the state between steps: 0 drives forwards, 1 backwards, 2 has just stopped and
// 3 is held. The two pedals swap roles with it: in state 1 the brake pedal drives and the throttle
// brakes. Gear, clutch and brakes must be settled before the engine torque at the end.
void qv_DynVehicle_ProcessInputs(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ProcessInputs needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    qvDynVehicleEngine& e = *v->engine;
    const float dt = qv_DynVehicle_StepSeconds(v);
    // 1-3. Steering.
    if (v->flags & kQvVehSimpleTyres) {
        QvDigitalSteering(v);
        QvDamagedSteeringLock(v);
        // The pedals are not processed: the simple-tyre model reads the driver's hand brake as it is.
        v->handBrake = v->handBrakeInput;
        return;
    }
    if (v->steeringLocked) v->steeringAngle = 0.0f;
    else if (v->flags & kQvVehAnalogSteering) QvAnalogSteering(v, dt);
    else qv_DynVehicle_KeyboardSteering(v);
    QvDamagedSteeringLock(v);
    QvSteeringSpeedLimit(v);
    // 4. Clutch.
    v->driveForce = 0.0f;
    // Clear last step's torques, as the brakes write them just in steps where they act.
    for (qvDynVehicleWheel& w : v->wheels) w.brakeTorque = 0.0f;
    const bool throttle = v->throttle > 0.0f, brake = v->brake > 0.0f;
    const bool hand = v->handBrakeInput != 0.0f;
    v->handBrake = 0.0f;
    float throttle_in = v->throttle, brake_in = v->brake;
    if ((throttle && brake) || hand || v->hold != 0.0f) {
        // The clutch timer stands still while these conditions last, so the release delay resumes
        // afterwards.
        v->clutchDown = true;
    } else if (v->clutchDown) {
        e.clutchTimer += dt;
        if (e.clutchTimer > 0.0f) {
            qv_DynVehicle_ReleaseClutch(v);
        } else if (v->direction == 0) {
            // Until the clutch is up, the pedal that drives in the present direction is treated as
            // released.
            throttle_in = 0.0f;
        } else if (v->direction == 1) {
            brake_in = 0.0f;
        }
    }
    e.throttle = 0.0f;
    const float speed = qv_DynVehicle_ForwardSpeed(v);
    const bool auto_throttle = v->flags & kQvVehAutoThrottle;
    float u = 0.0f;
    // 5. Throttle.
    if (throttle_in > 0.0f) {
        if (v->direction >= 2) v->direction = 0;
        if (v->direction == 1) {
            if (speed > 0.1f) {
                v->direction = 0;
            } else {
                // The throttle brakes a car that is still reversing. Once the brake has stopped
                // it, direction is 2 and the next step turns that into 0.
                qv_DynVehicle_Brakes(v, throttle_in);
                if (e.gear > 0) v->clutchDown = true;
            }
        } else {
            // 157.08 rad/s is 1500 rpm. Rolling back at low revs switches to state 1, so u stays 0
            // in this step and the throttle brakes from the next one.
            if (e.speed < 157.07964f && speed < -0.1f) v->direction = 1;
            if ((e.gear <= 0) && !v->clutchDown && v->direction == 0) {
                float engage = 2000.0f;
                const float slope = QvChassisAxis(v, 2).y;
                // An uphill start waits for higher revs: a slope of 0.1 with a red line of 7000
                // engages first gear above 2400 rpm. Until then the car stays in neutral and the
                // engine can rev up.
                if (slope > 0.0f && s.Get(kQvVpRedLine) > 3000.0f) engage = slope * (s.Get(kQvVpRedLine) - 3000.0f) + 2000.0f;
                e.gear = e.speed * kQvRpmPerRadian > engage ? 1 : 0;
            }
            if (!brake && !hand) e.brakeTimer = 0.0f;
            if (v->direction == 0) u = auto_throttle ? throttle_in : 1.0f;
        }
    }
    // 6. Brake.
    if (brake_in > 0.0f) {
        if (speed > 0.4f) v->direction = 0;
        // Pressing the brake again on a stopped car selects reverse.
        if (v->direction >= 2) v->direction = 1;
        if (v->direction == 0) {
            if (e.gear < 0) v->clutchDown = true;
            if (!throttle) u = 0.0f;
            // Rolling backwards enters state 1 here, and the test right below then acts on it
            // within the same step.
            if (speed < -0.2f) v->direction = 1;
            else qv_DynVehicle_Brakes(v, brake_in);
        }
        if (v->direction == 1) {
            if (!v->clutchDown) e.gear = -1;
            if (!throttle && !hand) e.brakeTimer = 0.0f;
            u = s.Get(kQvVpReversePowerMulitplier) * (auto_throttle ? brake_in : 1.0f);
        }
    }
    // 7. Neither pedal.
    if (!(throttle_in > 0.0f) && !(brake_in > 0.0f)) {
        // Coasting against the chosen gear with wheels on the ground would drive the engine
        // backwards, so the gear is dropped.
        if (v->wheelsOnGround != 0 && static_cast<float>(e.gear) * speed < 0.0f) e.gear = 0;
        u = 0.0f;
        if (v->direction >= 2) {
            v->direction = 3;
            qv_DynVehicle_Brakes(v, s.Get(kQvVpParkingBrakeStrength));
        } else {
            e.holdTimer = 1.0f;
        }
    }
    // 8. Hand brake.
    if (hand) QvHandBrake(v, dt);
    // Called even with u at 0: friction, engine braking and the fading throttle still have to be
    // worked out.
    qv_DynVehicle_EngineTorque(v, u);
}

void qv_DynVehicle_ReleaseClutch(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ReleaseClutch needs its dyn vehicle");
    qvDynVehicleEngine& e = *v->engine;
    v->clutchDown = false;
    const float g = QvGearRatio(v, e.gear);
    const float w = e.speed, dv = QvDriveSpeedOfWheels(v);
    const float divisor = e.driveInertia * g * g + e.inertia;
    if (divisor <= 0.0f) return;
    // The engine and the wheels come together at one speed that keeps 0.9 of their joint spin
    // energy. With engine inertia 0.2 at 300 rad/s, drive inertia 2 at rest and ratio 0.25, that
    // is sqrt(0.9 * 18000 / 0.325), about 223 rad/s.
    e.speed = std::sqrt(std::max(0.9f * (e.inertia * w * w + e.driveInertia * dv * dv) / divisor, 0.0f));
    e.rpm = e.speed * kQvRpmPerRadian;
    // The wheels must be set to the same joint speed, or the ratio between the two would not hold.
    if (g != 0.0f) QvSetDriveSpeed(v, e.speed * g);
}

void qv_DynVehicle_EngineUpdate(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_EngineUpdate needs its dyn vehicle");
    qvDynVehicleEngine& e = *v->engine;
    const float dt = qv_DynVehicle_StepSeconds(v);
    if (e.gear != 0 && !v->clutchDown) {
        // The launch factor must be the one the torque pass used, so that force and engine speed
        // are converted by the same ratio.
        const float g = QvGearRatio(v, e.gear) * v->launchFactor;
        const float divisor = e.driveInertia * g * g + e.inertia;
        // What the tyres did not take up of the drive force speeds up the engine and drive; a
        // reaction larger than the drive slows them.
        if (divisor != 0.0f) e.speed += (v->driveForce - (v->reaction[0] + v->reaction[1])) * v->radius * g * dt / divisor;
        e.rpm = e.speed * kQvRpmPerRadian;
        if (e.rpm < 1000.0f) {
            if (e.speed < 0.0f) e.speed = 0.0f;
            const float speed = qv_DynVehicle_ForwardSpeed(v);
            if (v->throttle == 0.0f && static_cast<float>(e.gear) * speed < -0.1f) e.gear = 0;
            // Under throttle the shown revs do not fall below 1000, though the engine speed itself
            // may be lower.
            e.rpm = v->throttle > 0.0f ? 1000.0f : e.speed * kQvRpmPerRadian;
        }
    }
    // Just the shown revs are held under the limit here; the engine speed is cut by the next
    // torque pass.
    if (e.rpm >= e.maxRevs) e.rpm = 0.999f * e.maxRevs;
}

void qv_DynVehicle_Gearbox(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_Gearbox needs its dyn vehicle");
    qvDynVehicleEngine& e = *v->engine;
    const qvDynVehicleSetup& s = *v->setup;
    if (!s.TextIs(kQvVpGearBox, "A") || v->clutchDown) return;
    const float red = s.Get(kQvVpRedLine);
    // With a red line of 7000 a lightly pressed throttle or revs below 5500 allow a lower gear, if
    // that gear would turn below 6500. The 500 rpm margin keeps the new gear from being changed up
    // again at once.
    if ((v->throttle < 0.1f || e.rpm < red - 1500.0f) && e.gear > 1 && qv_DynVehicle_RpmInGear(v, e.gear - 1) < red - 500.0f) {
        qv_DynVehicle_SetGear(v, e.gear - 1);
    } else if (e.gear >= 1 && e.gear < e.numGears && qv_DynVehicle_RpmInGear(v, e.gear) > red) {
        // The test uses road speed, so spinning wheels alone do not bring a higher gear.
        qv_DynVehicle_SetGear(v, e.gear + 1);
    }
}

// Returns 0 when the car has been brought to rest; another value tells which condition kept it
// moving. Nothing is stopped until the conditions have passed, so a failed check leaves the
// velocities as they were.
int qv_DynVehicle_RestCheck(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_RestCheck needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    // If the check fails, the count resumes from 2 and needs four more quiet calls to reach 6
    // again.
    v->restCounter = 2;
    const qvDynVehicleEngine& e = *v->engine;
    const qvV3& vel = body->velocity;
    if ((v->throttle > 0.0f || v->brake > 0.0f) && v->handBrake == 0.0f) return 1;
    if (e.throttle >= 0.1f && !v->clutchDown && e.gear != 0) return 2;
    if (vel.x * vel.x + vel.z * vel.z >= 0.1f) return 3;
    // Falling is tolerated up to 0.5 and rising up to 0.15, or 0.65 with a trailer.
    if (vel.y < -0.5f || vel.y > (v->trailer ? 0.65f : 0.15f)) return 4;
    if (v->trailer && v->trailer->body && qv_V3_LengthSquared(v->trailer->body->savedOmega) > 0.25f) return 18;
    if (qv_V3_LengthSquared(body->omega) > 0.25f) return 5;
    if (v->wheelsOnGround < 0) return 6;
    for (const qvDynVehicleWheel& w : v->wheels) {
        // Ground that moves under a wheel would have to carry the car along, so it cannot rest
        // there.
        if (w.hasGroundVelocity && !qv_V3_IsZero(w.groundVelocity)) return 7;
    }
    // The chain runs through the children's physics objects, so a child without one ends the walk.
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        const qvPhysicsObject* c = child->physicsObject;
        // A vehicle jointed below this one (a towed car) answers for its own rest.
        if (c && !(c->stateFlags & kQvStateVehicle) && qv_V3_LengthSquared(c->omega) > 0.25f) return 8;
    }
    v->restCounter = 6;
    body->velocity = body->omega = {};
    v->bodyVelocity = {};
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        if (qvPhysicsObject* c = child->physicsObject) c->velocity = c->omega = {};
    }
    for (qvDynVehicleWheel& w : v->wheels) w.spin = 0.0f;
    if (v->trailer && v->trailer->body) {
        v->trailer->body->velocity = v->trailer->body->omega = {};
        for (qvDynVehicleWheel& w : v->trailer->wheels) w.spin = 0.0f;
    }
    if (!v->keepAwake) {
        bool on_body = false;
        for (const qvDynVehicleWheel& w : v->wheels) {
            // A loaded wheel standing on another physics object keeps the car from being frozen,
            // since that object may still move.
            if (w.load != 0.0f && w.contact.object && w.contact.object->physicsObject) on_body = true;
        }
        if (!on_body) qv_Physics_SetFrozen(v->lump, true);
        // left out(physics): the world's "three rest flags" added to the frozen body's flag word: no text says
        // which three flags of the world they are.
    }
    return 0;
}

namespace {

// A body whose flag byte carries this bit counts its spin ten times over before it may rest.
constexpr std::uint8_t kQvRestSpinWeightedBit = 0x1;
// The weight applies to the squared spin, so such a body must fall below 0.001 instead of 0.01.
constexpr float kQvRestSpinWeight = 10.0f;
// The chain of joint partners is followed this far; a longer (or circular) chain stops there.
constexpr int kQvRestPartnerLinks = 100;

// Whether a body joined to this one through the chain of joint partners still moves: a car is not counted
// at rest while what it is coupled to (a trailer, a tow) has not settled.
bool QvPartnerStillMoving(const qvPhysicsObject* body) {
    const qvPhysicsObject* partner = body->secondaryPartner;
    // Partners that are frozen or at rest are passed over to look further; a chain that leads back
    // to this body ends there.
    for (int link = 0; partner && partner != body && link < kQvRestPartnerLinks; ++link) {
        if (!partner->frozen && !partner->atRest) return true;
        partner = partner->secondaryPartner;
    }
    return false;
}

}  // namespace

int qv_DynVehicle_CountRest(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_CountRest needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    // A body hanging from a parent is not counted, and its restCounter stays untouched.
    if (!body || body->parentLump) return 0;
    const int old = v->restCounter;
    // Cleared first, so an early return below starts the count again from 0.
    v->restCounter = 0;
    const float dt = qv_DynVehicle_StepSeconds(v);
    const qvDynVehicleEngine& e = *v->engine;
    if ((v->throttle > 0.0f || v->brake > 0.0f) && v->handBrake == 0.0f) return 1;
    if (e.throttle >= 0.1f && !v->clutchDown && e.gear != 0) return 2;
    // The limit depends on the step time: at 0.01 seconds the squared speed must stay below 1.
    if (qv_V3_LengthSquared(body->velocity) >= 0.01f / dt) return 3;
    const float spin_weight = (body->frozen & kQvRestSpinWeightedBit) ? kQvRestSpinWeight : 1.0f;
    if (spin_weight * qv_V3_LengthSquared(body->omega) >= 0.01f) return 4;
    if (QvPartnerStillMoving(body)) return 5;
    // Six quiet calls in a row reach the cap; the step then runs the stricter rest check.
    v->restCounter = std::min(old + 1, 6);
    if (v->restCounter == 6) {
        for (qvDynVehicleWheel& w : v->wheels) w.spin = 0.0f;
    }
    return 0;
}

void qv_DynVehicle_PreStep(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_PreStep needs its dyn vehicle");
    qvPhysicsObject* body = v->body;
    // preStepDone makes repeated calls harmless until the step clears it.
    if (v->preStepDone || !body || body->flags == 0) return;
    // Comes before the frozen test, so a changed set-up reaches a sleeping car too.
    qv_DynVehicle_ApplySetupIfChanged(v);
    if (body->frozen) {
        // A frozen car skips the ground probe unless it must be kept awake, in which case it is
        // thawed first.
        if (!v->keepAwake) return;
        qv_Physics_SetFrozen(v->lump, false);
    }
    qv_DynVehicle_LockVehicles();
    qv_Physics_RefreshCollisionCache(body, false);
    qv_DynVehicle_ProbeGround(v);
    qv_DynVehicle_UnlockVehicles();
    v->preStepDone = true;
}

int qv_DynVehicle_Step(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_Step needs its dyn vehicle");
    // Cleared even for a frozen body, so that the next pre-step can run.
    v->preStepDone = false;
    qvPhysicsObject* body = v->body;
    if (!body || body->frozen) return 0;
    // The order matters from here: the inputs read this body-space velocity and set the drive
    // force and brake torques, the dynamics pass uses them, and the engine update reads the
    // resulting wheel reactions. The gearbox comes last, so a change takes effect in the next
    // step.
    qv_DynVehicle_ToBody(v, &v->bodyVelocity, body->velocity);
    qv_DynVehicle_ProcessInputs(v);
    qv_DynVehicle_DynamicsPass(v);
    if (v->flags & kQvVehOldWheelModel) QvSimpleEngineUpdate(v);
    else qv_DynVehicle_EngineUpdate(v);
    qv_DynVehicle_Gearbox(v);
    return v->restCounter > 5 ? qv_DynVehicle_RestCheck(v) : 0;
}

// ---- Keyboard steering ----------------------------------------------------------------------------------

float qv_DynVehicle_CastorTarget(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_CastorTarget needs its dyn vehicle");
    const bool touches[2] = {QvFrontTouches(v, 0), QvFrontTouches(v, 1)};
    const qvPhysicsObject* body = v->body;
    // With both front wheels in the air, or below speed 1, there is no rolling direction to
    // follow.
    if ((!touches[0] && !touches[1]) || qv_V3_LengthSquared(body->velocity) < 1.0f) return 0.0f;
    qvV3 local;
    qv_DynVehicle_ToBody(v, &local, body->velocity);
    // A car rolling mainly backwards gets no castor.
    if (local.z * v->forwardSign < 0.0f && std::fabs(local.z) > std::fabs(local.x)) return 0.0f;
    const float factor = v->steeringFactor;
    float target[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!touches[i]) continue;
        const qvDynVehicleWheel& w = v->wheels[i];
        qvV3 lever;
        qv_V3_SubTo(&lever, w.position, body->centreOfMass);
        qvV3 p = qv_V3_CrossOf(body->omega, lever);
        qv_V3_Add(&p, local);
        qvV3 n = w.contact.normal;
        if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &n, w.contact.normal);
        // Taking out the part along the ground normal leaves the wheel's velocity along the
        // surface.
        qv_V3_SubScaled(&p, n, qv_V3_Dot(p, n));
        const float l = p.x;  // along the chassis x axis
        qvV3 arm;
        qv_V3_SubTo(&arm, w.position, v->turningCentre);
        const float d = qv_V3_Dot(arm, p);
        // Sideways speed over the lever to the turning centre gives the curvature at which the
        // wheel would roll without sliding sideways. A lever product near 0 or below has no usable
        // quotient, so full lock to the sliding side is taken.
        target[i] = d < kQvDynVehicleTiny ? qv_DynVehicle_Sign(l) * factor : l / d;
    }
    float result;
    if (touches[0] && touches[1]) {
        const float sum = target[0] + target[1];
        // The harmonic mean averages the turning radii: 0.2 and 0.3 give 0.24. Wheels that pull to
        // opposite sides cancel to 0.
        result = std::fabs(sum) > 1e-4f && target[0] * target[1] > 0.0f ? 2.0f * target[0] * target[1] / sum : 0.0f;
    } else {
        result = touches[0] ? target[0] : target[1];
    }
    return std::clamp(result, -factor, factor);
}

float qv_DynVehicle_CastorRate(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_CastorRate needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    const float a = 2.0f * v->wheels[0].criticalTangent;
    const float sum = std::fabs(v->wheels[0].slipAngleRatio + v->wheels[1].slipAngleRatio);
    if (sum > 2.0f * a) return 0.0f;
    // Castor acts in full up to a slip sum of a, fades evenly and ends at 2a: at 1.5a it is half.
    // Sliding front wheels therefore no longer steer themselves.
    const float r = sum <= a ? 1.0f : (a != 0.0f ? (2.0f * a - sum) / a : 0.0f);
    const float e = QvInterpolate(s, kQvVpCastorSpeed1, kQvVpCastorSpeed2, kQvVpCastorSpeedVel, qv_DynVehicle_ForwardSpeed(v));
    const float grip = v->wheels[0].grip;
    return grip != 0.0f ? 4.0f / grip * e * r : 0.0f;
}

void qv_DynVehicle_SteerStep(qvDynVehicle* v, float h, float speed, float centre) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SteerStep needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    const float factor = v->steeringFactor;
    float& angle = v->steeringAngle;
    // h is -1 for left and 1 for right, so l is the angle measured towards the pressed side and
    // one set of tests serves both sides.
    float l = h * angle;
    const float centring = s.Get(kQvVpSteerCentreMultiplier);
    // Without a centring multiplier, opposite lock is not wound back but dropped, and this step
    // ends there.
    if (l < 0.0f && centring == 0.0f) {
        angle = 0.0f;
        return;
    }
    if (h * static_cast<float>(v->counterSteer) > 0.0f) {
        v->counterSteer = 0;
        // The key now points to the side recorded as counter-steer, so leftover opposite lock is
        // dropped at once.
        if (l < 0.0f) angle = l = 0.0f;
    }
    // If the self-centring already leads further to the pressed side, steering starts from there.
    if (l < h * centre) {
        angle = centre;
        l = h * centre;
    }
    float o = speed;
    // More than one step of opposite lock is wound back at the centring speed, but not slower than
    // the normal speed.
    if (l < -kQvSteerStep * speed) o = std::max(centring * s.Get(kQvVpSteerSpeed1), speed);
    const float sign = v->forwardSign;
    const float yaw = v->body->omega.y;
    const float rear = -(v->skid[1] * sign * h);
    if (rear < 0.0f && sign * yaw * h < 0.0f) {
        const float cm_y = v->body->centreOfMass.y, cm_z = v->body->centreOfMass.z;
        const float sideways = std::fabs(v->bodyVelocity.x + yaw * (v->turningCentre.z - cm_z) -
                                         v->body->omega.z * (v->turningCentre.y - cm_y));
        // The rear is sliding and the body yaws against the pressed side; the opposite side is
        // remembered for later steps.
        v->counterSteer = static_cast<std::int8_t>(-h);
        o += std::min(sideways * 0.5f * s.Get(kQvVpSteerIntoSkidModifier), 0.0f) * speed;
    } else if (rear == 0.0f) {
        v->counterSteer = 0;
    }
    o *= kQvSteerStep;
    if (v->flags & kQvVehProportionalKeys) {
        const float key = h < 0.0f ? v->steerLeft : v->steerRight;
        o *= key;
        if (v->counterSteer == 0 && o > 0.0f) {
            // The cube makes light presses gentle: a key at 0.5 reaches an eighth of full lock. An
            // angle already beyond that limit returns at a fifth of the excess in each call.
            const float most = key * key * key * factor;
            if (o + l > most) {
                o = most - l;
                if (o < 0.0f) o *= 0.2f;
            }
        }
    }
    angle = std::clamp(angle + h * o, -factor, factor);
}

float qv_DynVehicle_GyroscopeCorrection(const qvDynVehicle* v, float e) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_GyroscopeCorrection needs its dyn vehicle");
    // Gyroscope: the front wheels' turning centre follows the body's yaw.
    const qvDynVehicleSetup& s = *v->setup;
    const float factor = v->steeringFactor;
    const float dt = qv_DynVehicle_StepSeconds(v);
    const bool forwards = qv_V3_Dot(v->body->velocity, QvChassisAxis(v, 2)) * v->forwardSign >= 0.0f;
    const float d = v->wheels[0].position.z - v->turningCentre.z;
    // A front wheel standing at the turning centre gives no lever: unchanged (the formula divides by d).
    if (v->direction != 0 || !forwards || d == 0.0f) return e;
    const float q = std::cos(std::atan(d * e));
    // Turns the body's yaw in this step into a change of curvature: atan(d * e) is the wheel's
    // angle, and dividing by the squared cosine and d converts a small angle back. With a
    // gyroscope value of 1 the wheels roughly keep their heading as the body turns.
    const float c = -(v->body->omega.y * dt * s.Get(kQvVpSteerGyroscope) / (q * q * d));
    const float half = factor * 0.5f;
    // The correction can push the steering no further than half lock, and a value already past
    // that point is left alone.
    if (c < 0.0f && e > -half) return std::max(e + c, -half);
    if (c >= 0.0f && e < half) return std::min(e + c, half);
    return e;
}

// Gives the angle the steering would take in this step with no key pressed, without storing it.
// The stages build on each other: back to straight, towards the castor target, then the gyroscope
// and the slope.
float qv_DynVehicle_CentringTarget(const qvDynVehicle* v, float angle) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_CentringTarget needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    const float factor = v->steeringFactor;
    const float moved = QvMoveTowards(angle, 0.0f, kQvSteerStep);
    const float target = qv_DynVehicle_CastorTarget(v);
    float e = moved == target ? moved : QvMoveTowards(moved, target, std::fabs(qv_DynVehicle_CastorRate(v)) * kQvSteerStep);
    const bool touches[2] = {QvFrontTouches(v, 0), QvFrontTouches(v, 1)};
    // With both front wheels in the air, the gyroscope and the slope have nothing to act on.
    if (!touches[0] && !touches[1]) return e;
    e = std::clamp(qv_DynVehicle_GyroscopeCorrection(v, e), -factor, factor);
    const float down_slope = s.Get(kQvVpSteerDownSlope);
    if (down_slope != 0.0f) {
        qvV3 n{};
        for (int i = 0; i < 2; ++i) {
            if (touches[i]) qv_V3_Add(&n, v->wheels[i].contact.normal);
        }
        if (touches[0] && touches[1]) qv_V3_Scale(&n, 0.5f);
        qvV3 x = QvChassisAxis(v, 0);
        x.y = 0.0f;
        x.Normalise();
        // Measures how far the ground tilts sideways along the car's levelled x axis. Up to 0.05
        // either way is ignored; at -0.15 with a multiplier of 0.5 the steering is drawn to -0.05.
        const float o = 0.2f * qv_V3_Dot(n, x);
        if (o < -0.05f) {
            const float l = (o + 0.05f) * down_slope;
            e = e > l ? std::max(l, e - 0.009375f) : l;
        } else if (o > 0.05f) {
            const float l = (o - 0.05f) * down_slope;
            e = l > e ? std::min(l, e + 0.01875f) : l;
        }
    }
    return e;
}

void qv_DynVehicle_KeyboardSteering(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_KeyboardSteering needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    // A reference speed of 0 switches keyboard steering off and leaves the angle as it is.
    if (s.Get(kQvVpSteerSpeedVel) == 0.0f) return;
    const float speed = QvInterpolate(s, kQvVpSteerSpeed1, kQvVpSteerSpeed2, kQvVpSteerSpeedVel, v->bodyVelocity.z);
    float& angle = v->steeringAngle;
    const float b = s.Get(kQvVpSlideSpinRecovery);
    if (b != 0.0f) {
        const float c = v->body->omega.y;
        if (v->counterSteer < 0 && c > 0.0f && angle > 0.0f && v->steerRight == 0.0f && v->bodyVelocity.x > 0.0f) {
            // Once the key is released while the car still spins, the counter-steer is eased off
            // in proportion to the yaw: with b = 2 and a yaw of 0.5 three quarters of the angle
            // remain, and at 2 none.
            angle = b < c ? 0.0f : angle * (b - c) / b;
        } else if (v->counterSteer > 0 && c < 0.0f && angle < 0.0f && v->steerLeft == 0.0f && v->bodyVelocity.x < 0.0f) {
            angle = c < -b ? 0.0f : angle * (c + b) / b;
        }
    }
    // Worked out after the recovery above, since it starts from the angle that leaves.
    const float centre = qv_DynVehicle_CentringTarget(v, angle);
    const bool left = v->steerLeft > 0.0f, right = v->steerRight > 0.0f;
    // Both keys together hold the wheels where they are, without centring.
    if (left && right) return;
    if (!left && !right) {
        // The remembered counter-steer side is forgotten once neither skid value shows a slide.
        if (v->counterSteer != 0 && v->skid[0] == 0.0f && v->skid[1] == 0.0f) v->counterSteer = 0;
        angle = centre;
        return;
    }
    qv_DynVehicle_SteerStep(v, left ? -1.0f : 1.0f, speed, centre);
}
