// Crumpling: how the points of a crumple model move. Collisions, twists, plane pushes and random crumpling
// only add contributions to the points' pending sums; a settle averages and applies them and lets the
// neighbours follow; repair moves points back towards rest. The vertices are written by the commit.
#include <algorithm>
#include <cmath>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/model/PartHolders.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A collision record becomes a force, the force a box and a pressure, and the pressure a
// displacement queued on the points inside that box. Twists, plane pushes and jitter queue theirs
// directly on the points of a zone, drawing from one seed that advances from point to point.
// Positions stay put while pushes are queued, so pushes made between two settles all measure from
// the same shape. A settle first applies what is queued, then compares neighbour distances with
// their rest lengths and queues corrections, which wait for the next settle. Repair skips the
// queue and writes positions directly.
constexpr float kQvCrumpleDrawScale = 1.0f / 32767.0f;
// A twist or plane push smaller than this (squared) is no push.
constexpr float kQvCrumpleMinPushSquared = 0.0001f;
// Points closer to the twist axis, or neighbours closer together, have no direction to work with.
constexpr float kQvCrumpleMinDistance = 0.0001f;
// A point that moved less than this (squared) does not stress its welds.
constexpr float kWeldStressMinMoveSquared = 1.0000001e-6f;
// A plane push weaker than this fraction does nothing along the first direction.
constexpr float kQvCrumpleMinPlaneFraction = 0.01f;
// The face area of a crush box is taken within these bounds (m^2).
constexpr float kQvCrumpleMinFaceArea = 0.5f;
constexpr float kQvCrumpleMaxFaceArea = 4.0f;
// A box with fewer candidates takes up to this many more points on each side of its z range.
constexpr std::int32_t kQvCrumpleFewCandidates = 4;
constexpr std::int32_t kQvCrumpleExtraCandidates = 2;
// The contacts' box is pushed outwards from the centre by this fraction of the force.
constexpr float kQvCrumpleContactSpread = 0.1f;
// A patch smaller than this, or tilted further than 45 degrees from the normal, is crushed as a line.
constexpr float kQvCrumpleMinContactArea = 0.2f;
constexpr float kQvCrumpleMinPatchAlignment = 0.707f;
// Repair snaps a point within this distance of rest.
constexpr float kQvCrumpleRepairSnap = 0.01f;

// Without game parameters the cap is 0, which brings every crush force down to 0 and so switches
// collision crumpling off.
float MaxCrushForce() {
    const CGameParameters* game = GameParameters_Current();
    return game ? game->Damage_MaxCrumpleObjectCrushForce : 0.0f;
}

float MinCollectionBox() {
    const CGameParameters* game = GameParameters_Current();
    return game ? game->Damage_MinCollectionBoxSize : 0.0f;
}

qvV3 CrumpleSub(const qvV3& a, const qvV3& b) { return qvV3{a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 CrumpleAdd(const qvV3& a, const qvV3& b) { return qvV3{a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 CrumpleScaled(const qvV3& v, float s) { return qvV3{v.x * s, v.y * s, v.z * s}; }

// The vector at the length; a zero vector stays zero.
qvV3 AtLength(const qvV3& v, float length) {
    const float current = qv_V3_Length(v);
    return current > 0.0f ? CrumpleScaled(v, length / current) : qvV3{};
}

void Include(qvBox* box, const qvV3& p) {
    box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z)};
    box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z)};
}

qvBox ReportedBox(const VehicleCollisionRecord& record) { return qvBox{record.minimum, record.maximum}; }

// Low is tested first, so limits that are the wrong way round still give one of the two bounds,
// where std::clamp would be undefined.
float ClampCoordinate(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// Only the answer of the ancestor search counts here; the ancestor it finds is dropped.
bool PartIsGone(CVehiclePart* part) {
    CVehiclePart* detached = nullptr;
    return VehiclePart_FindDetachedAncestor(part, &detached) || part->split.state == kPartSplitState_OtherVehicle;
}

// Relaxation is on when there is no race to ask.
int RelaxationSwitch() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetCrumpleRelaxation() : 1;
}

}  // namespace

