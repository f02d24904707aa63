// The physics library's state record.
#include "engine/physics/core/qv_PhysicsState.h"

#include <new>

// Hands out two parts of the physics record and rebuilds its session in place.
qvOctreeState& qv_Octree_State() { return qv_Physics_State().own.octree; }
qvVolumeState& qv_Volume_State() { return qv_Physics_State().own.volumes; }

void qv_Physics_ResetSession() {
    qvPhysicsSession& session = qv_Physics_State().session;
    // The session holds atomics and cannot be assigned, so it is destroyed and constructed again
    // at the same address.
    session.~qvPhysicsSession();
    new (&session) qvPhysicsSession();
}
