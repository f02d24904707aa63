// qvDynWheelsAttachment: the rig attachment that makes a rig drive. It owns the rig's dynamics vehicle,
// copies the driver's controls into it every mechanics step, runs the vehicle's pre-step and step, and
// publishes the results as rig controls that sounds, graphical wheels and effects read. It also carries
// the wheels modules (skid marks, skid noise, tyre effects), updated once per rendered frame.
//
// Created by class name ("DynamicsWheels") with the definition text of its set-up section, or by code
// followed by SetLump. The definition is a text of "key value" lines; "wheel_names" lists the lumps of the
// front-left, front-right, rear-left and rear-right wheels (blanks, tabs or commas between them).
//
// Controls (names compared without regard to case):
//   read     THROTTLE, LEFT, RIGHT, BRAKE (float 0..1; looked up only: the rig's owner makes them),
//            HAND_BRAKE (float), ANALOG_STEERING (integer: 1 keys scaled by their value, 2 analog steering,
//            anything else plain keys)
//   written  NUM_WHEELS_ON_GROUND, GEAR (integers); WHEEL_OFFSET_FL/FR/RL/RR (m from the rest position,
//            never below -give); WHEEL_ROTATION_FL/FR/RL/RR (degrees 0..360); STEER_ANGLE and
//            STEER_ANGLE_SMOOTHED (degrees); ENGINE_REVS (rpm / MaxRevs); ENGINE_THROTTLE; ENGINE_LOAD
//            (-1..1); TRANSMISSION_SPEED; WIND_SPEED (mph)
//
// Byte layouts (little-endian):
//   replay record, 4 bytes:  0 gear (signed), 1 rpm as 0..126 (10000 rpm = 126), 2 not written,
//                            3 wheels on the ground
//   after-play state, 16 bytes: 0..7 the four wheel rotations as u16 (360 degrees = 65534), 8..15 the
//                            four ray offsets as u16 ((offset + 2) / 4 x 65534; 0xFFFF a lost tyre)
//   packed vehicle state, 12 bytes: 0..7 the four wheel positions as u16 (fractions of give + attach
//                            height + 1), 8..9 the drive speed (read only: u x 1200 / 65534 - 600),
//                            10 rest counter (bits 0-2), direction state (bits 3-4), wheels on the
//                            ground (bits 5-7), 11 the body's status byte
//
// Ownership: the vehicle and the modules are the attachment's; Detach (also run by the destructor)
// deletes the modules, destroys the vehicle and forgets the lump and the kept definition.
//
// Threads: ProcessDynamics runs in the rig's dynamics task on a worker; the vehicle's pre-step takes the
// vehicles lock around the ground probe. Module updates run in the non-peer pre-render task. Everything
// else runs on the game-update thread outside the rig passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynAfterPlaySetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"

namespace QV {
class Lump;
}

inline constexpr int kQvWheelsRecordSize = 4;
inline constexpr int kQvWheelsAfterPlaySize = 16;
inline constexpr int kQvWheelsPackedStateSize = 12;

class qvDynWheelsAttachment : public qvDynRigAttachment, public qvIDynAfterPlaySetup {
public:
    qvDynWheelsAttachment() = default;
    qvDynWheelsAttachment(const qvDynWheelsAttachment&) = delete;
    qvDynWheelsAttachment& operator=(const qvDynWheelsAttachment&) = delete;
    // Detach, then the base (which takes the attachment off its rig).
    ~qvDynWheelsAttachment() override;

    // Keeps the definition text of a qvDynRigAttachmentArgs (null: created by code, see SetLump). 0.
    int Initialise(void* parameters) override;

    // ---- Rig attachment operations ----
    void Prerender() override {}
    // Every module's Update, first to last.
    void PrerenderNonPeer() override;
    // One vehicle step: inputs in, pre-step, step hook, step, controls out.
    void ProcessDynamics() override;
    void PostDynamics() override;
    // With a kept definition: the vehicle on the rig body's lump, the default layout and the named wheels;
    // then the controls.
    void BindControls() override;
    void Detach() override;
    // Clears the driving state, puts the wheels at rest, then every module's Reset.
    void Reset() override;
    // Every module first; "POS_SET" (the rig was placed) puts the wheels at rest.
    void HandleCommand(const char* command) override;
    // While the rig records: the vehicle's recorded sub-state (drivetrain and after-play state) rides on
    // the rig body's recorded object; released when the rig stops recording or the attachment detaches.
    void CreateRecordedState() override;
    void ReleaseRecordedState() override;
    int GetRecordSize() override { return kQvWheelsRecordSize; }
    void WriteRecord(std::uint8_t* bytes) override;
    void ReadRecord(const std::uint8_t* bytes) override;

