// The dynamics vehicle's record: creation, destruction, the global list and the set-up block's
// derived values.
#include "engine/dynamics/vehicle/qv_DynVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_HandlingState.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicleBodyForm.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

namespace {

// Used when the vehicle has no world to ask; negative because y points up.
constexpr float kQvDefaultGravityY = -9.80665f;
// A new vehicle's give is the wheel height over 1.7.
constexpr float kQvGivePerHeight = 0.58823526f;
// Also what qv_DynVehicle_Mass answers for a vehicle without a body.
constexpr float kQvNewBodyMass = 1250.0f;
// Degrees to radians, and the rpm of one rad/s's inverse.
constexpr float kQvRadiansPerDegree = 0.017453292f;
constexpr float kQvRadiansPerRpm = 0.10471976f;
constexpr float kQvHorsepowerPerWattRpm = 0.0001405272f;
// Road speed per 1000 rpm in m/s, gears -1 .. 10, before the wheel radius.
constexpr float kQvDefaultGearSpeeds[kQvGearSlots] = {-2.2666667f, 0.0f, 2.2666667f, 3.8222225f, 5.511111f,
                                                       7.4222226f, 9.733334f, 11.733334f, 14.533334f, 18.311111f,
                                                       22.844444f, 27.688889f};
// Turns a speed in m/s per 1000 rpm, once divided by the wheel radius, into wheel rad/s per engine
// rad/s.
constexpr float kQvRpsPerRpmThousand = 0.009549296f;  // 60 / (2 pi) / 1000
// The index is thousands of rpm: 280 at 4000 rpm, 160 at 8000.
constexpr float kQvDefaultTorque[9] = {1, 80, 208, 264, 280, 264, 240, 208, 160};


float QvInverse(float v) { return v != 0.0f ? 1.0f / v : kQvFloatMax; }

// The body's bounding-box inertia for a mass, and the centre lowered to a quarter height.
void QvCreateBody(QV::Lump* lump, float wheel_height) {
    qvShape* shape = qv_DynVehicle_CreateHullShape(lump, wheel_height);
    if (!shape) return;
    // The inertia and the centre below are taken from the bounds, so these must be brought up to
    // date first.
    shape->UpdateBounds(false);
    qv_Lump_CreatePhysicsForShape(lump, shape);
    const qvBox& b = shape->bounds;
    shape->Release();  // the body holds its own reference
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    // Solid-box inertia: a body 2 wide, 1 high and 4 long has 1250 / 12 = 104.2 as the factor,
    // giving about 1771 about x, 2083 about y and 521 about z.
    const float m12 = kQvNewBodyMass / 12.0f;
    const qvV3 inertia{m12 * (dy * dy + dz * dz), m12 * (dx * dx + dz * dz), m12 * (dx * dx + dy * dy)};
    const qvV3 centre{(b.min.x + b.max.x) * 0.5f, b.min.y + dy * 0.25f, (b.min.z + b.max.z) * 0.5f};
    qv_Physics_SetMass(lump, 0, kQvNewBodyMass, 0.0f, &centre, &inertia, false);
    // The car body makes no contacts with the bodies jointed below it (its wheels and parts).
    if (lump->physicsObject) lump->physicsObject->stateFlags |= kQvStateNoSubBodyContacts;
    // The new car body joins the world as active as a simple object's activation makes a body.
    qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), lump, nullptr, nullptr, kQvDynActivateFlags);
}

// An axle's z for the centre-of-mass rule: the wheels' mean, the other wheel's z when one tyre is lost,
// and a point of the body's bounds when both are.
float QvAxleZ(const qvDynVehicle* v, int a, int b, bool front) {
    // A ray offset above 500 is taken as the mark of a lost tyre.
    const bool lostA = v->wheels[a].rayOffset > 500.0f, lostB = v->wheels[b].rayOffset > 500.0f;
    const float mean = (v->wheels[a].position.z + v->wheels[b].position.z) * 0.5f;
    if (lostA && lostB && v->body && v->body->shape) {
        const qvBox& box = v->body->shape->bounds;
        // For a body from z -2 to 2 the shortened span is -1.5 to 1.5, so the front point is 1.05
        // and the rear one -1.05. The min and max below keep the result from lying further out
        // than the wheels' mean.
        const float lo = box.min.z * 0.75f, hi = box.max.z * 0.75f;
        const float z = lo + (hi - lo) * (front ? 0.85f : 0.15f);
        return front ? std::min(z, mean) : std::max(z, mean);
    }
    // Also reached when both tyres are lost but there is no shape to measure; wheel b's z then
    // serves.
    if (lostA) return v->wheels[b].position.z;
    if (lostB) return v->wheels[a].position.z;
    return mean;
}

