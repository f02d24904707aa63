// The simple-tyre vehicle model.
#include "engine/dynamics/vehicle/qv_DynVehicleSimpleTyres.h"

#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicleSuspension.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Degrees to radians. The slide code works in degrees, as its set-up angles do, and converts only
// for the yaw rate.
constexpr float kQvSlideRadians = 0.017453292f;
constexpr float kQvSine45 = 0.70710678f;
// Any value but -1, 0 and 1 works in the latch test: 1 - latch then matches neither 0 nor 2, so
// only the last step's steering can still refuse a slide.
constexpr std::int32_t kQvLatchPulled = 254;  // hand brake pulled without steering and throttle
constexpr float kQvWheelieLimitForwards = 1.5f;
constexpr float kQvWheelieLimitBackwards = 0.5f;

// The ground frame of the model, in the body's axes.
struct QvGroundFrame {
    qvV3 n;
    qvV3 forward;
    qvV3 side;
};

float QvDegrees(float y, float x) { return qv_ATan2(y, x) / kQvSlideRadians; }

// A change of speed over a set-up time; a time of 0 reaches the limit at once.
float QvStep(float dt, float amount, float time, float at_once) { return time > 0.0f ? dt * amount / time : at_once; }

// Averages the wheels' contact normals weighted by load, so a wheel without load has no say; with
// no load at all the body's own up axis serves. Returns false, leaving the frame unwritten, when
// the normal lies within about 26 degrees of the body's Z axis (|n.z| > 0.9), where no forward
// direction can be relied on.
bool QvGroundFrameOf(qvDynVehicle* v, QvGroundFrame* frame) {
    qvV3 n{};
    for (const qvDynVehicleWheel& w : v->wheels) {
        qvV3 normal = w.contact.normal;
        if (!(v->flags & kQvVehTriangleContacts)) qv_DynVehicle_ToBody(v, &normal, w.contact.normal);
        qv_V3_AddScaled(&n, normal, std::max(w.load, 0.0f));
    }
    if (qv_V3_Length(n) < kQvDynVehicleTiny) n = {0.0f, 1.0f, 0.0f};
    else n.Normalise();
    if (std::fabs(n.z) > 0.9f) return false;
    // A vehicle with a lean amount also needs ground that is not nearly upright in the world: a
    // normal with y under 0.1 is refused.
    if (v->setup->Get(kQvVpLeanAmount) != 0.0f) {
        qvV3 world;
        qv_DynVehicle_ToWorld(v, &world, n);
        if (world.y < 0.1f) return false;
    }
    qvV3 f{0.0f, 0.0f, 1.0f};
    qv_V3_SubScaled(&f, n, n.z);  // less its part along n (f . n = n.z)
    if (qv_V3_Length(f) < kQvDynVehicleTiny) f = {1.0f, 0.0f, 0.0f};
    else f.Normalise();
    frame->n = n;
    frame->forward = f;
    // The car's right: the side a right turn (positive yaw about n) swings the nose towards. The slide's
    // angle, its sideways push and its yaw all count from it, so that a slide to the right turns right.
    frame->side = qv_V3_CrossOf(n, f);
    return true;
}

// The side-force values of the rest check and the lean rule, less the loaded wheels' moving ground.
void QvSideForces(qvDynVehicle* v, float value, float dt) {
    for (qvDynVehicleWheel& w : v->wheels) {
        w.sideForce = value;
        if (w.load > 0.0f && w.hasGroundVelocity) w.sideForce -= w.groundVelocity.x * w.load * dt;
    }
}

// Sets the angular velocity's component along n to rate.
void QvYawAbout(qvDynVehicle* v, const qvV3& n, float rate) {
    // Only the difference along n is added, so pitch and roll keep their rates. n must have unit
    // length.
    qvV3& omega = v->body->omega;
    qv_V3_AddScaled(&omega, n, rate - qv_V3_Dot(omega, n));
}

