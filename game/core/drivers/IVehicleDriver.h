// IVehicleDriver and DriverControls: what steers a vehicle. A driver belongs to the vehicle's player and
// turns some source of intent (the local player's input, the AI, the vehicle that tows a trailer, or
// nothing for a vehicle whose controls arrive over the network) into one control record per step.
//
// The drivers sit above the vehicles; the vehicle reaches its driver through this interface. Drivers
// with no input of some kind write 0 there.
//
// Threads: the game-update thread (the vehicle's step callbacks call FillControls inside its step).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class IStack;

class CVehicle;

// The control record of one step.
struct DriverControls {
    float steerLeft = 0.0f;   // 0 to 1
    float steerRight = 0.0f;  // 0 to 1
    float accelerate = 0.0f;  // 0 to 1
    float brake = 0.0f;       // 0 to 1
    float handbrake = 0.0f;   // 0 to 1
    std::int32_t analogueSteering = 0;  // 1 when neither steering input came from a key or button
    std::uint8_t doubleTap = 0;         // a quick second press of accelerate or brake in this step
    std::uint8_t powerup = 0;
    std::uint8_t recover = 0;
    std::uint8_t horn = 0;
    std::uint8_t repairRequest = 0;
    std::uint8_t wheelSpin = 0;
    std::uint8_t flapDoors = 0;  // pressed since the last record (reported once)
    float manualPitch = 0.0f;    // -1 to 1, positive up
    float manualRoll = 0.0f;     // -1 to 1, positive left
};

class IVehicleDriver {
public:
    virtual ~IVehicleDriver() = default;
    virtual void Start() = 0;
    virtual void UpdateControls() = 0;
    virtual void Reset() = 0;
    // Fills out; false means no controls from this driver in this step (the caller keeps its own).
    virtual bool FillControls(DriverControls* out, bool allowed) = 0;
    virtual void UpdateTimedEffects() = 0;
    virtual bool IsRecoverHeld() = 0;
    // Pitch, yaw (always 0) and roll of manual recovery, valid while the driver lives; null without.
    virtual const float* GetManualRecoveryInput() = 0;
    // Milliseconds since the last step with a repair request; -1 when none yet.
    virtual std::int32_t GetTimeSinceRepairRequest() = 0;
    virtual CVehicle* GetVehicle() = 0;
    virtual void SetVehicle(CVehicle* vehicle) = 0;
    virtual void OnVehiclePlaced() = 0;
    virtual void OnRecoveryFinished() = 0;
    virtual void OnRepairInterrupted() = 0;
    virtual void CancelRepairRequest() = 0;
    virtual void OnThrownThroughAir() = 0;
    virtual void EndTick() = 0;
    virtual bool IsFigureOutOfSeat() = 0;
    virtual void SetStartPlacement(const qvV3& position, const qvV3& heading) = 0;
    virtual void GetStartPlacement(qvV3* position, qvV3* heading) = 0;
    // Pushes the driver's script object (one value) for scripts that ask a vehicle for its driver; false,
    // nothing pushed, for a driver that scripts cannot see.
    virtual bool PushScriptObject(IStack& stack) {
        (void)stack;
        return false;
    }
};
