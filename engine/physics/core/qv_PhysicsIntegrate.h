// qv_PhysicsIntegrate: mass properties, the kinematic pass of bodies the step does not simulate, and
// the advance of simulated hierarchies (rotation integration, joint placement).
//
// Rotations turn about the centre of mass in body space (row vectors: M := T M). The step's rotation
// integrator keeps rotational energy from growing: fast spins are split into 10-degree midpoint
// sub-steps, and after each the angular velocity is scaled down when the energy (sum of I w^2) rose.
//
// The proposed end pose of a body is its lump's local matrix (targetMatrix); the start pose
// (worldMatrix) stays until the end of the step.
#pragma once

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>

// Body state bits the advance reads.

// Mass, density (0: derived from the shape), centre (null: the shape box's centre) and moments (null: a
// solid box of the shape's extents), all written through the controller; velocities zeroed. Returns 0.
int qv_Physics_SetMass(QV::Lump* lump, std::int32_t substance, float mass, float density, const qvV3* centre,
                       const qvV3* inertia, bool keep_shape_bounds);

// The kinematic pass of a body without 0x800: moves by its velocity, turns by its omega (keeping the
// angular momentum when asked), and runs the wake or rest callbacks when it starts or stops moving.
void qv_Physics_KinematicPass(QV::Lump* lump, bool move, float dt, bool turn, bool keep);
void qv_Physics_IntegrateRotation(qvPhysicsObject* body, bool keep, float dt);
void qv_Physics_MoveByVelocity(qvPhysicsObject* body, float dt);

// The rotation about a unit axis (Rodrigues form) with zero translation.
void qv_Physics_RotationFromAxis(qvM34* out, const qvV3& axis, float cosine, float sine);
// The step's rotation integrator on the body's lump matrix.
void qv_Physics_StepRotation(qvPhysicsObject* body, float dt);
// Advances one body and its active children; returns the last body met with a stored joint of
// non-zero type (null when none).
qvPhysicsObject* qv_Physics_AdvanceBody(qvPhysicsObject* body, float dt, bool free_rotation);
void qv_Physics_PositionWorldJointedObject(qvPhysicsObject* body, float dt);
void qv_Physics_PlaceJointedChildren(qvPhysicsObject* body);
// Advances a hierarchy; free_rotation when its hierarchy record carries a velocity bias.
void qv_Physics_Advance(qvPhysicsObject* root, float dt, bool free_rotation);
void qv_Physics_CopyOmegaToPrevious(qvPhysicsObject* body);
// omega := omegaBefore over a sibling list and their active subtrees, and over an island ring (from its
// root through islandNext) with each member's subtree.
void qv_Physics_RestoreOmegaTree(qvPhysicsObject* first);
void qv_Physics_RestoreOmega(qvPhysicsObject* root);

// Tools on body trees (the body and its active children, depth first) that the step does not use:
// Each jointed descendant's start-pose translation moved so that its anchor meets its parent's (through the
// start poses).
void qv_Physics_AlignChildTranslations(qvPhysicsObject* body);
// velocity := the vector (zero for null) and omega := 0 over the tree.
void qv_Physics_SetTreeVelocity(const qvV3* velocity, qvPhysicsObject* body);
// A kinematic advance without collision: translation += velocity x dt, then the lump turned about the
// centre of mass by |omega| x dt about the omega axis (not for a frozen body, nor below 0.0001 rad);
// MoveAndTurnOmega also carries omega through the turn. MoveTree does MoveNode over the tree.
void qv_Physics_MoveNodeRotation(qvPhysicsObject* body, float dt);
void qv_Physics_MoveNode(qvPhysicsObject* body, float dt);
void qv_Physics_MoveAndTurnOmega(qvPhysicsObject* body, float dt);
void qv_Physics_MoveTree(qvPhysicsObject* body, float dt);
