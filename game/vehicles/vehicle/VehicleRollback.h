// The network game's rollback bookkeeping as a vehicle's checks see it.
//
// When late input arrives for a remote vehicle, the mechanics must be re-run from the rollback time: the
// earliest mechanics time that must be simulated again. The vehicle's checks (CVehicle::
// CheckRollbackForInteractions and CheckRollbackForNearbyObjects) may only move it earlier, and never to
// or before the earliest time the mechanics history can rewind to.
#pragma once

#include <cstdint>

struct VehicleRollbackTimes {
    std::int32_t rollbackTime;        // ms of mechanics time
    std::int32_t earliestRewindable;  // ms: the oldest state the history still holds
    std::int32_t stepMs;              // the mechanics step
};

// Lowers the rollback time to t when t is earlier, but not below the earliest rewindable time plus one
// step.
void VehicleRollback_Lower(VehicleRollbackTimes* times, std::int32_t t);
