// qvDynVehicleStepState: what a dynamics vehicle carries from one mechanics step to the next that its
// packed network state (qv_DynNetVehicleState) does not hold: the engine's revs, torques and timers, each
// wheel's load, forces, slips and travel, the driving model's ramps and latches. The packed state is
// quantised and leaves these out, which is right for what travels between machines; but a network rewind
// on this machine must start the re-run steps from the whole state they first ran from, or the machine
// that rewound drifts from the ones that did not. The copy never leaves the process (it holds the wheels'
// contact pointers), so it is a plain copy of the fields.
//
// Set-up values (wheel stations, springs, grips, ray offsets, the torque curve) are not in it: they change
// only through the set-up and the attachments, which keep their own states.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

#include <cstdint>
#include <type_traits>

struct qvDynVehicleStepState {
    // Only the step fields of each wheel and of the engine are used (qv_DynVehicleStepState.cpp).
    qvDynVehicleWheel wheels[kQvDynVehicleWheels];
    qvDynVehicleEngine engine;
    float throttle, brake, steerLeft, steerRight, handBrakeInput, handBrake, hold;
    float steeringAngle, driveForce, extraDriveForce, driveSpeed, driveInertia, inverseDriveInertia;
    float reaction[2];
    qvV3 bodyVelocity, previousVelocity, groundReference;
    bool hasGroundReference;
    int wheelsOnGround, wheelsBeforeDrop, restCounter;
    float lean, altCap, altGain;
    std::int8_t diffLock[3];
    float skid[2];
    std::int32_t direction;
    bool clutchDown, steeringLocked, preStepDone;
    std::int8_t counterSteer;
    float launchFactor;
    std::uint8_t airSteps;
    bool powerSlide, fixedLateral;
    std::int32_t slideLatch;
    std::int8_t lastSteer;
    float slideAngle, slideTurnRate;
    std::int8_t skidSign;
    float extraLoad, extraLoadZ;
    bool refreshSuspension;
};
static_assert(std::is_trivially_copyable_v<qvDynVehicleStepState>, "kept as bytes beside the vehicle's records");

void qv_DynVehicle_SaveStepState(const qvDynVehicle* vehicle, qvDynVehicleStepState* state);
void qv_DynVehicle_LoadStepState(qvDynVehicle* vehicle, const qvDynVehicleStepState& state);
