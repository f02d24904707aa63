// Network play's part of the dynamics record (qvDynamicsState::net). Only the sources of
// engine/dynamics/netstate use it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"

struct qvIDynNetDiagnosticsChecksumMunge;
namespace QV {
class IRecordedObject;
}  // namespace QV

// Network play's stored times, the registry of recorded objects and the re-simulation bookkeeping.
// Simulation thread only.
struct qvDynNetState {
    std::int32_t storedTimes[kQvStoredTimes] = {};
    int storedCount = 0;
    int newestIndex = -1;
    std::vector<QV::IRecordedObject*> recordedObjects;  // in registration order
    std::uint32_t recordMask = 0;  // the recorded objects' record flags, one bit each (0 to 31)
    std::int32_t earliestResim = kQvNoResimTime;
    std::int32_t oldestRestorable = 0;
    std::uint32_t peerMismatch = 0;  // one bit per peer
    std::int32_t lastSyncTime = 0;   // the time of the last sync check written
    std::int32_t resyncReason = 0;
    std::uint32_t resyncReasonFlags = 0;
    bool diagnostics = false;        // the network diagnostics switch the game's network layer reads
    qvDynNetResyncHooks resync = {};
    qvIDynNetDiagnosticsChecksumMunge* checksumMunge = nullptr;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynNetState& qv_Dynamics_NetState();
