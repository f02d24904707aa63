/*
 * Turns the joints' parameters into bodies, anchors, axes and limits, and then moves a part from
 * one joint of its weld to the next. Joint_Refresh settles the points and the kind and calls the
 * matching set-up; JointSet_RefreshAll sorts the set afterwards. Selection relies on that order,
 * because it treats neighbours of equal weakness as one group. The set's current index, -1 for
 * none, is the state that selecting, advancing, releasing and the anchor updates share.
 */
#include "game/vehicles/structure/welds/JointSetUp.h"

#include <cmath>
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"

namespace {

// The part's random generator: a linear congruential step, 15 bits out.
constexpr std::uint32_t kQvPartRandomMultiplier = 214013u;
constexpr std::uint32_t kQvPartRandomIncrement = 2531011u;
// Draws run from 0 to 32767, which the shift by 15 in JointSet_Select counts on.
constexpr std::uint32_t kQvPartRandomMask = 0x7FFFu;

// Half of a turn's right angle: the ball's angle ranges are re-centred when they pass +-90.
constexpr float kQvBallRecentreLimit = 90.0f;
// The twist range when there are no game parameters.
constexpr float kQvDefaultMinTwistAngle = 10.0f;

// A unit vector; a zero one becomes (1, 0, 0) with one line per joint, so no NaN reaches the dynamics.
qvV3 Unit(const qvV3& v, CWeldJoint* joint, bool* reported) {
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A NaN length fails the first test and an
    // infinite one the second, so both take the fallback as well. The caller keeps one reported
    // flag for a whole set-up, which holds several bad vectors to one line.
    const float length = qv_V3_Length(v);
    if (length > 0.0f && std::isfinite(length)) return {v.x / length, v.y / length, v.z / length};
    if (!*reported) {
        qv_Log("%s: Joint %s has a zero direction; (1, 0, 0) is used", joint->structure->name.c_str(),
               joint->name.c_str());
        *reported = true;
    }
    return {1.0f, 0.0f, 0.0f};
}

// The rotation that carries a vector of the part's lump into the body's lump (identity when they are one).
qvM34 BodyRotation(const QV::Lump* body, const CVehiclePart* part) {
    qvM34 m;
    // A missing body or part also gives identity, so directions then stay in the frame they were
    // given in.
    if (!body || !part || !part->lump || body == part->lump) {
        qv_M34_SetIdentity(&m);
        return m;
    }
    QV::Lump::GetRelativeMatrix(&m, body, part->lump);
    return m;
}

// Applies the rotation without the translation, as directions must not shift with the distance
// between the lumps.
qvV3 Turn(const qvV3& v, const qvM34& rotation) {
    qvV3 out;
    qv_V3_MulM34RotationTo(&out, v, rotation);
    return out;
}

// An empty string stands in for a missing lump or name, because the log's %s needs a string.
const char* BodyName(const CWeldJoint* joint) {
    return joint->body1Lump && joint->body1Lump->GetName() ? joint->body1Lump->GetName() : "";
}

// Reports and changes nothing: the joint keeps its limits. A range of 10 to 30 is in order but is
// logged because it does not cross zero.
void CheckLimits(const CWeldJoint* joint, const char* kind) {
    const char* vehicle = joint->structure->name.c_str();
    const char* body = BodyName(joint);
    if (joint->angle1Min > joint->angle1Max) {
        qv_Log("%s: %s Min angle1 is larger than Max angle1 for %s", vehicle, kind, body);
    }
    if (joint->angle2Min > joint->angle2Max) {
        qv_Log("%s: %s Min angle2 is larger than Max angle2 for %s", vehicle, kind, body);
    }
    if (joint->angle1Min > 0.0f || joint->angle1Max < 0.0f) {
        qv_Log("%s: %s angle1 does not cross zero for %s", vehicle, kind, body);
    }
    if (joint->angle2Min > 0.0f || joint->angle2Max < 0.0f) {
        qv_Log("%s: %s angle2 does not cross zero for %s", vehicle, kind, body);
    }
}

// The steps every kind but the slide starts with: a scaled own lump dealt with, the bodies, the anchor
// points (the partner's as given, the own one in the own part's frame).
void Prepare(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location) {
    // Comes before Joint_SetBodies, which starts its search from the part's lump.
    if (joint->ownPart) VehiclePart_InsertNullLumpIfScaled(joint->ownPart);
    Joint_SetBodies(joint, joint->ownPart, joint->partnerPart);
    joint->partnerAnchor = partner_location;
    joint->ownAnchor = location;
    // With both parts the points are bound to anchors and read back, which also brings the own
    // point into the own part's frame. With the own part alone that conversion is done directly,
    // and the partner point stays as given.
    if (joint->ownPart && joint->partnerPart) {
        Joint_BindAnchors(joint, joint->partnerPart, joint->ownPart, partner_location, location);
        Joint_GetAnchorPoints(joint, &joint->partnerAnchor, &joint->ownAnchor);
    } else if (joint->ownPart) {
        const qvM34& inverse = VehiclePart_GetInverseWorldMatrix(joint->ownPart);
        qvV3 local;
        qv_V3_MulM34To(&local, location, inverse);
        joint->ownAnchor = local;
    }
}

// The re-centring offset of an angle range that passes +-90.
float RecentreOffset(float min, float max) {
    // The caller subtracts the result from both ends: -120 to 20 gives -30 and becomes -90 to 50,
    // while -10 to 130 gives 40 and becomes -50 to 90. The lower end is tested first and decides
    // when both pass.
    if (min < -kQvBallRecentreLimit) return min + kQvBallRecentreLimit;
    if (max > kQvBallRecentreLimit) return max - kQvBallRecentreLimit;
    return 0.0f;
}

}  // namespace

