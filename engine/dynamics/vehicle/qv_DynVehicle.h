// qvDynVehicle: the engine's four-wheeled car model on one lump's body: four wheel stations, the set-up
// block (qv_DynVehicleSetup.h), the engine record and the per-step state that the suspension, tyre and
// ground passes (qv_DynVehicleSuspension.h, qv_DynVehicleTyres.h, qv_DynVehicleGround.h) share.
//
// Wheel stations: 0 front left, 1 front right, 2 rear left, 3 rear right. Everything is single precision
// in the chassis body's own axes (z forwards, y up) unless a field says world.
//
// Every vehicle is on one global list (newest first) in the dynamics state record. The list and the
// ground pre-pass share the vehicles lock, a recursive lock that the game's vehicle-state lock wraps:
// creation and destruction take it, so a vehicle never leaves the list while a worker probes the ground.
//
// Ownership: the vehicle owns its set-up block and engine record; the body it created for a lump without
// one stays with the lump.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_FlagBits.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV
struct qvPhysicsObject;
struct qvSubstanceSurface;
struct qvDynVehicle;

// ---- The flags word -------------------------------------------------------------------------------

inline constexpr std::uint32_t kQvVehAutoThrottle = 0x1;          // throttle taken as given, no fading
inline constexpr std::uint32_t kQvVehBrakeByFactor = 0x2;
inline constexpr std::uint32_t kQvVehProportionalKeys = 0x4;     // keyboard steering scaled by the key's value
inline constexpr std::uint32_t kQvVehAnalogSteering = 0x8;
inline constexpr std::uint32_t kQvVehOldWheelModel = 0x100;
inline constexpr std::uint32_t kQvVehAltContactModel = 0x200;
inline constexpr std::uint32_t kQvVehTriangleContacts = 0x400;    // contacts from triangles, normals in body space
inline constexpr std::uint32_t kQvVehNoRollZ = 0x1000;            // no z part in the lateral angular response
inline constexpr std::uint32_t kQvVehSimpleTyres = 0x2000;
inline constexpr std::uint32_t kQvVehSpringSuspension = 0x4000;
inline constexpr std::uint32_t kQvVehNoWheelForces = 0x8000;
inline constexpr std::uint32_t kQvVehAirSpinDecay = 0x10000;      // free wheels run down in the air
inline constexpr std::uint32_t kQvVehHitSkipped = 0x20000;        // rays also meet objects with option 0x1000
inline constexpr std::uint32_t kQvVehNoWheelSmoothing = 0x40000;
inline constexpr std::uint32_t kQvVehStabilityVariant = 0x80000;
inline constexpr std::uint32_t kQvVehDiffVariant = 0x100000;
static_assert(qv_FlagBits_Distinct({kQvVehAutoThrottle, kQvVehBrakeByFactor, kQvVehProportionalKeys, kQvVehAnalogSteering, kQvVehOldWheelModel,
                                    kQvVehAltContactModel, kQvVehTriangleContacts, kQvVehNoRollZ, kQvVehSimpleTyres,
                                    kQvVehSpringSuspension, kQvVehNoWheelForces, kQvVehAirSpinDecay, kQvVehHitSkipped,
                                    kQvVehNoWheelSmoothing, kQvVehStabilityVariant, kQvVehDiffVariant}),
              "each bit of the vehicle flags word has one constant");

// Contact flags of a wheel's contact record.
inline constexpr std::uint32_t kQvWheelContactMoving = 0x8000;    // a conveyor: ask for the surface velocity
inline constexpr std::uint32_t kQvWheelContactReversible = 0x10000;  // the normal may be reversed
static_assert(qv_FlagBits_Distinct({kQvWheelContactMoving, kQvWheelContactReversible}), "contact flags");

inline constexpr int kQvDynVehicleWheels = 4;
inline constexpr int kQvTorqueCurvePoints = 21;  // N m at 0, 1000 .. 20000 rpm
inline constexpr int kQvGearSlots = 12;          // ratios of gears -1 (reverse), 0 (neutral), 1 .. 10
inline constexpr int kQvMaxGears = 10;
// The length of a wheel with nothing under it, and the distance a ray starts with.
inline constexpr float kQvWheelNoGround = 100.0f;
inline constexpr float kQvWheelRayMiss = 1000.0f;
// The ray offset a lost tyre adds: no ground is ever that close.
inline constexpr float kQvTyreLostOffset = 1000.0f;

