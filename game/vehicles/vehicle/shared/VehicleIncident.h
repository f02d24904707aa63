// The action camera's incidents that vehicles record: a hit worth replaying, as a peak event of the
// action replay ("ActionCamIncident"; at most one a time stamp, unless a larger one comes).
//
// The payload (20 bytes, little-endian; the replay keeps it in memory and the action cameras decode it):
//
//   offset  size  field
//   0       4     value (f32): how good a shot the incident makes
//   4       4     kind (i32): 0 a pedestrian was hit (the event's object is the ped), 1 a vehicle was hit
//                 (the event's object is that vehicle), 2 a crash
//   8       12    where it happened, world x, y, z (f32 each; 0 for an incident without a place)
//
// Nothing is recorded while the application has installed no incident type (Vehicles_SetIncidentType).
//
// Threads: the game-update thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
struct qvARSessionType;

inline constexpr int kVehicleIncident_Pedestrian = 0;
inline constexpr int kVehicleIncident_VehicleHit = 1;
inline constexpr int kVehicleIncident_Crash = 2;
inline constexpr std::size_t kVehicleIncidentBytes = 20;

// The replay type incidents are recorded under (the application's replay control installs it and clears
// it before the type goes).
void Vehicles_SetIncidentType(qvARSessionType* type);
// The 20-byte payload.
void VehicleIncident_Write(std::uint8_t* out, int kind, float value, const qvV3* position);
// Records the incident for the vehicle named; false when nothing was recorded.
bool VehicleIncident_Record(int kind, float value, CVehicle* named, const qvV3* position);