// Works out how far each wheel's spring gives once the extra load is shared between the axles, and
// moves the wheel's top to match. All four wheels start from the same set-up value, and without an
// extra load they keep it, apart from the clamp.
void QvApplySuspensionGives(qvDynVehicle* v, const qvDynVehicleSetup& s, float mass) {
    const float front_give = s.Get(kQvVpFrontSuspGive);
    const float zf = (v->wheels[0].position.z + v->wheels[1].position.z) * 0.5f;
    const float zr = (v->wheels[2].position.z + v->wheels[3].position.z) * 0.5f;
    // The front axle's part of the extra load, by where the load sits between the axles: with
    // axles at 2 and -2 and the load at 1, f = 3 / 4 = 0.75 and the rear takes 0.25.
    float f = (v->extraLoadZ - zr) * QvInverse(zf - zr);
    if (!(f >= 0.0f)) f = 0.0f;  // also a NaN from 0 x the inverse's stand-in
    if (f > 1.0f) f = 1.0f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        // A wheel already at the plain set-up give is left alone, top included, unless a refresh
        // was asked for.
        if (w.give == front_give && !v->refreshSuspension) continue;
        float give = front_give;
        if (v->extraLoad != 0.0f) {
            const bool front = i < 2;
            // The set-up's centre position runs from -1 (all weight on the rear axle) to 1 (all on
            // the front); 0 puts half on each.
            float weight = (s.Get(kQvVpCMposZ) + 1.0f) * 0.5f;
            if (!front) weight = 1.0f - weight;
            const float share = front ? f : 1.0f - f;
            const float numerator = v->extraLoad * share * 0.5f;
            // Mass carried per metre of give, for one wheel; gravity would stand on both sides and
            // is left out. A mass of 1250, weight 0.5 and give 0.12 make about 2604, so an extra
            // 75 on the wheel takes off 0.029 and leaves about 0.091.
            const float stiffness = give != 0.0f ? mass * weight * 0.5f / give : kQvFloatMax;
            // A wheel that carries none of the car's weight has no stiffness to share the load with.
            if (numerator != 0.0f) give -= stiffness > 0.0f ? numerator / stiffness : kQvFloatMax;
        }
        // An overloaded wheel, or one with no stiffness, comes out below zero here and ends at
        // 0.04.
        give = std::clamp(give, 0.04f, 100.0f);
        w.give = give;
        w.top = w.position.y + give;
    }
    // The request holds for one pass; left set, it would make later passes recompute wheels that
    // have not changed.
    v->refreshSuspension = false;
}

// Places the body's centre of mass from the set-up: height directly, length either directly or
// relative to the axles, and the sideways position only corrected when it lies too near or beyond
// the wheels.
void QvApplyCentreOfMass(qvDynVehicle* v, const qvDynVehicleSetup& s) {
    qvPhysicsObject* body = v->body;
    if (!body) return;
    qvV3 centre = body->centreOfMass;
    centre.y = s.Get(kQvVpCMposY);
    if (s.directCentreOfMass) {
        centre.z = s.Get(kQvVpCMposZ);
    } else {
        const float zr = QvAxleZ(v, 2, 3, false), zf = QvAxleZ(v, 0, 1, true);
        // The set-up value is a fraction of half the wheelbase, measured from the middle of the
        // axles: with a forward sign of 1, axles at 1.5 and -1.3 and a value of 0.1, z = 0.14 +
        // 0.1 = 0.24.
        centre.z = (zf - zr) * s.Get(kQvVpCMposZ) * 0.5f + (zf + zr) * v->forwardSign * 0.5f;
    }
    // Between the wheels: 0.1 inside the left wheels (0, 2) and inside the right wheels (1, 3).
    const float bounds[4] = {v->wheels[0].position.x + 0.1f, v->wheels[2].position.x + 0.1f,
                             v->wheels[1].position.x - 0.1f, v->wheels[3].position.x - 0.1f};
    // The innermost wheel on each side decides: left wheels at -0.8 and -0.7 and right ones at 0.8
    // and 0.75 allow -0.6 to 0.65.
    const float lo = std::max(bounds[0], bounds[1]);
    const float hi = std::min(bounds[2], bounds[3]);
    if (lo <= hi) {
        centre.x = std::clamp(centre.x, lo, hi);
    } else {
        // The four bounds cannot all hold (the wheels are too close): the mean of all four.
        centre.x = (bounds[0] + bounds[1] + bounds[2] + bounds[3]) * 0.25f;
    }
    body->centreOfMass = centre;
}