// A wheel's two widths: the tyre's own (where its side touches things), and that of the skid marks it
// leaves, which the game may set apart from the tyre's.
inline constexpr int kQvWheelTyreWidth = 0;
inline constexpr int kQvWheelMarkWidth = 1;

// What a wheel stands on: copied from the collision object its ray met.
struct qvDynWheelContact {
    std::uint32_t flags = 0;  // 0: no contact; kQvWheelContact*; all bits for a jointed child body
    std::int32_t priority = 0;
    const char* name = nullptr;  // breaks ties only; not owned
    QV::Lump* object = nullptr;
    qvV3 point{};
    qvV3 normal{};  // world (body space with triangle contacts)
    std::int32_t material = 0;              // the face's surface entry (substance slot)
    QV::Material* faceMaterial = nullptr;   // the face's material, or null; not owned (the handling console reads it)
    float planeDistance = 0.0f;
};

struct qvDynVehicleWheel {
    // Station.
    qvV3 position{};           // attach point in the lump's space
    std::uint8_t steered = 0;
    std::uint8_t driven = 0;
    std::uint8_t axle = 0;     // 0 front (FrontRoll), 1 rear (RearRoll)
    float give = 0.0f;         // spring compression under the car's weight
    float top = 0.0f;          // suspension top = attach y + give
    float travel = 0.0f;       // the wheel's current height
    float travel2 = 0.0f;      // second height value: the thin-vehicle lever arm
    float width[2] = {};       // kQvWheelTyreWidth, kQvWheelMarkWidth
    float baseGrip = 1.0f;
    float grip = 1.5f;
    float criticalTangent = 0.0f;
    float baseRollingResistance = 0.0f;
    float rollingResistance = 0.0f;
    float spring = 0.0f;       // spring constant
    float damping = 0.0f;      // damping constant
    float share = 0.0f;        // torque share
    float staticFraction = 0.0f;
    // Ground.
    float length = kQvWheelNoGround;
    float previousLength = 0.0f;
    float rayOffset = 0.0f;
    qvDynWheelContact contact;
    const qvSubstanceSurface* surface = nullptr;
    qvV3 groundVelocity{};     // body space
    bool hasGroundVelocity = false;
    // Step.
    float spin = 0.0f;
    float load = 0.0f;
    float brakeTorque = 0.0f;
    float budget = 0.0f;
    float gripBoost = 0.0f;
    float tyreValue = 0.0f;
    // Tyre step values.
    qvV3 forward{};            // rolling direction (body space)
    qvV3 side{};               // axle direction (body space)
    qvV3 contactPoint{};       // body space
    qvV3 lever{};              // contact point - centre of mass
    qvV3 responseLong{};
    qvV3 responseLat{};
    float limit = 0.0f;        // lateral impulse limit; 0 keeps the wheel out of the contact motion
    float applied = 0.0f;      // applied impulse of this step
    float slipAngleRatio = 0.0f;
    float longSlip = 0.0f;
    float latSlip = 0.0f;
    float slipVelocity = 0.0f;
    float sideVelocity = 0.0f;
    float sideForce = 0.0f;
    float longForce = 0.0f;
    float fixedSide = 0.0f;    // near standstill: the lateral force of the whole step (the lateral solve's)
    // Where the car's hub part holds the wheel (the lump's space; qv_DynVehicleWheelData.h); until it is
    // set the attach position stands in.
    qvV3 hub{};
    bool hubSet = false;
};

// The engine and gearbox (defaults: qv_DynVehicle_SetEngineDefaults).
struct qvDynVehicleEngine {
    bool simulation = true;
    float inertia = 0.0f;
    float driveInertia = 0.0f;
    float torque[kQvTorqueCurvePoints] = {};
    float redLine = 6500.0f;
    float redLineRadians = 680.678f;
    float maxRevs = 8000.0f;
    float ratios[kQvGearSlots] = {};  // index gear + 1
    float inverseFinalDrive = 1.0f;
    std::int32_t numGears = 5;
    bool limitRevs = false;
    float engineFriction[3] = {};
    float driveFriction[3] = {};
    float peakPower = 0.0f;
    std::int32_t gear = 1;
    float rpm = 1000.0f;
    float speed = 0.0f;
    float throttle = 0.0f;
    float driveTorque = 0.0f;
    float engineTorque = 0.0f;
    float engineBrakeTimer = 1.0f;
    float brakeTimer = 0.0f;
    float holdTimer = 0.0f;
    float clutchTimer = 0.0f;

