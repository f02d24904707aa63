// The recorded part of the vehicle's animation state.
#include "game/vehicles/structure/VehicleAnimationState.h"

#include <cstring>

#include "engine/files/io/qv_ValueIO.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/CCarStructure.h"

// CarData_Record gets the item without a length, so the two sizes have to agree at build time;
// three floats and one 32-bit integer make 4 * 4 = 16 bytes.
static_assert(kVehicleAnimationRecordSize == kCarDataItemSize, "the CarData item is the recorded state");

void VehicleAnimationState_Write(const CCarStructure& structure, std::uint8_t out[kVehicleAnimationRecordSize]) {
    std::uint8_t* cursor = out;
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
    // The first three words hold float bit patterns, so their 12 bytes are copied, not converted:
    // 0x3F800000 becomes 1.0f, where a cast would give 1065353216. The fourth word stays an
    // integer.
    std::memcpy(values, words, sizeof values);
    // The targets and airBrakeRaisedMs are not in the record, so they keep their present values.
    structure->animationState.airBrakePosition = values[0];
    structure->animationState.aerofoil1Position = values[1];
    structure->animationState.aerofoil2Position = values[2];
    structure->lastFlapRequestTime = words[3];
}
