// The plain records of the damage a vehicle takes and deals: its attack factors, a queued wheel-damage
// request, and the kinds of damage done that the award tables price.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

// The attack factors, in the order the vehicle keeps them.
enum VehicleAttackFactor : int {
    kVehicleAttack_SpecialOffence = 0,
    kVehicleAttack_SpecialDefence = 1,
    kVehicleAttack_Armour = 2,
    kVehicleAttack_Offence = 3,
};

// A wheel-damage request: the wheel (negative: 0 to 3), tyre and rim amount ranges, and an optional
// position with the radii of its falloff; the attacker credited (null: none).
struct VehicleWheelDamageRequest {
    int wheel = -1;
    float tyreLow = 0.0f;
    float tyreHigh = 0.0f;
    float rimLow = 0.0f;
    float rimHigh = 0.0f;
    bool hasPosition = false;
    qvV3 position{};
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    CVehicle* attacker = nullptr;
};

// The kinds of damage done that the game's award tables price, each as a force per difficulty level.
enum class VehicleAward { TyreDamage, WheelDamage, DetachPart, FlapPart, SmashPart };
