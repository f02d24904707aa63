// qv_DynamicsState: the dynamics library's process-wide state, in one record: whether the layer is up,
// the chain of rigs and the state of the rig passes (their task group, the pre-render order, the
// deferred-call queue), the dynamics vehicles, network play's stored states, the timed
// event buffers, the undo history, the soft constraints, the pool, and the joint failures' instance library
// and slide planes, the dynamics volumes, the media, the user dynamics labels, the breakables' random source,
// the accessory types, the hierarchy animations' playing list, the record files' item pool, and the
// developer displays' state (the handling console, the tyre graph, the replay's diagnostics panel and the
// network console's hooks).
//
// The layer's start-up begins it and its shut-down resets it at the end. The rigs' own shut-down
// releases what the passes hold (it waits for the rig tasks and frees their group) and resets the rigs'
// part; every rig has left the chain by then (a rig leaves it when it is destroyed). The record's address
// never changes, so a reset is safe for the references into it. A run that ends without the engine's
// shut-down (an automated benchmark) leaves the record to the process end: what it still owns goes with
// it then (the body pools' idle bodies), before the physics' record, which is made first for that.
//
// Threads: the game-update thread, but for the queue (its lock serialises the rig tasks' inserts) and the
// two atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryState.h"
#include "engine/dynamics/animation/qv_HierarchyAnimState.h"
#include "engine/dynamics/breakables/qv_DynBreakState.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/dynamics/console/qv_HandlingState.h"
#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/constraints/qv_DynConstraintState.h"
#include "engine/dynamics/descriptions/qv_DynLabelState.h"
#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/dynamics/failures/qv_DynFailureState.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMediumState.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/dynamics/volumes/qv_DynVolumeState.h"
#include "engine/system/jobs/qv_Mutex.h"

class qvDynRig;
struct qvDynVehicle;
class qvIDynVehiclePostCastCallBack;
struct qvIDynNetDiagnosticsChecksumMunge;
namespace QV {
class TaskGroup;
class IRecordedObject;
}  // namespace QV

// The global chain of rigs: newest first.
struct qvDynRigChain {
    qvDynRig* first = nullptr;
    qvDynRig* last = nullptr;
};

struct qvDynRigPassState {
    QV::TaskGroup* group = nullptr;
    std::vector<qvDynRig*> order;  // the pre-render order, refilled by every pass
    std::atomic<bool> suspended{false};
    std::atomic<int> inPass{0};  // > 0 while a pass walks the chain (the chain-change checks)
    bool nonPeerPending = false;  // a pre-render pass started: its finish runs the non-peer work (main thread)
    std::mutex queueLock;
    std::multimap<std::uint32_t, std::function<void()>> queue;  // guarded by queueLock
};

// The rigs' part: reset by the rigs' shut-down.
struct qvDynRigState {
    qvDynRigChain chain;
    qvDynRigPassState passes;
};

// The dynamics vehicles: the global list (newest first) and the vehicles lock, which the ground pre-pass
// holds while it probes and creation and destruction hold while they change the list; the surface bump
// records by material index (the pre-pass reads them under the same lock); the game's post-cast hook.
struct qvDynVehicleState {
    qvRecursiveMutex lock;
    qvDynVehicle* first QV_GUARDED_BY(lock) = nullptr;
    std::map<std::int32_t, qvSurfaceBumps> bumps QV_GUARDED_BY(lock);
    qvSurfaceBumps defaultBumps;  // never written: amplitude 0
    std::atomic<qvIDynVehiclePostCastCallBack*> postCast{nullptr};
};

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

// The timed event buffers and their players. Game-update thread only.
struct qvDynEventsState {
    qvTimedEventBuffer local;
    qvTimedEventBuffer host;
    QV::IDynEventPlayer* hostPlayer = nullptr;
    QV::IDynEventPlayer* bouncePlayer = nullptr;
    bool networkDynamics = false;
};

struct qvDynamicsState {
    bool started = false;  // the layer's start-up ran and its shut-down has not
    qvDynRigState rigs;
    qvDynVehicleState vehicles;
    qvDynNetState net;
    qvDynEventsState events;
    qvDynHistoryState history;
    qvDynConstraintState constraints;
    qvDynPoolState pool;
    qvDynFailureState failures;
    qvDynVolumeState volumes;
    qvDynMediumState media;
    qvHandlingState handling;
    qvTyreGraphState tyreGraph;
    qvARPanelState arPanel;
    std::atomic<const qvNetConsoleHooks*> netConsoleHooks{nullptr};  // installed by the network layer
    qvDynLabelState labels;
    qvDynBreakState breakables;
    qvDynAccessoryState accessories;
    qvHierarchyAnimState hierarchyAnims;
    int recordFilePool = 0;  // the record files' item pool (qv_DynRecordFiles.h); 0 until start-up makes it
};

qvDynamicsState& qv_Dynamics_State();
// Back to the starting values: the whole record (the layer's shut-down), or the rigs' part (the rigs'
// shut-down, once it has released what the passes hold).
void qv_Dynamics_ResetState();
void qv_Dynamics_ResetRigState();
