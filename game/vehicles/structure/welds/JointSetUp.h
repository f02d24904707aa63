// The set-up of weld joints by kind: the bodies a joint connects, its anchor points, and the axes,
// references, ranges and limits the dynamics joint is built from; and the joint's failure answer.
//
// All angles are degrees. A range that touches zero is nudged to cross it by 1e-5, so the dynamics never
// see an empty range. A zero vector that would be normalised becomes (1, 0, 0), with one log line.
//
// Threads: the game-update thread (set-up); the failure answer runs inside the dynamics step.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
class CVehiclePart;
class CWeldJoint;

// The JointLocation value (in x) that means "not given": the weld's centroid is used instead.
inline constexpr float kJointLocationNotGiven = 10000.0f;
// The nudge that makes a range touching zero cross it.
inline constexpr float kJointZeroLimitNudge = 1e-5f;

// Nudges a (min, max) pair so that a bound of exactly 0 becomes +-1e-5 on the far side of the other.
void Joint_NudgeZeroLimits(float* min, float* max);
// A direction perpendicular to the hinge axis: a x (1, 0, 0) when |a.y| or |a.z| exceeds 0.5, else
// a x (0, 1, 0).
qvV3 Joint_HingeReference(const qvV3& axis);
// The lump whose body the part moves with: its own when it hangs on joints of its own, else the nearest
// lump from its own up that has a body; null for none.
QV::Lump* Joint_PhysicsLumpOf(CVehiclePart* part);
void Joint_SetBodies(CWeldJoint* joint, CVehiclePart* own, CVehiclePart* partner);

void Joint_SetUpHinge(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location, const qvV3& axis,
                      float min_limit, float max_limit);
void Joint_SetUpBall(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location);
void Joint_SetUpUniversal(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location);
void Joint_SetUpSlide(CWeldJoint* joint);
// The joint's set-up by its kind (Hinge, then BallJoint, then UJ, then Slide), from its parameters and its
// weld: the location (the weld's centroid when JointLocation is not given), the partner location, the
// axis (a hinge without one takes the weld's direction).
void Joint_Refresh(CWeldJoint* joint);

// ---- Anchors ----
// Binds the partner-side anchor to the partner part at its point and the own-side one to the own part.
void Joint_BindAnchors(CWeldJoint* joint, CVehiclePart* partner, CVehiclePart* own, const qvV3& partner_point,
                       const qvV3& own_point);
// The partner-side anchor's position, and the own-side one's in the own part's frame.
void Joint_GetAnchorPoints(CWeldJoint* joint, qvV3* partner_point, qvV3* own_point);
// Both anchors re-read from their parts, then read as above; false only when neither point moved.
bool Joint_UpdateAnchors(CWeldJoint* joint, qvV3* partner_point, qvV3* own_point);

// ---- The weld's joint set ----
struct WeldJointSet;
// Every joint set up again, then sorted as the weld set-up sorts them (weakest first, zero last).
void JointSet_RefreshAll(WeldJointSet* set);
// At least one joint, and every joint can break (a non-zero Weakness).
bool JointSet_AllWeak(const WeldJointSet* set);
// Some joint flaps at the level (its FlapSpring value there is not 0). Reading a level a table does not
// hold adds it with 0, as the table's own reads do.
bool JointSet_AcceptsLevel(WeldJointSet* set, std::int32_t level);

// What a flap request asks of a flapping joint (the weld's stress code makes it).
struct WeldFlapRequest {
    float strength = 0.0f;
    float scale = 0.0f;  // 0 counts as 1
};

// Makes joint `index` current: past joints of the current one's weakness (none left: false, the current
// kept), then, unless the index is kept, a draw among the run of joints that share the reached weakness.
// An index outside the set answers false and changes nothing.
bool JointSet_Select(WeldJointSet* set, std::int32_t index, bool keep_index);
// To the next joint when there is one (see the .cpp for the answer).
bool JointSet_Advance(WeldJointSet* set, CVehiclePart* part);
// Drops the joint in use.
void JointSet_Release(WeldJointSet* set, CVehiclePart* part);
// The anchors of the joint in use (hinge, ball or universal) re-read and handed to the physics joint.
void JointSet_ApplyAnchors(WeldJointSet* set);
// Every hinge that flaps at the level spins the part's body about its axis.
void JointSet_ApplyFlapSpring(WeldJointSet* set, CVehiclePart* part, const WeldFlapRequest& request, std::int32_t level);
