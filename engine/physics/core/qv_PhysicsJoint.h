// qv_PhysicsJoint: the record that holds a body to its parent body, to another body, or to the world,
// with its limit records and its weakness record.
//
// A body carries up to three joints: `joint` (to its parent lump's body), `secondaryJoint` (to
// `secondaryPartner`) and `storedJoint` (to the world; also where a joint waits while the body is
// unjoined). The type word counts the constrained degrees of freedom: low byte linear rows (0-3), high
// byte angular rows (0-3); 3 a ball joint, 515 a hinge, 771 rigid.
//
// Ownership: a joint is counted (QV::ReferenceCount, count 0 = one holder) and owns its limit records
// (each with its own name copy) and its weakness record (with its two name copies); they are freed
// with it.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_FlagBits.h"
#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsJoint;
struct qvPhysicsJointLimit;

// A limit's weakness call-back: (lump A, lump B or null, limit, threshold, load, context) answers 9
// keep, 10 yield, 11 broken.
using qvJointLimitCallBack = int (*)(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit* limit, float threshold, float load,
                                     void* context);

// A world limit was reached: (lump, null, limit, code: 0 cone, 1 upper bound, 2 lower bound, context);
// the answer is not used.
using qvJointLimitReachedCallBack = int (*)(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit* limit, int code,
                                            void* context);

inline constexpr std::int32_t kQvLimitCone = 1;
inline constexpr std::int32_t kQvLimitAngle = 2;
inline constexpr std::int32_t kQvLimitDistance = 14;

struct qvPhysicsJointLimit {
    std::int32_t kind;
    qvPhysicsJoint* joint;
    qvPhysicsJointLimit* next;
    float value1;
    float value2;
    qvJointLimitCallBack weakness;
    qvJointLimitReachedCallBack reached;
    char* name;                  // the call-back's name when no call-back of that name exists
    qvV3 u;
    qvV3 w;
    float weaknessThreshold;
    qvV3 x1;
    qvV3 x2;
    std::int32_t reportedStep;   // step counter + 1 of the last "wrong kind" report (once per step)
};

struct qvJointWeaknessHalf {
    float limit;
    float secondValue;
    const float* multiplier;
    void* weaknessObject;        // the class library's object for the class name; null: not weak
    std::uint8_t disabled;
    char* name;                  // the class name when no class of that name exists
    qvV3 accumulated;
};

struct qvJointWeakness {
    qvJointWeaknessHalf linear;
    qvJointWeaknessHalf angular;
};

// jointFlags: the linear axes of a world joint are in the body's axes (else in world axes).
inline constexpr std::uint8_t kQvJointBodyAxes = 0x1;
// jointFlags: the limits of a stored joint are off; set when a world joint breaks.
inline constexpr std::uint8_t kQvJointLimitsOff = 0x2;
static_assert(qv_FlagBits_Distinct({kQvJointBodyAxes, kQvJointLimitsOff}), "each joint flag has one constant");

struct qvPhysicsJoint : public QV::ReferenceCount, public QV::ClearMemory {
    ~qvPhysicsJoint() override;

    std::int16_t type = 0;
    std::uint8_t jointFlags = 0;   // kQvJoint* above
    float jointValue = 0.0f;
    qvPhysicsJointLimit* limits = nullptr;
    qvJointWeakness* weakness = nullptr;
    qvV3 anchorA = {};
    qvV3 anchorB = {};
    qvV3 linearAxis1 = {};
    qvV3 linearAxis2 = {};
    qvV3 angularAxis1 = {};
    qvV3 angularAxis2 = {};
    qvV3 thirdAxisA = {};
    qvV3 thirdAxisB = {};
    qvV3 thirdAxisRest = {};
    qvV3 linearAxis3 = {};       // unit linearAxis1 x linearAxis2, set with the second linear axis
};

// The type word's two halves: blocked translation directions (low byte) and rotation directions (high).
inline int qv_Joint_LinearState(const qvPhysicsJoint& joint) { return static_cast<std::uint16_t>(joint.type) & 0xFF; }
inline int qv_Joint_AngularState(const qvPhysicsJoint& joint) { return (static_cast<std::uint16_t>(joint.type) >> 8) & 0xFF; }
inline void qv_Joint_SetLinearState(qvPhysicsJoint* joint, int state) {
    joint->type = static_cast<std::int16_t>((static_cast<std::uint16_t>(joint->type) & 0xFF00u) | (state & 0xFF));
}
inline void qv_Joint_SetAngularState(qvPhysicsJoint* joint, int state) {
    joint->type = static_cast<std::int16_t>((static_cast<std::uint16_t>(joint->type) & 0x00FFu) | ((state & 0xFF) << 8));
}

