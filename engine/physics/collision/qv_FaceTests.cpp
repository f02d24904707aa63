// Face tests against rays, primitives, forms and shapes.
#include "engine/physics/collision/qv_FaceTests.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace {

// It is compared with a squared length in the box test, so it is a squared epsilon, not a length.
constexpr float kDegenerateEdge = kQvEpsilonSquared;

// A kind that data brought to a test that does not handle it: logged once per kind and test.
void Unsupported(std::atomic<std::uint32_t>& logged, const char* title, const char* text, int kind) {
    // The low five bits of the kind choose the mark, so kinds 32 apart share one: after kind 1 has
    // been logged, kind 33 stays silent for the same test.
    const std::uint32_t bit = 1u << (static_cast<std::uint32_t>(kind) & 31u);
    // fetch_or returns the marks as they were before the call, so when several threads meet the
    // same kind together, just one sees the bit clear and logs.
    if (!(logged.fetch_or(bit) & bit)) qv_Log("%s: %s (form kind %d)\n", title, text, kind);
}

// A face without a material counts as single-sided.
bool DoubleSided(const qvFace& face) { return face.material && (face.material->mFlags & QV::kMaterialFlag_DoubleSided); }

float Axis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Whether p (on the face's plane) lies in the triangle, within the edge tolerances, working in the two
// coordinates left when the normal's largest axis is dropped (ties to x, then y).
bool InsideTriangle(const qvFace& face, const qvV3& p) {
    // Dropping the axis along which the normal is largest keeps the projected triangle as big as
    // possible. A normal of (0.6, 0, 0.8) drops z and leaves u = x, v = y; dropping y there would
    // flatten the triangle to a line and make c12 zero.
    const float ax = std::fabs(face.normal.x), ay = std::fabs(face.normal.y), az = std::fabs(face.normal.z);
    int u = 1, v = 2;
    if (ax >= ay && ax >= az) {
        u = 1;
        v = 2;
    } else if (ay >= az) {
        u = 0;
        v = 2;
    } else {
        u = 0;
        v = 1;
    }
    const qvV3& v0 = face.vertices[0];
    const float e1u = Axis(face.vertices[1], u) - Axis(v0, u), e1v = Axis(face.vertices[1], v) - Axis(v0, v);
    const float e2u = Axis(face.vertices[2], u) - Axis(v0, u), e2v = Axis(face.vertices[2], v) - Axis(v0, v);
    const float qu = Axis(p, u) - Axis(v0, u), qv = Axis(p, v) - Axis(v0, v);
    // Solves p - v0 = wu * e1 + wv * e2 by 2D cross products. With e1 = (2, 0), e2 = (0, 2) and q
    // = (0.5, 1): c12 = 4 and c1q = 2 give wv = 0.5, c2q = -1 and c21 = -4 give wu = 0.25, and the
    // sum 0.75 is inside. Either winding works, because the sign cancels in the quotients.
    const float c12 = e1u * e2v - e1v * e2u;
    const float c1q = e1u * qv - e1v * qu;
    const float c2q = e2u * qv - e2v * qu;
    const float c21 = -c12;
    // Bounds the weight from above before the division. For a triangle with no projected area, any
    // non-zero c1q fails here and a zero one fails on the next line, so 0 / 0 is never formed.
    if (std::fabs(c1q) > kQvFaceRay_EdgeTolerance * std::fabs(c12)) return false;
    if (c12 == 0.0f) return false;
    const float wv = c1q / c12;
    if (wv < kQvFaceRay_EdgeSlack) return false;
    if (std::fabs(c2q) > kQvFaceRay_EdgeTolerance * std::fabs(c21)) return false;
    const float wu = c2q / c21;
    if (wu < kQvFaceRay_EdgeSlack) return false;
    // The two weights can each be in range while p lies past the edge opposite v0, as with 0.8 and
    // 0.8; the sum catches that.
    return wu + wv <= kQvFaceRay_EdgeTolerance;
}

// The nearest accepted hit over a list (see qv_FaceList_RayIntersect).
int ListRay(const qvFaceList* list, const qvV3& start, const qvV3& direction, bool infinite, const qvFaceRayFilter* filter,
            bool twoSided, qvFace** outFace, float* outLimit, qvV3* outPoint) {
    // The bound shrinks with each accepted hit, so later faces must be met no farther along the
    // ray. This is what makes the last accepted face the nearest one, whatever the list order.
    float accepted = infinite ? FLT_MAX : kQvFaceRay_SegmentLimit;
    int hit = 0;
    qvV3 hitPoint{};
    const int count = list ? list->count : 0;
    for (int i = 0; i < count; ++i) {
        qvFace* face = qv_FaceList_At(list, i);
        // The face test writes to a copy. A face that the filter then turns down must not shorten
        // the search, or it would hide accepted faces behind it.
        float limit = accepted;
        qvV3 p;
        if (!qv_Face_RayIntersect(start, direction, *face, &p, &limit, twoSided)) continue;
        // The filter's masks are applied only when the list's indirect field is zero; for other
        // lists the geometric hit alone decides.
        if (filter && !list->indirect) {
            // With mask 0x6 and value 0x2, material bits 0x3 pass (0x3 & 0x6 = 0x2) and 0x4 do
            // not. A face with no material passes this rule, and one with no owner passes the
            // next.
            if ((filter->flags & kQvFaceFilter_Material) && face->material &&
                (face->material->mRayFilter & filter->materialMask) != filter->materialValue) {
                continue;
            }
            if ((filter->flags & kQvFaceFilter_Owner) && face->owner &&
                (face->owner->ownerType & filter->ownerMask) != filter->ownerValue) {
                continue;
            }
        }
        accepted = limit;
        hit = 1;
        hitPoint = p;
        // Written on acceptance only, so after a miss the caller's pointer keeps its old value.
        // Callers must look at the return value first.
        if (outFace) *outFace = face;
    }
    // Unlike the face and the point, the limit is written on a miss too, and then holds the
    // starting bound: 1.0001 for a segment, FLT_MAX for an infinite ray.
    if (outLimit) *outLimit = accepted;
    if (hit && outPoint) *outPoint = hitPoint;
    return hit;
}

qvM34 Identity() {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    return m;
}

// The list must not be null; ListToForm has checked it before calling.
bool SphereList(const qvFaceList* list, const qvV3& centre, float radius) {
    for (int i = 0; i < list->count; ++i) {
        if (qv_Face_IntersectsSphere(*qv_FaceList_At(list, i), centre, radius)) return true;
    }
    return false;
}

// The list against a form, each face in order (see FaceListToFormIntersection).
bool ListToForm(const qvFaceList* list, const qvForm& form, const qvM34& inverse, const qvM34& placement, bool withMargin,
                float margin) {
    // This check covers every case below, several of which read list->count directly.
    if (!list) return false;
    switch (form.type) {
    case QV_FORM_ALIGNED_CUBOID: {
        // The form is const and may be tested again, so the margin grows a copy of its bounds.
        qvBox box = form.poly.bounds;
        if (withMargin) qv_Box_Grow(&box, margin);
        return qv_FaceList_IntersectsBox(box, list, &placement);
    }
    case QV_FORM_POLYHEDRON:
    case QV_FORM_WIREFRAME:
    case QV_FORM_POLYGON:
        for (int i = 0; i < list->count; ++i) {
            const qvFace& face = *qv_FaceList_At(list, i);
            // For these kinds the margin is not added as a distance: asking for one picks the
            // fuller test, which also accepts hull points lying on the face and has no early exit
            // on the face's plane.
            if (withMargin ? qv_Face_IntersectsPolyhedron(face, form, inverse, placement)
                           : qv_Face_IntersectsPolyhedronFast(face, form, inverse, placement)) {
                return true;
            }
        }
        return false;
    case QV_FORM_SPHERE: {
        qvV3 centre;
        // Only the centre is carried into the face frame; the radius is used as it is, so the
        // placement is expected not to scale.
        qv_V3_MulM34To(&centre, form.sphere.centre, placement);
        return SphereList(list, centre, form.sphere.radius + (withMargin ? margin : 0.0f));
    }
    case QV_FORM_TICTAC:
        for (int i = 0; i < list->count; ++i) {
            if (qv_Face_IntersectsCapsule(*qv_FaceList_At(list, i), form, &inverse, placement, withMargin ? margin : 0.0f)) {
                return true;
            }
        }
        return false;
    case QV_FORM_CUBOID: {
        qvM34 placed;
        // local_box is given in the cuboid's own frame, so its matrix and the placement are joined
        // into one transform, which the box test can then take like any other placement.
        qv_M34_Mul(&placed, form.cuboid.matrix, placement);
        return qv_FaceList_IntersectsBox(form.cuboid.local_box, list, &placed);
    }
    case QV_FORM_ROUNDED_POLYHEDRON:
        for (int i = 0; i < list->count; ++i) {
            // The rounded kind uses the full test with or without a margin, because only that one
            // puts spheres of the rounding radius at the hull points.
            if (qv_Face_IntersectsPolyhedron(*qv_FaceList_At(list, i), form, inverse, placement)) return true;
        }
        return false;
    default:
        Unsupported(qv_Physics_State().session.collision.unsupportedShapeLogged, "FaceListToFormIntersection",
                    "Unsupported shape", form.type);
        return false;
    }
}

// Fills both matrices in either case, so the tests behind it can take references and need no null
// handling.
void PlacementAndInverse(const qvM34* placement, qvM34* m, qvM34* inverse) {
    if (placement) {
        *m = *placement;
        qv_M34_Invert(inverse, *placement);
    } else {
        qv_M34_SetIdentity(m);
        qv_M34_SetIdentity(inverse);
    }
}

// The form's edges (as face-frame segments) and the face's edges (as form-frame segments).
bool FaceEdgesHitForm(const qvFace& face, const qvForm& form, const qvM34& inverse) {
    // Walks the face's edges 0-1, 1-2 and 2-0 in the form frame, where the form's ray test works.
    // The hull's edges against the face are the callers' part, done through SegmentHitsFace.
    for (int k = 0; k < 3; ++k) {
        qvV3 a, b;
        qv_V3_MulM34To(&a, face.vertices[k], inverse);
        qv_V3_MulM34To(&b, face.vertices[(k + 1) % 3], inverse);
        qvRay ray{a, {b.x - a.x, b.y - a.y, b.z - a.z}, false};
        float t = 0.0f;
        if (qv_Form_RayIntersect(form, ray, &t, nullptr, nullptr) != 0) return true;
    }
    return false;
}

bool SegmentHitsFace(const qvFace& face, const qvV3& a, const qvV3& b, float limit) {
    qvV3 d;
    qv_V3_SubTo(&d, b, a);
    // Two-sided, because the direction of an edge from a to b is arbitrary and must not decide the
    // answer. The limit is a by-value parameter, so the hit parameter written into it is dropped.
    return qv_Face_RayIntersect(a, d, face, nullptr, &limit, true) != 0;
}

}  // namespace