// ---- The jitter record ------------------------------------------------------------------------------------

CCrumpleJitter CCrumpleJitter::ForZone(std::int32_t part_index, std::int32_t time_ms, std::int32_t zone,
                                       float amplitude) {
    CCrumpleJitter jitter;
    // The same part, time and zone give the same seed, so a repeated request draws the same
    // offsets. Part 3 at 1000 ms in zone 2 gives 3 ^ 1000 ^ 2 = 1001.
    jitter.seed = static_cast<std::uint32_t>(part_index) ^ static_cast<std::uint32_t>(time_ms) ^
                  static_cast<std::uint32_t>(zone);
    jitter.amplitude = amplitude;
    return jitter;
}

qvV3 CCrumpleJitter::Offset() {
    const auto draw = [this] {
        const float u = static_cast<float>(qv_Random_Step(&seed)) * kQvCrumpleDrawScale;
        // Maps u from 0..1 to -amplitude..amplitude: with amplitude 0.02, u = 0.75 gives 0.03 -
        // 0.02 = 0.01. A negative amplitude covers the same range mirrored; its sign serves the
        // callers as a flag.
        return u * 2.0f * amplitude - amplitude;
    };
    qvV3 offset;
    // Each draw advances the seed, so the order z, y, x is part of the result; swapping the lines
    // would change every jittered shape.
    offset.z = draw();
    offset.y = draw();
    offset.x = draw();
    return offset;
}

// ---- Points -------------------------------------------------------------------------------------------------

void CCrumplePoint::AddPending(const qvV3& v) {
    // The first contribution overwrites the sum instead of adding to it. Applying and resetting
    // only zero the count, so the old sum may still be there.
    if (pendingCount == 0) {
        pending = v;
        pendingCount = 1;
        return;
    }
    pending = CrumpleAdd(pending, v);
    // The count is wide enough for any frame; at its top it stops rather than wrapping to a tiny average.
    if (pendingCount < UINT16_MAX) ++pendingCount;
}

bool CCrumplePoint::PushByCollision(const VehicleCollisionRecord& record, float pressure, float extent,
                                    CCrumpleModel* model) {
    const float falloff = VehicleCollision_Falloff(record, extent, position);
    if (falloff >= 1.0f) return false;
    // The push fades linearly with the falloff: pressure 0.4 at falloff 0.25 leaves 0.3.
    const float amount = (1.0f - falloff) * pressure;
    // Pushes below the record's threshold are dropped whole, so they neither move the point nor
    // dilute the average of its other contributions.
    if (record.finalForceToIgnore > amount) return false;
    if (model) {
        CVehiclePart* part = model->GetPart();
        // Done once per crush: the flag stays set until a settle finds nothing more to correct.
        if (part && !part->crumpleBegun) {
            // The deformation so far becomes the neighbours' rest shape, so earlier dents stay.
            if (!model->changed) model->ResetRestLengths(false);
            part->crumpleBegun = 1;
        }
    }
    // This must follow the reset above, which zeroes the pending count of all the model's points
    // and would wipe this push.
    AddPending(CrumpleScaled(record.reportNormal, amount));
    return true;
}

