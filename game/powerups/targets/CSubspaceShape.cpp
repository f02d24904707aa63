/*
 * Decides whether a point or a target's box lies in a sphere or cone carried by an owner, and
 * yields the offset and effect factor there. Every test first rebuilds the cached frame from the
 * owner, then works in frame axes (point tests) or world axes (object tests), and ends with the
 * optional line-of-sight ray. Vehicles, accessories and bare matrices are reduced to one world
 * point and share the point test; only target lumps get the box test. The frame is state left
 * behind by the last refresh, so the cached conversion depends on an earlier call for the same
 * owner.
 */
#include "game/powerups/targets/CSubspaceShape.h"

#include <cmath>
#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Cone.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/powerups/parameters/CConeParameters.h"
#include "game/powerups/parameters/CRayCastParameters.h"
#include "game/powerups/parameters/CSphereParameters.h"
#include "game/powerups/parameters/CSubspaceParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The collision filters of the line of sight, by what may block it: the owner-type mask and value.
constexpr std::uint32_t kQvSightMaskWorld = 0x040000FFu;
// Leaves out the low four bits of the type, so both sight values match under it: 17 & 0xF0 is 16.
// The world mask keeps those bits and so tells 16 from 17.
constexpr std::uint32_t kQvSightMaskBoth = 0x040000F0u;
constexpr std::uint32_t kQvSightValueWorld = 16;
constexpr std::uint32_t kQvSightValueAccessories = 17;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool IsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
// Rows 0 to 2 of a matrix are its axes and row 3 its position; the helpers below all rest on this
// layout.
qvV3 Row(const qvM34& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// A vector in the frame's axes carried to world axes.
qvV3 ToWorldAxes(const qvM34& frame, const qvV3& v) {
    return Add(Add(Scale(Row(frame, 0), v.x), Scale(Row(frame, 1), v.y)), Scale(Row(frame, 2), v.z));
}

// A world point carried into the frame.
qvV3 ToFrame(const qvM34& frame, const qvV3& p) {
    // The dot products undo the rotation only while the rows are perpendicular and of unit length.
    // With rows of length 2, a point one frame unit along an axis would come out as 4.
    const qvV3 d = Sub(p, Row(frame, 3));
    return {Dot(d, Row(frame, 0)), Dot(d, Row(frame, 1)), Dot(d, Row(frame, 2))};
}

qvV3 OwnerPosition(QV::Lump* owner) {
    // Without an owner the position is the world origin, which matches the identity frame.
    if (!owner) return {};
    qvM34 m{};
    Subspace_OwnerMatrix(owner, &m);
    return Row(m, 3);
}

// The target lump's world box: its body's, else its hierarchy's box carried to the world, else its position.
qvBox TargetWorldBox(QV::Lump* target) {
    qvBox box{};
    if (target->physicsObject) {
        const qvBox& b = target->physicsObject->worldBounds;
        // A body box with min above max on some axis is not used; the lump's own bounds are tried
        // instead.
        if (b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z) return b;
    }
    qvM34 world{};
    target->GetWorldMatrix(&world);
    qvBox local{};
    // A return of 0 means the bounds were found. Otherwise the box shrinks to a single point, and
    // the box tests then act as point tests.
    if (QV::Lump::GetHierarchyBounds(target, &local, nullptr) == 0) {
        qv_Box_Transform(&box, local, world);
        return box;
    }
    box.min = box.max = Row(world, 3);
    return box;
}

// The target point: the local point through the target's world matrix, or its position.
qvV3 TargetPoint(QV::Lump* target, const qvV3* localPoint) {
    qvM34 world{};
    target->GetWorldMatrix(&world);
    if (!localPoint || IsZero(*localPoint)) return Row(world, 3);
    qvV3 out{};
    qv_V3_MulM34To(&out, *localPoint, world);
    return out;
}

// A radial factor: `nearEffect` inside the near distance, falling linearly to `farEffect` at the far one
// (beyond it, on past it: the object tests do not clamp). Equal distances give the near effect.
float RadialFactor(float d2, float nearSquared, float nearDistance, float range, float nearEffect, float effectRange,
                   float farEffect) {
    // The squared compare spares the square root inside the near distance, and the zero range must
    // be caught before the division. With near 10, range 20, effect range 0.8 and far effect 0.2,
    // a distance of 20 gives (1 - 0.5) * 0.8 + 0.2 = 0.6.
    if (d2 < nearSquared || range == 0.0f) return nearEffect;
    return (1.0f - (std::sqrt(d2) - nearDistance) / range) * effectRange + farEffect;
}

// Last step of the sphere and cone tests, so a ray is cast only for targets already inside. Offset
// and factor are written by then: after a false result they may hold values of a blocked target.
bool Finish(QV::Lump* owner, const qvV3& targetPoint, bool lineOfSight, SubspaceRayRequest* ray) {
    if (!lineOfSight) return true;
    return CSubspaceShape::CheckLineOfSight(owner, targetPoint, ray);
}

}  // namespace