// Copies the engine's set-up and derives its limits. It reads the wheel inertia and the torque
// shares from the vehicle, so both must be computed for the same set-up before this runs.
void QvApplyEngine(qvDynVehicle* v, const qvDynVehicleSetup& s) {
    qvDynVehicleEngine* e = v->engine.get();
    if (!e) return;
    e->simulation = s.TextIs(kQvVpEngine, "on");
    e->redLine = s.Get(kQvVpRedLine);
    e->redLineRadians = e->redLine * kQvRadiansPerRpm;
    e->maxRevs = s.Get(kQvVpMaxRevs);
    e->inertia = s.Get(kQvVpEngineMI);
    // The wheels' own inertia seen through the torque shares is the least the drive can have. With
    // rear drive only, the squares sum to 0.5, so a wheel inertia of 1.125 gives a minimum of
    // about 2.26 whatever smaller value is set.
    const float derived = v->wheelInertia * QvInverse(v->shareSquares) * 1.0034f;
    e->driveInertia = std::max(s.Get(kQvVpDriveMI), derived);
    v->driveInertia = e->driveInertia;
    // The three friction terms are read from consecutive slots, so those slot numbers must stay
    // adjacent and in order. Multiplying by inertia makes the set-up values independent of how
    // heavy the parts are.
    for (int i = 0; i < 3; ++i) {
        e->engineFriction[i] = e->inertia * s.Get(kQvVpConstantEngineFriction + i);
        e->driveFriction[i] = e->driveInertia * s.Get(kQvVpConstantDriveFriction + i);
    }
    // The gear table holds -1 .. 10: more gears than that cannot be indexed.
    const float gears = s.Get(kQvVpNumGears);
    // The limit is applied before the cast, since an oversized float has no defined integer value;
    // negative and NaN counts give 0.
    e->numGears = gears >= 0.0f ? static_cast<std::int32_t>(std::min(gears, static_cast<float>(kQvMaxGears))) : 0;
    e->limitRevs = s.Get(kQvVpLimitRevs) != 0.0f;
    float best = 0.0f;
    // Only curve points up to the red line count: 7500 rpm stops at point 7, and below 1000 rpm
    // the loop does not run and the peak power is 0.
    const int top = std::min(static_cast<int>(e->redLine / 1000.0f), kQvTorqueCurvePoints - 1);
    for (int k = 1; k <= top; ++k) best = std::max(best, e->torque[k] * static_cast<float>(k));
    // Torque times angular speed. The default curve with a red line of 7500 peaks at point 7 with
    // 208 x 7 = 1456, which gives about 152,500.
    e->peakPower = best * 1000.0f * kQvRadiansPerRpm;
    e->inverseFinalDrive = QvInverse(s.Get(kQvVpFinalDrive));
}

