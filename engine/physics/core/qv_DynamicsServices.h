// qv_DynamicsServices: what the physics layer asks of the dynamics layer above it. The dynamics start-up
// fills the slots; a slot left empty means the dynamics service is not running, and the physics does
// what it does when there is no such record (no world parameters to apply, no water state to clear,
// no lump pairs to drop, ...). Physics never includes a header of the dynamics library.
//
// Threads: filled at start-up on the main thread; called on the physics thread.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsObject;

struct qvDynamicsServices {
    // Applies the body's world collision parameters it does not override.
    void (*applyWorldParameters)(qvPhysicsObject* body);
    // A root leaves the active tree: impact count, per-body clean-up, island ring (not while replaying).
    void (*leaveHook)(qvPhysicsObject* body);
    // Clears the body's (and its jointed children's) water state, recorded for the replay.
    void (*clearFrameState)(qvPhysicsObject* body);
    // Drops the dynamics layer's lump-pair records that name the lump.
    void (*dropLumpPairs)(QV::Lump* lump);
    // Empties the ring of pending body messages.
    void (*clearBodyMessages)();
    // Records the lump's dynamic state at the current mechanics time.
    void (*recordDynamicState)(QV::Lump* lump);
    // The lump's body woke: the controller re-evaluates watched attributes.
    void (*controllerWoke)(QV::Lump* lump);
};

qvDynamicsServices& qv_Physics_GetDynamicsServices();
