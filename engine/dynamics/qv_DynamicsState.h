// qv_DynamicsState: the dynamics library's process-wide state, in one record: whether the layer is up,
// the chain of rigs and the state of the rig passes (their task group, the pre-render order, the
// deferred-call queue), the dynamics vehicles, network play's stored states, the timed
// event buffers, the undo history, the soft constraints, the pool, and the joint failures' instance library
// and slide planes, the dynamics volumes, the media, the user dynamics labels, the breakables' and the simple objects' random sources,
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
// Each concept folder reaches its own part through that part's accessor (qv_Dynamics_RigState() and the
// like, declared beside the part), so that no folder includes this record, which includes them all.
//
// Threads: the game-update thread, but for the queue (its lock serialises the rig tasks' inserts) and the
// two atomics.
#pragma once

#include <atomic>

#include "engine/dynamics/accessories/qv_DynAccessoryState.h"
#include "engine/dynamics/animation/qv_HierarchyAnimState.h"
#include "engine/dynamics/breakables/qv_DynBreakState.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/constraints/qv_DynConstraintState.h"
#include "engine/dynamics/labels/qv_DynLabelState.h"
#include "engine/dynamics/events/qv_DynEventsState.h"
#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/dynamics/failures/qv_DynFailureState.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMediumState.h"
#include "engine/dynamics/netstate/qv_DynNetState.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/rig/qv_DynRigState.h"
#include "engine/dynamics/simple/qv_DynSimpleState.h"
#include "engine/dynamics/vehicle/qv_DynVehicleState.h"
#include "engine/dynamics/vehicle/qv_HandlingState.h"
#include "engine/dynamics/vehicle/qv_SurfaceBumps.h"
#include "engine/dynamics/volumes/qv_DynVolumeState.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvDynamicsState {
    // Fills the slots through which a part reaches a part above it (the history's undo hands the lumps it
    // sends out of the world to the pool and wakes the bodies they held up through the body queries; the
    // water quantises a body it takes in through the network states), so that they hold from the record's
    // first use and after every reset.
    qvDynamicsState();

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
    qvDynSimpleState simple;
    qvDynAccessoryState accessories;
    qvHierarchyAnimState hierarchyAnims;
    int recordFilePool = 0;  // the record files' item pool (qv_DynRecordFiles.h); 0 until start-up makes it
};

qvDynamicsState& qv_Dynamics_State();
// Back to the starting values: the whole record (the layer's shut-down). The rigs' part alone:
// qv_Dynamics_ResetRigState (rig/qv_DynRigState.h).
void qv_Dynamics_ResetState();