// Turns the point about the axis by an angle that grows with its distance along the axis from the
// origin. The axis must have unit length, as the dot product is used directly as that distance.
void CCrumplePoint::Twist(const CCrumpleTwist& twist, CCrumpleJitter* jitter) {
    const qvV3& axis = twist.axis;
    const float t = qv_V3_Dot(axis, CrumpleSub(position, twist.origin));
    const qvV3 foot = CrumpleAdd(twist.origin, CrumpleScaled(axis, t));
    const qvV3 radial = CrumpleSub(position, foot);
    const float d = qv_V3_Length(radial);
    if (d > kQvCrumpleMinDistance) {
        // A twist without a length has no rate to turn at (and would divide by zero).
        if (twist.length == 0.0f) return;
        // The angle is given in degrees and reached at the twist's length: 30 degrees over length
        // 2 turns a point at 0.5 by 7.5 degrees. Nothing is clamped, so a point at 3 turns by 45,
        // and one behind the origin turns the other way.
        const float theta = twist.angle * (qv_V3_Dot(CrumpleSub(foot, twist.origin), axis) / twist.length) * kQvDegToRad;
        const qvV3 u = CrumpleScaled(radial, 1.0f / d);
        // Perpendicular to both the radius and the axis, so u and w span the circle the point
        // moves on and its distance d from the axis is kept.
        qvV3 w = qv_V3_CrossOf(u, axis);
        w.Normalise();
        const qvV3 target = CrumpleAdd(foot, CrumpleAdd(CrumpleScaled(u, d * std::cos(theta)), CrumpleScaled(w, d * std::sin(theta))));
        qvV3 v = CrumpleSub(target, position);
        // A negative amplitude asks for jitter even where the twist itself hardly moves the point.
        if (qv_V3_LengthSquared(v) <= kQvCrumpleMinPushSquared && jitter->amplitude >= 0.0f) return;
        if (jitter->amplitude != 0.0f) v = CrumpleAdd(v, jitter->Offset());
        AddPending(v);
        return;
    }
    // On the axis there is nothing to turn, so only forced jitter, with its negative amplitude,
    // moves the point.
    if (jitter->amplitude < 0.0f) AddPending(jitter->Offset());
}

void CCrumplePoint::PushByPlane(const CCrumplePlanePush& push, CCrumpleJitter* jitter) {
    // Signed distance from the first plane, given a unit normal. The side picks its own falloff
    // and magnitude; a point exactly on the plane counts as side 1.
    const float s = qv_V3_Dot(push.normal, position) - push.offset;
    const int side = s >= 0.0f ? 1 : 0;
    const float falloff = push.falloff[static_cast<std::size_t>(side)];
    float t = falloff == 0.0f ? 0.0f : s / falloff;
    if (push.exponent != 1.0f) t = std::pow(t, push.exponent);
    // Inverting makes the push strongest at the plane and zero from the falloff distance on: s =
    // 0.1 with falloff 0.5 and both exponents 1 gives t = 0.2, then 0.8, then -0.8. A falloff of 0
    // gives -1, the full push for that whole side.
    if (push.invert) {
        t = std::max(1.0f - t, 0.0f);
        if (push.invertExponent != 1.0f) t = std::pow(t, push.invertExponent);
        t = -t;
    }
    // Without plane 2 the shaping is neutral and its third term has nothing to measure: it adds 0.
    float c = 1.0f, b = 1.0f, e = 1.0f, g = 0.0f, q = 0.0f;
    if (push.range != 0.0f) {
        q = qv_V3_Dot(push.normal2, position) - push.offset2;
        // The dead zone is subtracted rather than just skipped, so the distance starts from 0 at
        // its edge without a jump: with a zone of 0.1, 0.5 becomes 0.4.
        if (push.deadZone != 0.0f) q = q > 0.0f ? std::max(q - push.deadZone, 0.0f) : std::min(q + push.deadZone, 0.0f);
        // Taken before the reversal below, so the third term still measures from the plane itself.
        g = std::fabs(q);
        if (push.invert2) q = push.range - q;
        c = q / push.range;
        b = std::fabs(c);
        // Weight of the first push, full at plane 2 and gone at its range: with range 2 and q =
        // 0.5, b is 0.25 and e is 0.75. Beyond the range e goes negative and the push reverses.
        e = 1.0f - b;
    }
    qvV3 v{};
    if (std::fabs(t) > kQvCrumpleMinPlaneFraction) {
        const float m = push.magnitude[static_cast<std::size_t>(side)] * t * e;
        // The minus sign makes a positive t push against the direction and an inverted one, whose
        // t is negative, push along it.
        if (m != 0.0f) v = CrumpleScaled(push.direction, -m);
    }
    if (push.magnitude2 != 0.0f) {
        // This term grows with the distance from plane 2, through c, where the first one fades
        // through e.
        const float m2 = push.magnitude2 * c * t;
        if (m2 != 0.0f) v = CrumpleAdd(v, CrumpleScaled(push.secondDirection, m2));
    }
    if (push.magnitude3 != 0.0f) {
        // The factor blends between no shaping and shaping by b: with b = 0.25, factor 0 gives 1,
        // factor 0.5 gives 0.625 and factor 1 gives 0.25.
        const float h = push.factor3 == 0.0f ? 1.0f : 1.0f - (1.0f - b) * push.factor3;
        v = CrumpleAdd(v, CrumpleScaled(push.direction, -(push.magnitude3 * g * h)));
        // Along the second direction the point closes its distance q, less the share selfFactor; a
        // selfFactor of 1 cancels this part. The size of magnitude3 does not scale it.
        v = CrumpleAdd(v, CrumpleScaled(push.secondDirection, -((q - push.selfFactor * q) * h)));
    }
    if (qv_V3_LengthSquared(v) > kQvCrumpleMinPushSquared || jitter->amplitude < 0.0f) {
        if (jitter->amplitude != 0.0f) v = CrumpleAdd(v, jitter->Offset());
        AddPending(v);
    }
}