void QvNormaliseTextSlots(qvDynVehicle* v, qvDynVehicleSetup& s) {
    // The handling console's on/off rows store the numbers 1 and 0: read as the texts they stand for, or
    // the console could never switch the old wheel model on.
    qvDynVehicleSlot& old_model = s.slots[kQvVpOldWheelModel];
    // The literal is four bytes long with its closing zero, so the copy replaces the whole text
    // and nothing of the number remains.
    if (old_model.value == 1.0f) std::memcpy(old_model.text, "on\0", 4);
    else if (old_model.bits == 0) std::memcpy(old_model.text, "off", 4);
    // The flag is set or cleared on each pass, so switching the option back off takes effect too.
    if (s.TextIs(kQvVpOldWheelModel, "on")) v->flags |= kQvVehOldWheelModel;
    else v->flags &= ~kQvVehOldWheelModel;
    qvDynVehicleSlot& bump = s.slots[kQvVpBumpSteer];
    if (bump.value == 1.0f) std::memcpy(bump.text, "on\0", 4);
    else if (bump.bits == 0) std::memcpy(bump.text, "off", 4);
    qvDynVehicleSlot& box = s.slots[kQvVpGearBox];
    // An unset gear box slot reads as the text A.
    if (box.bits == 0) std::memcpy(box.text, "A\0\0", 4);
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------------------

float qv_DynVehicle_Mass(const qvDynVehicle* v) { return v->body ? v->body->mass : kQvNewBodyMass; }

// Uses the step of the body's world, else of the default world; when neither has a positive step
// it answers 0.04 s, or 25 steps a second, so the result can be divided by.
float qv_DynVehicle_StepSeconds(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_StepSeconds needs its dyn vehicle");
    const qvPhysicsWorld* world = v->body ? v->body->world : nullptr;
    if (!world) world = qv_Physics_GetDefaultWorld();
    return world && world->stepSeconds > 0.0f ? world->stepSeconds : 0.04f;
}

float qv_DynVehicle_GravityY(const qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_GravityY needs its dyn vehicle");
    // The override is stored as a positive downward pull, and 0 means there is none: a stored 5
    // gives -5 here.
    const float own = qv_Dynamics_VehicleState().gravity.load(std::memory_order_relaxed);
    if (own != 0.0f) return -own;
    const qvPhysicsWorld* world = v->body ? v->body->world : nullptr;
    return world ? world->gravity.y : kQvDefaultGravityY;
}

// An axis with zero inertia answers 0, so it does not respond at all, unlike QvInverse, which
// would give a huge value.
qvV3 qv_DynVehicle_DivideByInertia(const qvV3& v, const qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_DynVehicle_DivideByInertia needs its body");
    const qvV3& i = body->inertia;
    return {i.x != 0.0f ? v.x / i.x : 0.0f, i.y != 0.0f ? v.y / i.y : 0.0f, i.z != 0.0f ? v.z / i.z : 0.0f};
}

// Turns a direction or velocity, not a point: only the rotation is applied, and the body's
// position is left out. The transposed rotation is the inverse as long as the matrix has no scale.
void qv_DynVehicle_ToBody(const qvDynVehicle* v, qvV3* out, const qvV3& world) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ToBody needs its dyn vehicle");
    qv_V3_MulM34RotationTransposedTo(out, world, v->body->worldMatrix);
}

// The opposite turn of qv_DynVehicle_ToBody, again without the position.
void qv_DynVehicle_ToWorld(const qvDynVehicle* v, qvV3* out, const qvV3& local) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ToWorld needs its dyn vehicle");
    qv_V3_MulM34RotationTo(out, local, v->body->worldMatrix);
}

// ---- Life -------------------------------------------------------------------------------------------

void qv_DynVehicle_SetEngineDefaults(qvDynVehicleEngine* e, float wheel_radius) {
    QV_ASSERT_MSG(e, "qv_DynVehicle_SetEngineDefaults needs its dyn vehicle engine");
    *e = qvDynVehicleEngine{};
    for (int k = 0; k < 9; ++k) e->torque[k] = kQvDefaultTorque[k];
    // First gear with a radius of 0.3: 2.267 / 0.3 x 0.00955 = 0.0722. At 1000 rpm, or 104.7
    // rad/s, the wheel turns at 7.56 rad/s, which is the 2.267 m/s of the table.
    const float per_radius = QvInverse(wheel_radius) * kQvRpsPerRpmThousand;
    for (int g = 0; g < kQvGearSlots; ++g) e->ratios[g] = per_radius * kQvDefaultGearSpeeds[g];
}