// ---- Rays, segments and lines ---------------------------------------------------------------------------

int qv_Face_RayIntersect(const qvV3& start, const qvV3& direction, const qvFace& face, qvV3* point, float* limit,
                         bool twoSided) {
    // Stands in when the caller passes no limit, which makes the test a segment test.
    float fallback = kQvFaceRay_SegmentLimit;
    float& lim = limit ? *limit : fallback;
    const float b = qv_V3_Dot(direction, face.normal);
    // A positive b means the ray travels along the normal and so comes from behind the face.
    if (!twoSided && !DoubleSided(face) && b > 0.0f) return 0;
    // Must come before the division by b. The direction is not normalised, so b grows with the
    // segment's length as well as with its angle to the plane.
    if (std::fabs(b) < kQvFaceRay_Parallel) return 0;
    qvV3 offset;
    qv_V3_SubTo(&offset, start, face.vertices[0]);
    const float g = qv_V3_Dot(face.normal, offset);
    // Checks 0 <= t <= lim by signs, without dividing. Starting 2 in front of the plane with
    // direction -4 along the normal: g = 2, b = -4, the bound is 4.0004, so it passes and t = 0.5.
    // For an infinite ray lim * b may overflow to infinity, and the comparison still holds.
    if (b <= 0.0f) {
        if (g < 0.0f || g > -(lim * b)) return 0;
    } else {
        if (g > 0.0f || -g > lim * b) return 0;
    }
    const float t = -g / b;
    qvV3 p;
    qv_V3_AddScaledTo(&p, start, direction, t);
    if (!InsideTriangle(face, p)) return 0;
    // The outputs are written only once the point is known to be inside, so a miss leaves the
    // caller's limit and point untouched. ListRay counts on this.
    lim = t;
    if (point) *point = p;
    return 1;
}