void CCrumplePoint::Jitter(CCrumpleJitter* jitter) { AddPending(jitter->Offset()); }

bool CCrumplePoint::ApplyPending(CCarStructure* structure) {
    if (pendingCount == 0) return false;
    // Averaging keeps several contacts on one point from adding up: pushes of 0.2 and 0.4 the same
    // way move it by 0.3.
    const qvV3 delta = pendingCount == 1 ? pending : CrumpleScaled(pending, 1.0f / static_cast<float>(pendingCount));
    position = CrumpleAdd(position, delta);
    // Runs after the move because the weld test measures the new position against rest.
    if (weldLinks) StressWeldLinks(structure, delta);
    pendingCount = 0;
    state = kCrumplePoint_Moved;
    return true;
}

// Only points that have just moved are clamped, so one left outside the limits by an unclamped
// step stays there until its next push.
bool CCrumplePoint::ApplyPendingClamped(CCarStructure* structure) {
    if (!ApplyPending(structure)) return false;
    const qvBox& limits = structure->crushLimits;
    position = {ClampCoordinate(position.x, limits.min.x, limits.max.x),
                ClampCoordinate(position.y, limits.min.y, limits.max.y),
                ClampCoordinate(position.z, limits.min.z, limits.max.z)};
    return true;
}

// Queues corrections on the neighbours, not on this point. Positions do not change here, so every
// point of a pass measures the same shape.
bool CCrumplePoint::Relax(float tolerance) {
    if (IsHidden() || neighbourCount == 0) return false;
    bool corrected = false;
    for (std::uint16_t i = 0; i < neighbourCount; ++i) {
        CCrumplePoint* q = neighbours[i].point;
        const qvV3 apart = CrumpleSub(q->position, position);
        const float d = qv_V3_Length(apart);
        // Half the error, because a neighbour that lists this point in turn corrects the other
        // half. With rest length 0.5 and distance 0.7 the neighbour is drawn in by 0.1. The
        // tolerance is compared with this half.
        const float error = (d - neighbours[i].restLength) * 0.5f;
        if ((error > tolerance || error < -tolerance) && d > kQvCrumpleMinDistance) {
            q->AddPending(CrumpleScaled(apart, -error / d));
            corrected = true;
        }
    }
    return corrected;
}

void CCrumplePoint::StressWeldLinks(CCarStructure* structure, const qvV3& delta) {
    const float moved = qv_V3_LengthSquared(delta);
    for (const CCrumpleWeldLink& link : *weldLinks) {
        CWeld* weld = link.weld;
        if (weld->broken || moved <= kWeldStressMinMoveSquared) continue;
        const CVehiclePart* partner = link.partnerPart;
        const CVehiclePart* own = weld->ownPart;
        // A partner that cannot be crushed, or a side that has come off, puts no stress on the
        // weld.
        if (partner->parameters.Crushability == 0.0f || partner->detached || own->detached) continue;
        if (partner->split.state == kPartSplitState_OtherVehicle || own->split.state == kPartSplitState_OtherVehicle) {
            continue;
        }
        // The test gets both the length of this move and the total distance from rest.
        Weld_TestStress(weld, std::sqrt(moved), qv_V3_Distance(position, rest), structure);
    }
}

