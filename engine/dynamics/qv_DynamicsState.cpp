// The dynamics library's state record.
#include "engine/dynamics/qv_DynamicsState.h"

#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/core/qv_PhysicsState.h"

#include <new>

qvDynamicsState::qvDynamicsState() {
    history.leavePool = qv_DynPool_LeaveWorld;
    history.wakeBodiesInBounds = qv_Physics_WakeBodiesInBounds;
    media.waterState.quantise = qv_DynNetStates_Quantise;
}

qvDynamicsState& qv_Dynamics_State() {
    // Made on first use, so that every source's reference into it is bound to a live record. The physics'
    // record is made before it, so that it is destroyed after it: a run that ends without the engine's
    // shut-down leaves its body pools to this record's end, and their bodies let go of physics records
    // as they go.
    [[maybe_unused]] static const bool physicsFirst = (qv_Physics_State(), true);
    static qvDynamicsState state;
    return state;
}

qvDynVolumeState& qv_Dynamics_VolumeState() { return qv_Dynamics_State().volumes; }
qvDynAccessoryState& qv_Dynamics_AccessoryState() { return qv_Dynamics_State().accessories; }
qvDynBreakState& qv_Dynamics_BreakState() { return qv_Dynamics_State().breakables; }
qvDynSimpleState& qv_Dynamics_SimpleState() { return qv_Dynamics_State().simple; }
qvDynHistoryState& qv_Dynamics_HistoryState() { return qv_Dynamics_State().history; }
qvDynConstraintState& qv_Dynamics_ConstraintState() { return qv_Dynamics_State().constraints; }
qvDynMediumState& qv_Dynamics_MediumState() { return qv_Dynamics_State().media; }
qvDynFailureState& qv_Dynamics_FailureState() { return qv_Dynamics_State().failures; }
qvDynPoolState& qv_Dynamics_PoolState() { return qv_Dynamics_State().pool; }
qvDynLabelState& qv_Dynamics_LabelState() { return qv_Dynamics_State().labels; }
qvHandlingState& qv_Dynamics_HandlingState() { return qv_Dynamics_State().handling; }
qvHierarchyAnimState& qv_Dynamics_HierarchyAnimState() { return qv_Dynamics_State().hierarchyAnims; }
qvARPanelState& qv_Dynamics_ARPanelState() { return qv_Dynamics_State().arPanel; }
qvTyreGraphState& qv_Dynamics_TyreGraphState() { return qv_Dynamics_State().tyreGraph; }
std::atomic<const qvNetConsoleHooks*>& qv_Dynamics_NetConsoleHooks() { return qv_Dynamics_State().netConsoleHooks; }
int& qv_Dynamics_RecordFilePool() { return qv_Dynamics_State().recordFilePool; }
qvDynRigState& qv_Dynamics_RigState() { return qv_Dynamics_State().rigs; }
qvDynVehicleState& qv_Dynamics_VehicleState() { return qv_Dynamics_State().vehicles; }
qvDynNetState& qv_Dynamics_NetState() { return qv_Dynamics_State().net; }
qvDynEventsState& qv_Dynamics_EventsState() { return qv_Dynamics_State().events; }

void qv_Dynamics_ResetState() {
    qvDynamicsState& state = qv_Dynamics_State();
    state.~qvDynamicsState();
    new (&state) qvDynamicsState();
}

void qv_Dynamics_ResetRigState() {
    qvDynRigState& rigs = qv_Dynamics_State().rigs;
    rigs.~qvDynRigState();
    new (&rigs) qvDynRigState();
}
