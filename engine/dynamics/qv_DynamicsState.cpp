// The dynamics library's state record.
#include "engine/dynamics/qv_DynamicsState.h"

#include "engine/dynamics/pool/qv_DynPool.h"

#include <new>

qvDynamicsState& qv_Dynamics_State() {
    // Made on first use, so that every source's reference into it is bound to a live record.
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