    // ---- After-play state (16 bytes) ----
    void Restore(const std::uint8_t* bytes) override;
    void Save(std::uint8_t* bytes) override;

    // ---- Packed vehicle state (12 bytes) ----
    // Bytes 8 and 9 (the drive speed) are left as the buffer holds them.
    void PackVehicleState(std::uint8_t* out) const;
    // Also clears the steering angle and rewrites "NUM_WHEELS_ON_GROUND".
    void UnpackVehicleState(const std::uint8_t* in);

    // ---- Set-up by code ----
    // For an attachment made by code: the vehicle on this lump with the default layout. A null lump is a
    // programming error (fatal; with errors set to continue nothing changes).
    void SetLump(QV::Lump* lump);
    // The named lumps in the body lump's subtree become the wheels; a name not found (or null) leaves
    // that wheel where it is.
    void FindWheels(const char* front_left, const char* front_right, const char* rear_left, const char* rear_right);
    // Each wheel with a lump moves to the centre of the lump's models (x and z; y stays the wheel height),
    // and the wheel widths follow the first lump's models. `group` names the collision geometry the wheel
    // height would be fitted to (not done: see the .cpp).
    void PlaceWheels(QV::Lump* const lumps[kQvDynVehicleWheels], int group);
    // Adds a module (owned from now on) and attaches it to the vehicle. Null is ignored.
    void AddModule(qvIDynWheelsModule* module);
    const std::vector<qvIDynWheelsModule*>& GetModules() const { return m_modules; }
    // Not owned; null removes it.
    void SetStepHook(qvIDynWheelsStepHook* hook) { m_stepHook = hook; }

    // Setters of the game; each marks the set-up block changed.
    void SetWheelHeight(float height);
    void SetCentreOfMassY(float y);
    void SetCentreOfMassZ(float z);
    // FrontSuspGive and RearSuspGive together.
    void SetSuspensionGive(float give);
    // RearGrip 1.4, the rear grip of a car without a tuned set-up.
    void SetDefaultRearGrip();
    // Four (x, z) positions; two rear wheels at the same x are moved 0.01 apart each way.
    void SetWheelPositions(const qvV2 positions[kQvDynVehicleWheels]);
    // Rays also meet objects that ask to be skipped.
    void SetHitSkipped(bool on);
    // Applies a changed set-up block now rather than at the next pre-step.
    void ApplySetupIfChanged();

    qvDynVehicle* GetVehicle() const { return m_vehicle; }
    QV::Lump* GetBodyLump() const { return m_bodyLump; }

private:
    // The vehicle on the lump with flags 0x1 and 0x2 and the default wheel layout.
    void CreateVehicle(QV::Lump* lump);
    void CopyInputs();
    void PublishControls();
    // Every wheel at its rest position with its rotation and offset controls at 0.
    void RestWheels();
    void RewriteWheelsOnGround();

    QV::Lump* m_bodyLump = nullptr;
    qvDynVehicle* m_vehicle = nullptr;
    // Read.
    qvDynRigControl* m_throttle = nullptr;
    qvDynRigControl* m_left = nullptr;
    qvDynRigControl* m_right = nullptr;
    qvDynRigControl* m_brake = nullptr;
    qvDynRigControl* m_handBrake = nullptr;
    qvDynRigControl* m_analogSteering = nullptr;
    // Written.
    qvDynRigControl* m_wheelsOnGround = nullptr;
    qvDynRigControl* m_wheelOffset[kQvDynVehicleWheels] = {};
    qvDynRigControl* m_wheelRotation[kQvDynVehicleWheels] = {};
    qvDynRigControl* m_steerAngle = nullptr;
    qvDynRigControl* m_steerAngleSmoothed = nullptr;
    qvDynRigControl* m_engineRevs = nullptr;
    qvDynRigControl* m_engineThrottle = nullptr;
    qvDynRigControl* m_engineLoad = nullptr;
    qvDynRigControl* m_transmissionSpeed = nullptr;
    qvDynRigControl* m_windSpeed = nullptr;
    qvDynRigControl* m_gear = nullptr;

    std::vector<qvIDynWheelsModule*> m_modules;
    // The definition text from Initialise until BindControls reads it.
    std::string m_definition;
    bool m_hasDefinition = false;
    qvIDynWheelsStepHook* m_stepHook = nullptr;
    std::unique_ptr<qvDynRecordedVehicle> m_recordedState;
};

// The attachment's replay-record conversions of the engine speed.
std::uint8_t qv_DynWheels_PackRpm(float rpm);
float qv_DynWheels_UnpackRpm(std::uint8_t value);