void Subspace_OwnerMatrix(QV::Lump* owner, qvM34* out) {
    if (!owner) {
        // The identity makes frame and world coordinates the same, so a shape without an owner is
        // measured from the world origin.
        qv_M34_SetIdentity(out);
        return;
    }
    if (owner->physicsObject) {
        *out = owner->physicsObject->worldMatrix;
        return;
    }
    owner->GetWorldMatrix(out);
}

// Keeps the pointers without copying the blocks, so these must outlive the shape. A sphere or cone
// type needs its own block, because the tests dereference it unchecked. The identity lets a cached
// conversion before the first refresh return its vector unchanged.
CSubspaceShape::CSubspaceShape(const CSubspaceParameters* subspace, const CSphereParameters* sphere,
                               const CConeParameters* cone)
    : m_subspace(subspace), m_sphere(sphere), m_cone(cone) {
    qv_M34_SetIdentity(&m_frame);
}

// A missing subspace block counts as no bound, so the point test then accepts everything.
std::int32_t CSubspaceShape::GetType() const { return m_subspace ? m_subspace->SubspaceType : kSubspaceNone; }

void CSubspaceShape::RefreshFrame(QV::Lump* owner, QV::Lump** lumpCache) {
    qvM34 ownerWorld{};
    Subspace_OwnerMatrix(owner, &ownerWorld);
    // Set before the named lump is looked for, so each early return below leaves the owner's frame
    // in place.
    m_frame = ownerWorld;
    if (!owner || m_frameLump.empty()) return;
    // A non-null cache entry is used as it is, without a check against the name or the owner; the
    // caller must null it when either changes. A failed search stores null, so the next call
    // searches again, and without a cache each call searches.
    QV::Lump* named = lumpCache ? *lumpCache : nullptr;
    if (!named) {
        named = QV::Lump::FindByName(owner, m_frameLump.c_str());
        if (lumpCache) *lumpCache = named;
    }
    if (!named) return;
    qvM34 relative{};
    QV::Lump::GetRelativeMatrix(&relative, named, owner);
    // Order matters with row vectors: named lump to owner first, then owner to world. Taking the
    // owner's matrix from above keeps the named frame tied to the physics body when there is one.
    qv_M34_Mul(&m_frame, relative, ownerWorld);
}

qvV3 CSubspaceShape::SpeedOffset(float speed) const {
    // The offset grows in proportion to speed: 50 against a SpeedForMaxOffset of 100 gives half
    // the vector, and a negative speed reverses it. Zero is caught here because it is the divisor.
    if (!m_sphere || m_sphere->SpeedForMaxOffset == 0.0f) return {};
    return Scale(m_sphere->AdditionalSpeedOffset, speed / m_sphere->SpeedForMaxOffset);
}

// ---- Frame operations ----------------------------------------------------------------------------------

void CSubspaceShape::FrameVectorToWorld(QV::Lump* owner, const qvV3& v, qvV3* out) {
    RefreshFrame(owner, nullptr);
    CachedFrameVectorToWorld(v, out);
}

// Point and offset are both in frame axes and are summed before the rotation; the frame's position
// is added last.
void CSubspaceShape::FramePointToWorld(QV::Lump* owner, const qvV3& point, const qvV3& offset, qvV3* out) {
    QV_ASSERT_MSG(out, "the world point is written to a place");
    RefreshFrame(owner, nullptr);
    *out = Add(Row(m_frame, 3), ToWorldAxes(m_frame, Add(point, offset)));
}

