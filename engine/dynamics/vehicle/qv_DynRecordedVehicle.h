// qvDynRecordedVehicle: the recorded sub-state of a dynamics vehicle (80 bytes), handed to the rig
// body's recorded object while the rig records, so that the drivetrain travels with the body's state.
//
//   0-59   the drivetrain state (qv_DynNetStates_WriteVehicleState)
//   60-75  the wheels' after-play state: four 16-bit rotations, then four 16-bit markers
//   76-79  not written; left as the buffer holds them
//
// Beside it the recorder keeps the vehicle's whole step state, in this process only (GetLocalStateSize).
//
// Reading restores the drivetrain first and the after-play state last, so its markers win. The object
// owns neither the vehicle nor the after-play set-up.
#pragma once

#include "engine/dynamics/substate/qv_DynSubState.h"
#include "engine/dynamics/vehicle/qv_DynAfterPlaySetup.h"

#include <cstdint>

struct qvDynVehicle;

inline constexpr int kQvRecordedVehicleSize = 80;
inline constexpr int kQvRecordedVehicleAfterPlayAt = 60;

class qvDynRecordedVehicle : public QV::DynSubStateBase {
public:
    qvDynRecordedVehicle(qvDynVehicle* vehicle, qvIDynAfterPlaySetup* after_play)
        : m_vehicle(vehicle), m_afterPlay(after_play) {}
    int GetStateSize() override { return kQvRecordedVehicleSize; }
    // The after-play state first, then the drivetrain.
    void WriteState(std::uint8_t* destination) override;
    // The drivetrain first, then the after-play state.
    void ReadState(const std::uint8_t* source) override;
    // The vehicle's whole step state (qvDynVehicleStepState), which the drivetrain state quantises or
    // leaves out.
    int GetLocalStateSize() override;
    void WriteLocalState(std::uint8_t* destination) override;
    void ReadLocalState(const std::uint8_t* source) override;

private:
    qvDynVehicle* m_vehicle;
    qvIDynAfterPlaySetup* m_afterPlay;
};
