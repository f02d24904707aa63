// The vehicle's animation state, the per-vehicle values behind the animated parts' driving sources that
// the action replay keeps: the air brake's and the two aerofoils' targets and positions (0 closed .. 1
// open). The flaps start time is the structure's last flaps-powerup request (lastFlapRequestTime).
//
// The recorded form ("CarData", 16 bytes, little-endian): air brake position, aerofoil 1 position,
// aerofoil 2 position (floats), flaps start time (32-bit mechanics milliseconds).
//
// Threads: the game-update thread (the pre-wheels update and the replay's handlers).
#pragma once

#include <cstdint>

class CCarStructure;

struct VehicleAnimationState {
    float airBrakeTarget = 0.0f;
    float airBrakePosition = 0.0f;
    std::int32_t airBrakeRaisedMs = 0;  // when the target was last raised; 0 for never
    float aerofoil1Target = 0.0f;
    float aerofoil1Position = 0.0f;
    float aerofoil2Target = 0.0f;
    float aerofoil2Position = 0.0f;
};

inline constexpr std::uint32_t kVehicleAnimationRecordSize = 16;

// Writes the recorded form of the structure's state.
void VehicleAnimationState_Write(const CCarStructure& structure, std::uint8_t out[kVehicleAnimationRecordSize]);
// Hands the recorded form to the action replay ("CarData"; nothing while a replay plays back).
void VehicleAnimationState_Capture(CCarStructure* structure);
// Writes a recorded form back into the structure's state.
void VehicleAnimationState_Restore(CCarStructure* structure, const std::uint8_t record[kVehicleAnimationRecordSize]);