// Does not refresh: the result follows the owner and pose of the last test or refresh, so one must
// have run first for the same owner.
void CSubspaceShape::CachedFrameVectorToWorld(const qvV3& v, qvV3* out) const { *out = ToWorldAxes(m_frame, v); }

void CSubspaceShape::WorldPointToFrame(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, const qvV3* offset,
                                       qvV3* out) {
    QV_ASSERT_MSG(out, "the frame point is written to a place");
    RefreshFrame(owner, lumpCache);
    *out = ToFrame(m_frame, point);
    // The offset is taken off in frame axes, after the conversion, which makes this the inverse of
    // FramePointToWorld.
    if (offset) *out = Sub(*out, *offset);
}

// ---- Tests ---------------------------------------------------------------------------------------------

bool CSubspaceShape::TestPoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset, float* factor,
                               bool lineOfSight, SubspaceRayRequest* ray, float speed) {
    switch (GetType()) {
        case kSubspaceSphere:
            return SpherePoint(owner, lumpCache, point, offset, factor, lineOfSight, ray, speed);
        case kSubspaceCone:
            return ConePoint(owner, lumpCache, point, offset, factor, lineOfSight, ray);
        default:
            // Also reached by unknown types. It accepts the point without casting a ray and leaves
            // the factor alone, so the caller must preset it.
            RefreshFrame(owner, lumpCache);
            if (offset) *offset = Sub(point, Row(m_frame, 3));
            return true;
    }
}

bool CSubspaceShape::TestObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint,
                                qvV3* offset, float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed) {
    if (!target) return false;
    switch (GetType()) {
        case kSubspaceSphere:
            return SphereObject(owner, lumpCache, target, localPoint, offset, factor, lineOfSight, ray, speed);
        case kSubspaceCone:
            return ConeObject(owner, lumpCache, target, localPoint, offset, factor, lineOfSight, ray);
        default: {
            qvM34 world{};
            target->GetWorldMatrix(&world);
            // Goes on to the point test, which takes its own default branch for the same type.
            return TestTargetMatrix(owner, lumpCache, world, localPoint, offset, factor, lineOfSight, ray, speed);
        }
    }
}

bool CSubspaceShape::TestVehicle(QV::Lump* owner, QV::Lump** lumpCache, CVehicle* vehicle, qvV3* offset, float* factor,
                                 bool lineOfSight, SubspaceRayRequest* ray, float speed) {
    if (!vehicle) return false;
    // One point stands for the whole vehicle: if that point is outside, the vehicle is outside,
    // even where its body reaches into the shape.
    qvV3 point{};
    vehicle->GetPowerupTargetPoint(&point);
    return TestPoint(owner, lumpCache, point, offset, factor, lineOfSight, ray, speed);
}

bool CSubspaceShape::TestAccessory(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* accessory, qvV3* offset,
                                   float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed) {
    if (!accessory) return false;
    return TestPoint(owner, lumpCache, TargetPoint(accessory, nullptr), offset, factor, lineOfSight, ray, speed);
}

bool CSubspaceShape::TestTargetMatrix(QV::Lump* owner, QV::Lump** lumpCache, const qvM34& matrix, const qvV3* localPoint,
                                      qvV3* offset, float* factor, bool lineOfSight, SubspaceRayRequest* ray,
                                      float speed) {
    qvV3 point = Row(matrix, 3);
    if (localPoint && !IsZero(*localPoint)) qv_V3_MulM34To(&point, *localPoint, matrix);
    return TestPoint(owner, lumpCache, point, offset, factor, lineOfSight, ray, speed);
}

bool CSubspaceShape::SpherePoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset,
                                 float* factor, bool lineOfSight, SubspaceRayRequest* ray, float speed) {
    const CSphereParameters& s = *m_sphere;
    const qvV3 speedOffset = SpeedOffset(speed);
    // The offset and the speed shift are both in frame axes, so the sphere's centre turns with the
    // owner.
    const qvV3 centre = Add(s.Offset, speedOffset);
    RefreshFrame(owner, lumpCache);
    qvV3 local = Sub(ToFrame(m_frame, point), centre);
    const float d2 = Dot(local, local);
    if (d2 > s.FarRadiusSquared) return false;
    // Done after d2 is taken, so only the reported offset changes; the inside test and the factor
    // still use the shifted centre.
    if (s.UseOwnerPositionAsCenterOfAOE) local = Add(local, speedOffset);
    if (factor) *factor = RadialFactor(d2, s.NearRadiusSquared, s.NearRadius, s.RadiusRange, s.NearEffect, s.EffectRange, s.FarEffect);
    if (offset) *offset = ToWorldAxes(m_frame, local);
    return Finish(owner, point, lineOfSight, ray);
}

