// qv_JointFailures: what becomes of a joint that gives way. The solver asks a joint's weakness handler
// (force or torque half) or a limit's weakness call-back when the joint is overloaded; the answer is 9
// (nothing changes), 10 (a limit holds at its threshold) or 11 (the joint changed: the solver scales the
// step's impulses and solves the island again).
//
// The ways to give way:
//   break     the child joint is undone (the body leaves its parent), or the world joint is cleared; each
//             break is filed in the undo history so that a rewind can put the joint back;
//   bend      the angular state is freed for the rest of the step's solve and locked again right after
//             it (a re-lock call-back on the post-solve list), so an overloaded joint deforms step by step;
//   no-twist  as a bend, with rotation about the child's Y axis kept blocked;
//   spin      the part spins down about its spin axis (an axis damper), or is released into the world;
//   slide     the part slides down its line (a line damper), or is released into the world.
// A bend of a lump whose free joint is already recorded as broken (pool flag 0x8) changes nothing.
//
// The handlers hold no per-joint state: each decision reads the joint, its weakness record and the lump's
// pool flags. One instance of each is registered in the instance library at dynamics start-up.
//
// Threads: the thread that runs the physics step (inside the solver, or at its post-solve list).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"

namespace QV {
class Lump;
}
struct qvPhysicsJointLimit;

inline constexpr int kQvFailureNone = kQvConstraintKeep;     // 9
inline constexpr int kQvFailureHold = 10;                    // limit call-backs only
inline constexpr int kQvFailureChanged = kQvConstraintBreak;  // 11

// ---- Handlers --------------------------------------------------------------------------------------------

// Force half: break. Torque half: bend.
class qvJointFailure : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Force half: break. Torque half: bend keeping the twist blocked.
class qvJointFailureNoTwist : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Either half: bend.
class qvRemoveAngularConstraintsForAFrame : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Either half: bend keeping the twist blocked; nothing once the step's solve is over.
class qvRemoveAngularConstraintsForAFrameNoTwist : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Either half: bend keeping the twist blocked (the own torque multiplier put in use); a joint already
// down to its twist breaks.
class qvRemoveAngularConstraintsForAFrameWithTwistSnap : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Either half: break.
class qvBreakJoint : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Force half: release into the world. Torque half: spin down.
class qvSpinFailure : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};
// Force half: slide down. Torque half: release into the world.
class qvSlideFailure : public qvIDynWeaknessConstraints {
public:
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;
};

// Registers one instance of each handler in the instance library under its names (dynamics start-up).
void qv_JointFailures_RegisterHandlers();

// ---- Limit call-backs (named "BreakJoint" and "ConstraintTorqueWeaknessCallBack") -----------------------

// Breaks the joint between A and B (null: A's world joint); 11. A borrowed world joint is only dropped.
// context: the solver's limit context (qvLimitWeaknessContext), or null.
int BreakJoint(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit* limit, float threshold, float load, void* context);
// Breaks every joint that holds the lump's body, as BreakJoint does: the one to its joint parent, then its
// world joint. Nothing for a lump without a body or a body held by none.
void qv_Lump_BreakJoints(QV::Lump* lump);
// The limit breaks its joint as soon as it carries any load: weakness call-back BreakJoint, threshold 0.
void qv_JointLimit_SetBreakOnLoad(qvPhysicsJointLimit* limit);
// Bends the joint: 11, or 9 when the free joint is recorded as broken.
int qv_Joint_BendOnLimit(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit* limit, float threshold, float load,
                         void* context);
// Registers the two in the named call-back table: 0, or 14 when memory runs out.
int qv_JointFailures_RegisterCallBacks();

// ---- Deferred work ------------------------------------------------------------------------------------------

// The re-lock call-backs a bend queues on the post-solve list (each runs once).
bool qv_Joint_RelockToParent(void* target, struct qvDynPendingList* list);
bool qv_Joint_RelockToWorld(void* target, struct qvDynPendingList* list);
// Frees the joint between A and B and removes its limits now, and takes A off its parent after the
// solve (the body is then a ghost for a step, kQvStateGhost); 11.
int qv_Joint_DetachAfterSolve(QV::Lump* a, QV::Lump* b);
