// qv_PhysicsRest: the bodies' boxes, and how bodies go to sleep (frozen: skipped by the step until
// something touches them) and wake up, including the cascade that wakes frozen bodies resting on a
// body that wakes.
//
// Waking is re-entrant through a nesting count and a queue: a wake that starts while another is in
// progress is queued and performed once, when the outermost wake ends.
//
// Freezing reads the process-wide flags of the step, the tick and the octree queries (step running, step
// complete, world pass, octree query, mechanics timer running), so that it can defer a wake that would
// disturb a walk in progress; they are asked for here, each read from the one place that sets it.
#pragma once

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>


// The collision margin the boxes are grown by (0 before the first step, 0.015 from then on).
void qv_Physics_SetCollisionMargin(float margin);
float qv_Physics_GetCollisionMargin();

// Recomputes the body's boxes and its active children's; with a parent box, merges the body's hierarchy
// box into it and returns it, else (a root) widens the step's X extents and returns null.
qvBox* qv_Physics_UpdateBounds(qvPhysicsObject* body, qvPhysicsObject* root, qvBox* parent_box);
void qv_Physics_UpdateBoundsList(qvPhysicsObject* root, qvPhysicsObject* first, qvBox* box);
void qv_Physics_MergeBox(qvBox* box, const qvBox& other);
// The step's X extents: the largest and smallest (hierarchy box edge - start-pose X) over updated roots,
// from 0 at each reset.
void qv_Physics_GetXExtents(float* largest, float* smallest);
void qv_Physics_ResetXExtents();

void qv_Physics_Wake(qvPhysicsObject* first, qvPhysicsObject* body);
void qv_Physics_WakeChildren(qvPhysicsObject* first_child);
void qv_Physics_WakeTouching(qvPhysicsObject* woken, qvPhysicsObject* list, qvPhysicsObject* start);
void qv_Physics_WakeIfTouching(qvPhysicsObject* woken, qvPhysicsObject* other, qvPhysicsObject* start);
void qv_Physics_WakeIfTouchingChildren(qvPhysicsObject* first_child, qvPhysicsObject* frozen, qvPhysicsObject* start);
void qv_Physics_Freeze(qvPhysicsObject* body);
void qv_Physics_FreezeChildren(qvPhysicsObject* first_child);
void qv_Physics_FreezeIsland(qvPhysicsObject* member);
void qv_Physics_FreezeRestingIslands(qvPhysicsObject* first);

// Freezing and unfreezing a lump's body (0 in every case), replacing its shape, the velocities of a
// jointed hierarchy zeroed.
int qv_Physics_SetFrozen(QV::Lump* lump, bool frozen);
int qv_Physics_Unfreeze(QV::Lump* lump);
int qv_Physics_StopAndFreeze(QV::Lump* lump);
void qv_Physics_StopMotion(qvPhysicsObject* body);
void qv_Physics_SetShape(qvPhysicsObject* body, qvShape* shape);

// The process-wide flags of the step and the mechanics timer. Step running: from a step's set-up to the
// end of its simulation passes. Step complete: cleared when a tick begins, set once its world steps are
// done, before the deferred calls run (the tick's after-world-step flag). World pass: while a world steps
// (the tick's world-stepping flag). Octree query: while an octree box query runs on this thread.
void qv_Physics_SetStepRunning(bool on);
bool qv_Physics_IsStepRunning();
bool qv_Physics_IsStepComplete();
bool qv_Physics_IsWorldPass();
bool qv_Physics_IsOctreeQuery();
void qv_Mechanics_SetTimerRunning(bool on);
bool qv_Mechanics_IsTimerRunning();