// Moves a limit of exactly zero off zero, to the side away from the other limit: -30 to 0 gets
// +kJointZeroLimitNudge as its maximum, and 0 to 45 gets -kJointZeroLimitNudge as its minimum. The
// maximum is handled first, so the second test sees its new value.
void Joint_NudgeZeroLimits(float* min, float* max) {
    if (*max == 0.0f) *max = *min >= 0.0f ? -kJointZeroLimitNudge : kJointZeroLimitNudge;
    if (*min == 0.0f) *min = *max >= 0.0f ? -kJointZeroLimitNudge : kJointZeroLimitNudge;
}

// Gives a vector perpendicular to a unit axis by swapping two components and negating one: (0, 1,
// 0) gives (0, 0, -1) and (1, 0, 0) gives (0, 0, 1). The test picks the pair that cannot vanish,
// since with y and z both within 0.5 the x component must be large. The result is not of unit
// length in general.
qvV3 Joint_HingeReference(const qvV3& a) {
    if (std::fabs(a.y) > 0.5f || std::fabs(a.z) > 0.5f) return {0.0f, a.z, -a.y};
    return {-a.z, 0.0f, a.x};
}

// A jointed part answers with its own lump, whether or not that has a physics object. Other parts
// ride on the nearest lump upwards that has one, and the result is null when none does.
QV::Lump* Joint_PhysicsLumpOf(CVehiclePart* part) {
    if (!part) return nullptr;
    if (VehiclePart_IsJointed(part)) return part->lump;
    for (QV::Lump* lump = part->lump; lump; lump = lump->parent) {
        if (lump->physicsObject) return lump;
    }
    return nullptr;
}

void Joint_SetBodies(CWeldJoint* joint, CVehiclePart* own, CVehiclePart* partner) {
    QV_ASSERT_MSG(joint, "Joint_SetBodies needs its joint");
    joint->body1Lump = Joint_PhysicsLumpOf(own);
    joint->body2Lump = Joint_PhysicsLumpOf(partner);
}

void Joint_SetUpHinge(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location, const qvV3& given_axis,
                      float min_limit, float max_limit) {
    QV_ASSERT_MSG(joint, "Joint_SetUpHinge needs its joint");
    joint->kind = kWeldJoint_Hinge;
    Prepare(joint, location, partner_location);
    const qvM34 r1 = BodyRotation(joint->body1Lump, joint->ownPart);
    const qvM34 r2 = BodyRotation(joint->body2Lump, joint->partnerPart);
    bool reported = false;
    // A hinge without an axis (no weld gave one) turns about X rather than about nothing.
    const qvV3 axis = qv_V3_Length(given_axis) > 0.0f ? given_axis : Unit(given_axis, joint, &reported);
    // The same axis is written in each body's frame, so the two agree in the shape the part is in
    // at set-up.
    joint->axis1 = Turn(axis, r1);
    joint->axis2 = Turn(axis, r2);
    const qvV3 n = Joint_HingeReference(axis);
    // Works on the by-value limits, so the joint's parameters keep what was read and a later
    // refresh starts from the same numbers.
    Joint_NudgeZeroLimits(&min_limit, &max_limit);
    const qvV3 unit_axis = Unit(axis, joint, &reported);
    qvV3 towards_max;
    // The two references are turned apart so that a symmetric range can stand for an uneven one.
    // Limits -20 and 60 turn body 2's reference by 30 and body 1's by 10; they differ by 20, the
    // middle of the range, and halfRange becomes 40.
    qv_V3_RotateAxisTo(&towards_max, n, unit_axis, max_limit / 2.0f);
    qvV3 towards_min;
    qv_V3_RotateAxisTo(&towards_min, n, unit_axis, -min_limit / 2.0f);
    joint->second2 = Unit(Turn(towards_max, r2), joint, &reported);
    joint->axis2 = Unit(joint->axis2, joint, &reported);
    joint->second1 = Unit(Turn(towards_min, r1), joint, &reported);
    joint->axis1 = Unit(joint->axis1, joint, &reported);
    joint->halfRange = (max_limit - min_limit) / 2.0f;
}

