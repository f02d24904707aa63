// The vehicle's animation state, the per-vehicle values behind the animated parts' driving sources
// (PartAnimation.h): the crank and gearbox output angles, the five running integrals (value x seconds),
// and the air brake's and the two aerofoils' targets and positions (0 closed .. 1 open), which the action
// replay keeps. The flaps start time is the structure's last flaps-powerup request (lastFlapRequestTime).
// The vehicle values behind them (rpm, wheel speeds, controls) are read through the readers below.
//
// The recorded form ("CarData", 16 bytes, little-endian): air brake position, aerofoil 1 position,
// aerofoil 2 position (floats), flaps start time (32-bit mechanics milliseconds).
//
// Threads: the game-update thread (the pre-wheels update and the replay's handlers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/car/IVehicleSoundEmitter.h"

class CCarStructure;
namespace QV {
class Lump;
}

struct VehicleAnimationState {
    float crankAngle = 0.0f;  // degrees, accumulated
    float gearboxAngle = 0.0f;
    float speedIntegral = 0.0f;
    float wheelSpeedIntegral = 0.0f;
    float steeringIntegral = 0.0f;
    float rpmIntegral = 0.0f;
    float normalisedRpmIntegral = 0.0f;
    float airBrakeTarget = 0.0f;
    float airBrakePosition = 0.0f;
    std::int32_t airBrakeRaisedMs = 0;  // when the target was last raised; 0 for never
    float aerofoil1Target = 0.0f;
    float aerofoil1Position = 0.0f;
    float aerofoil2Target = 0.0f;
    float aerofoil2Position = 0.0f;
    // The aerofoil's opening or closing sound of this frame and its lump, played after the render passes
    // on the game-update thread (the passes run on workers) by an emitter made on the first change while
    // the game's audio offers emitters.
    const std::string* pendingSound = nullptr;
    QV::Lump* pendingSoundLump = nullptr;
    std::unique_ptr<IVehicleSoundEmitter> aerofoilSound;
};

inline constexpr std::uint32_t kVehicleAnimationRecordSize = 16;

// Once per frame before the PreIK pass: the crank, the gearbox, the integrals, then (unless a replay
// plays back) the air brake and the aerofoils.
void VehicleAnimationState_Advance(CCarStructure* structure);
// The air brake with the vehicle's signed speed in miles per hour, the aerofoils with its size; t is the
// frame time in milliseconds.
void VehicleAnimationState_AdvanceAirBrake(CCarStructure* structure, float mph, float frame_ms);
void VehicleAnimationState_AdvanceAerofoils(CCarStructure* structure, float mph, float frame_ms);

// After the render passes (the vehicle's post-prerender, game-update thread): plays the aerofoil sound
// the advance left, at its lump.
void VehicleAnimationState_PlayPendingSound(CCarStructure* structure);

// The vehicle's values the sources and the advance read (0 without the vehicle or its dynamics).
// The animation inputs are held at 0: the vehicle is wrecked, or the split half of a split pair.
bool VehicleAnimation_InputsHeld(const CCarStructure& structure);
float VehicleAnimation_EngineRpm(const CCarStructure& structure);            // without the 750
float VehicleAnimation_EngineNormalisedRpm(const CCarStructure& structure);  // rpm / maximum revs
float VehicleAnimation_FinalDrive(const CCarStructure& structure);
float VehicleAnimation_WheelSpeed(const CCarStructure& structure, int wheel);
float VehicleAnimation_MeanWheelSpeed(const CCarStructure& structure);
// The body's world velocity in metres per second.
qvV3 VehicleAnimation_BodyVelocity(const CCarStructure& structure);
// The rig control of the slot of the structure's links (wheel rotations 4..7, smoothed steering 9).
float VehicleAnimation_Link(const CCarStructure& structure, int slot);

// Writes the recorded form of the structure's state.
void VehicleAnimationState_Write(const CCarStructure& structure, std::uint8_t out[kVehicleAnimationRecordSize]);
// Hands the recorded form to the action replay ("CarData"; nothing while a replay plays back).
void VehicleAnimationState_Capture(CCarStructure* structure);
// Writes a recorded form back into the structure's state.
void VehicleAnimationState_Restore(CCarStructure* structure, const std::uint8_t record[kVehicleAnimationRecordSize]);