int qv_FaceList_RayIntersect(const qvFaceList* list, const qvFaceRay& ray, const qvFaceRayFilter* filter, qvFace** face,
                             float* limit, qvV3* point) {
    // A filter whose flags are zero behaves just like no filter: no mask is applied and back faces
    // stay culled.
    const bool twoSided = filter && filter->flags != 0;
    return ListRay(list, ray.start, ray.direction, ray.infinite != 0, filter, twoSided, face, limit, point);
}

int qv_FaceList_RayIntersectSimple(const qvFaceRay& ray, const qvFaceList* list, qvFace** face, float* limit) {
    return qv_FaceList_RayIntersect(list, ray, nullptr, face, limit, nullptr);
}

bool qv_FaceList_SegmentHit(const qvV3& from, const qvFaceList* list, const qvV3& to, qvV3* point) {
    qvV3 d;
    // The direction is the full difference, not a unit vector, so t = 1 falls on the end point and
    // the segment limit fits.
    qv_V3_SubTo(&d, to, from);
    return ListRay(list, from, d, false, nullptr, true, nullptr, nullptr, point) != 0;
}

int qv_Face_RayRecordIntersect(const qvFace& face, const qvFaceRay& ray) {
    float limit = ray.infinite ? FLT_MAX : kQvFaceRay_SegmentLimit;
    // Culls back faces unless the material is double-sided, as twoSided keeps its default of
    // false.
    return qv_Face_RayIntersect(ray.start, ray.direction, face, nullptr, &limit);
}

