// The suspension's arithmetic: how far a wheel's hub moves from its rest height this frame (the travel
// from the dynamics vehicle, clamped and rate-limited), and the planar double-wishbone solve that keeps
// the hub, the two arms and their mounts joined while the hub sits at that height.
//
// Everything is in the front view (the x-y plane of the vehicle body); the arms turn about z only. The
// per-wheel records and the lumps the results are applied to belong to the complicated wheels; these
// functions only compute.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// The wheel's travel bounds: the dynamics' suspension length and the vehicle's two limits.
struct SuspensionTravel {
    float length = 0.0f;          // L: the dynamics vehicle's suspension length of the wheel
    float maxExtension = 0.0f;
    float maxCompression = 0.0f;
};

// v kept within -L, -max extension and +max compression, in that order; a NaN takes the bound.
float Suspension_Clamp(float v, const SuspensionTravel& travel);

// The hub's offset from its rest height, for the wishbone and plain kinds: w_y the wheel position's y,
// contact the contact value, rest the hub rest height R, parent_y the y of the hub lump's parent.
float Suspension_HubOffset(float w_y, float contact, float rest, float parent_y, const SuspensionTravel& travel);
// The same for the strut kind: wheel_y is the y of the wheel lump.
float Suspension_StrutOffset(float w_y, float contact, float rest, float wheel_y, const SuspensionTravel& travel);

// The last offset of a wheel, to limit how fast it may change.
struct SuspensionRate {
    float last = 0.0f;
    bool valid = false;
};
// v limited to rising at most max_compression_rate and falling at most max_extension_rate per second
// (a rate of 0 is no limit); dt 0 or no valid last value lets it jump. The state keeps the result.
float Suspension_RateLimit(SuspensionRate* state, float v, float dt, float max_compression_rate,
                           float max_extension_rate);

// A double wishbone in the hub lump's parent space.
struct WishboneGeometry {
    qvV3 hubP1{};  // the upper ball joint (hub coordinates)
    qvV3 hubP2{};  // the lower ball joint
    qvV3 hubP3{};  // the wheel centre
    qvV3 upperMount{};
    qvV3 lowerMount{};
    qvV3 upperA{}, upperB{};  // arm coordinates; A is the inner end, at the mount
    qvV3 lowerA{}, lowerB{};
};

// The lengths the solve works with (the x-y part of each).
struct WishboneLengths {
    float hubDrop = 0.0f;    // r_d = |P3 P2|
    float hubSpread = 0.0f;  // r_s = |P1 P2|
    float upper = 0.0f;      // |upper A B|
    float lower = 0.0f;      // |lower A B|
};
WishboneLengths Wishbone_Lengths(const WishboneGeometry& geometry);

// Why a solve did not find a pose.
enum class WishboneFailure : int {
    kNone = 0,
    kDegenerate,   // a zero hub drop or spread: nothing to solve with
    kOutOfReach,   // the lower arm cannot reach the hub however far it is stepped
    kNoConvergence,
    kHubTooTilted,
};

// The pose: arm angles (degrees about z) and positions, the hub's angle and translation (x, y).
struct WishbonePose {
    float upperAngle = 0.0f;
    float lowerAngle = 0.0f;
    float hubAngle = 0.0f;
    qvV3 upperPosition{};
    qvV3 lowerPosition{};
    float hubX = 0.0f;
    float hubY = 0.0f;
    qvV2 upperJoint{};  // J1
    qvV2 lowerJoint{};  // J2
    int corrections = 0;
};

inline constexpr int kWishboneMaxCorrections = 8;
inline constexpr float kWishboneTolerance = 0.001f;
inline constexpr float kWishboneSideStep = 0.05f;

// Solves with the hub at height h, starting from the hub lump's local x (hub_x). True with the pose;
// false with the reason (the pose untouched).
bool Wishbone_Solve(const WishboneGeometry& geometry, const WishboneLengths& lengths, float hub_x, float h,
                    WishbonePose* pose, WishboneFailure* failure);

// A strut: the hub hangs from the upper mount by the strut and from the wishbone mount by a single arm.
struct StrutGeometry {
    qvV3 hubP1{};  // the strut's top joint (hub coordinates)
    qvV3 hubP2{};  // the wishbone joint
    qvV3 hubP3{};  // the wheel centre
    qvV3 wishboneA{}, wishboneB{};  // arm coordinates; A is the inner end, at the mount
};

struct StrutPose {
    qvV2 joint{};            // E: where the wishbone meets the hub
    float wishboneAngle = 0.0f;
    int tries = 0;
};

// Most attempts of the strut solve before it takes what it has.
inline constexpr int kStrutMaxTries = 7;

// Solves with the upper mount U and the wishbone mount W (vehicle space) and the hub at height h. False
// when the arm cannot reach in any attempt, or has no length (the pose untouched).
bool Strut_Solve(const StrutGeometry& geometry, const qvV3& upper_mount, const qvV3& wishbone_mount, float h,
                 StrutPose* pose);