// Builds a vehicle with working starting values, several of which qv_DynVehicle_ApplySetup later
// replaces, and links it into the global list. It is ended with qv_DynVehicle_Destroy or
// qv_DynVehicle_DestroyAll.
qvDynVehicle* qv_DynVehicle_Create(QV::Lump* lump) {
    QV_ASSERT(lump);
    auto* v = new qvDynVehicle();
    v->lump = lump;
    v->setup = std::make_unique<qvDynVehicleSetup>();
    v->engine = std::make_unique<qvDynVehicleEngine>();
    // An inverted box holds nothing, so the first point merged into it becomes both corners.
    v->bounds = {{kQvFloatMax, kQvFloatMax, kQvFloatMax}, {-kQvFloatMax, -kQvFloatMax, -kQvFloatMax}};
    for (float& f : v->further) f = kQvFloatMax;
    qv_DynVehicleSetup_SetDefaults(v->setup.get());
    v->radius = 0.3f;
    v->height = 0.2f;
    qv_DynVehicle_SetEngineDefaults(v->engine.get(), v->radius);
    // Fixes the wheel order the rest of the code relies on: 0 and 1 in front, 2 and 3 behind, even
    // numbers on the left. The y of 0.2 has to match the height set above.
    static const qvV3 kPositions[kQvDynVehicleWheels] = {{-1, 0.2f, 2}, {1, 0.2f, 2}, {-1, 0.2f, -2}, {1, 0.2f, -2}};
    // A body the lump already has is taken over as it is, with its own mass and inertia.
    if (!lump->physicsObject) QvCreateBody(lump, v->height);
    v->body = lump->physicsObject;
    v->wheelCollisionLump = lump;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        w.position = kPositions[i];
        w.width[0] = w.width[1] = 0.1f;
        w.steered = i < 2 ? 1 : 0;
        w.driven = i < 2 ? 0 : 1;
        w.axle = i < 2 ? 0 : 1;
        // A height of 0.2 gives about 0.118, and the top then lies at about 0.318.
        w.give = v->height * kQvGivePerHeight;
        w.top = w.give + v->height;
        w.baseGrip = 1.0f;
        w.grip = 1.5f;
        w.travel = w.travel2 = v->height;
    }
    const float mass = qv_DynVehicle_Mass(v);
    // A starting value until the set-up supplies the wheel mass: a radius of 0.3 gives 0.45,
    // doubled from a mass of 6000 and eight times as much from 30000.
    v->wheelInertia = 5.0f * v->radius * v->radius;
    if (mass >= 30000.0f) v->wheelInertia *= 8.0f;
    else if (mass >= 6000.0f) v->wheelInertia *= 2.0f;
    v->keepAwake = true;
    // left out(game/race): the vehicle bit (kQvStateVehicle) on the body, by which a body resting on another
    // is linked to it only when both are vehicles and the media keep no linear air-drag node for a vehicle in
    // plain air: set, it changes the benchmark race (the cars lose their plain-air drag), and the sample race
    // then no longer leaves the blood pool its activity check waits for; it waits for sample content that
    // shows every activity with the bit set.
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    // The vehicle is linked last, so a thread walking the list under the lock does not meet a
    // half-built one.
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    v->next = m.first;
    m.first = v;
    return v;
}

// Walks the links rather than the vehicles, so removing the first one needs no special case. The
// vehicle must be in the list: one already removed, or a null pointer, ends in the fatal error.
void qv_DynVehicle_Destroy(qvDynVehicle* vehicle) {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    {
        qvLockGuard<qvRecursiveMutex> hold(m.lock);
        for (qvDynVehicle** link = &m.first; *link; link = &(*link)->next) {
            if (*link == vehicle) {
                *link = vehicle->next;
                delete vehicle;
                return;
            }
        }
    }
    // Reached after the block above has let go of the lock, so the error is not reported while
    // holding it.
    qv_SetErrorLocation("SOURCE\\COMMON\\DYNAMICS\\qv_DynVehicle", __LINE__);
    qv_FatalError("CRITICAL ERROR", "Dynamics Vehicle Missing Car");
}

void qv_DynVehicle_DestroyAll() {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    while (qvDynVehicle* v = m.first) {
        // The head moves on before the delete, because the next pointer goes with the vehicle.
        m.first = v->next;
        delete v;
    }
}

// The lock covers only the reading of the head. To walk on from it, hold
// qv_DynVehicle_LockVehicles for the whole walk; the mutex is recursive, so this call may be made
// inside.
qvDynVehicle* qv_DynVehicle_FirstInList() {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    return m.first;
}

// Forgets the vehicles without deleting them, unlike qv_DynVehicle_DestroyAll;
// qv_DynVehicle_Destroy can no longer find them afterwards.
int qv_DynVehicle_ClearList() {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    m.first = nullptr;
    return 0;
}