// One step of a power slide. direction is 1 or -1 and stays the same for the whole slide; k and f
// are the speeds along forward and side. Angles are positive when the car drifts away from the
// side it turns to. dt must be above 0, as the yaw rate and the turn rate divide by it.
void QvSlide(qvDynVehicle* v, const QvGroundFrame& g, float direction, float k, float f, float steer, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    const float acc = s.Get(kQvVpSTPowerSlideCentripetalAcc), most = s.Get(kQvVpSTMaxSpeed);
    const float a = QvDegrees(-direction * f, k);
    // The sideways push grows with the slide angle: none at 0 degrees, half at 10, full from 20
    // on.
    const float weight = a >= 20.0f ? 1.0f : std::max(a * 0.05f, 0.0f);
    float f2 = f + dt * acc * kQvSine45 * direction * weight;
    float k2 = k + dt * acc * kQvSine45 * v->throttle;
    const float length = std::sqrt(f2 * f2 + k2 * k2);
    // Both parts shrink by the same ratio, so the cap on speed does not change the direction of
    // travel.
    if (length > most && length > 0.0f) {
        f2 *= most / length;
        k2 *= most / length;
    }
    qv_V3_AddScaled(&v->bodyVelocity, g.forward, k2 - k);
    qv_V3_AddScaled(&v->bodyVelocity, g.side, f2 - f);
    QvSideForces(v, (f - f2) * qv_DynVehicle_Mass(v) * 0.25f, dt);
    const float a2 = QvDegrees(-direction * f2, k2);
    // u is the change of angle for this step in degrees: steering opens or closes the slide, and r
    // draws it towards the default angle by at most 1 degree.
    const float r = std::clamp(s.Get(kQvVpSTDefaultSlideAngle) - a, -1.0f, 1.0f);
    float u = steer * 3.0f * direction * s.Get(kQvVpSTPowerSlideTurnSpeed) + r;
    const float max_angle = s.Get(kQvVpSTMaxSlideAngle), min_angle = s.Get(kQvVpSTMinSlideAngle);
    // The limits are approached gradually. With a maximum of 50 and a2 = 55, u becomes max(-5, -2)
    // = -2, so the car comes back 2 degrees a step instead of snapping. A negative angle recovers
    // faster, by up to 8 degrees.
    if (a2 + u > max_angle) u = std::max(max_angle - a2, -2.0f);
    if (a2 + u < min_angle && u < 2.0f) u = std::min(min_angle - a2, 2.0f);
    if (a2 + u < 0.0f) u = std::max(u, std::min(-a2, 8.0f));
    // The nose follows the turn of the path (a - a2) and adds u. With a = 20, a2 = 19.5 and u = 1
    // the body turns 1.5 degrees in this step.
    QvYawAbout(v, g.n, direction * (a - a2 + u) * kQvSlideRadians / dt);
    v->slideAngle = a2;
    const float old_length = std::sqrt(f * f + k * k);
    // The part of the new velocity at right angles to the old one. From k = 20, f = 0 to k2 = 20,
    // f2 = 0.1 it is 0.1, which a step of 0.02 s turns into 5.
    const float across = old_length > 0.0f ? std::fabs(f2 * k - k2 * f) / old_length : 0.0f;
    v->slideTurnRate = across / dt;
}