    float Ratio(int gear) const { return ratios[gear + 1]; }
};

// The game's suspension hook: called with wheel -1 once, then per wheel with its length (which it may
// change) and its contact record. Its result is not used.
using qvDynVehicleSuspensionHook = int (*)(qvDynVehicle* vehicle, int wheel, float* length, qvDynWheelContact* contact);

struct qvDynVehicle {
    QV::Lump* lump = nullptr;
    qvDynVehicle* next = nullptr;   // the global list
    qvDynVehicleWheel wheels[kQvDynVehicleWheels];
    int wheelCount = kQvDynVehicleWheels;
    float radius = 0.3f;
    float height = 0.2f;
    qvV3 radii{0.3f, 0.3f, 0.3f};   // the wheel ellipsoid of triangle contacts
    float wheelSpeedFactor = 1.0f;
    float wheelInertia = 0.0f;
    float driveInertia = 0.0f;
    float shareSquares = 0.0f;      // S: the sum of squared torque shares
    float steeringFactor = 0.0f;
    // What damage leaves of the foot brake's force, of the steering's lock and of the engine's drive (1: all
    // of it). The game sets them from the car's damage each step; the driving model only reads them.
    float brakeEfficiency = 1.0f;
    float steeringEfficiency = 1.0f;
    float driveEfficiency = 1.0f;
    float forwardSign = 1.0f;
    float roll[2] = {0.5f, 0.5f};
    float tractionFactor = 1.0f;
    float brakeBalance = 50.0f;
    float dragCoefficient = 0.5f;
    float downForce[2] = {};
    float lsdThreshold[3] = {};
    std::uint32_t flags = 0;
    float baseInertiaY = 0.0f;      // 0 until the block is first applied
    float extraLoad = 0.0f;
    float extraLoadZ = 0.0f;
    bool refreshSuspension = false;
    bool keepAwake = false;
    qvBox bounds{};
    float further[4] = {};
    float lowestPoint = 0.0f;
    qvBox wheelBox{};               // the wheel-collision box as last stored
    QV::Lump* wheelCollisionLump = nullptr;  // the lump whose collision box parameter 16/13 are set on
    std::uintptr_t defaultParameter16 = 0;
    qvV3 turningCentre{};
    const qvV3* hitchPoint = nullptr;
    std::unique_ptr<qvDynVehicleSetup> setup;
    std::unique_ptr<qvDynVehicleEngine> engine;
    qvPhysicsObject* body = nullptr;
    // Driving state (written by the driving model, read by the passes).
    float throttle = 0.0f;
    float brake = 0.0f;
    float steerLeft = 0.0f;
    float steerRight = 0.0f;
    float handBrakeInput = 0.0f;    // the driver's hand brake (0 off)
    float handBrake = 0.0f;         // the hand-brake force during the step (set from the input)
    float hold = 0.0f;
    float steeringAngle = 0.0f;
    float driveForce = 0.0f;
    float extraDriveForce = 0.0f;
    float driveSpeed = 0.0f;
    float inverseDriveInertia = 0.0f;
    float reaction[2] = {};         // reaction-force accumulators the engine update reads
    qvV3 bodyVelocity{};
    qvV3 previousVelocity{};
    qvV3 groundReference{};
    bool hasGroundReference = false;
    int wheelsOnGround = 0;
    int wheelsBeforeDrop = 0;
    int restCounter = 0;
    float lean = 0.0f;
    float altCap = 1.0f;            // the alternative contact model's target cap and gain
    float altGain = 1.0f;
    std::int8_t diffLock[3] = {};   // front, rear, middle: 0 open, +-1 locked
    float skid[2] = {};             // front and rear slide values
    std::int32_t direction = 0;     // 0 forwards, 1 reversing, 2 stopping, 3 stopped (parking brake)
    bool clutchDown = false;
    bool steeringLocked = false;
    bool preStepDone = false;
    std::int8_t counterSteer = 0;   // -1, 0, +1
    float launchFactor = 1.0f;
    std::uint8_t airSteps = 0;
    bool powerSlide = false;
    bool fixedLateral = false;      // this tyre step uses the wheels' fixed lateral forces
    // The simple-tyre model's state and outputs.
    std::int32_t slideLatch = 0;    // 0, -1, +1, or 254 (hand brake pulled without steering and throttle)
    std::int8_t lastSteer = 0;
    float slideAngle = 0.0f;        // degrees
    float slideTurnRate = 0.0f;
    std::int8_t skidSign = 0;
    qvDynVehicle* trailer = nullptr;
    qvDynVehicleSuspensionHook suspensionHook = nullptr;
};