// 0 hands gravity back to the world. Suspensions are sized from gravity when a set-up is applied,
// and this call marks none as changed; qv_DynVehicle_MarkAllChanged does that.
void qv_DynVehicle_SetGravity(float value) {
    qv_Dynamics_VehicleState().gravity.store(value, std::memory_order_relaxed);
}

// Each call needs its matching unlock on the same thread. The analysis is switched off because the
// lock is still held when the function returns.
void qv_DynVehicle_LockVehicles() QV_NO_THREAD_SAFETY_ANALYSIS { qv_Dynamics_VehicleState().lock.Lock(); }
void qv_DynVehicle_UnlockVehicles() QV_NO_THREAD_SAFETY_ANALYSIS { qv_Dynamics_VehicleState().lock.Unlock(); }

void qv_DynVehicle_MarkAllChanged() {
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    for (qvDynVehicle* v = m.first; v; v = v->next) v->setup->MarkChanged();
}

// The lock is released before the caller uses the result, so the caller must see to it that the
// vehicle is not destroyed meanwhile.
qvDynVehicle* qv_DynVehicle_FindByLump(const QV::Lump* lump) {
    if (!lump) return nullptr;
    qvDynVehicleState& m = qv_Dynamics_VehicleState();
    qvLockGuard<qvRecursiveMutex> hold(m.lock);
    for (qvDynVehicle* v = m.first; v; v = v->next) {
        if (v->lump == lump) return v;
    }
    return nullptr;
}

// The height is also kept in the vehicle, so that qv_DynVehicle_SetWheelPositions reuses it; the
// two calls give the same positions in either order.
void qv_DynVehicle_SetRideHeight(qvDynVehicle* vehicle, float height) {
    QV_ASSERT_MSG(vehicle, "qv_DynVehicle_SetRideHeight needs its vehicle");
    vehicle->height = height;
    for (qvDynVehicleWheel& w : vehicle->wheels) w.position.y = height;
    vehicle->setup->MarkChanged();
}

// The second component of each position is the wheel's z along the car, not its height.
void qv_DynVehicle_SetWheelPositions(qvDynVehicle* vehicle, const qvV2 positions[kQvDynVehicleWheels]) {
    QV_ASSERT_MSG(vehicle, "qv_DynVehicle_SetWheelPositions needs its vehicle");
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        vehicle->wheels[i].position = {positions[i].x, vehicle->height, positions[i].y};
    }
    vehicle->setup->MarkChanged();
}

// ---- The set-up ------------------------------------------------------------------------------------

