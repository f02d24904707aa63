// qv_Welds: bodies welded into their parents. A welded body moves rigidly with its carrier (the nearest
// ancestor that is not welded): its mass, centre of mass and inertia are merged into the carrier, its
// parent joint gives no rows, contact rows naming it are re-expressed on the carrier for a solve, and the
// carrier's velocity changes are carried to it. A weld is permanent.
//
// Threads: the physics thread (the saved rows of the solve in progress are module state).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsObject;
struct qvPhysicsContact;

// Welds the body into its parent (nothing when it is welded already or has no parent).
void qv_Physics_WeldToParent(qvPhysicsObject* body);
// Before a solve of an island with welded bodies: saves the rows and re-expresses every side naming a
// welded body on that body's carrier.
void qv_PhysForce_ExpressWeldedRows(qvPhysicsContact* const* rows, int count);
// After the solve: the rows (not dropped) name their welded bodies again; the saved copy is freed.
void qv_PhysForce_RestoreWeldedRows(qvPhysicsContact* const* rows, int count);
// The velocities of the body's welded descendants from their parents.
void qv_PhysForce_UpdateWeldedVelocities(qvPhysicsObject* body);
// Adds the carrier's velocity change (world axes) and spin change (world axes) to every welded child of
// body, recursively.
void qv_PhysForce_PropagateToWelded(qvPhysicsObject* carrier, qvPhysicsObject* body, const qvV3& dv, const qvV3& dw);