void Joint_SetUpBall(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location) {
    QV_ASSERT_MSG(joint, "Joint_SetUpBall needs its joint");
    const CWeldJointParameters& p = joint->parameters;
    // Decided on the limits as given: the nudge below would make two equal zero limits differ and
    // turn a joint without twist into one with it.
    joint->kind = p.MinTwistLimit == p.MaxTwistLimit ? kWeldJoint_BallNoTwist : kWeldJoint_BallTwist;
    Prepare(joint, location, partner_location);
    const qvM34 r1 = BodyRotation(joint->body1Lump, joint->ownPart);
    const qvM34 r2 = BodyRotation(joint->body2Lump, joint->partnerPart);
    bool reported = false;
    const qvV3 a = p.JointAxis;
    const qvV3 b = p.JointNormal;
    joint->axis1 = Turn(a, r1);
    joint->axis2 = Turn(a, r2);
    // Local copies, because the nudging and re-centring below must not reach the parameters, which
    // the next refresh reads again.
    float m1 = p.MinLimit, big1 = p.MaxLimit, m2 = p.MinLimit2, big2 = p.MaxLimit2;
    float t0 = p.MinTwistLimit, t1 = p.MaxTwistLimit;
    Joint_NudgeZeroLimits(&m1, &big1);
    Joint_NudgeZeroLimits(&m2, &big2);
    Joint_NudgeZeroLimits(&t0, &t1);
    // Perpendicular to both the axis and the normal. Parallel inputs give a zero product, which
    // Unit replaces and logs.
    const qvV3 c = Unit(qv_V3_CrossOf(a, b), joint, &reported);
    joint->second1 = Turn(c, r1);
    joint->second2 = Turn(c, r2);
    const float f = RecentreOffset(m1, big1);
    m1 -= f;
    big1 -= f;
    // The range has moved by f, so body 1's vectors turn by the same angle to keep the limits in
    // place: for -120 to 20 the stored range is -90 to 50 and the turn is -30.
    if (f != 0.0f) {
        const qvV3 unit_b = Unit(b, joint, &reported);
        qv_V3_RotateAxis(&joint->axis1, unit_b, f);
        qv_V3_RotateAxis(&joint->second1, unit_b, f);
    }
    const float g = RecentreOffset(m2, big2);
    m2 -= g;
    big2 -= g;
    // Follows the turn about the normal; with both offsets non-zero, the other order would end in
    // a different axis.
    if (g != 0.0f) qv_V3_RotateAxis(&joint->axis1, c, g);
    joint->angle1Min = m1;
    joint->angle1Max = big1;
    joint->angle2Min = m2;
    joint->angle2Max = big2;
    const CGameParameters* game = GameParameters_Current();
    const float min_twist = game ? game->Damage_MinTwistAngle : kQvDefaultMinTwistAngle;
    // Stores the width of the twist range, not its ends, with a lower bound: -20 to 25 gives 45,
    // while -3 to 3 gives 6 and is raised to 10 under the default minimum.
    joint->twistRange = std::max(t1 - t0, min_twist);
    // Normalised last, after the turns, since the axis comes from the parameters at whatever
    // length they have.
    joint->axis2 = Unit(joint->axis2, joint, &reported);
    joint->axis1 = Unit(joint->axis1, joint, &reported);
    joint->second2 = Unit(joint->second2, joint, &reported);
    joint->second1 = Unit(joint->second1, joint, &reported);
    // Runs after re-centring, so the log speaks of the limits as stored.
    CheckLimits(joint, "Balljoint");
}

