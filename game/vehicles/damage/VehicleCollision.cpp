/*
 * Turns a contact report from the physics step into the record that vehicle damage works from:
 * contact centre and plane, area, an ordered outline with its edges, and the other body's side.
 * Init resets the fields Build leaves alone, runs Build, then sets the damage amount; FakePatch
 * copies a record and runs the same Build over a square laid around its contact centre. Falloff
 * and ClassifyZone read the geometry, so they need a successful Build first. Records keep plain
 * pointers to the bodies and into the report's surface list, so they must not be used after those
 * are gone.
 */
#include "game/vehicles/damage/VehicleCollision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// Below this squared length a direction or normal has no direction of its own.
constexpr float kQvCollisionDegenerateSquared = 1.4210855e-14f;
// Neighbouring patch points closer than this (squared) are one point.
constexpr float kQvCollisionThinSquared = 1.1920929e-7f;
// The falloff is flat within this fraction of the radius.
constexpr float kQvFalloffInner = 0.1f;
// The auxiliary axis of a faked patch switches where a normal component passes this.
constexpr float kQvFakeAxisSwitch = 0.578f;

// Looks the parameters up on each call, so a changed tuning value counts from the next contact on.
// The fallback applies only when there are no current parameters: 1 leaves a multiplier neutral, 0
// switches a size, width or threshold off.
float CollisionParam(float CGameParameters::* field, float fallback) {
    const CGameParameters* game = GameParameters_Current();
    return game ? game->*field : fallback;
}

// Unit length, or (1, 0, 0) when there is no direction to keep.
qvV3 SafeNormal(const qvV3& v) {
    // The test comes before the division, so coincident points or parallel vectors yield a usable
    // unit vector instead of NaN. That vector is arbitrary and says nothing about the contact.
    const float length_squared = qv_V3_LengthSquared(v);
    if (length_squared <= kQvCollisionDegenerateSquared) return qvV3{1.0f, 0.0f, 0.0f};
    const float scale = 1.0f / std::sqrt(length_squared);
    return qvV3{v.x * scale, v.y * scale, v.z * scale};
}

