// The dynamics library's state record.
#include "engine/dynamics/qv_DynamicsState.h"

#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_PhysicsState.h"

#include <new>

qvDynamicsState& qv_Dynamics_State() {
    // Made on first use, so that every source's reference into it is bound to a live record. The physics'
    // record is made before it, so that it is destroyed after it: a run that ends without the engine's
    // shut-down leaves its body pools to this record's end, and their bodies let go of physics records
    // as they go.
    [[maybe_unused]] static const bool physicsFirst = (qv_Physics_State(), true);
    static qvDynamicsState state;
    return state;
}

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