void Joint_SetUpUniversal(CWeldJoint* joint, const qvV3& location, const qvV3& partner_location) {
    QV_ASSERT_MSG(joint, "Joint_SetUpUniversal needs its joint");
    const CWeldJointParameters& p = joint->parameters;
    joint->kind = kWeldJoint_Universal;
    Prepare(joint, location, partner_location);
    const qvM34 r1 = BodyRotation(joint->body1Lump, joint->ownPart);
    const qvM34 r2 = BodyRotation(joint->body2Lump, joint->partnerPart);
    bool reported = false;
    joint->axis1 = Unit(Turn(p.JointAxis, r1), joint, &reported);
    joint->axis2 = Unit(Turn(p.JointAxis, r2), joint, &reported);
    joint->second1 = Unit(Turn(p.JointNormal, r1), joint, &reported);
    joint->second2 = Unit(Turn(p.JointNormal, r2), joint, &reported);
    // Copied as given: unlike the ball, this kind neither nudges zero limits nor re-centres wide
    // ones.
    joint->angle1Min = p.MinLimit;
    joint->angle1Max = p.MaxLimit;
    joint->angle2Min = p.MinLimit2;
    joint->angle2Max = p.MaxLimit2;
    CheckLimits(joint, "UJ");
}

void Joint_SetUpSlide(CWeldJoint* joint) {
    QV_ASSERT_MSG(joint, "Joint_SetUpSlide needs its joint");
    const CWeldJointParameters& p = joint->parameters;
    joint->kind = kWeldJoint_Slide;
    // Does not go through Prepare, so a slide binds no anchors and leaves the anchor points as
    // they were.
    if (joint->ownPart) VehiclePart_InsertNullLumpIfScaled(joint->ownPart);
    Joint_SetBodies(joint, joint->ownPart, joint->partnerPart);
    bool reported = false;
    joint->axis2 = Unit(Turn(p.JointAxis, BodyRotation(joint->body2Lump, joint->partnerPart)), joint, &reported);
    joint->upperTravel = p.MaxLimit;
    // The sign is turned so that travel below the rest position is a positive length: a MinLimit
    // of -0.2 gives 0.2.
    joint->lowerTravel = -p.MinLimit;
}

void Joint_Refresh(CWeldJoint* joint) {
    QV_ASSERT_MSG(joint, "Joint_Refresh needs its joint");
    const CWeldJointParameters& p = joint->parameters;
    if (joint->weld) {
        joint->ownPart = joint->weld->ownPart;
        // Filled when empty, so a partner set beforehand survives repeated refreshes.
        if (!joint->partnerPart) joint->partnerPart = joint->weld->partnerPart;
    }
    const qvV3 centroid = joint->weld ? joint->weld->centroid : qvV3{};
    // The x component alone carries the "not given" mark. The fallback is the weld's centroid, or
    // the origin for a joint without a weld.
    const qvV3 location = p.JointLocation.x == kJointLocationNotGiven ? centroid : p.JointLocation;
    const qvV3 partner_location = joint->hasPartnerLocation ? joint->partnerLocation : location;
    // The first flag set wins in the order hinge, ball, universal, slide. With none set, the joint
    // keeps its earlier kind and results.
    if (p.Hinge) {
        const bool no_axis = p.JointAxis.x == 0.0f && p.JointAxis.y == 0.0f && p.JointAxis.z == 0.0f;
        const qvV3 axis = no_axis && joint->weld ? joint->weld->direction : p.JointAxis;
        Joint_SetUpHinge(joint, location, partner_location, axis, p.MinLimit, p.MaxLimit);
    } else if (p.BallJoint) {
        Joint_SetUpBall(joint, location, partner_location);
    } else if (p.UJ) {
        Joint_SetUpUniversal(joint, location, partner_location);
    } else if (p.Slide) {
        Joint_SetUpSlide(joint);
    }
}

void JointSet_RefreshAll(WeldJointSet* set) {
    QV_ASSERT_MSG(set, "JointSet_RefreshAll needs its set");
    for (const auto& joint : set->joints) Joint_Refresh(joint.get());
    // Sorted once the whole set is refreshed; JointSet_Select needs joints of equal weakness side
    // by side.
    if (set->weld) Weld_SortJoints(set->weld);
}

