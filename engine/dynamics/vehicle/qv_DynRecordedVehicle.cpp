#include "engine/dynamics/vehicle/qv_DynRecordedVehicle.h"

#include "engine/dynamics/netstate/qv_DynNetVehicleState.h"

void qvDynRecordedVehicle::WriteState(std::uint8_t* destination) {
    if (m_afterPlay) m_afterPlay->Save(destination + kQvRecordedVehicleAfterPlayAt);
    if (m_vehicle) qv_DynNetStates_WriteVehicleState(m_vehicle, destination);
}

void qvDynRecordedVehicle::ReadState(const std::uint8_t* source) {
    if (m_vehicle) qv_DynNetStates_ReadVehicleState(m_vehicle, source);
    if (m_afterPlay) m_afterPlay->Restore(source + kQvRecordedVehicleAfterPlayAt);
}
