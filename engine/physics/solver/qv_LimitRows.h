// qv_LimitRows: the one-sided rows of joint limits, made in the step in which a limit is reached or
// crossed between the start pose (worldMatrix) and the proposed end pose.
//
// Kinds: 1 cone, 2 twist, 11 range along an axis, 13 world box (world only), 14 distance, 15 range along
// a body axis (world only). Angular rows (cone, twist) carry how far the limit is exceeded at the end
// pose in their depth word. A limit of a kind its joint cannot have is physics error 8, once per limit
// and step, and is skipped. World limits with a reached call-back tell it (code 0 cone, 1 upper bound,
// 2 lower bound).
//
// Threads: the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsObject;
struct qvPhysicsJoint;
struct qvPhysicsJointLimit;
struct qvPhysicsContact;

// One body's limit rows while fewer than capacity rows are used: its parent joint's (against its parent),
// its secondary joint's, its stored joint's (against the world, unless switched off).
int qv_PhysForce_AddBodyLimitRows(qvPhysicsObject* body, qvPhysicsContact* rows, int count, int capacity);
int qv_PhysForce_AddPairLimitRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                                 qvPhysicsJointLimit* limit, qvPhysicsContact* rows, int count, int capacity);
int qv_PhysForce_AddWorldLimitRow(qvPhysicsObject* body, const qvPhysicsJoint* joint, qvPhysicsJointLimit* limit,
                                  qvPhysicsContact* rows, int count, int capacity);
// The twist reference of a twist limit in the body's axes (rotations only); true when it cannot be formed
// (u and the partner's w nearly opposite: then out_ref = x1).
bool qv_PhysForce_TwistFrame(const qvM34& rotation_a, const qvM34& rotation_b, const qvV3& u, const qvV3& w,
                             const qvV3& x1, const qvV3& x2, qvV3* out_ref, qvV3* out_half);
// (w x s) . (w x e) >= 0.
bool qv_Vec_SameSideOfAxis(const qvV3& w, const qvV3& s, const qvV3& e);
