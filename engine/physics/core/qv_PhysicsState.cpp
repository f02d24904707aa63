// The physics library's state record.
#include "engine/physics/core/qv_PhysicsState.h"

#include <new>

namespace {
qvPhysicsState g_qvPhysicsState;
}  // namespace

qvPhysicsState& qv_Physics_State() { return g_qvPhysicsState; }

void qv_Physics_ResetState() {
    g_qvPhysicsState.~qvPhysicsState();
    new (&g_qvPhysicsState) qvPhysicsState();
}