// Returns the new forward speed and changes nothing itself. Throttle wins over brake; with neither
// the car coasts to rest.
float QvForwardSpeed(qvDynVehicle* v, float k, float throttle, float brake, float steer, float dt) {
    const qvDynVehicleSetup& s = *v->setup;
    const float b = s.Get(kQvVpSTMaxSpeed);
    const float abs_s = std::fabs(steer);
    // Steering blends the two rest times: 4 s straight and 2 s at full steer give 3 s at half
    // steer.
    const float rest = (1.0f - abs_s) * s.Get(kQvVpSTTimeToRest) + abs_s * s.Get(kQvVpSTTimeToRestWithSteer);
    if (throttle > 0.0f) {
        const float t = throttle * (s.Get(kQvVpSTSteeringSpeedFactor) * abs_s + 1.0f - abs_s);
        const float target = t * b;
        const float time = s.Get(kQvVpSTTimeToMaxSpeed);
        // Above the target, for example after easing the throttle, the car coasts down at the rest
        // rate and stops at the target.
        if (k > target) return std::max(k - QvStep(dt, b, rest, k - target), target);
        if (time <= 0.0f) return target;
        // Above 2 the curve would peak before its end time and the car would slow again; at 1 it
        // is a straight line and p is 0.
        const float factor = std::clamp(s.Get(kQvVpSTInitialAccelerationFactor), 1.0f, 2.0f);
        const float p = -(factor - 1.0f) * b * t / (time * time);
        const float q = factor * b * t / time;
        float x;
        // Finds the time on the curve that belongs to the present speed, then moves on by dt, so
        // no timer has to be kept. With b = 60, t = 1, time = 10 and factor = 1.5, p = -0.3 and q
        // = 9; from rest a step of 0.1 s gives 0.897.
        if (p != 0.0f) x = (std::sqrt(std::max(0.0f, 4.0f * p * k + q * q)) - q) / (2.0f * p) + dt;
        else x = (q != 0.0f ? k / q : 0.0f) + dt;
        x = std::min(x, time);
        float next = (p * x + q) * x;
        if (k * next < 0.0f && throttle == 0.0f) next = 0.0f;
        return next;
    }
    if (brake > 0.0f) {
        float next = k;
        const bool rear_loaded = v->wheels[2].load > 0.0f || v->wheels[3].load > 0.0f;
        if (k > 0.0f) next = k - QvStep(dt, b * brake, s.Get(kQvVpSTTimeToRestWithBrake), k);
        else if (rear_loaded) next = k - QvStep(dt, b * brake, s.Get(kQvVpSTTimeToMaxSpeed), b / 3.0f);
        // The hand brake stops the car at 0; without this a braking step could carry it over into
        // reverse.
        if (v->handBrake != 0.0f && k >= 0.0f && next < 0.0f) next = 0.0f;
        return std::max(next, -b / 3.0f);
    }
    if (k > 0.0f) return std::max(k - QvStep(dt, b, rest, k), 0.0f);
    return std::min(k + QvStep(dt, b, rest, -k), 0.0f);
}

void QvWheelie(qvDynVehicle* v, const QvGroundFrame& g, float k, float k2, float dt) {
    qvPhysicsObject* body = v->body;
    if (body->inertia.x == 0.0f) return;
    // The step's change of momentum times the height of the centre of mass, over the pitch
    // inertia: a change of pitch rate. Gaining speed makes p positive, and taking it from omega.x
    // lifts the nose.
    float p = (k2 - k) * qv_DynVehicle_Mass(v) / body->inertia.x * body->centreOfMass.y *
              v->setup->Get(kQvVpSTWheelieForceFactor);
    const float h = v->hold;
    float& wx = body->omega.x;
    // A hold of the same sign halves the effect. Otherwise a strong hold trebles it going
    // forwards: p = 0.8 with hold -1 gives 2.4, cut to 1.5.
    if ((p > 0.0f && h > 0.0f) || (p < 0.0f && h < 0.0f)) {
        wx -= p * 0.5f;
        return;
    }
    const bool forwards = k2 > 0.0f;
    if (std::fabs(h) > 0.75f && forwards) p *= 3.0f;
    const float bound = forwards ? kQvWheelieLimitForwards : kQvWheelieLimitBackwards;
    p = std::clamp(p, -bound, bound);
    wx -= p;
    const float cosine = std::clamp(g.forward.z, -1.0f, 1.0f);  // f . the body's Z axis
    const float angle = qv_ACos(cosine) / kQvSlideRadians;
    if (std::fabs(p) > 0.01f && angle > 35.0f) {
        // The nose is up when the Z axis leans towards the ground's normal: turn it back down.
        const float q = (g.n.z > 0.0f ? 1.0f : -1.0f) * (angle - 35.0f) * dt * 0.2f;
        // Beyond 35 degrees the pitch rate is drawn towards q, unless it already turns that way
        // more slowly. At 45 degrees and dt = 0.02, q is 0.04, and a rate of -0.5 becomes -0.122.
        if (std::fabs(wx) > std::fabs(q) || wx * q < 0.0f) wx = 0.7f * q + 0.3f * wx;
    }
}