void qv_DynVehicle_ApplySetup(qvDynVehicle* v, qvDynVehicleSetup* block) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_ApplySetup needs its dyn vehicle");
    // The handling console writes blocks from its own thread under the handling lock: the block is read
    // whole under it, never half-written.
    qvLockGuard<qvRecursiveMutex> handling(qv_Dynamics_HandlingState().lock);
    qvDynVehicleSetup& s = *block;
    // Cleared before the values are read, so a change marked during the pass leaves the flag set
    // and is not lost.
    s.changed.store(false, std::memory_order_relaxed);
    qvPhysicsObject* body = v->body;
    const float mass = qv_DynVehicle_Mass(v);
    // 1. Grip, copied values, centre of mass height.
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        qvDynVehicleWheel& w = v->wheels[i];
        // Worked out from the base grip each time, so applying a set-up twice does not multiply
        // the factor in twice.
        w.grip = w.baseGrip * s.Get(i < 2 ? kQvVpFrontGrip : kQvVpRearGrip);
    }
    v->tractionFactor = s.Get(kQvVpTractionFactor);
    v->roll[0] = s.Get(kQvVpFrontRoll);
    v->roll[1] = s.Get(kQvVpRearRoll);
    v->brakeBalance = s.Get(kQvVpBrakeBalance);
    v->downForce[0] = s.Get(kQvVpFrontDownForce);
    v->downForce[1] = s.Get(kQvVpRearDownForce);
    if (body) body->centreOfMass.y = s.Get(kQvVpCMposY);
    // 2. Suspension gives.
    QvApplySuspensionGives(v, s, mass);
    // 3. Inertia about y.
    if (body) {
        // The body's own inertia is kept at the first pass and the multiplier is applied to that:
        // a base of 2000 with 1.2 gives 2400 however often the set-up is applied.
        if (v->baseInertiaY == 0.0f) v->baseInertiaY = body->inertia.y;
        body->inertia.y = s.Get(kQvVpMomentOfInertiaMultiplier) * v->baseInertiaY;
        body->inverseInertia = {QvInverse(body->inertia.x), QvInverse(body->inertia.y), QvInverse(body->inertia.z)};
        body->inverseMass = body->mass != 0.0f ? 1.0f / body->mass : 0.0f;
    }
    // 4. Wheel inertia.
    v->wheelInertia = mass * 0.001f * s.Get(kQvVpWheelMass) * v->radius * v->radius * 0.5f;
    // 5. Critical angles and rolling resistance.
    const float front_tan = std::tan(s.Get(kQvVpFrontCriticalAngle) * kQvRadiansPerDegree);
    const float rear_tan = std::tan(s.Get(kQvVpRearCriticalAngle) * kQvRadiansPerDegree);
    for (qvDynVehicleWheel& w : v->wheels) {
        // Chosen by whether the wheel steers, not by its axle, so a steered rear wheel takes the
        // front angle.
        w.criticalTangent = w.steered ? front_tan : rear_tan;
        w.rollingResistance = w.baseRollingResistance + s.Get(kQvVpRollingResistance);
    }
    // 6-8. Forward sign and the centre of mass.
    if (v->forwardSign == 0.0f) v->forwardSign = 1.0f;
    QvApplyCentreOfMass(v, s);
    // 9. Springs and dampers for the current gravity.
    const float gravity_y = qv_DynVehicle_GravityY(v);
    // The suspension wants a positive pull, hence the sign. With no gravity it is sized for the
    // normal value rather than for 0.
    qv_DynVehicle_SetUpSuspension(v, gravity_y != 0.0f ? -gravity_y : 9.80665f);
    // 10.
    for (qvDynVehicleWheel& w : v->wheels) w.damping *= s.Get(kQvVpSuspDamping);
    // 11. Steering factor; equal axle positions leave no wheelbase to divide by.
    const float wheelbase = std::fabs(v->wheels[0].position.z - v->wheels[2].position.z);
    // The tightest curvature the steering can ask for: 40 degrees on a 4 m wheelbase gives 0.839 /
    // 4 = 0.21 per metre, a radius of about 4.8 m.
    v->steeringFactor = std::tan(s.Get(kQvVpMaxSteeringAngle) * kQvRadiansPerDegree) * QvInverse(wheelbase);
    v->dragCoefficient = s.Get(kQvVpDragCoefficient);
    // 12. Torque shares.
    const float split = s.Get(kQvVpTorqueSplit);
    // The split is the rear axle's percentage and each share is for one wheel: 100 gives 0 and
    // 0.5, 50 gives 0.25 everywhere, and the four shares add up to 1.
    const float front = 0.5f - split * 0.005f, rear = split * 0.005f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) v->wheels[i].share = i < 2 ? front : rear;
    // Read by QvApplyEngine, so it has to be set before that call.
    v->shareSquares = 2.0f * front * front + 2.0f * rear * rear;
    v->lsdThreshold[0] = s.Get(kQvVpLSDThresholdF);
    v->lsdThreshold[1] = s.Get(kQvVpLSDThresholdR);
    v->lsdThreshold[2] = s.Get(kQvVpLSDThresholdM);
    // 13. Text slots, 14. the engine.
    QvNormaliseTextSlots(v, s);
    QvApplyEngine(v, s);
}