// ---- The model's crush ------------------------------------------------------------------------------------

float CCrumpleModel::GetCrushForce(const VehicleCollisionRecord& record, const CVehiclePart* part, float crushability,
                                   float scale) {
    const qvV3& n = record.reportNormal;
    // The factors multiply, so a crushability of 0 rules out any crush.
    float force = record.crushForce * crushability * record.generalCrushForceFactor * scale;
    if (part) {
        for (const qvV4& weakness : part->parameters.UnidirectionalWeakness) {
            const float c = qv_V3_Dot(qvV3{weakness.x, weakness.y, weakness.z}, n);
            // Blends from 1 for a push across the weak direction to w for one straight along it: w
            // = 2 at c = 0.5 gives 1.5. Pushes from the opposite side are left alone.
            force *= c < 0.0f ? 1.0f : weakness.w * c + (1.0f - c);
        }
        for (const qvV4& weakness : part->parameters.BidirectionalWeakness) {
            // The absolute value makes the weakness act from both sides.
            const float c = std::fabs(qv_V3_Dot(qvV3{weakness.x, weakness.y, weakness.z}, n));
            force *= weakness.w * c + (1.0f - c);
        }
    }
    // Written as a negated test so that a NaN force also ends as 0.
    if (!(force > 0.0f)) return 0.0f;
    return std::min(force, MaxCrushForce());
}

void CCrumpleModel::CrushFromCollision(const VehicleCollisionRecord& record, CVehiclePart* part, float scale) {
    // Without a part the crushability is 0, so nothing is crushed.
    const float force = GetCrushForce(record, part, part ? part->parameters.Crushability : 0.0f, scale);
    // No force is no push, whatever the push threshold.
    if (force <= 0.0f || points.empty()) return;
    if (record.pointCount == 1) {
        CrushByPoint(record, force);
    } else if (record.pointCount == 2) {
        CrushByLine(record, force, record.patchPoints[0], record.patchPoints[1]);
    } else {
        CrushByContacts(record, force);
    }
}

// Crushes a square around the contact, s1 to each side across the normal and s2 deep along it.
// With force 0.2 and a minimum of 0.3, s1 is 0.3 and s2 is 0.4.
bool CCrumpleModel::CrushByPoint(const VehicleCollisionRecord& record, float force) {
    const float m = MinCollectionBox();
    const float s1 = std::max(force, m);
    const float s2 = std::max(2.0f * force, m);
    const qvV3& n = record.reportNormal;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Picks a coordinate axis that is not parallel to the normal; a parallel one would make the
    // cross product zero and the square collapse.
    qvV3 axis{1.0f, 0.0f, 0.0f};
    if (ax > ay && ax > az) {
        axis = {0.0f, 1.0f, 0.0f};
    } else if (ay > ax && ay > az) {
        axis = {0.0f, 0.0f, 1.0f};
    }
    const qvV3 u = AtLength(qv_V3_CrossOf(n, axis), s1);
    const qvV3 v = AtLength(qv_V3_CrossOf(n, u), s1);
    const qvV3& c = record.contactCentre;
    qvBox box = ReportedBox(record);
    Include(&box, CrumpleAdd(CrumpleAdd(c, u), v));
    Include(&box, CrumpleSub(CrumpleAdd(c, u), v));
    Include(&box, CrumpleAdd(CrumpleSub(c, u), v));
    Include(&box, CrumpleSub(CrumpleSub(c, u), v));
    Include(&box, CrumpleAdd(c, CrumpleScaled(n, s2)));
    return CrushBox(record, box, 2.0f * force, s2);
}

