/*
 * Packs an object's attitude, motion and speed into one 32-bit code. The two From functions pick
 * the velocities at the hit and hand them to MotionCode_Build, which compares them, and the body's
 * present velocities, with thresholds chosen by the lump's owner. The attitude bits are worked out
 * first because the mid-air test at the end depends on them. The speed setters later rewrite one
 * half of byte 3 and leave the rest of the code alone.
 */
#include "game/vehicles/damage/MotionCode.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_VehicleStateLock.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr float kQvMphToMetresPerSecond = 0.44704f;
constexpr float kQvDegreesToRadians = 0.017453292f;
constexpr float kQvMetresPerSecondToMph = 2.23694f;
// The attitude tests: the y component of an axis against cos 45 degrees.
constexpr float kQvAttitudeLimit = 0.707f;
// The largest value that fits in the four bits each speed has in byte 3.
constexpr int kQvMaxSpeedTens = 15;

// Turns mph into whole tens, rounding down: 47 mph gives 4, and 150 mph or more gives 15.
std::uint8_t SpeedTens(float mph) {
    const float tens = mph * 0.1f;
    // Tested before the cast, since converting a float too large for an int is undefined.
    if (tens > static_cast<float>(kQvMaxSpeedTens)) return kQvMaxSpeedTens;
    // Written as a negated comparison so that a NaN, which fails every ordering test, ends here
    // along with negative speeds.
    if (!(tens >= 0.0f)) return 0;  // not a number: no speed
    return static_cast<std::uint8_t>(std::max(0, std::min(kQvMaxSpeedTens, static_cast<int>(tens))));
}

// Rising, falling, spinning, rolling and tumbling of one velocity pair, in the bits of the mask order.
struct MotionBits {
    bool rising, falling, spinning, rolling, tumbling;
};

MotionBits TestMotion(const qvV3& v, const qvV3& w, const MotionThresholds& t) {
    // Vertical motion counts only when it is strictly the largest component: with v = (5, 4, 0)
    // neither rising nor falling is set, however low the threshold.
    const bool y_dominant = std::fabs(v.y) > std::fabs(v.x) && std::fabs(v.y) > std::fabs(v.z);
    // The values fill MotionBits by position, so their order must follow its fields. The falling
    // threshold is a positive number and is negated here; the three spin tests ignore the
    // direction of turn.
    return {v.y > t.rising && y_dominant, v.y < -t.falling && y_dominant, std::fabs(w.y) > t.spinning,
            std::fabs(w.z) > t.rolling, std::fabs(w.x) > t.tumbling};
}

// Sideways: the x component dominates the others and exceeds the threshold, on a side hit only.
bool Sliding(float x, float y, float z, float threshold, ImpactZone zone) {
    // Magnitudes are compared, so a slide to either side counts.
    const float ax = std::fabs(x);
    return (zone & kImpactZone_Side) && ax > threshold && ax > std::fabs(y) && ax > std::fabs(z);
}

// Replaces byte n and keeps the other three: with code 0x44332211, n = 1 and value 0xAB the result
// is 0x4433AB11. n must be 0 to 3, as a larger shift would be undefined.
void SetByte(MotionCode* code, int n, std::uint8_t value) {
    *code = (*code & ~(0xFFu << (8 * n))) | (static_cast<std::uint32_t>(value) << (8 * n));
}