bool JointSet_AllWeak(const WeldJointSet* set) {
    QV_ASSERT_MSG(set, "JointSet_AllWeak needs its set");
    // An empty set counts as not weak; otherwise a single joint with zero weakness is enough for
    // false.
    if (set->joints.empty()) return false;
    for (const auto& joint : set->joints) {
        if (joint->parameters.Weakness == 0.0f) return false;
    }
    return true;
}

bool JointSet_AcceptsLevel(WeldJointSet* set, std::int32_t level) {
    QV_ASSERT_MSG(set, "JointSet_AcceptsLevel needs its set");
    bool accepted = false;
    for (const auto& joint : set->joints) {
        // The level indexes the array directly, so callers must keep it within the array's bounds.
        if (joint->parameters.FlapSpring[level] != 0.0f) accepted = true;
    }
    return accepted;
}

// ---- Anchors ----------------------------------------------------------------------------------------

void Joint_BindAnchors(CWeldJoint* joint, CVehiclePart* partner, CVehiclePart* own, const qvV3& partner_point,
                       const qvV3& own_point) {
    QV_ASSERT_MSG(joint, "Joint_BindAnchors needs its joint");
    PartAnchor_Init(&joint->partnerAnchorRecord, joint->structure, partner, nullptr, partner_point, nullptr);
    PartAnchor_Init(&joint->ownAnchorRecord, joint->structure, own, nullptr, own_point, nullptr);
}

void Joint_GetAnchorPoints(CWeldJoint* joint, qvV3* partner_point, qvV3* own_point) {
    QV_ASSERT_MSG(joint && partner_point, "Joint_GetAnchorPoints needs its joint and partner point");
    *partner_point = PartAnchor_GetPosition(&joint->partnerAnchorRecord);
    const qvV3 own = PartAnchor_GetPosition(&joint->ownAnchorRecord);
    if (joint->ownPart) {
        // The own point comes out in the own part's frame, whereas the partner point is handed on
        // just as the anchor gives it.
        qv_V3_MulM34To(own_point, own, VehiclePart_GetInverseWorldMatrix(joint->ownPart));
    } else {
        *own_point = own;
    }
}

bool Joint_UpdateAnchors(CWeldJoint* joint, qvV3* partner_point, qvV3* own_point) {
    QV_ASSERT_MSG(joint, "Joint_UpdateAnchors needs its joint");
    // The arguments are input as well as output: they must hold the last known points, saved here
    // before they are overwritten, or the returned "moved" answer means nothing.
    const qvV3 before_partner = *partner_point;
    const qvV3 before_own = *own_point;
    PartAnchor_Update(&joint->partnerAnchorRecord, nullptr);
    PartAnchor_Update(&joint->ownAnchorRecord, nullptr);
    Joint_GetAnchorPoints(joint, partner_point, own_point);
    return *partner_point != before_partner || *own_point != before_own;
}

// ---- Selecting, releasing and flapping ----------------------------------------------------------------

namespace {

// The part's generator (as the damage code's other draws): a fresh seed per mechanics time.
std::uint32_t DrawPartRandom(CVehiclePart* part) {
    VehiclePart_EnsureSeed(part);
    part->seed = part->seed * kQvPartRandomMultiplier + kQvPartRandomIncrement;
    // Takes bits 16 to 30 of the new seed, as the low bits of such a generator repeat with short
    // periods.
    return (part->seed >> 16) & kQvPartRandomMask;
}

}  // namespace

