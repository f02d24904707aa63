// CLiveAxle: a rigid axle shared by a pair of wheels (wheel A even, wheel B = A + 1), as the car structure
// names it: the axle part rolls about z so that its two ends reach the hub targets of its wheels, and two
// trailing arms hold it from their mounts, sliding it along z. Only an axle with a trailing-arm role is
// ever solved; its wheels are then posed without their own suspension.
//
// The record lives in the complicated wheels (CComplicatedWheels::GetLiveAxle).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/animation/PartIK.h"

class CComplicatedWheels;
class CVehiclePart;

struct CLiveAxle {
    std::uint8_t processed = 0;
    std::uint8_t initialised = 0;
    std::uint8_t hasTrailingArm = 0;
    std::int32_t wheelA = 0;
    std::int32_t wheelB = 1;
    CVehiclePart* axle = nullptr;
    CVehiclePart* trailingArm[2] = {};
    CVehiclePart* trailingArmMount[2] = {};
    CVehiclePart* hub[2] = {};
    qvV3 hubPoint[2] = {};
    qvV3 armPoint1[2] = {};
    qvV3 armPoint2[2] = {};
    qvV3 mountPoint[2] = {};
    qvV3 axlePointA{};  // (-x, y, z) of the role's point
    qvV3 axlePointB{};  // (x, y, z)
    // Derived on the first solve.
    qvV3 hubA{};   // side 0's hub point in the axle's space
    qvV3 hubB{};   // its mirror
    qvV3 offsetA{};  // axle point A - hub A
    qvV3 offsetB{};
    qvM34 hubToAxle{};
    float halfTrack = 0.0f;
    float trailingArmLength = 0.0f;
    // The last solve's roll about z (sine and cosine).
    float rollSine = 0.0f;
    float rollCosine = 1.0f;
    // The targets the solve asks the axle's ends to reach (vehicle space): B first, then A.
    qvV3 localPoints[2] = {};
    qvV3 targets[2] = {};
    // The axle's IK record: axle point B onto target B, axle point A aimed at target A (vehicle space).
    PartIKBlock ik;
    // The axle lump's matrix when the axle was assigned (each frame starts from it), and its matrix before
    // the frame's solve (put back when the solve fails).
    qvM34 restMatrix{};
    qvM34 savedMatrix{};
    CComplicatedWheels* owner = nullptr;
};

// Live axles a vehicle may have (wheel pairs 0-1 up to 10-11).
inline constexpr std::int32_t kLiveAxleMax = 6;