bool qv_Face_LineIntersect(const qvV3& point, const qvV3& direction, const qvFace& face, qvV3* hit, float* t) {
    const float b = qv_V3_Dot(direction, face.normal);
    if (std::fabs(b) < kQvFaceRay_Parallel) return false;
    qvV3 offset;
    qv_V3_SubTo(&offset, point, face.vertices[0]);
    // There is no range check, so the parameter may be negative, meaning a point behind the given
    // one.
    const float at = -qv_V3_Dot(face.normal, offset) / b;
    qvV3 p;
    qv_V3_AddScaledTo(&p, point, direction, at);
    if (!InsideTriangle(face, p)) return false;
    if (hit) *hit = p;
    if (t) *t = at;
    return true;
}

qvFace* qv_FaceList_LineIntersect(const qvV3& point, const qvFaceList* list, const qvV3& direction, qvV3* hit) {
    const int count = list ? list->count : 0;
    for (int i = 0; i < count; ++i) {
        qvFace* face = qv_FaceList_At(list, i);
        // Stops at the first face met, so hit belongs to that face, which need not be the nearest
        // to the point.
        if (qv_Face_LineIntersect(point, direction, *face, hit, nullptr)) return face;
    }
    return nullptr;
}

// ---- Primitives -------------------------------------------------------------------------------------------

bool qv_Face_IntersectsSphere(const qvFace& face, const qvV3& centre, float radius) {
    // The signed distance of the centre from the face's plane; this needs a unit normal and a
    // planeDistance equal to normal . vertex.
    const float s = qv_V3_Dot(face.normal, centre) - face.planeDistance;
    if (std::fabs(s) > radius) return false;
    // The squared radius of the circle that the sphere cuts from the plane: radius 5 at distance 3
    // gives 25 - 9 = 16, a circle of radius 4.
    const float h = radius * radius - s * s;
    const float r2 = radius * radius;
    bool outside = false;
    for (int i = 0; i < 3; ++i) {
        const qvV3& vi = face.vertices[i];
        const qvV3& vj = face.vertices[(i + 1) % 3];
        const qvV3& vo = face.vertices[(i + 2) % 3];
        qvV3 edge;
        qv_V3_SubTo(&edge, vj, vi);
        // w lies in the plane at right angles to the edge and is as long as the edge, so D is the
        // centre's distance from the edge line times that length.
        const qvV3 w = qv_V3_CrossOf(face.normal, edge);
        const float base = qv_V3_Dot(w, vi);
        const float D = qv_V3_Dot(w, centre) - base;
        const float Do = qv_V3_Dot(w, vo) - base;
        // The centre is outside an edge when it and the opposite vertex are on different sides.
        // Comparing the two signs makes the test independent of winding, and a centre exactly
        // above the edge line is not outside.
        if (!((Do > 0.0f && D < 0.0f) || (Do < 0.0f && D > 0.0f))) continue;
        outside = true;
        // Compares squares to avoid a root. If the circle does not even reach the line of an edge
        // it lies outside of, it cannot reach the triangle beyond, so this ends the whole test.
        if (D * D > qv_V3_LengthSquared(w) * h) return false;
        qvV3 toCentre;
        qv_V3_SubTo(&toCentre, centre, vi);
        // Places the centre along the edge: below 0 the nearest point is vi, above the squared
        // edge length it is vj, and between them the circle reaches the edge itself. Corners are
        // compared by full 3D distance with the sphere's radius, not with the circle's.
        const float E = qv_V3_Dot(toCentre, edge);
        if (E < 0.0f) {
            // Missing this corner settles nothing yet: the centre may be outside a second edge
            // that the sphere does reach, so the loop goes on.
            if (qv_V3_LengthSquared(toCentre) <= r2) return true;
        } else if (E > qv_V3_LengthSquared(edge)) {
            qvV3 toNext;
            qv_V3_SubTo(&toNext, centre, vj);
            if (qv_V3_LengthSquared(toNext) <= r2) return true;
        } else {
            return true;
        }
    }
    // With no edge crossed outward the centre projects into the triangle and the plane check was
    // enough; otherwise no edge or corner was reached.
    return !outside;
}

