// qv_DynJoints: building and changing the joints that hold a body to its parent, to one other body or to
// the world: anchors, the linear and angular states with their axes, the joint kinds built from them
// (ball, hinge, limited hinge, ranged ball, slider, weld), release, and copying a template's joints.
//
// Every operation takes the jointed lump A first and the partner lump B second (null: the world); B picks
// the joint slot (A's parent: the child joint; null: the world joint; anything else: the secondary joint).
// Geometry is read from the lumps' current world placements (identity for the world). The joint record,
// its limits and its weakness record are the physics layer's (qv_PhysicsJoint.h); the solver reads them.
//
// State word (the joint's type): linear state in the low byte (blocked translation directions, 3 pins the
// anchors together), angular state in the high byte (2 a hinge, 3 a locked orientation).
//
// Codes: 0 done, 231 (kQvPhysErrNoBody) A has no body or B is given without one.
// Threads: the thread that runs the mechanics step; nothing here is locked.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvPhysicsObject;
struct qvPhysicsJoint;

// ---- Anchors and states -------------------------------------------------------------------------------

// As qv_Physics_SetJointAnchors, but 231 when A has no body.
int qv_Physics_SetJointAnchorsIfBody(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor);
// Sets A's keep-position flag (later anchor changes never move it), fills a missing anchor from the joint's
// current ones (the world anchor for a world joint) and sets the anchors.
int qv_Physics_ReanchorJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor);
// Anchors (when A has a body), then linear state 3.
int qv_Physics_SetBallJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor);
int qv_Physics_LockJointLinear(QV::Lump* a, QV::Lump* b);
// The lump of A's parent body (the partner of its child joint), or null.
QV::Lump* qv_Physics_GetParentLump(QV::Lump* a);
// Copies the selected joint's anchors (an empty secondary or world joint is made when missing).
int qv_Physics_GetJointAnchors(QV::Lump* a, QV::Lump* b, qvV3* child_anchor, qvV3* partner_anchor);
// The state byte (0 when there is no joint, 231 without bodies).
int qv_Physics_GetJointLinearState(QV::Lump* a, QV::Lump* b);
int qv_Physics_GetJointAngularState(QV::Lump* a, QV::Lump* b);
// State word 0, or one byte 0.
int qv_Physics_FreeJoint(QV::Lump* a, QV::Lump* b);
int qv_Physics_FreeJointLinear(QV::Lump* a, QV::Lump* b);
int qv_Physics_FreeJointAngular(QV::Lump* a, QV::Lump* b);

// ---- Axes -----------------------------------------------------------------------------------------------

// One more blocked translation direction (partner's space): the first and second are stored (the second
// also makes linear axis 3), the third only raises the state to 3, a fourth changes nothing.
int qv_Physics_AddJointLinearAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction);
// One more blocked rotation direction (A's space): the second makes the hinge axes, the third locks the
// orientation.
int qv_Physics_AddJointAngularAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction);
// The free rotation axis in A's and B's space (a missing one carried from the other); angular state 2.
int qv_Physics_SetJointHingeAxis(QV::Lump* a, QV::Lump* b, const qvV3* axis_a, const qvV3* axis_b);
// Angular state 3; with a partner, A's placement relative to it becomes its local-to-parent transform
// (remembered for roll-back).
int qv_Physics_LockJointOrientation(QV::Lump* a, QV::Lump* b);
// The orientation lock, then linear state 3; limits kept.
int qv_Physics_LockJoint(QV::Lump* a, QV::Lump* b);
// A rigid joint: orientation locked, linear state 3, every limit removed.
int qv_Physics_WeldJoint(QV::Lump* a, QV::Lump* b);
// A may move only along the direction: two blocked directions across it. Both results, the first in the
// low 16 bits.
int qv_Physics_SetJointSlideAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction);
// The plane's normal is blocked and the partner anchor (a world joint: the world anchor) moved onto the
// plane (unit normal in xyz, distance in w).
int qv_Physics_ConstrainJointToPlane(QV::Lump* a, QV::Lump* b, const qvV4& plane);

// ---- Joint kinds ----------------------------------------------------------------------------------------

int qv_Physics_SetHingeJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                             const qvV3* hinge_b, const qvV3* hinge_a);
// A hinge whose limit directions may be at most `degrees` apart (one direction-pair limit).
int qv_Physics_SetLimitedJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                               const qvV3* hinge_b, const qvV3* hinge_a, const qvV3* limit_a, const qvV3* limit_b,
                               float degrees);
// A ball joint whose axis 2 keeps within two angle ranges (about n = axis 2 x axis 1, then about axis 1)
// and within a cone about axis 2; angles in degrees.
struct qvRangedBallAxes {
    const qvV3* axis2A;
    const qvV3* axis1A;
    const qvV3* axis2B;  // may be null
    const qvV3* axis1B;  // may be null
};
struct qvRangedBallAngles {
    float cone;
    float min1, max1;
    float min2, max2;
};
int qv_Physics_SetRangedBallJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                                  const qvRangedBallAxes& axes, const qvRangedBallAngles& angles);
// A slides along the direction, from -backward to +forward, with its orientation locked.
int qv_Physics_SetSliderJoint(QV::Lump* a, QV::Lump* b, float forward, const qvV3& direction, float backward);
// Frees the joint and removes its limits; a secondary or world joint also leaves its slot (a child joint
// stays, free). 0 at once when there is no joint.
int qv_Physics_ReleaseJoint(QV::Lump* a, QV::Lump* b);
// Every limit of A's world, child and secondary joints (world first), then A lets go of the three joints.
// Stops at and returns the first error.
int qv_Physics_RemoveJointLimits(QV::Lump* a);

// ---- Slots and copies -----------------------------------------------------------------------------------

bool qv_Physics_HasChildJoint(QV::Lump* a);
bool qv_Physics_HasWorldJoint(QV::Lump* a);
bool qv_Physics_HasSecondaryJoint(QV::Lump* a);
// The borrowed flags of the slot B selects (false without a body).
bool qv_Physics_IsJointBorrowed(QV::Lump* a, QV::Lump* b);
bool qv_Physics_AreJointLimitsBorrowed(QV::Lump* a, QV::Lump* b);
bool qv_Physics_IsJointWeaknessBorrowed(QV::Lump* a, QV::Lump* b);
// The new body gets its own copies of the template's world and child joints (limits and weakness copied;
// each copy has one holder), letting go of what it held in those slots.
void qv_Physics_CopyJoints(qvPhysicsObject* body, const qvPhysicsObject* source);

// Lets go of one holder's reference (the last deletes the joint). Null does nothing.
void qv_Joint_ReleaseReference(qvPhysicsJoint* joint);
