// The vehicle's rule for moving the network game's rollback earlier.
//
// When late network input arrives for a remote vehicle, the mechanics must be re-run from the rollback-to
// time of the rollback figures (qvNetRollbackClock): the earliest mechanics time that must be simulated
// again. The vehicle's checks (CVehicle::CheckRollbackForInteractions and CheckRollbackForNearbyObjects)
// may only move it earlier, and never to or before the oldest time a rollback may reach.
#pragma once

#include <cstdint>

#include "engine/network/qv_NetInputSync.h"

// Lowers the rollback-to time to t when t is earlier, but not below the rollback floor plus one tick.
void VehicleRollback_Lower(qvNetRollbackClock* clock, std::int32_t t);