bool CCrumpleModel::CrushByLine(const VehicleCollisionRecord& record, float force, const qvV3& p0, const qvV3& p1) {
    const float m = MinCollectionBox();
    const float w = std::max(force, m);
    const float s2 = std::max(2.0f * force, m);
    const qvV3& n = record.reportNormal;
    // Sideways from the line, within the contact plane. If both points coincide this is zero and
    // the strip has no width, but nothing is divided by zero.
    const qvV3 u = AtLength(qv_V3_CrossOf(n, CrumpleSub(p1, p0)), w);
    qvBox box = ReportedBox(record);
    Include(&box, CrumpleAdd(p0, u));
    Include(&box, CrumpleAdd(p1, u));
    Include(&box, CrumpleSub(p1, u));
    Include(&box, CrumpleSub(p0, u));
    Include(&box, CrumpleAdd(p1, CrumpleScaled(n, s2)));
    return CrushBox(record, box, 2.0f * force, s2);
}

bool CCrumpleModel::CrushByContacts(const VehicleCollisionRecord& record, float force) {
    const qvV3& n = record.reportNormal;
    if (record.contactArea < kQvCrumpleMinContactArea ||
        std::fabs(qv_V3_Dot(n, record.patchNormal)) < kQvCrumpleMinPatchAlignment) {
        return CrushByLine(record, force, record.patchPoints[0], record.patchPoints[1]);
    }
    const float spread = kQvCrumpleContactSpread * force;
    const qvV3& c = record.contactCentre;
    qvBox box = ReportedBox(record);
    for (std::int32_t i = 0; i < record.pointCount; ++i) {
        const qvV3& p = record.patchPoints[static_cast<std::size_t>(i)];
        const qvV3 out = CrumpleSub(p, c);
        const float distance = qv_V3_Length(out);
        // Moves each contact outwards by the spread itself, not in proportion: force 0.5 gives
        // 0.05, so a contact 1.0 from the centre goes to 1.05. One at the centre has no direction
        // and stays.
        Include(&box, distance > 0.0f ? CrumpleAdd(c, CrumpleScaled(out, 1.0f + spread / distance)) : c);
        Include(&box, CrumpleAdd(p, CrumpleScaled(n, force)));
    }
    // The force and reach are not doubled here, unlike for a point or a line.
    return CrushBox(record, box, force, force);
}

bool CCrumpleModel::CrushBox(const VehicleCollisionRecord& record, const qvBox& box, float force, float extent) {
    const qvV3& n = record.reportNormal;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const qvV3 size = CrumpleSub(box.max, box.min);
    // The area is that of the box face across the normal's largest component.
    float area;
    if (ax > ay && ax > az) {
        area = size.y * size.z;
    } else if (ay >= ax && ay > az) {
        area = size.x * size.z;
    } else {
        area = size.x * size.y;
    }
    area = std::clamp(area, kQvCrumpleMinFaceArea, kQvCrumpleMaxFaceArea);
    // A box of 2 by 0.1 facing z has area 0.2, taken as 0.5, so force 0.3 gives pressure 0.6
    // before the cap. The lower bound keeps thin boxes from producing huge pressures.
    const float pressure = std::min(force / area, MaxCrushForce());
    if (PushPointsInBox(record, box, LowerBoundZ(box.min.z), LowerBoundZ(box.max.z), pressure, extent)) return true;
    // Nothing caught: once more with every thin axis widened to twice the model's minimum box size.
    qvBox wide = box;
    const float s = minimumBoxSize;
    for (int axis = 0; axis < 3; ++axis) {
        float& low = qv_V3_ComponentRef(wide.min, axis);
        float& high = qv_V3_ComponentRef(wide.max, axis);
        const float e = high - low;
        if (e < s) {
            // Each side grows by s - e/2, which makes the axis 2s long: s = 0.2 and e = 0.1 add
            // 0.15 per side, giving 0.4.
            low -= s - 0.5f * e;
            high += s - 0.5f * e;
        }
    }
    return PushPointsInBox(record, wide, LowerBoundZ(wide.min.z), LowerBoundZ(wide.max.z), pressure, extent);
}