// Type words: a ball joint (three linear rows), and a rigid one (all six degrees of freedom held).
inline constexpr std::int16_t kQvJointBall = 0x3;
inline constexpr std::int16_t kQvJointRigid = 0x303;

// A new zero-filled joint with count 0 (null when memory runs out).
qvPhysicsJoint* qv_PhysicsJoint_New();
// Drops one reference (a count of 0 deletes the joint). Null does nothing.
void qv_PhysicsJoint_Release(qvPhysicsJoint* joint);

// The "Global dynamics matrix" of a lump's body (the identity for null or a lump without a body), and a
// point or direction of space a carried into space b through the world (a and b are placements).
const qvM34& qv_Physics_PlacementOf(const QV::Lump* lump);
void qv_Physics_PointBetween(qvV3* out, const qvV3& p, const qvM34& a, const qvM34& b);
void qv_Physics_DirectionBetween(qvV3* out, const qvV3& d, const qvM34& a, const qvM34& b);
inline qvV3 qv_Physics_PointInto(const qvV3& p, const qvM34& a, const qvM34& b) {
    qvV3 out;
    qv_Physics_PointBetween(&out, p, a, b);
    return out;
}
inline qvV3 qv_Physics_DirectionInto(const qvV3& d, const qvM34& a, const qvM34& b) {
    qvV3 out;
    qv_Physics_DirectionBetween(&out, d, a, b);
    return out;
}

// A zero-filled limit appended at the end of the joint's list (null when memory runs out); frees a limit
// record with its name (it must be off every list); frees a weakness record with its names (null: nothing).
qvPhysicsJointLimit* qv_Joint_AppendLimit(qvPhysicsJoint* joint);
// The records alone: zero-filled on the engine heap (null when memory runs out), freed without their names.
qvPhysicsJointLimit* qv_JointLimit_Alloc();
void qv_JointLimit_Free(qvPhysicsJointLimit* limit);
qvJointWeakness* qv_JointWeakness_Alloc();
void qv_JointWeakness_Free(qvJointWeakness* weakness);
void qv_Joint_FreeLimit(qvPhysicsJointLimit* limit);
void qv_Joint_FreeWeakness(qvJointWeakness* weakness);

// True when a joint was found between the lump and the other lump (null: the stored joint).
bool qv_Physics_GetJoint(QV::Lump* lump, QV::Lump* other, qvPhysicsJoint** out);
// Link kind: 0 no body, 1 the joint to the parent (not created), 2 the secondary joint, 3 the stored
// joint (made on demand; the first creation keeps the body's current position as its world anchor).
int qv_Physics_GetOrCreateJoint(QV::Lump* lump, QV::Lump* other, qvPhysicsJoint** out);
// Appends a distance limit (kind 14); null without a joint.
qvPhysicsJointLimit* qv_Physics_AddDistanceLimit(QV::Lump* lump, QV::Lump* other, bool at_origin, const qvV3* point,
                                                 float distance);
// Appends an angle limit (kind 2) of the largest angle in degrees; one of the two axes must be given.
qvPhysicsJointLimit* qv_Physics_AddJointLimit(QV::Lump* lump, QV::Lump* other, const qvV3* axis_a, const qvV3* ref_a,
                                              const qvV3* axis_b, const qvV3* ref_b, float degrees);
// Appends copies of the source's limits (in order, each with its own name) and copies its weakness record.
void qv_Joint_CopyLimits(qvPhysicsJoint* destination, const qvPhysicsJoint* source);
void qv_Joint_CopyWeakness(qvPhysicsJoint* destination, const qvPhysicsJoint* source);
// A new joint with the source's fields, its own limit and weakness copies, count 0.
qvPhysicsJoint* qv_Dyn_CopyJoint(const qvPhysicsJoint* source);
// Sets the anchors of the joint between the child and the partner (the parent's joint, the secondary
// joint, or with a null partner the world joint, whose partner anchor is also the body's world anchor);
// a missing anchor is derived from the other through the current placements, so that both coincide;
// with neither, the child's origin. With both given on a ball joint (linear state 3) the child is moved
// so that they meet, unless its keep-position flag is set or a replay is playing back (the move goes
// through the dynamics layer's hierarchy placement; nothing moves while that is not running).
// Returns 0, or 231 when the child has no body or no such joint.
int qv_Physics_SetJointAnchors(QV::Lump* child, QV::Lump* partner, const qvV3* child_anchor, const qvV3* partner_anchor);
