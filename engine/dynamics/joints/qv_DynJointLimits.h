// qv_DynJointLimits: the limit records of a joint (kinds below) and its weakness record, as the joint
// builders and the dynamics text files make and change them. Records are appended at the end of the joint's
// list, so the solver meets them in the order they were made.
//
// Limit kinds built here: 1 direction pair (value 1: cosine of the largest angle between A's and B's
// direction), 11 slide range along B's vector 2 (value 1 largest, value 2 smallest). Kind 2 (cone) and 14
// (distance) come from qv_Physics_AddJointLimit / qv_Physics_AddDistanceLimit.
//
// The weakness record has a force half and a torque half; it is made zero-filled on first need and freed
// when neither half has a handler any more.
//
// Threads: the thread that runs the mechanics step.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvPhysicsJoint;
struct qvPhysicsJointLimit;
struct qvJointWeakness;
class qvIDynWeaknessConstraints;

inline constexpr int kQvLimitDirectionPair = 1;
inline constexpr int kQvLimitSlideRange = 11;
inline constexpr int kQvLimitRemoved = -1;

// ---- Limits ----------------------------------------------------------------------------------------------

// Kind 1 between A's direction and B's (a missing one is the other carried through the two placements);
// null when neither is given or there is no joint.
qvPhysicsJointLimit* qv_JointLimit_AddDirectionPair(QV::Lump* a, QV::Lump* b, const qvV3* direction_a,
                                                    const qvV3* direction_b, float value1);
// A zeroed record (kind 0) for the caller to fill.
qvPhysicsJointLimit* qv_JointLimit_AddEmpty(QV::Lump* a, QV::Lump* b);
qvPhysicsJointLimit* qv_JointLimit_AddSlideRange(QV::Lump* a, QV::Lump* b, float smallest, const qvV3* axis,
                                                 float largest);
// Makes a record kind 11 with these values (the axis copied when given). Returns 0.
int qv_JointLimit_SetSlideRange(qvPhysicsJointLimit* limit, const qvV3* axis, float smallest, float largest);
// Kind 11 along the plane's normal from its distance (w) up to the largest finite float.
qvPhysicsJointLimit* qv_JointLimit_AddPlaneLimit(QV::Lump* a, QV::Lump* b, const qvV4& plane);
// Kind 11 from centre - half_width to centre + half_width.
qvPhysicsJointLimit* qv_JointLimit_AddCentredRange(QV::Lump* a, QV::Lump* b, const qvV3& axis, float centre,
                                                   float half_width);
// Unlinks the record from its joint's list, marks it removed and frees it. Returns 0. A record that is not
// in its joint's list is a programming error: "Unable to remove limit" is raised and the list kept.
int qv_JointLimit_Remove(qvPhysicsJointLimit* limit);
// Removes every limit of the joint (stopping at the first non-zero result).
int qv_Joint_RemoveAllLimits(qvPhysicsJoint* joint);
int qv_Physics_RemoveAllJointLimits(QV::Lump* a, QV::Lump* b);
// Borrowed limits: this joint's list is emptied without freeing; otherwise every limit is removed.
int qv_Physics_ClearJointLimitsUnlessBorrowed(QV::Lump* a, QV::Lump* b);

// ---- Weakness ---------------------------------------------------------------------------------------------

// Threshold and handler of the force (linear) or torque (angular) half; the record is freed when both
// handlers are then null. Nothing without a joint.
void qv_JointWeakness_SetForce(QV::Lump* a, QV::Lump* b, float threshold, qvIDynWeaknessConstraints* handler);
void qv_JointWeakness_SetTorque(QV::Lump* a, QV::Lump* b, float threshold, qvIDynWeaknessConstraints* handler);
// The multiplier in use by a half (null: 1); it may point outside the record.
void qv_JointWeakness_SetForceMultiplier(QV::Lump* a, QV::Lump* b, const float* multiplier);
void qv_JointWeakness_SetTorqueMultiplierSource(QV::Lump* a, QV::Lump* b, const float* multiplier);
// The record's own torque multiplier, put in use. 1, or 0 when there is no joint.
int qv_JointWeakness_SetTorqueMultiplier(QV::Lump* a, QV::Lump* b, float multiplier);
bool qv_JointWeakness_GetTorqueMultiplier(QV::Lump* a, QV::Lump* b, float* out);
// Puts the own torque multiplier in use when it is not 0.
void qv_JointWeakness_UseOwnTorqueMultiplier(QV::Lump* a, QV::Lump* b);
// When the joint's own torque multiplier is not 0, takes it out of use and answers true.
bool qv_JointWeakness_ClearTorqueMultiplier(qvPhysicsJoint* joint);
void qv_JointWeakness_DisableTorque(QV::Lump* a, QV::Lump* b);
void qv_JointWeakness_EnableTorque(QV::Lump* a, QV::Lump* b);
// Threshold and handler of a half (each out may be null; an empty record is made when the joint has
// none); false with the outs zeroed when there is no joint.
bool qv_JointWeakness_GetForce(QV::Lump* a, QV::Lump* b, float* threshold, qvIDynWeaknessConstraints** handler);
bool qv_JointWeakness_GetTorque(QV::Lump* a, QV::Lump* b, float* threshold, qvIDynWeaknessConstraints** handler);
// Makes the weakness record of A's world joint when the joint exists and has none.
void qv_JointWeakness_Ensure(QV::Lump* a);
// The joint's weakness record, made when missing (null when memory runs out).
qvJointWeakness* qv_JointWeakness_GetOrCreate(qvPhysicsJoint* joint);