bool qv_Face_IntersectsSphereDistance(const qvV3& centre, const qvFace& face, float radius, float* distance) {
    const float s = std::fabs(qv_V3_Dot(face.normal, centre) - face.planeDistance);
    if (s > radius) return false;
    for (int i = 0; i < 3; ++i) {
        const qvV3& vi = face.vertices[i];
        qvV3 edge;
        qv_V3_SubTo(&edge, face.vertices[(i + 1) % 3], vi);
        const qvV3 w = qv_V3_CrossOf(face.normal, edge);
        const float base = qv_V3_Dot(w, vi);
        const float D = qv_V3_Dot(w, centre) - base;
        const float Do = qv_V3_Dot(w, face.vertices[(i + 2) % 3]) - base;
        if (!((Do > 0.0f && D < 0.0f) || (Do < 0.0f && D > 0.0f))) continue;
        const float length = qv_V3_Length(w);
        // Uses the sphere's radius and not that of the cut circle, and ignores where the edge
        // ends. With radius 5, plane distance 3 and 4.5 from an edge line this accepts, while
        // qv_Face_IntersectsSphere rejects since 20.25 > 16.
        if (std::fabs(D) > radius * length) return false;
    }
    if (distance) *distance = s;
    return true;
}

bool qv_Face_IntersectsCapsule(const qvFace& face, const qvForm& capsule, const qvM34* inverse, const qvM34& placement,
                               float margin) {
    const qvFormTicTac& c = capsule.tictac;
    const float R = c.radius + margin;
    qvV3 ends[2];
    qv_V3_MulM34To(&ends[0], c.end0, placement);
    qv_V3_MulM34To(&ends[1], c.end1, placement);
    const float s0 = qv_V3_Dot(face.normal, ends[0]) - face.planeDistance;
    const float s1 = qv_V3_Dot(face.normal, ends[1]) - face.planeDistance;
    // Both ends beyond the radius on the same side keep the whole axis there, so the capsule
    // cannot reach the plane.
    if ((s0 > R && s1 > R) || (s0 < -R && s1 < -R)) return false;
    qvV3 local[3];
    for (int k = 0; k < 3; ++k) {
        // Without an inverse the placement must be rigid: the transposed rotation undoes it only
        // when its rows are unit length and at right angles.
        if (inverse) {
            qv_V3_MulM34To(&local[k], face.vertices[k], *inverse);
        } else {
            // The rigid inverse: the translation taken off, then the transposed rotation.
            const qvV3 p{face.vertices[k].x - placement.m[3][0], face.vertices[k].y - placement.m[3][1],
                         face.vertices[k].z - placement.m[3][2]};
            local[k] = {p.x * placement.m[0][0] + p.y * placement.m[0][1] + p.z * placement.m[0][2],
                        p.x * placement.m[1][0] + p.y * placement.m[1][1] + p.z * placement.m[1][2],
                        p.x * placement.m[2][0] + p.y * placement.m[2][1] + p.z * placement.m[2][2]};
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (qv_Segment_IntersectsCapsule(local[k], local[(k + 1) % 3], c.end0, c.end1, c.radius) != 0) return true;
    }
    // Catches an axis that pierces the inside of the face, which need not come near any face edge.
    if (SegmentHitsFace(face, ends[0], ends[1], kQvFaceRay_SegmentLimit)) return true;
    const float s[2] = {s0, s1};
    // Covers an end that hovers over the face's interior within R, where neither the face's edges
    // nor the axis has given a hit.
    for (int e = 0; e < 2; ++e) {
        if (std::fabs(s[e]) > R) continue;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const qvV3& vk = face.vertices[k];
            qvV3 edge;
            qv_V3_SubTo(&edge, face.vertices[(k + 1) % 3], vk);
            const qvV3 w = qv_V3_CrossOf(face.normal, edge);
            const float value = qv_V3_Dot(w, ends[e]);
            const float a = qv_V3_Dot(w, vk);
            const float o = qv_V3_Dot(w, face.vertices[(k + 2) % 3]);
            // For each edge the end must lie in the strip between the edge line and the opposite
            // vertex; the three strips overlap in exactly the triangle. min and max make it work
            // for either winding, and the borders count as inside.
            inside = value >= std::min(a, o) && value <= std::max(a, o);
        }
        if (inside) return true;
    }
    return false;
}