qvV3 PatchSub(const qvV3& a, const qvV3& b) { return qvV3{a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 PatchAdd(const qvV3& a, const qvV3& b) { return qvV3{a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 PatchScaled(const qvV3& v, float s) { return qvV3{v.x * s, v.y * s, v.z * s}; }

// The direction runs from b to a, and each end has its own offset: a point lies between the ends
// when its dot product with direction is at most directionOffset and that with backDirection at
// most backOffset. For a = (0,0,0) and b = (2,0,0) these are (-1,0,0) with 0 and (1,0,0) with 2.
// On an outline of three or more points the side normal points out of the patch. Falloff relies on
// delta being a - b.
VehicleCollisionEdge MakeEdge(const qvV3& a, const qvV3& b, const qvV3& normal) {
    VehicleCollisionEdge edge{};
    edge.sideNormal = SafeNormal(qv_V3_CrossOf(PatchSub(b, a), normal));
    edge.sideOffset = qv_V3_Dot(edge.sideNormal, a);
    edge.direction = SafeNormal(PatchSub(a, b));
    edge.directionOffset = qv_V3_Dot(edge.direction, a);
    qv_V3_NegateTo(&edge.backDirection, edge.direction);
    edge.backOffset = qv_V3_Dot(edge.backDirection, b);
    edge.delta = PatchSub(a, b);
    edge.lengthSquared = qv_V3_LengthSquared(edge.delta);
    return edge;
}

// A reported point while Build orders the outline. With two points there is no sorting, and
// direction and angle keep their placeholder values.
struct PatchEntry {
    qvV3 point;
    qvV3 direction;
    float angle;
    float lengthSquared;  // of the point itself: the tie-break of equal angles
};

// The angle of a direction around the normal, in degrees, measured from e towards f.
float AngleAround(const qvV3& direction, const qvV3& e, const qvV3& f) {
    const float x = qv_V3_Dot(direction, e);
    const float y = qv_V3_Dot(direction, f);
    float angle;
    if (std::fabs(x) > std::fabs(y) * kQvCollisionDegenerateSquared) {
        angle = std::atan(y / x);
        // The arctangent covers only the half where x is positive, so the other half is shifted by
        // half a turn. For x = -1, y = 1 it gives -45 degrees, and adding 180 makes 135.
        if (x < 0.0f) angle = angle > 0.0f ? angle - kQvPi : angle + kQvPi;
    } else {
        angle = ((y >= 0.0f) != (x >= 0.0f)) ? -0.5f * kQvPi : 0.5f * kQvPi;
    }
    return angle * kQvRadToDeg;
}

// The patch plane's normal over the thinned points.
qvV3 PatchNormal(const qvV3* points, int count, const qvV3& report_normal) {
    // Two points span no plane, so the report's normal supplies the second direction; the result
    // is square to both the segment and that normal.
    if (count == 2) return SafeNormal(qv_V3_CrossOf(PatchSub(points[1], points[0]), report_normal));
    if (count == 3) return SafeNormal(qv_V3_CrossOf(PatchSub(points[1], points[0]), PatchSub(points[2], points[0])));
    qvV3 sum{};
    for (int i = 0; i < count; ++i) {
        const qvV3& p = points[i];
        // Both differences run from the neighbours to p, which gives the same sense as the
        // three-point case. Each corner is brought to unit length before summing, so long edges do
        // not outweigh short ones when the points are not quite in one plane.
        const qvV3 corner = qv_V3_CrossOf(PatchSub(p, points[(i + 1) % count]), PatchSub(p, points[(i + 2) % count]));
        qv_V3_Add(&sum, SafeNormal(corner));
    }
    return SafeNormal(PatchScaled(sum, 1.0f / static_cast<float>(count)));
}

// Surfaces match on the first 8 bytes of their entries; whatever follows in an entry is ignored.
bool SameSurface(const void* a, const void* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::memcmp(a, b, 2 * sizeof(std::uint32_t)) == 0;
}

// Step 9 of a build: the other body's side of the contact and the lists of touched items and surfaces.
void CollectOtherSide(VehicleCollisionRecord* record, const VehicleCollisionReport& report) {
    record->otherContactCentre = qvV3{};
    record->accessoryItemCount = 0;
    record->surfaceCount = 0;
    // Build must have set pointCount before this runs, as it limits how many report entries are
    // looked at.
    const int count = std::min(record->pointCount, report.count);
    if (report.otherBody) {
        if (report.otherPoints && count > 0) {
            qvV3 sum{};
            for (int i = 0; i < count; ++i) qv_V3_Add(&sum, report.otherPoints[i]);
            record->otherContactCentre = PatchScaled(sum, 1.0f / static_cast<float>(count));
        }
        if (Lump_OwnerKind(report.otherBody->lump) == kLumpOwner_Accessory && report.items && report.types) {
            for (int i = 0; i < count; ++i) {
                // Items are not checked for duplicates, so one touched at several points is listed
                // several times, unlike the surfaces below.
                if (report.types[i] != kVehicleCollisionAccessoryItemType) continue;
                record->accessoryItems[static_cast<std::size_t>(record->accessoryItemCount++)] = report.items[i];
            }
        }
        // Surfaces are gathered only when there is no other body.
        return;
    }
    if (!report.surfaces) return;
    for (int i = 0; i < count; ++i) {
        const void* entry = report.surfaces + static_cast<std::ptrdiff_t>(i) * kVehicleCollisionSurfaceEntrySize;
        const auto begin = record->surfaceEntries.begin();
        const auto end = begin + record->surfaceCount;
        if (std::any_of(begin, end, [entry](const void* kept) { return SameSurface(kept, entry); })) continue;
        // The record keeps the address inside the report's array, not a copy of the entry.
        record->surfaceEntries[static_cast<std::size_t>(record->surfaceCount++)] = entry;
    }
}

}  // namespace

// Returns false, with the record untouched, when the report has no points. Otherwise damageAmount
// is multiplied in place, so it has to hold the amount to be scaled beforehand, and building the
// same record twice applies the factor twice.
bool VehicleCollision_Build(VehicleCollisionRecord* record, CCarStructure* context,
                            const VehicleCollisionReport& report) {
    QV_ASSERT_MSG(record, "VehicleCollision_Build needs its record");
    if (report.count <= 0 || !report.points) return false;
    record->context = context;
    record->finalForceToIgnore = CollisionParam(&CGameParameters::Damage_FinalForceToIgnore, 0.0f);
    record->generalCrushForceFactor = CollisionParam(&CGameParameters::Damage_GeneralCrushForceFactor, 0.0f);
    record->selfBody = report.selfBody;
    record->otherBody = report.otherBody;
    record->otherBodyCopy = report.otherBody;
    // Made while the step that found the contact is being reported: each body's velocity at the start of
    // that step is still the one it had before the contact's impulses.
    record->selfVelocityBefore = report.selfBody ? report.selfBody->frameStartVelocity : qvV3{};
    record->otherVelocityBefore = report.otherBody ? report.otherBody->frameStartVelocity : qvV3{};
    record->reportNormal = report.normal;
    record->contactNormal = report.normal;
    record->reportForce = report.force;
    record->minimum = report.points[0];
    record->maximum = report.points[0];

    if (report.count == 1) {
        const qvV3& point = report.points[0];
        record->pointCount = 1;
        // A single contact has no outline: no area and no edges (stale ones would mislead a falloff).
        record->edgeCount = 0;
        record->contactArea = 0.0f;
        record->contactCentre = point;
        record->contactPlaneOffset = qv_V3_Dot(report.normal, point);
        record->patchNormal = report.normal;
        record->patchOffset = record->contactPlaneOffset;
        record->patchPoints[0] = point;
        record->damageAmount *= CollisionParam(&CGameParameters::Damage_SinglePointMagnitudeFactor, 1.0f);
        CollectOtherSide(record, report);
        return true;
    }

    // Points beyond the maximum are ignored altogether: they count neither for the centre nor for
    // the bounds.
    const int n = std::min(report.count, kVehicleCollisionMaxPoints);
    PatchEntry entries[kVehicleCollisionMaxPoints];
    qvV3 sum{};
    for (int i = 0; i < n; ++i) {
        const qvV3& p = report.points[i];
        entries[i] = PatchEntry{p, qvV3{1.0f, 0.0f, 0.0f}, 0.0f, qv_V3_LengthSquared(p)};
        qv_V3_Add(&sum, p);
        record->minimum = {std::min(record->minimum.x, p.x), std::min(record->minimum.y, p.y),
                           std::min(record->minimum.z, p.z)};
        record->maximum = {std::max(record->maximum.x, p.x), std::max(record->maximum.y, p.y),
                           std::max(record->maximum.z, p.z)};
    }
    // Averaged before close points are thinned out, so a spot reported twice pulls the centre
    // towards itself.
    const qvV3 centre = PatchScaled(sum, 1.0f / static_cast<float>(n));
    record->contactCentre = centre;
    record->contactPlaneOffset = qv_V3_Dot(report.normal, centre);

    if (n <= 2) {
        // A line contact has no area of its own and is given a nominal width: points 2 apart with
        // a width of 0.1 make 0.2.
        record->contactArea =
            qv_V3_Distance(entries[0].point, entries[1].point) * CollisionParam(&CGameParameters::Damage_NominalLineWidthForArea, 0.0f);
    } else {
        float area = 0.0f;
        for (int i = 0; i < n; ++i) entries[i].direction = SafeNormal(PatchSub(entries[i].point, centre));
        for (int i = 0; i + 1 < n; ++i) {
            area += qv_V3_Length(qv_V3_CrossOf(PatchSub(entries[i + 1].point, centre), PatchSub(entries[i].point, centre)));
        }
        record->contactArea = 0.5f * area;
        const qvV3 e = entries[0].direction;
        // Angles start at the first reported point and grow towards this axis. That winding makes
        // the patch normal of a flat outline of three or more points face against the report's
        // normal: with a normal of (0,0,1) it comes out as (0,0,-1). Swapping the operands would
        // flip it.
        const qvV3 f = qv_V3_CrossOf(e, report.normal);
        for (int i = 0; i < n; ++i) entries[i].angle = AngleAround(entries[i].direction, e, f);
        // A stable sort on (angle, squared length): equal keys keep the reported order on every machine, so
        // every peer builds the same patch and takes the same damage.
        std::stable_sort(entries, entries + n, [](const PatchEntry& a, const PatchEntry& b) {
            if (a.angle != b.angle) return a.angle < b.angle;
            return a.lengthSquared < b.lengthSquared;
        });
    }
    record->damageAmount *= CollisionParam(&CGameParameters::Damage_PolyMagnitudeFactor, 1.0f);

    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        // Each point is compared with its successor in sorted order, so a run of close points
        // leaves its last one. The final point is kept unconditionally, so at least one remains.
        // The limit is a distance of about 0.000345.
        if (!last && qv_V3_DistanceSquared(entries[i].point, entries[i + 1].point) < kQvCollisionThinSquared) continue;
        record->patchPoints[static_cast<std::size_t>(kept++)] = entries[i].point;
    }
    record->pointCount = kept;

    const qvV3* points = record->patchPoints.data();
    record->patchNormal = PatchNormal(points, kept, report.normal);
    // Two or three points lie exactly in their plane, so any of them fixes the offset. Four or
    // more may not be flat, and the centre balances them.
    record->patchOffset = qv_V3_Dot(record->patchNormal, (kept == 2 || kept == 3) ? points[0] : centre);
    for (int i = 0; i + 1 < kept; ++i) {
        record->edges[static_cast<std::size_t>(i)] = MakeEdge(points[i], points[i + 1], record->patchNormal);
    }
    if (kept < 3) {
        // An open line has one edge fewer than points: two points give one edge, a single
        // remaining point none.
        record->edgeCount = std::max(kept - 1, 0);
    } else {
        // Closes the outline from the last point back to the first, so there are as many edges as
        // points.
        record->edges[static_cast<std::size_t>(kept - 1)] = MakeEdge(points[kept - 1], points[0], record->patchNormal);
        record->edgeCount = kept;
    }
    CollectOtherSide(record, report);
    return true;
}

// On failure the fields reset here stay reset, while damageAmount, continuousForce and attributed
// keep their old values.
bool VehicleCollision_Init(VehicleCollisionRecord* record, CCarStructure* context,
                           const VehicleCollisionReport& report) {
    QV_ASSERT_MSG(record, "VehicleCollision_Init needs its record");
    record->zone = 0;
    record->faked = 0;
    record->selfVehicle = nullptr;
    record->otherVehicle = nullptr;
    record->blame = 1.0f;
    if (!VehicleCollision_Build(record, context, report)) return false;
    // Assigned after Build, so a new record starts from the plain reported force, without Build's
    // factor. A later FakePatch does scale the amount it copies.
    record->damageAmount = report.force;
    record->continuousForce = 0;
    record->attributed = 1;
    return true;
}

void VehicleCollision_FakePatch(VehicleCollisionRecord* out, const VehicleCollisionRecord& record) {
    QV_ASSERT_MSG(out, "VehicleCollision_FakePatch needs its vehicle collision record");
    const qvV3& n = record.reportNormal;
    qvV3 h;
    if (n.x < kQvFakeAxisSwitch) {
        h = {0.0f, -n.z, -n.y};
    } else if (n.y < kQvFakeAxisSwitch) {
        h = {-n.z, 0.0f, n.x};
    } else {
        h = {n.y, n.x, 0.0f};
    }
    const float size = CollisionParam(&CGameParameters::Damage_FakedCollisionSize, 0.0f);
    // Both are half axes of the square: a size of 0.25 puts neighbouring corners 0.5 apart. With
    // size 0 all corners fall on the centre, and Build thins them to one point.
    const qvV3 a = PatchScaled(SafeNormal(qv_V3_CrossOf(h, n)), size);
    const qvV3 b = PatchScaled(SafeNormal(qv_V3_CrossOf(n, a)), size);
    const qvV3& c = record.contactCentre;
    // Listed in order around the square, because Build takes the area from neighbouring points as
    // given, before it sorts them.
    const qvV3 corners[4] = {PatchAdd(PatchSub(c, b), PatchScaled(a, -1.0f)), PatchAdd(PatchSub(c, b), a), PatchAdd(PatchAdd(c, b), a), PatchSub(PatchAdd(c, b), a)};

    // The second list: the corners in world space, then in the other body's frame when there is one.
    qvV3 others[4];
    qvM34 self_world{};
    qv_M34_SetIdentity(&self_world);
    // Corners are in the vehicle body's frame, like the contact centre. Without a body or lump the
    // identity stays, and they count as world positions.
    if (record.selfBody && record.selfBody->lump) record.selfBody->lump->GetWorldMatrix(&self_world);
    for (int i = 0; i < 4; ++i) {
        qv_V3_MulM34To(&others[i], corners[i], self_world);
        if (record.otherBody) {
            const qvM34& other_world = record.otherBody->worldMatrix;
            const qvV3 relative = PatchSub(others[i], qvV3{other_world.m[3][0], other_world.m[3][1], other_world.m[3][2]});
            // Undoes the other body's placement: its position is subtracted first, then the
            // transposed rotation applied, which equals the inverse for a matrix without scale.
            qv_V3_MulM34RotationTransposedTo(&others[i], relative, other_world);
        }
    }
    VehicleCollisionReport made;
    made.selfBody = record.selfBody;
    made.otherBody = record.otherBody;
    made.force = record.reportForce;
    made.normal = record.reportNormal;
    made.points = corners;
    made.otherPoints = others;
    made.count = 4;
    *out = record;
    // Has to follow the copy, which would overwrite it; Build does not touch the flag. The corners
    // and the report are complete by then, so out may be the source record itself.
    out->faked = 1;
    VehicleCollision_Build(out, record.context, made);
}

float VehicleCollision_Falloff(const VehicleCollisionRecord& record, float radius, const qvV3& point) {
    float distance;
    if (record.pointCount == 2) {
        const qvV3& along = record.edges[0].delta;
        const qvV3 offset = PatchSub(point, record.patchPoints[1]);
        const float length_squared = qv_V3_LengthSquared(along);
        // t is 0 at the second patch point and 1 at the first, and is not clamped, so the distance
        // is to the endless line. With the points at (2,0,0) and (0,0,0), (3,1,0) gives t = 1.5
        // and distance 1.
        const float t = length_squared > 0.0f ? qv_V3_Dot(offset, along) / length_squared : 0.0f;
        distance = qv_V3_Length(PatchSub(offset, PatchScaled(along, t)));
    } else if (record.pointCount < 2) {
        distance = qv_V3_Distance(point, record.patchPoints[0]);
    } else {
        // Signed, unlike the other two cases: points behind the contact plane come out negative
        // and return 0, however far away they are.
        distance = qv_V3_Dot(record.contactNormal, point) - record.contactPlaneOffset;
    }
    const float falloff = (distance - kQvFalloffInner * radius) / ((1.0f - kQvFalloffInner) * radius);
    // The NaN arises only at distance 0; with a zero radius, any positive distance divides to
    // infinity and returns 1.
    if (!(falloff > 0.0f)) return 0.0f;  // a zero radius gives a NaN here: no falloff
    return std::min(falloff, 1.0f);
}

// Reads crushForce, which neither Init nor Build sets, so the caller must have filled it in.
bool VehicleCollision_IsBigImpact(const VehicleCollisionRecord& record) {
    const float factor = record.selfVehicle ? Vehicle_Car(record.selfVehicle)->GetDamageTraits().impactFactor : 1.0f;
    const float force = record.crushForce * factor;
    // Reaching either threshold is enough, so the lower one decides: with 500 and 800, a crush
    // force of 300 and a factor of 2 make 600, a big impact. Without game parameters both are 0,
    // and any force from 0 up qualifies.
    return force >= CollisionParam(&CGameParameters::Damage_WholeBodyDeformationThreshold, 0.0f) ||
           force >= CollisionParam(&CGameParameters::SplittingImpact_ForceThreshold, 0.0f);
}

// Init sets selfVehicle to null, so the vehicle has to be assigned after Init and before this call
// if the zone is to be judged for it.
void VehicleCollision_ClassifyZone(VehicleCollisionRecord* record) {
    QV_ASSERT_MSG(record, "VehicleCollision_ClassifyZone needs its record");
    ImpactZone_Classify(&record->zone, record->selfVehicle, &record->contactCentre);
}

// The whole record is assigned after the clearing, so zone and faked end up as the source's.
// Bodies, vehicles and surface entries are shared with the source, as only their pointers are
// copied.
void VehicleCollision_Copy(VehicleCollisionRecord* record, const VehicleCollisionRecord& source) {
    QV_ASSERT_MSG(record, "VehicleCollision_Copy needs its record");
    VehicleCollision_ClearFlags(record);
    *record = source;
}

// Resets just these two; the contact geometry and the damage amount stay valid.
void VehicleCollision_ClearFlags(VehicleCollisionRecord* record) {
    QV_ASSERT_MSG(record, "VehicleCollision_ClearFlags needs its record");
    record->zone = 0;
    record->faked = 0;
}
