// The action camera's incidents that vehicles record.
#include "game/vehicles/vehicle/shared/VehicleIncident.h"

#include <cstring>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/vehicles/car/VehicleShared.h"

void Vehicles_SetIncidentType(qvARSessionType* type) { Vehicles_GetShared().incidentType = type; }

namespace {

void WriteF32(std::uint8_t* out, float value) {
    // Copying the bytes gives the float's bit pattern without breaking the aliasing rules: 1.0f
    // becomes 0x3F800000 and is written as 00 00 80 3F.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    QV::LittleEndian::WriteU32(out, bits);
}

}  // namespace

void VehicleIncident_Write(std::uint8_t* out, int kind, float value, const qvV3* position) {
    const qvV3 at = position ? *position : qvV3{};
    WriteF32(out, value);
    QV::LittleEndian::WriteU32(out + 4, static_cast<std::uint32_t>(kind));
    WriteF32(out + 8, at.x);
    WriteF32(out + 12, at.y);
    WriteF32(out + 16, at.z);
}

bool VehicleIncident_Record(int kind, float value, CVehicle* named, const qvV3* position) {
    qvARSessionType* type = Vehicles_GetShared().incidentType;
    if (!type) return false;
    std::uint8_t payload[kVehicleIncidentBytes];
    VehicleIncident_Write(payload, kind, value, position);
    // The replay answers 0 for an event it took, which becomes true here. A false result therefore
    // covers both a refusal by the replay and the case above where no type is installed.
    return qv_AR_RecordPeakEvent(type, named, payload) == 0;
}