bool qv_Face_IntersectsPolyhedron(const qvFace& face, const qvForm& form, const qvM34& inverse, const qvM34& placement) {
    const qvPolyhedron* hull = form.Polyhedron();
    if (!hull) return false;
    if (FaceEdgesHitForm(face, form, inverse)) return true;
    // Needed besides the face's edges: a hull corner can poke through the middle of a large face
    // without any face edge touching the hull.
    for (int k = 0; k < hull->num_edges; ++k) {
        qvV3 a, b;
        qv_V3_MulM34To(&a, hull->points[hull->edges[k].a], placement);
        qv_V3_MulM34To(&b, hull->points[hull->edges[k].b], placement);
        if (SegmentHitsFace(face, a, b, kQvFaceRay_SegmentLimit)) return true;
    }
    // For the other kinds the radius is 0, so the sphere test below accepts only hull points lying
    // on the face itself.
    const float rounding = form.type == QV_FORM_ROUNDED_POLYHEDRON ? form.poly.rounding : 0.0f;
    for (int k = 0; k < hull->num_points; ++k) {
        qvV3 p;
        qv_V3_MulM34To(&p, hull->points[k], placement);
        if (qv_Face_IntersectsSphere(face, p, rounding)) return true;
    }
    return false;
}

bool qv_Face_IntersectsPolyhedronFast(const qvFace& face, const qvForm& form, const qvM34& inverse, const qvM34& placement) {
    const qvPolyhedron* hull = form.Polyhedron();
    if (!hull || hull->num_points <= 0) return false;
    // The face plane in the form frame.
    qvV3 n, onPlane;
    // The normal is a direction, so it takes the rotation alone, while the point on the plane
    // takes the translation as well.
    qv_V3_MulM34RotationTo(&n, face.normal, inverse);
    qv_V3_MulM34To(&onPlane, face.vertices[0], inverse);
    const float d = qv_V3_Dot(n, onPlane);
    const auto classOf = [&](const qvV3& p) {
        const float s = qv_V3_Dot(n, p) - d;
        // A point exactly on the plane is a class of its own. An edge from the plane upwards
        // therefore counts as crossing and is tested, while one lying wholly in the plane is
        // skipped.
        return s > 0.0f ? 1 : (s < 0.0f ? 2 : 0);
    };
    bool straddled = false;
    for (int k = 0; k < hull->num_edges; ++k) {
        const qvV3& pa = hull->points[hull->edges[k].a];
        const qvV3& pb = hull->points[hull->edges[k].b];
        if (classOf(pa) == classOf(pb)) continue;
        straddled = true;
        qvV3 a, b;
        qv_V3_MulM34To(&a, pa, placement);
        qv_V3_MulM34To(&b, pb, placement);
        // The limit is exactly 1 here, without the small overshoot the fuller test allows.
        if (SegmentHitsFace(face, a, b, 1.0f)) return true;
    }
    // When no edge changes class the hull stays on one side of the face's plane, and the costlier
    // edge tests in the form frame are spared.
    if (!straddled) return false;
    // The hull may cross the plane only outside the triangle and still be pierced by the
    // triangle's edges, as when a narrow face pokes into one large side.
    return FaceEdgesHitForm(face, form, inverse);
}

