// qv_PhysicsHierarchy: the projection of a jointed hierarchy's velocities onto its joints, and its
// advance, as the step runs them for each root (at preparation and after every change of velocities).
//
// A root whose hierarchy has no joint rows needs no projection: a root with jointed children is advanced
// (its children placed on their joints), a root alone drifts by its velocity and turns by its spin.
//
// Threads: the fixed tick's.
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"

// dt > 0: project, advance by dt. dt = 0: project only (build). dt < 0: project without advancing.
void qv_Physics_SolveHierarchy(qvPhysicsObject* root, float dt);
// Marks the root's hierarchy record broken: its rows are built again from the joints before they are
// used next.
void qv_Physics_MarkHierarchyBroken(qvPhysicsObject* root);
// Marks a body and its ancestors for gathering their contacts again in the next pass.
void qv_Physics_MarkForRegather(qvPhysicsObject* body);
// Velocity in body axes, inverse moments and inverse mass again, velocityChange cleared, for the body
// and its active subtree.
void qv_Physics_RefreshDerived(qvPhysicsObject* body);
// Lump matrix from the start pose, then the hierarchy solved with the step length.
void qv_Physics_SyncAndSolve(qvPhysicsObject* body);