bool CSubspaceShape::ConePoint(QV::Lump* owner, QV::Lump** lumpCache, const qvV3& point, qvV3* offset, float* factor,
                               bool lineOfSight, SubspaceRayRequest* ray) {
    const CConeParameters& c = *m_cone;
    RefreshFrame(owner, lumpCache);
    const qvV3 local = Sub(ToFrame(m_frame, point), c.Offset);
    // Depth runs along the frame's z axis. With FarDistance 0 this whole check is skipped,
    // including the one for points behind the apex, which leaves the decision to the angle and
    // cylinder test.
    if (c.FarDistance != 0.0f && (local.z < 0.0f || local.z > c.FarDistance)) return false;
    const float r2 = local.x * local.x + local.y * local.y;
    const float length = std::sqrt(Dot(local, local));
    // The apex itself lies on the axis.
    const float cosine = length > 0.0f ? Dot(c.Axis, local) / length : 1.0f;
    // A point is refused only when it is outside both the angle and the cylinder around the z
    // axis, which widens the narrow part near the apex. With an outer cosine of 0.7, a squared
    // radius of 4 and the axis on z, the point (1, 0, 0.5) has cosine 0.45 but squared distance 1,
    // so it stays. The cosine is right only for an Axis of unit length.
    if (cosine < c.CosOuterAngle && r2 > c.CylinderRadiusSquared) return false;
    if (factor) {
        float depth = c.NearEffect;
        if (c.NearEffect != c.FarEffect && c.DistanceRange > 0.0f)
            depth = (1.0f - (local.z - c.NearDistance) / c.DistanceRange) * c.DepthEffectRange + c.FarEffect;
        // Between the angles the effect is linear in the cosine, not in the angle. With outer
        // cosine 0.7, cosine range 0.2, effect range 0.5 and outer effect 0.5, a cosine of 0.8
        // gives 0.1 * 0.5 / 0.2 + 0.5 = 0.75.
        float angular = c.InnerEffect;
        if (cosine <= c.CosInnerAngle && c.CosAngleRange != 0.0f)
            angular = (cosine - c.CosOuterAngle) * c.AngleEffectRange / c.CosAngleRange + c.OuterEffect;
        *factor = depth * angular;
    }
    if (offset) *offset = ToWorldAxes(m_frame, local);
    return Finish(owner, point, lineOfSight, ray);
}

bool CSubspaceShape::SphereObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint,
                                  qvV3* offset, float* factor, bool lineOfSight, SubspaceRayRequest* ray,
                                  float speed) {
    const CSphereParameters& s = *m_sphere;
    RefreshFrame(owner, lumpCache);
    const qvV3 centre = Add(Row(m_frame, 3), ToWorldAxes(m_frame, Add(s.Offset, SpeedOffset(speed))));
    const qvBox box = TargetWorldBox(target);
    // The nearest part of the box decides, while offset and factor below use the target point.
    // With far radius 30, a box starting at 28 passes even if its point is at 32.
    if (qv_Box_PointDistanceSquared(box, centre) > s.FarRadiusSquared) return false;
    // With the flag set, offset and factor are measured from the owner's position, though the box
    // was tested against the sphere's centre.
    const qvV3 reference = s.UseOwnerPositionAsCenterOfAOE ? OwnerPosition(owner) : centre;
    const qvV3 point = TargetPoint(target, localPoint);
    const qvV3 d = Sub(point, reference);
    if (offset) *offset = d;
    if (factor)
        *factor = RadialFactor(Dot(d, d), s.NearRadiusSquared, s.NearRadius, s.RadiusRange, s.NearEffect, s.EffectRange,
                               s.FarEffect);
    return Finish(owner, point, lineOfSight, ray);
}

