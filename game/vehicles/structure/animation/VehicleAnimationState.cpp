// The vehicle's animation state: the vehicle values it reads, its per-frame advance (the integrals, the
// air brake and the aerofoils with their sounds) and its recorded part.
#include "game/vehicles/structure/animation/VehicleAnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/files/io/qv_ValueIO.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr float kMilesPerHour = 2.23694f;  // per metre per second
// The reader's idle: the engine's rpm counts from here.
constexpr float kIdleRpm = 750.0f;

// Null stands for no vehicle or no dynamics. The readers below test it first, and then test the
// engine or setup pointer on their own, since either can be null too.
const qvDynVehicle* AnimationDynamicsOf(const CCarStructure& structure) {
    return structure.vehicle ? Vehicle_Car(structure.vehicle)->GetDynamicsVehicle() : nullptr;
}

// A missing vehicle or control slot reads as 0, the same as a released control.
float AnimationControl(const CCarStructure& structure, VehicleControl control) {
    const qvDynRigControl* slot = structure.vehicle ? Vehicle_Car(structure.vehicle)->GetControlSlot(control) : nullptr;
    return slot ? slot->GetFloat() : 0.0f;
}

// Moves a position towards its target by at most frame / up (rising) or frame / down (falling); a time
// that is not positive reaches the target at once.
float MoveTowards(float position, float target, float frame_ms, float up_ms, float down_ms) {
    // The times are for the full travel from 0 to 1: with a frame of 20 ms and up_ms of 500, a
    // position of 0.2 rises to 0.24. The clamp to the target stops overshoot on a long frame. A
    // position already on its target takes the falling path and stays there.
    if (target > position) {
        return up_ms > 0.0f ? std::min(target, position + frame_ms / up_ms) : target;
    }
    return down_ms > 0.0f ? std::max(target, position - frame_ms / down_ms) : target;
}

// One aerofoil's target from the speed (s, mph) and its position; true when the target changed.
bool AdvanceAerofoil(float* target, float* position, float s, float up_speed, float down_speed, float frame_ms,
                     float up_ms, float down_ms) {
    const float before = *target;
    // The target is only ever 0 or 1, so the exact comparisons hold. Between the two speeds it
    // keeps its value: with 60 up and 40 down, a closed aerofoil at 50 mph stays closed and an
    // open one stays open, so it does not flutter around one threshold.
    if (*target == 0.0f && s >= up_speed) {
        *target = 1.0f;
    } else if (*target != 0.0f && s < down_speed) {
        *target = 0.0f;
    }
    *position = MoveTowards(*position, *target, frame_ms, up_ms, down_ms);
    // The target is compared, not the position, so the answer is true only in the frame of the
    // switch while the movement may take many more.
    return *target != before;
}

}  // namespace

bool VehicleAnimation_InputsHeld(const CCarStructure& structure) {
    const CVehicle* vehicle = structure.vehicle;
    // Without a vehicle the inputs count as not held, so the advance still runs the integrals and
    // the rpm integral grows at the idle rate.
    if (!vehicle) return false;
    // left out(game/debug): the automation task manager's enable flag: it is true when the manager is made
    // and no operation of the manager clears it, so it never holds the inputs and is not asked for.
    return Vehicle_Car(vehicle)->IsWrecked() ||
           (Vehicle_Car(vehicle)->GetDamageObject().split && Vehicle_Car(vehicle)->GetDamageObject().isHalf);
}

float VehicleAnimation_EngineRpm(const CCarStructure& structure) {
    const qvDynVehicle* dyn = AnimationDynamicsOf(structure);
    return dyn && dyn->engine ? dyn->engine->rpm : 0.0f;
}

float VehicleAnimation_EngineNormalisedRpm(const CCarStructure& structure) {
    const qvDynVehicle* dyn = AnimationDynamicsOf(structure);
    // Guards the division when the maximum revs are unset.
    if (!dyn || !dyn->engine || dyn->engine->maxRevs == 0.0f) return 0.0f;
    return dyn->engine->rpm / dyn->engine->maxRevs;
}

float VehicleAnimation_FinalDrive(const CCarStructure& structure) {
    const qvDynVehicle* dyn = AnimationDynamicsOf(structure);
    return dyn && dyn->setup ? dyn->setup->Get(kQvVpFinalDrive) : 0.0f;
}

float VehicleAnimation_WheelSpeed(const CCarStructure& structure, int wheel) {
    const qvDynVehicle* dyn = AnimationDynamicsOf(structure);
    if (!dyn || wheel < 0 || wheel >= kQvDynVehicleWheels) return 0.0f;
    return dyn->wheels[wheel].spin;
}

float VehicleAnimation_MeanWheelSpeed(const CCarStructure& structure) {
    float sum = 0.0f;
    for (int wheel = 0; wheel < kQvDynVehicleWheels; ++wheel) sum += VehicleAnimation_WheelSpeed(structure, wheel);
    // The factor is the mean of four wheels and has to change together with kQvDynVehicleWheels.
    return 0.25f * sum;
}