// Whether the level has something within `height` straight below the point (world space).
bool LevelBelow(const qvV3& point, float height) {
    const IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* level = race ? race->GetWorldRoot() : nullptr;
    // Without a race or a world root the answer is "nothing below", so InMidAir then decides by
    // the wheels alone.
    if (!level) return false;
    const QV::LumpRay segment = QV::Lump::WorldSegment(level, point, {0.0f, -height, 0.0f});
    // Declared before the ray query so that its scope covers the whole of it.
    qvVehicleStateHold hold;
    return QV::Lump::RayIntersect(level, segment, &kLumpOwner_GroundRayFilter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A vehicle is in mid-air when it still has a wheel, none of its wheels is on the ground or nearer to it
// than the mid-air height, and the level has nothing that close below the centre of its model box.
bool InMidAir(CVehicle* vehicle, const qvM34& matrix) {
    const qvDynVehicle* dyn = vehicle ? Vehicle_Car(vehicle)->GetDynamicsVehicle() : nullptr;
    const qvDynRigControl* on_ground =
        vehicle ? Vehicle_Car(vehicle)->GetControlSlot(kVehicleControl_NumWheelsOnGround) : nullptr;
    const CGameParameters* p = GameParameters_Current();
    // If any of these sources is missing the vehicle is reported as not in mid-air. The wheel
    // count is tested here too, so a car with a wheel down never reaches the ray.
    if (!dyn || !on_ground || !p || on_ground->GetInt() != 0) return false;
    bool any_wheel = false;
    for (int n = 0; n < kQvDynVehicleWheels; ++n) {
        // Wheels that are out are passed over, so their ray lengths cannot decide the result.
        if (Vehicle_Car(vehicle)->IsWheelOut(n)) continue;
        any_wheel = true;
        // The wheel's ray length is its distance to the ground (kQvWheelNoGround with nothing under it).
        if (dyn->wheels[n].length < p->Bonus_MidAirHeight) return false;
    }
    // With every wheel out, the loop has proved nothing about height.
    if (!any_wheel) return false;
    // The box is in model space; its centre is moved to world space by the lump's matrix before
    // the ray is cast.
    const qvBox& box = Vehicle_Car(vehicle)->GetStructure().rootBox;
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    qvV3 world{};
    qv_V3_MulM34To(&world, centre, matrix);
    return !LevelBelow(world, p->Bonus_MidAirHeight);
}

}  // namespace

MotionThresholds MotionCode_Thresholds(const QV::Lump* lump, float mass) {
    const CGameParameters* p = GameParameters_Current();
    // Without parameters all thresholds are zero, so the slightest motion passes the magnitude
    // tests.
    if (!p) return {};
    const int kind = Lump_OwnerKind(lump);
    const int sub_kind = Lump_OwnerSubKind(lump);
    float reference, rising, falling, spinning, rolling, tumbling, sliding;
    if (kind == kLumpOwner_Ped) {
        reference = p->Bonus_PedReferenceMass;
        rising = p->Bonus_PedRisingThreshold;
        falling = p->Bonus_PedFallingThreshold;
        spinning = p->Bonus_PedSpinningThreshold;
        rolling = p->Bonus_PedRollingThreshold;
        tumbling = p->Bonus_PedTumblingThreshold;
        sliding = p->Bonus_PedSlidingThreshold;
    } else if (kind == kLumpOwner_Vehicle && sub_kind != kLumpSubKind_JointedPart && sub_kind != kLumpSubKind_DetachedPart) {
        reference = p->Bonus_VehicleReferenceMass;
        rising = p->Bonus_VehicleRisingThreshold;
        falling = p->Bonus_VehicleFallingThreshold;
        spinning = p->Bonus_VehicleSpinningThreshold;
        rolling = p->Bonus_VehicleRollingThreshold;
        tumbling = p->Bonus_VehicleTumblingThreshold;
        sliding = p->Bonus_VehicleSlidingThreshold;
    } else {
        // Jointed and detached vehicle parts come here too, and are judged like accessories
        // although their owner kind is the vehicle's.
        reference = p->Bonus_AccessoryReferenceMass;
        rising = p->Bonus_AccessoryRisingThreshold;
        falling = p->Bonus_AccessoryFallingThreshold;
        spinning = p->Bonus_AccessorySpinningThreshold;
        rolling = p->Bonus_AccessoryRollingThreshold;
        tumbling = p->Bonus_AccessoryTumblingThreshold;
        sliding = p->Bonus_AccessorySlidingThreshold;
    }
    // A heavier body needs less spin or slide to count: with a reference mass of 1000 and a body
    // of 2000, t is 0.5 and those thresholds halve. Rising and falling are converted but not
    // scaled by mass. The mass must not be zero.
    const float t = reference / mass;
    return {rising * kQvMphToMetresPerSecond,
            falling * kQvMphToMetresPerSecond,
            spinning * kQvDegreesToRadians * t,
            rolling * kQvDegreesToRadians * t,
            tumbling * kQvDegreesToRadians * t,
            sliding * kQvMphToMetresPerSecond * t};
}

void MotionCode_Clear(MotionCode* code) { *code = 0; }

void MotionCode_Build(MotionCode* code, QV::Lump* lump, const qvV3& v, const qvV3& w, const ImpactZone* zone) {
    QV_ASSERT_MSG(code, "MotionCode_Build needs its code");
    *code = 0;
    if (!lump) return;
    const qvM34& own = lump->localMatrix;
    // Without a zone the side bit is clear, so neither sliding bit can be set.
    const ImpactZone zone_byte = zone ? *zone : 0;
    std::uint8_t byte1 = 0;
    // Rows of the matrix are the object's axes, so this is the height of its up axis: 1 when
    // level, 0 on its side, -1 when inverted.
    const float up_y = own.m[1][1];
    if (up_y < -kQvAttitudeLimit) byte1 |= kMotion_UpsideDown;
    if (up_y > -kQvAttitudeLimit && up_y < kQvAttitudeLimit) byte1 |= kMotion_OnSide;
    // Nose up can be set together with on its side: pitched up by 60 degrees, the up axis has y =
    // 0.5 and the nose axis 0.866, so both tests pass.
    if (own.m[2][1] > kQvAttitudeLimit) byte1 |= kMotion_NoseUp;
    SetByte(code, 0, zone_byte);
    const qvPhysicsObject* body = lump->physicsObject;
    // Thresholds need a mass and the present motion needs a body, so bytes 2 and 3 stay zero here.
    if (!body) {
        SetByte(code, 1, byte1);
        return;
    }
    const MotionThresholds t = MotionCode_Thresholds(lump, body->mass);

    // These bits come from the velocities the caller passed, which may differ from the body's
    // present ones used further down.
    const MotionBits at_hit = TestMotion(v, w, t);
    if (at_hit.rising) byte1 |= kMotion_RisingAtHit;
    if (at_hit.falling) byte1 |= kMotion_FallingAtHit;
    if (at_hit.spinning) byte1 |= kMotion_SpinningAtHit;
    if (at_hit.rolling) byte1 |= kMotion_RollingAtHit;
    if (at_hit.tumbling) byte1 |= kMotion_TumblingAtHit;
    std::uint8_t byte2 = 0;
    const qvV3 axis_x{own.m[0][0], own.m[0][1], own.m[0][2]};
    const qvV3 axis_y{own.m[1][0], own.m[1][1], own.m[1][2]};
    const qvV3 axis_z{own.m[2][0], own.m[2][1], own.m[2][2]};
    // Sliding is judged along the object's own axes, so the world velocity is projected on each
    // matrix row first.
    if (Sliding(qv_V3_Dot(v, axis_x), qv_V3_Dot(v, axis_y), qv_V3_Dot(v, axis_z), t.sliding, zone_byte)) {
        byte2 |= kMotion_SlidingAtHit;
    }
    std::uint8_t byte3 = SpeedTens(qv_V3_Length(v) * kQvMetresPerSecondToMph);

    const MotionBits now = TestMotion(body->velocity, body->omega, t);
    if (now.falling) byte2 |= kMotion_FallingNow;
    if (now.rising) byte2 |= kMotion_RisingNow;
    if (now.spinning) byte2 |= kMotion_SpinningNow;
    if (now.rolling) byte2 |= kMotion_RollingNow;
    if (now.tumbling) byte2 |= kMotion_TumblingNow;
    // The body's velocity in its own frame: along the rows of its matrix.
    const qvV3& bv = body->velocity;
    if (Sliding(qv_V3_Dot(bv, axis_x), qv_V3_Dot(bv, axis_y), qv_V3_Dot(bv, axis_z), t.sliding, zone_byte)) {
        byte2 |= kMotion_SlidingNow;
    }
    // The present speed goes in the high nibble: 47 mph at the hit and 120 mph now give 4 | (12 <<
    // 4) = 0xC4.
    byte3 = static_cast<std::uint8_t>(byte3 | (SpeedTens(qv_V3_Length(bv) * kQvMetresPerSecondToMph) << 4));

    // The mid-air test applies to a vehicle body in a race that is not networked, upright.
    const bool vehicle_body = Lump_OwnerKind(lump) == kLumpOwner_Vehicle &&
                              Lump_OwnerSubKind(lump) == kLumpSubKind_VehicleBody && lump->owner != nullptr;
    const bool upright = (byte1 & (kMotion_UpsideDown | kMotion_OnSide | kMotion_NoseUp)) == 0;
    // The owner is cast to a vehicle only after the kind and sub-kind have shown it is one. The
    // wheel and ray work comes last, once the cheaper tests have passed.
    if (vehicle_body && upright && !Damage_IsNetworkRace() && InMidAir(static_cast<CVehicle*>(lump->owner), own)) {
        byte2 |= kMotion_MidAir;
    }
    SetByte(code, 1, byte1);
    SetByte(code, 2, byte2);
    SetByte(code, 3, byte3);
}

bool MotionCode_FromLump(MotionCode* code, QV::Lump* lump, const ImpactZone* zone) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) {
        // Build copes with a null lump, so this covers both a missing lump and a lump without a
        // body.
        MotionCode_Build(code, lump, qvV3{}, qvV3{}, zone);
        return false;
    }
    // Outside the tick the hit is being reported after the world step: the step's start motion is the one
    // the body had before the contact's impulses.
    const qvV3 velocity = qv_Physics_IsInTick() ? body->velocity : body->frameStartVelocity;
    MotionCode_Build(code, lump, velocity, body->omegaAtPreparation, zone);
    return true;
}