void QvEngineDisplay(qvDynVehicle* v, float k2) {
    const qvDynVehicleSetup& s = *v->setup;
    qvDynVehicleEngine& e = *v->engine;
    const float b = s.Get(kQvVpSTMaxSpeed);
    const float r = b != 0.0f ? std::min(k2 / b, 1.0f) : 0.0f;
    const float gears = s.Get(kQvVpNumGears) + 1.0f, red = s.Get(kQvVpRedLine);
    if (r < 0.0f) {
        e.gear = -1;
        e.rpm = gears * r * 0.5f * red;
    } else if (r == 0.0f) {
        e.gear = 0;
        e.rpm = 0.0f;
    } else {
        const float q = gears * r;
        // With 5 gears and r = 0.6, q is 3.6, so the gear is 2 and the revs are 0.8 of the red
        // line.
        const int g = std::max(static_cast<int>(q) - 1, 1);
        if (g >= e.gear || static_cast<float>(e.gear + 1) > q - 0.1f) e.gear = g;
        e.rpm = (q - static_cast<float>(e.gear)) * 0.5f * red;
    }
    for (qvDynVehicleWheel& w : v->wheels) w.spin = v->radius != 0.0f ? k2 / v->radius : 0.0f;
}

}  // namespace

void qv_DynVehicle_SimpleTyres(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SimpleTyres needs its dyn vehicle");
    const qvDynVehicleSetup& s = *v->setup;
    const float dt = qv_DynVehicle_StepSeconds(v);
    v->skid[0] = v->skid[1] = 0.0f;
    v->diffLock[2] = 0;
    QvGroundFrame g;
    if (!QvGroundFrameOf(v, &g)) return;
    const float steer = v->steerRight - v->steerLeft;
    const float k = qv_V3_Dot(v->bodyVelocity, g.forward), f = qv_V3_Dot(v->bodyVelocity, g.side);
    const bool hand = v->handBrake != 0.0f;
    // 2. The power slide.
    const float c = steer < 0.0f ? 0.0f : 2.0f;
    const std::int8_t d = steer < 0.0f ? -1 : 1;
    const float speed = std::sqrt(k * k + f * f);
    const bool running = v->diffLock[0] != 0;
    // A running slide survives down to 80% of the starting speed: one that needs more than 10 to
    // start lasts until 8.
    const float min_speed = s.Get(kQvVpSTMinPowerSlideSpeed) * (running ? 0.8f : 1.0f);
    // c - 1 is the steering side. A set latch refuses a start while steering the same way as in
    // the last step, or against the latched side.
    const bool latch_allows = running || v->slideLatch == 0 ||
                              (c != static_cast<float>(v->lastSteer + 1) && c != static_cast<float>(1 - v->slideLatch));
    // Steering and throttle are needed only to start; the hand brake must stay on throughout.
    const bool slide = hand && (steer != 0.0f || running) && speed > min_speed && (v->throttle != 0.0f || running) &&
                       s.Get(kQvVpSTPowerSlideCentripetalAcc) != 0.0f && latch_allows;
    if (slide) {
        if (!running) v->diffLock[0] = d;
        QvSlide(v, g, static_cast<float>(v->diffLock[0]), k, f, steer, dt);
        v->powerSlide = true;
        qv_DynVehicle_StoreBodyVelocity(v);
        // The slide has set velocity and yaw itself, so the speed curve, circle steering and rear
        // grip below must not run as well.
        return;
    }
    // 4. Not sliding.
    v->diffLock[0] = 0;
    v->powerSlide = false;
    v->slideTurnRate = 0.0f;
    v->lastSteer = steer == 0.0f ? 0 : d;
    if (!hand) v->slideLatch = 0;
    else if (steer != 0.0f && v->throttle != 0.0f && v->slideLatch != -1 && v->slideLatch != 1) v->slideLatch = d;
    else if (v->slideLatch == 0) v->slideLatch = kQvLatchPulled;
    float throttle = v->throttle, brake = v->brake;
    // Without a power slide set up, the hand brake acts as a full brake, or as full throttle
    // against backward rolling.
    if (s.Get(kQvVpSTPowerSlideCentripetalAcc) == 0.0f && hand && throttle == 0.0f) {
        if (k < 0.0f) throttle = 1.0f;
        else brake = 1.0f;
    }
    const float k2 = QvForwardSpeed(v, k, throttle, brake, steer, dt);
    qv_V3_AddScaled(&v->bodyVelocity, g.forward, k2 - k);
    // 5. Wheelie.
    QvWheelie(v, g, k, k2, dt);
    // 6. Steering on a circle.
    const float b = s.Get(kQvVpSTMaxSpeed), centripetal = s.Get(kQvVpSTCentripetalAcc);
    // At k2 = 20 and a centripetal acceleration of 10 the radius is 40, so full steer yaws at 0.5
    // radians a second.
    const float radius = std::max(s.Get(kQvVpSTMinSteeringRadius), centripetal != 0.0f ? k2 * k2 / centripetal : kQvFloatMax);
    const float curvature = radius > 0.0f ? steer / radius : 0.0f;
    v->steeringAngle = curvature;
    // Fades the oversteer terms out below a fifth of the maximum speed and turns them round in
    // reverse.
    const float pace = b != 0.0f ? std::clamp(5.0f * k2 / b, -1.0f, 1.0f) : 0.0f;
    float yaw = curvature * k2 + brake * steer * s.Get(kQvVpSTBrakeOversteer) * pace +
                throttle * steer * s.Get(kQvVpSTAcceleratorOversteer) * pace;
    if (s.Get(kQvVpSTPowerSlideCentripetalAcc) == 0.0f && hand) {
        // skidSign still holds the last step's skid here; the rear grip below resets it.
        yaw += 2.0f * s.Get(kQvVpSTBrakeOversteer) * pace * (v->skidSign != 0 ? static_cast<float>(v->skidSign) : steer);
    }
    QvYawAbout(v, g.n, yaw);
    // 7. Sideways grip at the rear axle.
    qvV3 mid;
    qv_V3_AddTo(&mid, v->wheels[2].position, v->wheels[3].position);
    qv_V3_Scale(&mid, 0.5f);
    mid.y -= (v->wheels[2].length + v->wheels[3].length) * 0.5f;
    qv_V3_Sub(&mid, v->body->centreOfMass);
    // The velocity of the rear axle's ground point, v + omega x r. It must follow the yaw change,
    // whose swing of the tail counts as sideways speed.
    qvV3 point = qv_V3_CrossOf(v->body->omega, mid);
    qv_V3_Add(&point, v->bodyVelocity);
    const float limit = s.Get(kQvVpSTLateralDecceleration) * dt;
    float u = qv_V3_Dot(point, g.side);
    v->skidSign = 0;
    // Grip removes at most limit per step: with limit 0.2 and u = 0.5, 0.3 of the skid remains and
    // its side is noted.
    if (std::fabs(u) >= limit) {
        v->skidSign = u < 0.0f ? -1 : 1;
        u = std::clamp(u, -limit, limit);
    }
    qv_V3_SubScaled(&v->bodyVelocity, g.side, u);
    QvSideForces(v, u * qv_DynVehicle_Mass(v) * 0.25f, dt);
    // 8. The engine display.
    if (v->flags & kQvVehAirSpinDecay) QvEngineDisplay(v, k2);
    qv_DynVehicle_StoreBodyVelocity(v);
}