qvV3 VehicleAnimation_BodyVelocity(const CCarStructure& structure) {
    const qvPhysicsObject* body = structure.vehicle ? Vehicle_Car(structure.vehicle)->GetBody() : nullptr;
    return body ? body->velocity : qvV3{};
}

float VehicleAnimation_Link(const CCarStructure& structure, int slot) {
    // The range check comes before the cast, as a negative slot would turn into a huge index.
    if (slot < 0 || slot >= kCarStructureRigControlCount) return 0.0f;
    const qvDynRigControl* control = structure.rigControls[static_cast<std::size_t>(slot)];
    return control ? control->GetFloat() : 0.0f;
}

void VehicleAnimationState_Advance(CCarStructure* structure) {
    if (!structure) return;
    VehicleAnimationState& state = structure->animationState;
    const bool held = VehicleAnimation_InputsHeld(*structure);
    const float dt = qv_Time_GetFrameDelta();
    const float rpm = VehicleAnimation_EngineRpm(*structure) + kIdleRpm;
    const float playback = qv_AR_IsPlayingBack() ? qv_AR_GetPlaybackSpeed() : 1.0f;
    // The idle offset keeps the crank turning at a dynamics rpm of 0, also while the inputs are
    // held: 750 rpm over 0.02 s gives 0.25 turns, or 90 degrees.
    state.crankAngle += rpm * dt * (1.0f / 60.0f) * 360.0f;
    // Held inputs zero the gearbox angle, but the integrals are frozen at their last values rather
    // than reset.
    if (held) {
        state.gearboxAngle = 0.0f;
    } else {
        // The links already carry wheel rotations, so the angle is set afresh and not accumulated:
        // links of 100 and 110 with a final drive of 3 give 315.
        const float rear = VehicleAnimation_Link(*structure, kCarStructureLink_WheelRotation + 2) +
                           VehicleAnimation_Link(*structure, kCarStructureLink_WheelRotation + 3);
        state.gearboxAngle = rear * 0.5f * VehicleAnimation_FinalDrive(*structure);
        state.speedIntegral += PartAnimationSource_Evaluate(structure, kPartAnimationSource_Speed, -1) * dt;
        state.wheelSpeedIntegral += VehicleAnimation_MeanWheelSpeed(*structure) * dt;
        state.steeringIntegral += VehicleAnimation_Link(*structure, kCarStructureLink_Steering) * dt;
        // Both rpm integrals follow the replay's speed: at a playback speed of 0.5 they grow at
        // half the rate.
        state.rpmIntegral += rpm * playback * dt;
        state.normalisedRpmIntegral += VehicleAnimation_EngineNormalisedRpm(*structure) * playback * dt;
    }
    // During playback the positions come from VehicleAnimationState_Restore, and advancing them
    // here would pull them off the recorded values.
    if (qv_AR_IsPlayingBack()) return;
    const float mph =
        held || !structure->vehicle ? 0.0f : Vehicle_Car(structure->vehicle)->ForwardSpeed() * kMilesPerHour;
    const float frame_ms = dt * 1000.0f;
    VehicleAnimationState_AdvanceAirBrake(structure, mph, frame_ms);
    VehicleAnimationState_AdvanceAerofoils(structure, mph, frame_ms);
}