bool CSubspaceShape::ConeObject(QV::Lump* owner, QV::Lump** lumpCache, QV::Lump* target, const qvV3* localPoint,
                                qvV3* offset, float* factor, bool lineOfSight, SubspaceRayRequest* ray) {
    const CConeParameters& c = *m_cone;
    RefreshFrame(owner, lumpCache);
    const qvV3 apex = Add(Row(m_frame, 3), ToWorldAxes(m_frame, c.Offset));
    // A direction, so it is only rotated; adding the frame's position as for the apex would bend
    // it.
    const qvV3 axis = ToWorldAxes(m_frame, c.Axis);
    // FarDistance 0 has no depth limit here as in the point test.
    const float range = c.FarDistance == 0.0f ? std::numeric_limits<float>::infinity() : c.FarDistance;
    if (!qv_Cone_OverlapsBox(TargetWorldBox(target), apex, range, axis, c.CosOuterAngle)) return false;
    const qvV3 point = TargetPoint(target, localPoint);
    const qvV3 d = Sub(point, apex);
    if (offset) *offset = d;
    if (factor) {
        // A range of zero or less becomes 0, which makes RadialFactor return the near effect.
        // Unlike the point test, the factor here follows the straight distance from the apex and
        // has no angular part.
        const float range_ = c.DistanceRange > 0.0f ? c.DistanceRange : 0.0f;
        *factor = RadialFactor(Dot(d, d), c.NearDistanceSquared, c.NearDistance, range_, c.NearEffect,
                               c.DepthEffectRange, c.FarEffect);
    }
    return Finish(owner, point, lineOfSight, ray);
}

bool CSubspaceShape::GetBounds(QV::Lump* owner, qvBox* out) {
    switch (GetType()) {
        case kSubspaceNone:
            *out = {};
            return true;
        case kSubspaceSphere: {
            qvV3 centre{};
            // Rotation matters only for placing the centre; the sphere itself reaches one radius
            // along each world axis.
            FramePointToWorld(owner, m_sphere->Offset, {}, &centre);
            const float r = m_sphere->FarRadius;
            *out = {{centre.x - r, centre.y - r, centre.z - r}, {centre.x + r, centre.y + r, centre.z + r}};
            return true;
        }
        case kSubspaceCone: {
            const float r = m_cone->OuterRadius;
            const float f = m_cone->FarDistance;
            // The apex and the four corners of a square around the far disc, in frame axes along
            // z. For radius 5 and depth 10 the corners are (±5, ±5, 10), and the box of these
            // points also encloses the round cone.
            const qvV3 corners[5] = {{0, 0, 0}, {r, r, f}, {-r, r, f}, {-r, -r, f}, {r, -r, f}};
            qvV3 points[5];
            RefreshFrame(owner, nullptr);
            for (int i = 0; i < 5; ++i) points[i] = Add(Row(m_frame, 3), ToWorldAxes(m_frame, Add(corners[i], m_cone->Offset)));
            qv_Box_FromPoints(out, points, 5);
            return true;
        }
        default:
            // The output box is left untouched here, so the caller must check the result before
            // reading it.
            return false;
    }
}

bool CSubspaceShape::CheckLineOfSight(QV::Lump* owner, const qvV3& end, SubspaceRayRequest* ray) {
    const qvV3 start = Add(ray ? ray->start : qvV3{}, OwnerPosition(owner));
    const std::int32_t kind = ray ? ray->targetFlag : kRayWorldAndAccessories;
    // Written before the world is looked up, so the request holds the end point even when no ray
    // is cast.
    if (ray) ray->end = end;
    IVehicleRace* race = Vehicles_GetRace();
    QV::Lump* world = race ? race->GetWorldRoot() : nullptr;
    if (!world) return true;  // nothing to block it
    // Starts as the filter for both kinds of blocker; the two checks below narrow it, and any
    // other kind keeps it.
    QV::LumpRayFilter filter{QV::kRayFilter_Owner, 0, 0, kQvSightMaskBoth, kQvSightValueWorld, 0, 0};
    if (kind == kRayWorld) filter.ownerMask = kQvSightMaskWorld;
    if (kind == kRayAccessories) {
        filter.ownerMask = kQvSightMaskWorld;
        filter.ownerValue = kQvSightValueAccessories;
    }
    // The second member is the full vector from start to end, not a unit direction, so the
    // target's distance is part of the ray.
    const QV::LumpRay segment{start, Sub(end, start), 0};
    float distance = 0.0f;
    return !QV::Lump::RayIntersect(world, segment, &filter, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
}