bool CCrumpleModel::PushPointsInBox(const VehicleCollisionRecord& record, const qvBox& box, std::int32_t lo,
                                    std::int32_t hi, float pressure, float extent) {
    std::vector<CCrumplePoint*> candidates;
    {
        // The lock covers only the copy of the candidates; the pushes run without it.
        qvSharedLockGuard guard(m_lock);
        const auto count = static_cast<std::int32_t>(m_pointsByZ.size());
        // A thin range still looks at a handful of points around it, each tested in x and y.
        if (hi - lo < kQvCrumpleFewCandidates) {
            // With 20 points, the range 5..6 becomes 3..8. The added points are not tested in z,
            // so some may lie outside the box.
            lo = std::max(lo - kQvCrumpleExtraCandidates, 0);
            hi = std::min(hi + kQvCrumpleExtraCandidates, count);
        }
        // The bounds were found before the lock was taken, so they are fitted to the list as it is
        // now; hi never falls below lo, which leaves an empty range at worst.
        lo = std::clamp(lo, 0, count);
        hi = std::clamp(hi, lo, count);
        candidates.assign(m_pointsByZ.begin() + lo, m_pointsByZ.begin() + hi);
    }
    bool pushed = false;
    for (CCrumplePoint* point : candidates) {
        const qvV3& p = point->position;
        if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y) continue;
        if (point->PushByCollision(record, pressure, extent, this)) pushed = true;
    }
    return pushed;
}

// ---- Zone requests ------------------------------------------------------------------------------------------

namespace {

// The points of a zone (-1: all of them), clamped to the model's points.
template <typename Operation>
void ForZone(std::vector<CCrumplePoint*>& points, const std::vector<CrumpleZone>& zones, std::int32_t zone,
             Operation operation) {
    std::size_t first = 0, end = points.size();
    if (zone >= 0) {
        // An unknown zone is ignored, not treated as the whole model.
        if (static_cast<std::size_t>(zone) >= zones.size()) return;
        const CrumpleZone& z = zones[static_cast<std::size_t>(zone)];
        first = std::min(static_cast<std::size_t>(std::max(z.first, 0)), points.size());
        // The end is never before the start, so a reversed zone is empty. With 10 points, a zone
        // 8..14 covers points 8 and 9.
        end = std::clamp(static_cast<std::size_t>(std::max(z.end, 0)), first, points.size());
    }
    for (std::size_t i = first; i < end; ++i) operation(points[i]);
}

}  // namespace

void CCrumpleModel::Twist(std::int32_t zone, const CCrumpleTwist& twist, CCrumpleJitter* jitter) {
    // All points share one jitter record, so each gets its own offset, and the visiting order
    // decides which.
    ForZone(points, zones, zone, [&](CCrumplePoint* p) { p->Twist(twist, jitter); });
}

void CCrumpleModel::PushByPlane(std::int32_t zone, const CCrumplePlanePush& push, CCrumpleJitter* jitter) {
    ForZone(points, zones, zone, [&](CCrumplePoint* p) { p->PushByPlane(push, jitter); });
}

void CCrumpleModel::Jitter(std::int32_t zone, CCrumpleJitter* jitter) {
    ForZone(points, zones, zone, [&](CCrumplePoint* p) { p->Jitter(jitter); });
}

// ---- Settling -------------------------------------------------------------------------------------------------

bool CCrumpleModel::ApplyAllPending(CCarStructure* structure, bool clamped) {
    bool moved = false;
    for (CCrumplePoint* p : points) {
        // No early exit: every point must apply its own contributions, whatever the others did.
        if (clamped ? p->ApplyPendingClamped(structure) : p->ApplyPending(structure)) moved = true;
    }
    return moved;
}

bool CCrumpleModel::Relax(float tolerance) {
    bool corrected = false;
    for (CCrumplePoint* p : points) {
        if (p->Relax(tolerance)) corrected = true;
    }
    return corrected;
}

