// qv_PhysicsMotion: how game code changes a body's motion while the simulation runs. One-shot motion
// requests apply at the next fixed step; applied forces repeat every step for a duration (0: until
// removed). Once per step the force pass and then the request pass run for every free body of every
// live world (and, with the subtree flag, through its active subtree).
//
// Request kinds (dt the step in seconds, m the mass):
//   0 force through the centre of mass for one step (velocity += v dt / m)   6 velocity = v
//   1 impulse (velocity += v / m)        2 force at a point    3 impulse at a point
//   4 acceleration (velocity += v dt)    5 brake velocity      7 angular acceleration (body axes)
//   8 brake omega                        9 omega = v           10 stop (velocity = omega = 0)
// Braking: per component, b = v[i] dt; unless b and the value have opposite signs, the value loses b
// and stops at exactly 0 when it would cross (or is) zero.
//
// Records come from two fixed-size pools (locked per take and give-back); the lists on a body belong to
// the physics thread.
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

struct qvMotionRequest {
    std::int32_t kind;
    std::uint8_t subtree;
    qvMotionRequest* next;
    qvV3 vector;
    qvV3 point;
};

struct qvAppliedForce {
    QV::Lump* target;
    qvMotionRequest* request;
    float remaining;
    qvAppliedForce* next;
    qvAppliedForce** link;
};

enum qvMotionKind : std::int32_t {
    kQvMotionForce = 0,
    kQvMotionImpulse = 1,
    kQvMotionForceAtPoint = 2,
    kQvMotionImpulseAtPoint = 3,
    kQvMotionAcceleration = 4,
    kQvMotionBrake = 5,
    kQvMotionSetVelocity = 6,
    kQvMotionAngularAcceleration = 7,
    kQvMotionAngularBrake = 8,
    kQvMotionSetOmega = 9,
    kQvMotionStop = 10,
};

// Pool flags of a lump (the dynamics pool's word).
// Its joint to the world broke (a roll-back clears it with the joint-break record).
inline constexpr std::uint16_t kQvLumpFreeJointBroken = 0x8;
// Sent out of the world: forces and impulses (kinds 0-3) are not queued then.
inline constexpr std::uint16_t kQvLumpOutOfWorld = 0x200;
// Broken off its parent: its matrix is its own, not relative to the parent's.
inline constexpr std::uint16_t kQvLumpBrokenFree = 0x400;
static_assert(qv_FlagBits_Distinct({kQvLumpFreeJointBroken, kQvLumpOutOfWorld, kQvLumpBrokenFree}),
              "each pool flag has one constant");

// 0, or 14 when a pool cannot be made.
int qv_Physics_InitRequestPools();
void qv_Physics_ShutdownRequestPools();

// ---- One-shot requests (null when the pool is exhausted; last error 101) ---------------------------

qvMotionRequest* qv_Physics_QueueRequest(QV::Lump* lump, int kind, bool subtree);
qvMotionRequest* qv_Physics_QueueForce(QV::Lump* lump, const qvV3& vector);
qvMotionRequest* qv_Physics_QueueImpulse(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueForceAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point, bool subtree);
qvMotionRequest* qv_Physics_QueueImpulseAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point);
qvMotionRequest* qv_Physics_QueueAcceleration(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueBrake(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueSetVelocity(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueAngularAcceleration(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueAngularBrake(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueSetOmega(QV::Lump* lump, const qvV3& vector, bool subtree);
qvMotionRequest* qv_Physics_QueueCopy(QV::Lump* lump, const qvMotionRequest* source, bool subtree);
void qv_Physics_FreeRequests(QV::Lump* lump);
void qv_Physics_FreeRequest(qvMotionRequest* request);

// ---- Applied forces (null when a pool is exhausted) -----------------------------------------------------

qvAppliedForce* qv_Physics_AddForce(QV::Lump* lump, int kind, float seconds, bool subtree);
qvAppliedForce* qv_Physics_AddConstantForce(QV::Lump* lump, const qvV3& vector, float seconds, bool subtree);
qvAppliedForce* qv_Physics_AddForceAtPoint(QV::Lump* lump, const qvV3& vector, const qvV3& point, float seconds,
                                           bool subtree);
qvAppliedForce* qv_Physics_AddAcceleration(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddBrake(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddSetVelocity(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddAngularAcceleration(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddAngularBrake(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddSetOmega(QV::Lump* lump, const qvV3& vector);
qvAppliedForce* qv_Physics_AddForceCopy(QV::Lump* lump, const qvMotionRequest* source, float seconds, bool subtree);
void qv_Physics_CopyForces(QV::Lump* target, QV::Lump* source);
void qv_Physics_SetForceVector(qvAppliedForce* force, const qvV3& vector);
void qv_Physics_SetForceVectorAndWake(qvAppliedForce* force, const qvV3& vector);
void qv_Physics_WakeForForces(QV::Lump* lump);
void qv_Physics_RemoveForce(qvAppliedForce* force);
void qv_Physics_RemoveForceAndWake(QV::Lump* lump, qvAppliedForce* force);
void qv_Physics_RemoveUnkeptForces(QV::Lump* lump);
void qv_Physics_RemoveAllForces(QV::Lump* lump);

// ---- Direct operations ------------------------------------------------------------------------------------

void qv_Physics_ApplyImpulseAtPoint(QV::Lump* lump, const qvV3& impulse, float scale, const qvV3& point);
void qv_Physics_ApplyLocalImpulseAtPoint(QV::Lump* lump, const qvV3& impulse, float scale, const qvV3& point);
int qv_Physics_GetPointVelocity(qvV3* out, const QV::Lump* lump, const qvV3& point);
int qv_Physics_Halt(QV::Lump* lump, bool subtree);
void qv_Physics_GetForceAcceleration(const QV::Lump* lump, qvV3* out, float dt);
void qv_Physics_GetForceAngularAcceleration(const QV::Lump* lump, qvV3* out, float dt);
void qv_Physics_GetForceVelocityChange(const QV::Lump* lump, qvV3* out);
void qv_Physics_GetForceOmegaChange(const QV::Lump* lump, qvV3* out);

// ---- Passes -------------------------------------------------------------------------------------------------

void qv_Physics_ApplyRequest(QV::Lump* lump, const qvMotionRequest* request, float dt, bool into_subtree);
void qv_Physics_RunForces(QV::Lump* lump, bool with_siblings, float dt);
void qv_Physics_RunRequests(QV::Lump* lump, bool with_siblings, float dt);

// ---- Velocities from placements -------------------------------------------------------------------------

// Not dynamic: writes the matrix to "Global dynamics matrix". Dynamic: derives "Global velocity" and
// "Local omega" that reach the matrix in one step, places the lump there and unfreezes the body.
int qv_Physics_PlaceAndDeriveVelocities(QV::Lump* lump, const qvM34& matrix);
void qv_Physics_DeriveVelocitiesFromTarget(QV::Lump* lump);
void qv_Physics_GetTargetVelocity(qvV3* out, const QV::Lump* lump);
// The body-axes angular velocity (rad/s) that turns start into target in dt.
void qv_Physics_AngularVelocityBetween(qvV3* out, const qvM34& target, float dt, const qvM34& start);

// The per-body step pass: forces, requests, then the kinematic pass of a body that is not dynamic.
void qv_Physics_StepListBody(QV::Lump* lump, std::int32_t step_ms);
int qv_Physics_RunRequestsAndForces(QV::Lump* lump, std::uint32_t bits, float dt);