bool qv_Face_IntersectsBox(const qvFace& face, const qvBox& box, const qvM34& placement) {
    // The rows of the placement are the box's axes in the face frame.
    const qvV3 axes[3] = {{placement.m[0][0], placement.m[0][1], placement.m[0][2]},
                          {placement.m[1][0], placement.m[1][1], placement.m[1][2]},
                          {placement.m[2][0], placement.m[2][1], placement.m[2][2]}};
    const float half[3] = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f};
    const qvV3 localCentre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    qvV3 centre;
    qv_V3_MulM34To(&centre, localCentre, placement);
    // True when the axis separates the two (touching intervals do not).
    const auto separates = [&](const qvV3& axis) {
        const float c = qv_V3_Dot(axis, centre);
        const float r = half[0] * std::fabs(qv_V3_Dot(axis, axes[0])) + half[1] * std::fabs(qv_V3_Dot(axis, axes[1])) +
                        half[2] * std::fabs(qv_V3_Dot(axis, axes[2]));
        float lo = qv_V3_Dot(axis, face.vertices[0]);
        float hi = lo;
        for (int k = 1; k < 3; ++k) {
            const float p = qv_V3_Dot(axis, face.vertices[k]);
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
        return lo > c + r || hi < c - r;
    };
    {
        // Along its own normal the triangle shrinks to the single value planeDistance. With c = 5
        // and r = 2 the box covers 3 to 7, so a plane at 7 still touches and one at 7.5 is
        // separate.
        const float c = qv_V3_Dot(face.normal, centre);
        const float r = half[0] * std::fabs(qv_V3_Dot(face.normal, axes[0])) +
                        half[1] * std::fabs(qv_V3_Dot(face.normal, axes[1])) +
                        half[2] * std::fabs(qv_V3_Dot(face.normal, axes[2]));
        if (face.planeDistance > c + r || face.planeDistance < c - r) return false;
    }
    for (const qvV3& axis : axes) {
        if (separates(axis)) return false;
    }
    // The three edges crossed with the three box axes give up to nine more axes. They find the
    // gaps between an edge of the face and an edge of the box that neither the face normal nor the
    // box axes show.
    for (int k = 0; k < 3; ++k) {
        qvV3 edge;
        qv_V3_SubTo(&edge, face.vertices[(k + 1) % 3], face.vertices[k]);
        for (const qvV3& axis : axes) {
            const qvV3 cross = qv_V3_CrossOf(axis, edge);
            if (qv_V3_LengthSquared(cross) <= kDegenerateEdge) continue;  // parallel: no axis
            if (separates(cross)) return false;
        }
    }
    return true;
}

// ---- Planes ------------------------------------------------------------------------------------------------

bool qv_Face_HasVertexBelowPlane(const qvFace& face, const qvPlane& plane) {
    for (const qvV3& v : face.vertices) {
        // A vertex exactly on the plane counts as below.
        if (qv_V3_Dot(plane.n, v) - plane.d <= 0.0f) return true;
    }
    return false;
}

bool qv_FaceList_HasVertexBelowPlane(const qvFaceList* list, const qvPlane& plane) {
    // A null list behaves like an empty one and gives false.
    for (int i = 0; list && i < list->count; ++i) {
        if (qv_Face_HasVertexBelowPlane(*qv_FaceList_At(list, i), plane)) return true;
    }
    return false;
}

bool qv_Face_StraddlesPlane(const qvFace& face, const qvPlane& plane) {
    bool allAbove = true, allBelow = true;
    for (const qvV3& v : face.vertices) {
        const float s = qv_V3_Dot(plane.n, v) - plane.d;
        // A zero distance clears both flags, so a face that merely touches the plane straddles it:
        // distances 0, 1 and 2 give true.
        allAbove = allAbove && s > 0.0f;
        allBelow = allBelow && s < 0.0f;
    }
    return !allAbove && !allBelow;
}

bool qv_FaceList_FindStraddling(const qvPlane& plane, const qvFaceList* list, qvFace** face) {
    for (int i = 0; list && i < list->count; ++i) {
        qvFace* candidate = qv_FaceList_At(list, i);
        if (qv_Face_StraddlesPlane(*candidate, plane)) {
            // The first match in list order is reported; without one, the caller's pointer is left
            // as it was.
            if (face) *face = candidate;
            return true;
        }
    }
    return false;
}

// ---- Forms and shapes ------------------------------------------------------------------------------------------

bool qv_Form_TakesPart(const qvForm& form) {
    // One shared bit between the form's exclusion flags and the world mask is enough to leave the
    // form out.
    return form.disabled == 0 && !(form.collision_exclusion_flags & qv_Physics_GetWorldCollisionMask());
}

bool qv_DynFace_IntersectsForm(const qvFace& face, const qvForm& form, const qvM34* placement) {
    // Filled only in the cases that need both directions; the box and sphere cases work from the
    // placement alone.
    qvM34 m, inverse;
    switch (form.type) {
    case QV_FORM_ALIGNED_CUBOID:
        return qv_Face_IntersectsBox(face, form.poly.bounds, placement ? *placement : Identity());
    case QV_FORM_POLYHEDRON:
    case QV_FORM_WIREFRAME:
    case QV_FORM_POLYGON:
        PlacementAndInverse(placement, &m, &inverse);
        return qv_Face_IntersectsPolyhedronFast(face, form, inverse, m);
    case QV_FORM_SPHERE: {
        qvV3 centre = form.sphere.centre;
        if (placement) qv_V3_MulM34To(&centre, form.sphere.centre, *placement);
        return qv_Face_IntersectsSphere(face, centre, form.sphere.radius);
    }
    case QV_FORM_TICTAC:
        PlacementAndInverse(placement, &m, &inverse);
        return qv_Face_IntersectsCapsule(face, form, &inverse, m, 0.0f);
    case QV_FORM_ROUNDED_POLYHEDRON:
        PlacementAndInverse(placement, &m, &inverse);
        return qv_Face_IntersectsPolyhedron(face, form, inverse, m);
    default:
        Unsupported(qv_Physics_State().session.collision.unsupportedFormLogged, "qv_DynFace_IntersectsForm",
                    "Unsupported form", form.type);
        return false;
    }
}