bool MotionCode_FromVehicle(MotionCode* code, CVehicle* vehicle, const ImpactZone* zone) {
    if (!vehicle) {
        // True is returned even here, so the result does not tell a caller whether there was a
        // vehicle.
        MotionCode_Clear(code);
        return true;
    }
    // The vehicle loaded from its partner keeps no motion of its own: its code is built still.
    const bool secondary = Vehicle_Car(vehicle)->GetDamageObject().firstOfPair;
    // For such a vehicle the hit speed is therefore 0, while the present motion is still read from
    // its lump's body.
    MotionCode_Build(code, Vehicle_Car(vehicle)->GetVehicleLump(),
                     secondary ? qvV3{} : Vehicle_Car(vehicle)->GetAverageLinearVelocity(),
                     secondary ? qvV3{} : Vehicle_Car(vehicle)->GetAverageAngularVelocity(), zone);
    return true;
}

void MotionCode_SetHitSpeed(MotionCode* code, float speed) {
    std::uint8_t byte3 = MotionCode_Byte(*code, 3);
    // Keeps the present speed in the high nibble and replaces only the hit speed.
    byte3 = static_cast<std::uint8_t>((byte3 & 0xF0) | SpeedTens(speed));
    SetByte(code, 3, byte3);
}

void MotionCode_SetCurrentSpeed(MotionCode* code, float speed) {
    std::uint8_t byte3 = MotionCode_Byte(*code, 3);
    // The mirror of MotionCode_SetHitSpeed: the low nibble is kept.
    byte3 = static_cast<std::uint8_t>((byte3 & 0x0F) | (SpeedTens(speed) << 4));
    SetByte(code, 3, byte3);
}

// The units are lost in storage: 87 mph reads back as 80, and 200 mph as 150.
int MotionCode_GetHitSpeed(MotionCode code) { return (MotionCode_Byte(code, 3) & 0x0F) * 10; }
int MotionCode_GetCurrentSpeed(MotionCode code) { return (MotionCode_Byte(code, 3) >> 4) * 10; }
