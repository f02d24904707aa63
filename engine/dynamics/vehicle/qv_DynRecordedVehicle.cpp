/*
 * Joins the drivetrain block and the wheels' after-play bytes into one recorded state, each half
 * skipped when its object is null, and copies the step state to and from raw bytes.
 */
#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"

#include "engine/dynamics/vehicle/qv_DynNetVehicleState.h"
#include "engine/dynamics/vehicle/qv_DynVehicleStepState.h"

#include <cstring>

void qvDynRecordedVehicle::WriteState(std::uint8_t* destination) {
    if (m_afterPlay) m_afterPlay->Save(destination + kQvRecordedVehicleAfterPlayAt);
    if (m_vehicle) qv_DynNetStates_WriteVehicleState(m_vehicle, destination);
}

void qvDynRecordedVehicle::ReadState(const std::uint8_t* source) {
    if (m_vehicle) qv_DynNetStates_ReadVehicleState(m_vehicle, source);
    if (m_afterPlay) m_afterPlay->Restore(source + kQvRecordedVehicleAfterPlayAt);
}

int qvDynRecordedVehicle::GetLocalStateSize() { return static_cast<int>(sizeof(qvDynVehicleStepState)); }

void qvDynRecordedVehicle::WriteLocalState(std::uint8_t* destination) {
    qvDynVehicleStepState state;
    qv_DynVehicle_SaveStepState(m_vehicle, &state);
    // Copied through a local object because the byte buffer need not have the struct's alignment;
    // the struct must stay trivially copyable.
    std::memcpy(destination, &state, sizeof state);
}

void qvDynRecordedVehicle::ReadLocalState(const std::uint8_t* source) {
    if (!m_vehicle) return;
    qvDynVehicleStepState state;
    std::memcpy(&state, source, sizeof state);
    qv_DynVehicle_LoadStepState(m_vehicle, state);
}
