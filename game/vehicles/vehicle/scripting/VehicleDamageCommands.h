// The geometry of the scripted damage commands: where a concertina's plane starts, which axis a banana
// bends across, the point of the vehicle's box a twist or split goes through, and a smash's range.
// Pure functions of their arguments; the commands themselves are the vehicle's script methods.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// The strength that scripts use for "whatever the vehicle": the damage scale never reduces it.
inline constexpr float kVehicleFullDamageStrength = 100.0f;
// A smash range with a negative low end smashes everything with this level.
inline constexpr float kVehicleSmashEverything = 1000.0f;

// The box centre with the dominant axis of the direction moved to the face the direction points away
// from (the maximum for a negative component, else the minimum).
qvV3 VehicleDamage_ConcertinaOrigin(const qvBox& box, const qvV3& direction);
// The axis a banana takes its plane's origin on: (along + 1) mod 3, or (along + 2) mod 3 when that is
// the bend axis.
int VehicleDamage_BananaOtherAxis(int along, int bend);
// The point a banana's planes run through: on the other axis the face the direction points away from
// (the maximum for a negative component, else the minimum), the box centre on the along axis, and
// (minimum + maximum) x the position fraction on the bend axis.
qvV3 VehicleDamage_BananaOrigin(const qvBox& box, const qvV3& direction, int along, int bend, float fraction);
// minimum + (maximum - minimum) x (fraction + 1) / 2 on each axis.
qvV3 VehicleDamage_BoxPoint(const qvBox& box, float fraction);
// A negative low end makes both ends the smash-everything level.
void VehicleDamage_SmashRange(float* low, float* high);