bool JointSet_Select(WeldJointSet* set, std::int32_t index, bool keep_index) {
    QV_ASSERT_MSG(set, "JointSet_Select needs its set");
    const std::int32_t count = static_cast<std::int32_t>(set->joints.size());
    // An index outside the set would hang the part on a joint that does not exist.
    if (index < 0 || index >= count) return false;
    // The part hangs on this weld alone: its other welds go first, quietly.
    if (set->weld && set->weld->ownPart) PartWelds_FailAllButOneJointed(set->weld->ownPart, true, set->weld);
    const auto weakness = [set](std::int32_t i) { return set->joints[static_cast<std::size_t>(i)]->parameters.Weakness; };
    const std::int32_t old = set->current;
    std::int32_t current = index;
    // With a joint in use, the rest of its weakness group is passed over: for weaknesses 1, 1, 2,
    // 2, 3 with joint 0 in use, a request for index 1 moves on to 2.
    if (old >= 0) {
        while (current < count && weakness(current) == weakness(old)) ++current;
        // No other weakness is left from here on. The current joint stays, but the part's other
        // welds have already been failed above.
        if (current >= count) return false;
    }
    // keep_index turns off the random draw alone; the passing over above applies either way.
    if (!keep_index) {
        std::int32_t end = current + 1;
        while (end < count && weakness(end) == weakness(current)) ++end;
        // A draw needs the owner's generator. Without an owner the first joint of the group is
        // taken.
        if (end - current > 1 && set->weld && set->weld->ownPart) {
            const std::int32_t lo = current, hi = end - 1;
            const std::uint32_t r = DrawPartRandom(set->weld->ownPart);
            // Scales the 15-bit draw to the group: for joints 2 and 3, a draw of 10000 gives 20000
            // >> 15 = 0 and picks 2, and 20000 gives 1 and picks 3. The highest draw, 32767, still
            // gives 1, so the result cannot pass hi.
            current = lo + static_cast<std::int32_t>((static_cast<std::uint32_t>(hi - lo + 1) * r) >> 15);
        }
    }
    set->current = current;
    CVehiclePart* owner = set->weld ? set->weld->ownPart : nullptr;
    // Nothing to hang without an owner, so choosing the index is the whole job.
    if (!owner) return true;
    if (Joint_AttachPart(set->joints[static_cast<std::size_t>(current)].get(), owner, nullptr, nullptr)) return true;
    // The part could not be hung on the joint: its lump is with the car, so no joint is in use (nothing
    // may take it for a part that swings).
    set->current = -1;
    return false;
}

bool JointSet_Advance(WeldJointSet* set, CVehiclePart* part) {
    QV_ASSERT_MSG(set, "JointSet_Advance needs its set");
    const std::int32_t last = static_cast<std::int32_t>(set->joints.size()) - 1;
    // From -1 this starts with joint 0. At the last joint, or with an empty set, nothing happens.
    if (set->current < last) {
        // Saved first, because a successful selection overwrites the index that the record needs.
        const std::int32_t previous = set->current;
        if (JointSet_Select(set, set->current + 1, false) && part) {
            PartEvents_RecordJointing(part, set, previous, set->current);
        }
    }
    // The callers treat the step as never ending the part's jointing here.
    return false;
}

void JointSet_Release(WeldJointSet* set, CVehiclePart* part) {
    QV_ASSERT_MSG(set, "JointSet_Release needs its set");
    const std::int32_t old = set->current;
    if (old >= 0 && old < static_cast<std::int32_t>(set->joints.size())) {
        // A failed removal sends no report: the peers never saw the joint go.
        if (Joint_RemoveLimits(set->joints[static_cast<std::size_t>(old)].get()) && Damage_IsReplaySafe() && part) {
            PartEvents_RecordJointing(part, set, old, -1);
        }
    }
    // Reset for an index out of range too, and also when the removal failed.
    set->current = -1;
}

void JointSet_ApplyAnchors(WeldJointSet* set) {
    // With no joint in use, or an index beyond the list, there are no physics anchors to move.
    if (set->current < 0 || set->current >= static_cast<std::int32_t>(set->joints.size())) return;
    Joint_UpdatePhysicsAnchors(set->joints[static_cast<std::size_t>(set->current)].get(), true);
}

void JointSet_ApplyFlapSpring(WeldJointSet* set, CVehiclePart* part, const WeldFlapRequest& request,
                              std::int32_t level) {
    QV_ASSERT_MSG(set, "JointSet_ApplyFlapSpring needs its set");
    // Goes through the whole set, not just the joint in use. Several sprung hinges each add to the
    // body's spin, while flapAxis and flapSpin keep the values of the last one.
    for (const auto& joint : set->joints) {
        const float f = joint->parameters.GetFlapSpring(level);
        if (f == 0.0f) continue;
        // A scale of zero counts as not given: strength 2, spring 0.5 and scale 0 give w = 1.
        const float scale = request.scale != 0.0f ? request.scale : 1.0f;
        if (joint->kind != kWeldJoint_Hinge) continue;
        const float w = request.strength * f * scale;
        qvPhysicsObject* body = part->lump ? part->lump->physicsObject : nullptr;
        // Without a body the spin is skipped, but the part's flap axis and spin are still set
        // below.
        if (body) {
            body->omega = {body->omega.x + w * joint->axis1.x, body->omega.y + w * joint->axis1.y,
                           body->omega.z + w * joint->axis1.z};
        }
        part->flapAxis = joint->axis1;
        part->flapSpin = -w;
    }
}