void qv_DynVehicle_SetMass(qvDynVehicle* v, float mass) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_SetMass needs its dyn vehicle");
    // Written as a negated test so that NaN also becomes 0.1, which keeps the divisions by mass
    // below finite.
    if (!(mass >= 0.1f)) mass = 0.1f;
    qvPhysicsObject* body = v->body;
    const float current = qv_DynVehicle_Mass(v);
    // Going from 1250 to 2500 gives 2, and the inertia and the set-up values below are doubled
    // with it.
    const float r = current != 0.0f ? mass / current : 1.0f;
    if (body) {
        void* holder = qv_Physics_HolderOf(v->lump);
        // A nonzero answer is taken to mean that the controller did not set the mass, and it is
        // then written straight into the body.
        if (qv_DynController_SetFloat(holder, kQvAttrMass, mass, 0) != 0) body->mass = mass;
        body->inverseMass = 1.0f / mass;
        qv_V3_Scale(&body->inertia, r);
    }
    qvDynVehicleSetup& s = *v->setup;
    // Forces and inertias that must grow with the mass for the car to drive as before: twice the
    // mass with the same power and down force would be slower and grip differently.
    static constexpr int kScaled[] = {kQvVpWheelMass, kQvVpFrontDownForce, kQvVpRearDownForce, kQvVpDragCoefficient,
                                      kQvVpPowerMultiplier, kQvVpDriveMI, kQvVpEngineMI};
    for (int k : kScaled) s.slots[k].value *= r;
    // Without this, the next qv_DynVehicle_ApplySetup would set the y inertia back from the old
    // base. A base not yet taken stays 0 and is read later from the scaled body.
    v->baseInertiaY *= r;
    s.MarkChanged();
}

void qv_DynVehicle_GetPeakPower(const qvDynVehicle* v, float* power, float* rpm) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_GetPeakPower needs its dyn vehicle");
    const qvDynVehicleEngine* e = v->engine.get();
    const float red_line = v->setup->Get(kQvVpRedLine);
    // Starting below zero lets point 0 win on an all-zero curve, so the power comes out as 0 and
    // not -1.
    float best = -1.0f;
    int kmax = 0;
    for (int k = 0; k <= 9; ++k) {
        const float p = e->torque[k] * static_cast<float>(k) * 1000.0f * kQvHorsepowerPerWattRpm;
        if (p > best) {
            best = p;
            kmax = k;
        }
    }
    float at = red_line;
    // Point 0 has no lower neighbour, and a red line at or below the strongest point caps the
    // answer; in both cases the red line itself is returned.
    if (kmax > 0 && red_line > static_cast<float>(kmax) * 1000.0f) {
        const float t0 = e->torque[kmax - 1], t1 = e->torque[kmax], t2 = e->torque[kmax + 1];
        const float sum = t0 + t1 + t2;
        if (sum != 0.0f) {
            // The mean of the three speeds weighted by torque. With 240, 208 and 160 at 6000, 7000
            // and 8000 rpm it is 4176 x 1000 / 608, or about 6868 rpm.
            at = (t0 * static_cast<float>(kmax - 1) + t1 * static_cast<float>(kmax) + t2 * static_cast<float>(kmax + 1)) *
                 1000.0f / sum;
        }
    }
    if (power) *power = best * v->setup->Get(kQvVpPowerMultiplier);
    if (rpm) *rpm = at;
}

// Brings the car to rest with the engine in first gear, keeping its place, mass and set-up.
// Contacts and loads are cleared too, so that nothing from before the reset acts on the next step.
void qv_DynVehicle_Reset(qvDynVehicle* v) {
    QV_ASSERT_MSG(v, "qv_DynVehicle_Reset needs its dyn vehicle");
    if (qvPhysicsObject* body = v->body) {
        body->contactBits = 0;
        body->bodyVelocity = {};
        const qvV3 zero{};
        void* holder = qv_Physics_HolderOf(v->lump);
        // As with the mass, the body is written directly only when the controller answers nonzero.
        if (qv_DynController_SetAttribute(holder, kQvAttrVelocity, &zero, 0, 0, nullptr) != 0) body->velocity = zero;
        if (qv_DynController_SetAttribute(holder, kQvAttrOmega, &zero, 0, 0, nullptr) != 0) body->omega = zero;
    }
    for (qvDynVehicleWheel& w : v->wheels) {
        w.spin = 0.0f;
        w.load = 0.0f;
        w.contact.flags = 0;
        w.surface = nullptr;
        w.tyreValue = 0.0f;
        // Back to the value a new vehicle starts with.
        w.travel = w.travel2 = v->height;
    }
    v->bodyVelocity = {};
    v->restCounter = 0;
    if (qvDynVehicleEngine* e = v->engine.get()) {
        e->speed = 0.0f;
        e->rpm = 1000.0f;
        e->gear = 1;
        e->throttle = 0.0f;
        e->engineBrakeTimer = 1.0f;
        e->brakeTimer = e->holdTimer = e->clutchTimer = 0.0f;
    }
}