bool qv_DynFace_IntersectsShape(const qvFace& face, const qvShape& shape, const qvM34* placement) {
    // Each form in the chain is tested under the same placement, and qv_Form_TakesPart is not
    // consulted, so disabled forms count too.
    for (const qvForm* form = shape.forms; form; form = form->next) {
        if (qv_DynFace_IntersectsForm(face, *form, placement)) return true;
    }
    return false;
}

bool FaceListToFormIntersection(const qvFaceList* list, const qvForm& form, const qvM34& inverse, const qvM34& placement) {
    return ListToForm(list, form, inverse, placement, false, 0.0f);
}

bool FaceListToFormIntersectionMargin(const qvFaceList* list, const qvForm& form, const qvM34& inverse,
                                      const qvM34& placement, float margin) {
    return ListToForm(list, form, inverse, placement, true, margin);
}

bool qv_FaceList_IntersectsForm(const qvForm& form, const qvFaceList* list, const qvM34* placement, float margin) {
    qvM34 m, inverse;
    PlacementAndInverse(placement, &m, &inverse);
    return FaceListToFormIntersectionMargin(list, form, inverse, m, margin);
}

bool qv_FaceList_IntersectsShape(const qvFaceList* list, const qvShape& shape, const qvM34* placement) {
    qvM34 m, inverse;
    // Inverted once before the loop, as all forms of the shape share the placement.
    PlacementAndInverse(placement, &m, &inverse);
    for (const qvForm* form = shape.forms; form; form = form->next) {
        if (FaceListToFormIntersectionMargin(list, *form, inverse, m, kQvFaceList_Margin)) return true;
    }
    return false;
}

bool qv_FaceList_IntersectsActiveShape(const qvShape& shape, const qvFaceList* list, const qvM34* placement) {
    qvM34 m, inverse;
    PlacementAndInverse(placement, &m, &inverse);
    for (const qvForm* form = shape.forms; form; form = form->next) {
        if (!qv_Form_TakesPart(*form)) continue;
        // Runs without a margin, so polyhedron kinds go through the fast test here, unlike in
        // qv_FaceList_IntersectsShape.
        if (FaceListToFormIntersection(list, *form, inverse, m)) return true;
    }
    return false;
}

bool qv_FaceList_IntersectsBox(const qvBox& box, const qvFaceList* list, const qvM34* placement) {
    // Must come before the query box is read. q refers to that stored box through the whole loop,
    // so nothing called inside may set it again. It is set even when the list is null.
    qv_CollisionQuery_SetBox(&box, placement);
    const qvCollisionQueryBox& q = qv_CollisionQuery_GetBox();
    qvBox bounds;
    qvV3 centre;
    qv_Box_Transform(&bounds, box, q.placement);
    qv_V3_MulM34To(&centre, q.centre, q.placement);
    for (int i = 0; list && i < list->count; ++i) {
        const qvFace& face = *qv_FaceList_At(list, i);
        // The cheapest rejection comes first: the face's plane lies farther from the box's centre
        // than the query radius.
        if (std::fabs(qv_V3_Dot(face.normal, centre) - face.planeDistance) > q.radius) continue;
        // A bit common to all three outcodes means that all vertices are beyond the same side of
        // the bounds, so the triangle cannot enter. Vertices beyond different sides prove nothing
        // and go on to the clip.
        if (qv_Box_Outcode(bounds, face.vertices[0]) & qv_Box_Outcode(bounds, face.vertices[1]) &
            qv_Box_Outcode(bounds, face.vertices[2])) {
            continue;
        }
        qvV3 v[3];
        // In the box's own frame the clip can use the untransformed box, whose sides are aligned
        // with the axes, however the placement turns it.
        for (int k = 0; k < 3; ++k) qv_V3_MulM34To(&v[k], face.vertices[k], q.inverse);
        if (qv_Triangle_SurvivesBoxClip(v[0], v[1], v[2], box)) return true;
    }
    return false;
}