// Applies the queued moves, then decides whether another pass is wanted. On an early return the
// contributions stay queued.
void CCrumpleModel::Settle(CCarStructure* structure, std::int32_t skip_count, CCrumpleSettleStep* step, bool commit) {
    if ((!m_model && step) || skip_count > 0) return;
    // Replays of the past and forced steps move points exactly as recorded, outside the limits too.
    // A re-run of a rewound step moves them as its first run did, within the limits.
    const bool unclamped = Damage_IsRewindRunning() || (step && step->noClamp != 0);
    const bool moved = ApplyAllPending(structure, !unclamped);
    // A forced step goes on to relaxation even if no point had anything queued.
    bool result = moved || (step && (step->forceRelaxation != 0 || step->noClamp != 0));
    if (result) {
        // A commit ends the settling and queues no corrections. With relaxation switched off the
        // result stays true, so the step is still flagged. Without a step the tolerance is 0 and
        // the slightest error is corrected.
        if (RelaxationSwitch() > 0) result = commit ? false : Relax(step ? step->tolerance : 0.0f);
        // The shape has come to rest, so the next push counts as a new crush.
        if (!result && m_part) m_part->crumpleBegun = 0;
        changed = true;
    } else if (m_part) {
        m_part->crumpleBegun = 0;
    }
    // An atomic OR, so models settling in parallel on one step cannot lose each other's flag.
    if (step && result) step->resultFlags.fetch_or(1u, std::memory_order_relaxed);
}

// Makes the present distances the rest lengths and drops whatever is queued, so it must run before
// new pushes are added.
void CCrumpleModel::ResetRestLengths(bool skip_hidden) {
    const auto reset = [](CCrumplePoint* p, bool skip) {
        p->state = kCrumplePoint_Reset;
        p->pendingCount = 0;
        for (std::uint16_t i = 0; i < p->neighbourCount; ++i) {
            CrumpleNeighbour& neighbour = p->neighbours[i];
            // A hidden neighbour keeps its old rest length.
            if (skip && neighbour.point->IsHidden()) continue;
            neighbour.restLength = qv_V3_Distance(neighbour.point->position, p->position);
        }
    };
    for (CCrumplePoint* p : points) reset(p, skip_hidden);
    for (const auto& p : extraPoints) reset(p.get(), false);
}

void CCrumpleModel::Repair(float amount, CCarStructure* structure, std::int32_t zone, bool restore_at_once) {
    QV_ASSERT_MSG(structure, "Repair needs its structure");
    const auto show = [](CCrumplePoint* p) { p->refBits = static_cast<std::uint8_t>(p->refBits & ~kCrumplePointHidden); };
    // This path ignores the amount and also restores a part that is gone, since it comes before
    // that test.
    if (restore_at_once) {
        ForZone(points, zones, zone, [&](CCrumplePoint* p) {
            show(p);
            p->position = p->rest;
            p->state = kCrumplePoint_Moved;
        });
        changed = true;
        return;
    }
    if (m_part && PartIsGone(m_part)) return;
    const float threshold = structure->repairLinearThreshold;
    const float proportional = structure->universalRepairFactor;
    const float linear = structure->repairProduct;
    ForZone(points, zones, zone, [&](CCrumplePoint* p) {
        const float d = p->displacement;
        // A point without displacement is left untouched, hidden or not.
        if (d == 0.0f) return;
        show(p);
        if (d < kQvCrumpleRepairSnap) {
            p->position = p->rest;
        } else {
            // Far off a point closes a fixed fraction of its offset per step, near rest a fixed distance.
            const float k = d > threshold ? proportional * amount : linear * amount / d;
            // With amount 0.2 and a proportional factor of 0.5, k is 0.1 and a point 0.5 away
            // moves 0.05. Near rest, a linear factor of 0.1 moves it 0.02 whatever the distance.
            const qvV3 step = CrumpleScaled(CrumpleSub(p->position, p->rest), k);
            // A step longer than the remaining distance would overshoot, so the point lands on
            // rest.
            p->position = qv_V3_LengthSquared(step) > d * d ? p->rest : CrumpleSub(p->position, step);
        }
        p->state = kCrumplePoint_Moved;
    });
    changed = true;
}