// ---- Life -------------------------------------------------------------------------------------------

// A new vehicle on the lump with the defaults, pushed on the global list. A lump without a body gets the
// rounded body form with mass 1250 in the default world.
qvDynVehicle* qv_DynVehicle_Create(QV::Lump* lump);
// Unlinks and frees; a vehicle not on the list raises "Dynamics Vehicle Missing Car" and frees nothing.
void qv_DynVehicle_Destroy(qvDynVehicle* vehicle);
// The derived values from the block (its changed flag cleared).
void qv_DynVehicle_ApplySetup(qvDynVehicle* vehicle, qvDynVehicleSetup* block);
void qv_DynVehicle_MarkAllChanged();
// left out(physics): an out-of-step refresh of the vehicle body's collision cache (the cache sweep, unless the
// cache is current in the normal timing mode); nothing in the engine or the game asks for one, and the step
// already sweeps every body's cache once per step.
// The first vehicle whose lump is the given one (the handling console's current lump); null when none.
qvDynVehicle* qv_DynVehicle_FindByLump(const QV::Lump* lump);
// The ride height, with every wheel's attach point at it; marks the block changed.
void qv_DynVehicle_SetRideHeight(qvDynVehicle* vehicle, float height);
// Four (x, z) attach positions (y stays the wheel height); marks the block changed.
void qv_DynVehicle_SetWheelPositions(qvDynVehicle* vehicle, const qvV2 positions[kQvDynVehicleWheels]);
void qv_DynVehicle_SetMass(qvDynVehicle* vehicle, float mass);
// Peak power in horsepower (times PowerMultiplier) and the rpm it is reported at.
void qv_DynVehicle_GetPeakPower(const qvDynVehicle* vehicle, float* power, float* rpm);
void qv_DynVehicle_Reset(qvDynVehicle* vehicle);
// The engine record's defaults for this wheel radius.
void qv_DynVehicle_SetEngineDefaults(qvDynVehicleEngine* engine, float wheel_radius);
// The vehicles lock: the ground pre-pass, creation and destruction hold it.
void qv_DynVehicle_LockVehicles();
void qv_DynVehicle_UnlockVehicles();
// The newest vehicle of the global list; null when it is empty.
qvDynVehicle* qv_DynVehicle_FirstInList();
// Forgets the list (its head becomes null) without touching the vehicles; returns 0.
int qv_DynVehicle_ClearList();
// Destroys every vehicle still listed (the dynamics shut-down).
void qv_DynVehicle_DestroyAll();

// Small shared helpers of the vehicle passes.
// -1 below 0, else +1 (the passes give 0 the positive sign).
inline float qv_DynVehicle_Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }
// 2^-23: speeds and lengths below it count as 0.
inline constexpr float kQvDynVehicleTiny = 1.1920929e-7f;
float qv_DynVehicle_Mass(const qvDynVehicle* vehicle);
float qv_DynVehicle_StepSeconds(const qvDynVehicle* vehicle);
// The y of the gravity the vehicle passes feel: minus the value qv_DynVehicle_SetGravity stored, and while
// that is 0 the world's gravity's y (-9.80665 without a world).
float qv_DynVehicle_GravityY(const qvDynVehicle* vehicle);
// Stores the process-wide downward acceleration of the vehicles (0 hands it back to the world's gravity).
void qv_DynVehicle_SetGravity(float value);
// Each component over the body's moment of inertia about that axis (0 about an axis without one).
qvV3 qv_DynVehicle_DivideByInertia(const qvV3& v, const qvPhysicsObject* body);
// The body's world velocity in the body's axes, and back.
void qv_DynVehicle_ToBody(const qvDynVehicle* vehicle, qvV3* out, const qvV3& world);
void qv_DynVehicle_ToWorld(const qvDynVehicle* vehicle, qvV3* out, const qvV3& local);