void VehicleAnimationState_AdvanceAirBrake(CCarStructure* structure, float mph, float frame_ms) {
    if (!structure || !structure->characteristics) return;
    const CVehicleCharacteristics& c = *structure->characteristics;
    VehicleAnimationState& state = structure->animationState;
    // The sign of the speed picks the pedal: the brake when moving forward, the throttle at
    // standstill or in reverse. The handbrake counts in both cases, and the stronger demand wins.
    const float b = std::max(AnimationControl(*structure, mph > 0.0f ? kVehicleControl_Brake : kVehicleControl_Throttle),
                             AnimationControl(*structure, kVehicleControl_HandBrake));
    float d = 0.0f;
    const float span = c.AirBrakeMaxSpeed - c.AirBrakeMinSpeed;
    if (b != 0.0f && span != 0.0f) {
        // With speeds 50 to 150 and a minimum parametric of 0.4, 100 mph gives f = 0.5 and an
        // opening of 0.7, which half braking scales to 0.35. At or below the minimum speed the
        // demand is 0, so it starts at the minimum parametric instead of growing from nothing.
        const float f = (std::fabs(mph) - c.AirBrakeMinSpeed) / span;
        if (f > 0.0f) d = std::min((1.0f - c.AirBrakeMinParametric) * f + c.AirBrakeMinParametric, 1.0f) * b;
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (d < state.airBrakeTarget) {
        // A raised air brake is held for the drop time before it follows a lower demand.
        if (state.airBrakeRaisedMs == 0 || static_cast<float>(now - state.airBrakeRaisedMs) >= c.AirBrakeDropTime) {
            state.airBrakeTarget = d;
        }
    } else {
        // Renewed in each frame whose demand equals or exceeds the target, so the drop time counts
        // from the last such frame and not from the first press.
        state.airBrakeRaisedMs = now;
        state.airBrakeTarget = d;
    }
    state.airBrakePosition = MoveTowards(state.airBrakePosition, state.airBrakeTarget, frame_ms, c.AirBrakeMovementUpTime,
                                         c.AirBrakeMovementDownTime);
}

void VehicleAnimationState_AdvanceAerofoils(CCarStructure* structure, float mph, float frame_ms) {
    if (!structure || !structure->characteristics) return;
    const CVehicleCharacteristics& c = *structure->characteristics;
    VehicleAnimationState& state = structure->animationState;
    const float s = std::fabs(mph);
    // The advance must stay the first operand: behind the sound test, a car without a sound lump
    // would never move its aerofoil.
    if (AdvanceAerofoil(&state.aerofoil1Target, &state.aerofoil1Position, s, c.AerofoilUpSpeed, c.AerofoilDownSpeed, frame_ms,
                        c.AerofoilMovementUpTime, c.AerofoilMovementDownTime) &&
        !c.AerofoilSoundLump.empty()) {
        QV::Lump* lump = structure->modelRoot ? QV::Lump::FindByName(structure->modelRoot, c.AerofoilSoundLump.c_str()) : nullptr;
        const std::string& sound = state.aerofoil1Target != 0.0f ? c.AerofoilOpenSound : c.AerofoilCloseSound;
        if (lump && !sound.empty()) {
            // This points at the string inside the characteristics, which must stay alive and
            // unchanged until VehicleAnimationState_PlayPendingSound takes it.
            state.pendingSound = &sound;
            state.pendingSoundLump = lump;
        }
    }
    // The result is dropped because the second aerofoil has no sound.
    AdvanceAerofoil(&state.aerofoil2Target, &state.aerofoil2Position, s, c.Aerofoil2UpSpeed, c.Aerofoil2DownSpeed, frame_ms,
                    c.Aerofoil2MovementUpTime, c.Aerofoil2MovementDownTime);
}

// CarData_Record is handed the buffer without a length, so both sizes have to agree.
static_assert(kVehicleAnimationRecordSize == kCarDataItemSize, "the CarData item is the recorded state");

void VehicleAnimationState_Write(const CCarStructure& structure, std::uint8_t out[kVehicleAnimationRecordSize]) {
    std::uint8_t* cursor = out;
    // The order and widths must match VehicleAnimationState_Restore: floats at bytes 0, 4 and 8,
    // the time at 12.
    qv_MemWriteFloat(&cursor, structure.animationState.airBrakePosition);
    qv_MemWriteFloat(&cursor, structure.animationState.aerofoil1Position);
    qv_MemWriteFloat(&cursor, structure.animationState.aerofoil2Position);
    qv_MemWriteInt32(&cursor, structure.lastFlapRequestTime);
}

void VehicleAnimationState_Capture(CCarStructure* structure) {
    if (!structure) return;
    std::uint8_t item[kVehicleAnimationRecordSize];
    VehicleAnimationState_Write(*structure, item);
    CarData_Record(structure, item);
}

void VehicleAnimationState_Restore(CCarStructure* structure, const std::uint8_t record[kVehicleAnimationRecordSize]) {
    if (!structure || !record) return;
    const std::uint8_t* cursor = record;
    std::int32_t words[4] = {};
    qv_MemReadInt32s(&cursor, words, 4);
    float values[3];
    // Copies the first three words bit for bit into floats; a numeric conversion would turn the
    // stored pattern of 1.0 into about a billion.
    std::memcpy(values, words, sizeof values);
    // Only positions are recorded; the targets and integrals keep what they held before.
    structure->animationState.airBrakePosition = values[0];
    structure->animationState.aerofoil1Position = values[1];
    structure->animationState.aerofoil2Position = values[2];
    structure->lastFlapRequestTime = words[3];
}

void VehicleAnimationState_PlayPendingSound(CCarStructure* structure) {
    if (!structure) return;
    VehicleAnimationState& state = structure->animationState;
    const std::string* sound = state.pendingSound;
    QV::Lump* lump = state.pendingSoundLump;
    // Cleared before the checks, so a sound that cannot be played is dropped and not retried in a
    // later frame.
    state.pendingSound = nullptr;
    state.pendingSoundLump = nullptr;
    if (!sound || !lump) return;
    // The emitter is kept for later sounds; if none could be made, the next change tries again.
    if (!state.aerofoilSound) state.aerofoilSound = VehicleSound_MakeEmitter(("Aerofoil " + structure->name).c_str());
    if (!state.aerofoilSound) return;
    // Attached anew for each sound, as the lump is looked up at each change.
    state.aerofoilSound->AttachTo(lump);
    state.aerofoilSound->Play(sound->c_str());
}
