// Rays and segments against collision forms and shapes.
#include <cmath>

#include "engine/maths/forms/qv_FormContact.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

// Writes the answer shared by the tests here for a start inside a solid. The zero normal is a
// placeholder: qv_Shape_RayIntersect replaces it with the reversed ray direction when it sees code
// −1.
void qv_FormRay_Inside(const qvRay& ray, float* t, qvV3* point, qvV3* normal) {
    if (t != nullptr) *t = 0.0f;
    if (point != nullptr) *point = ray.start;
    if (normal != nullptr) *normal = {0.0f, 0.0f, 0.0f};
}

// The faces of a hull (pushed out by `push`) clip the ray to [t_enter, ...]. Returns the entry face, or
// −1 when the ray misses; *outside says whether the start lies outside some pushed face.
int qv_FormRay_Clip(const qvRay& ray, const qvPolyhedron& hull, float push, float* t_enter, bool* outside) {
    // enter starts at 0, so planes crossed behind the start never become the entry. A start inside
    // the hull therefore usually ends with no entry face and returns −1, just like a miss; callers
    // must read *outside before they trust the return value.
    float enter = 0.0f;
    int entry = -1;
    bool missed = false;
    *outside = false;
    // Faces left before the entry are checked once the entry is known.
    float exit = kQvFloatMax;
    for (int f = 0; f < hull.num_planes; ++f) {
        const qvPlane& plane = hull.planes[f];
        // s is how far the start lies below the pushed plane, e how fast the ray moves against the
        // normal; the crossing is at t = −s / e. Example: plane x = 1, start x = 3, delta x = −4
        // gives s = −2, e = 4 and t = 0.5, which is x = 1.
        const float s = plane.d + push - qv_V3_Dot(plane.n, ray.start);
        const float e = -qv_V3_Dot(plane.n, ray.delta);
        // One violated plane is enough to be outside. A start exactly on a plane has s = 0 and
        // counts as inside it.
        if (s < 0.0f) {
            *outside = true;
        }
        // A parallel ray keeps its side of the plane for its whole length: outside it can never
        // enter, inside the plane sets no limit. Skipping on also keeps the division below from
        // dividing by zero.
        if (e == 0.0f) {
            missed = missed || s < 0.0f;
            continue;
        }
        const float ti = -s / e;
        if (e > 0.0f) {
            // The hull is entered when the last of the facing planes is crossed, so the largest t
            // wins; on a tie the later face is kept.
            if (ti >= enter) {
                enter = ti;
                entry = f;
            }
            // A facing plane first reached after t = 1 means the ray ends before the hull. The
            // loop still runs on, because *outside has to take every face into account.
            missed = missed || ti > 1.0f;
        } else {
            exit = ti < exit ? ti : exit;
        }
    }
    *t_enter = enter;
    // Leaving one plane before the last one is entered means the ray passes beside the hull. Equal
    // values still hit, so a ray that just touches an edge counts.
    if (missed || entry < 0 || exit < enter) {
        return -1;
    }
    return entry;
}

// p lies within every face of the hull but `skip` (a small margin for points on shared edges).
bool qv_FormRay_WithinOtherFaces(const qvPolyhedron& hull, const qvV3& p, int skip) {
    for (int f = 0; f < hull.num_planes; ++f) {
        if (f != skip && qv_Plane_SignedDistance(hull.planes[f], p) > 1e-5f) {
            return false;
        }
    }
    return true;
}

// The ray against the hull's faces pushed out by r: the entry face + 1 (t in *enter) when the entry
// point, moved back by r along that face's normal, lies over the face (within every other face); −1 when
// the start lies within every pushed face and, moved back along its most violated face, over that face;
// otherwise 0 (the start or entry lies off the faces, near an edge or corner).
int qv_FormRay_ExpandedFaces(const qvRay& ray, const qvPolyhedron& hull, float r, float* enter) {
    // Pushed planes meet in sharp corners that reach further than r from the hull. For a cube of
    // half size 1 and r = 1 the pushed corner (2,2,2) is about 1.73 from the corner (1,1,1). That
    // is why an entry point is accepted only if it projects back onto its own face.
    bool outside;
    const int entry = qv_FormRay_Clip(ray, hull, r, enter, &outside);
    if (outside) {
        if (entry < 0) {
            return 0;
        }
        qvV3 back;
        qv_V3_AddScaledTo(&back, ray.start, ray.delta, *enter);
        qv_V3_SubScaled(&back, hull.planes[entry].n, r);
        return qv_FormRay_WithinOtherFaces(hull, back, entry) ? entry + 1 : 0;
    }
    // The start is inside all pushed planes here. Both callers have already returned if the start
    // lies in the hull itself, which also covers a hull without planes, so a face to measure
    // against exists.
    int worst = 0;
    float worst_value = -kQvFloatMax;
    for (int f = 0; f < hull.num_planes; ++f) {
        const float v = qv_Plane_SignedDistance(hull.planes[f], ray.start);
        if (v > worst_value) {
            worst_value = v;
            worst = f;
        }
    }
    qvV3 back;
    // Moves the start back onto the plane it is furthest beyond. If that point is over the face,
    // the face is the nearest part of the hull and the start is within r of it; otherwise an edge
    // or corner is nearer and has to decide.
    qv_V3_SubScaledTo(&back, ray.start, hull.planes[worst].n, worst_value > 0.0f ? worst_value : 0.0f);
    return qv_FormRay_WithinOtherFaces(hull, back, worst) ? -1 : 0;
}

}  // namespace

int qv_Ray_HitPlane(const qvRay& ray, const qvPlane& plane, float* t, qvV3* point, qvV3* normal) {
    // A start exactly on the plane has s0 = 0 and is not inside; if the ray then goes into the
    // solid, it hits at t = 0.
    const float s0 = qv_Plane_SignedDistance(plane, ray.start);
    if (s0 < 0.0f) {
        qv_FormRay_Inside(ray, t, point, normal);
        return -1;
    }
    const float s1 = s0 + qv_V3_Dot(plane.n, ray.delta);
    // From here on s0 ≥ 0 and s1 < 0, so the divisor below is always positive.
    if (s1 >= 0.0f) {
        return 0;
    }
    // The signed distance changes linearly along the ray: s0 = 3 and s1 = −1 give t = 3 / 4.
    const float hit = s0 / (s0 - s1);
    if (t != nullptr) *t = hit;
    if (point != nullptr) qv_V3_AddScaledTo(point, ray.start, ray.delta, hit);
    if (normal != nullptr) *normal = plane.n;
    return 1;
}

// Also serves Polygon forms. A start on the surface counts as inside, even when the ray leads away
// from the hull.
int qv_Ray_HitHull(const qvRay& ray, const qvPolyhedron& hull, float* t, qvV3* point, qvV3* normal) {
    float enter;
    bool outside;
    const int entry = qv_FormRay_Clip(ray, hull, 0.0f, &enter, &outside);
    // This has to come before the entry test, since the clip gives −1 for an inside start as well
    // as for a miss.
    if (!outside) {
        qv_FormRay_Inside(ray, t, point, nullptr);
        if (normal != nullptr) *normal = {0.0f, 0.0f, 0.0f};
        return -1;
    }
    if (entry < 0) {
        return 0;
    }
    if (t != nullptr) *t = enter;
    if (point != nullptr) qv_V3_AddScaledTo(point, ray.start, ray.delta, enter);
    if (normal != nullptr) *normal = hull.planes[entry].n;
    // The + 1 keeps a hit on face 0 apart from the 0 that means no hit.
    return entry + 1;
}

// Works from the cheapest answer to the dearest: start in the hull, then the pushed faces, then
// one capsule per edge. The faces settle what lies over a face; the capsules settle the rounded
// edges and, through their ends, the corners.
int qv_Ray_HitRoundedHull(const qvRay& ray, const qvPolyhedron& hull, float r, float* t, qvV3* point, qvV3* normal) {
    // Inside the hull itself.
    if (qv_Hull_ContainsPoint(hull, ray.start)) {
        qv_FormRay_Inside(ray, t, point, normal);
        return -1;
    }
    // Through a face pushed out by r, or starting within r over a face.
    float enter;
    // A 0 here is not yet a miss, only that no face decides; the edge loop below gives the final
    // answer.
    const int code = qv_FormRay_ExpandedFaces(ray, hull, r, &enter);
    if (code < 0) {
        qv_FormRay_Inside(ray, t, point, normal);
        return -1;
    }
    if (code > 0) {
        if (t != nullptr) *t = enter;
        if (point != nullptr) qv_V3_AddScaledTo(point, ray.start, ray.delta, enter);
        if (normal != nullptr) *normal = hull.planes[code - 1].n;
        return code;
    }
    // Near an edge: the edges as capsules.
    float best = 2.0f;
    int result = 0;
    for (int e = 0; e < hull.num_edges; ++e) {
        qvV3 hit_point, hit_normal;
        float hit_t;
        const int capsule = qv_Ray_IntersectCapsule(ray.start, ray.delta, hull.points[hull.edges[e].a],
                                                    hull.points[hull.edges[e].b], r, &hit_point, &hit_normal, &hit_t);
        // A start inside one capsule is inside the rounded hull, whatever other edges reported.
        // This overwrites outputs already written for an earlier edge.
        if (capsule < 0) {
            qv_FormRay_Inside(ray, t, point, normal);
            return -1;
        }
        // Keeps the nearest capsule hit, the first of equals. The result is 1 whichever edge was
        // hit, so the code carries no edge index.
        if (capsule > 0 && hit_t < best) {
            best = hit_t;
            result = 1;
            if (t != nullptr) *t = hit_t;
            if (point != nullptr) *point = hit_point;
            if (normal != nullptr) *normal = hit_normal;
        }
    }
    return result;
}

// The face part of the rounded hull test, for a segment. −1 and positive codes are final, but 0
// leaves open whether the segment comes within r of an edge or corner.
int qv_Segment_HitsExpandedHull(const qvV3& start, const qvV3& end, float r, const qvPolyhedron& hull) {
    if (qv_Hull_ContainsPoint(hull, start)) {
        return -1;
    }
    const qvRay ray = {start, {end.x - start.x, end.y - start.y, end.z - start.z}, false};
    float enter;
    return qv_FormRay_ExpandedFaces(ray, hull, r, &enter);
}

int qv_Ray_HitSphere(const qvRay& ray, const qvV3& centre, float radius, float* t, qvV3* point, qvV3* normal) {
    const qvV3 to_centre = {centre.x - ray.start.x, centre.y - ray.start.y, centre.z - ray.start.z};
    const float distance_squared = qv_V3_Dot(to_centre, to_centre);
    const float r2 = radius * radius;
    // Strictly less: a start on the surface goes on to the hit test, where a ray heading inwards
    // gets t = 0.
    if (distance_squared < r2) {
        qv_FormRay_Inside(ray, t, point, normal);
        return -1;
    }
    const float length_squared = qv_V3_Dot(ray.delta, ray.delta);
    // A ray shorter than about 0.001 that starts outside is taken as a miss, which keeps the
    // divisions by its length away from zero.
    if (length_squared < 1e-6f) {
        return 0;
    }
    // k is the ray parameter closest to the centre and h the squared distance from the centre to
    // the line there. Example: start at the origin, delta (10,0,0), centre (5,3,0), radius 5 give
    // k = 0.5, h = 34 − 25 = 9 and a hit at 0.5 − √(16/100) = 0.1, the point (1,0,0).
    const float k = qv_V3_Dot(ray.delta, to_centre) / length_squared;
    const float h = distance_squared - k * k * length_squared;
    if (h > r2) {
        return 0;
    }
    // The smaller root is where the line enters the sphere. The larger one is not needed, because
    // a start inside has already returned.
    const float hit = k - std::sqrt((r2 - h) / length_squared);
    if (hit < 0.0f || hit > 1.0f) {
        return 0;
    }
    qvV3 at;
    qv_V3_AddScaledTo(&at, ray.start, ray.delta, hit);
    if (t != nullptr) *t = hit;
    if (point != nullptr) *point = at;
    if (normal != nullptr) qv_V3_NormaliseTo(normal, {at.x - centre.x, at.y - centre.y, at.z - centre.z});
    return 1;
}

int qv_Ray_HitCuboid(const qvRay& ray, const qvBox& local_box, const qvM34& matrix, float* t, qvV3* point,
                     qvV3* normal) {
    qvM34 inverse;
    // The matrix maps the point at t on one ray to the point at the same t on the other, so t from
    // the box's frame is used unchanged on the caller's ray below.
    qv_M34_Invert(&inverse, matrix);
    qvRay local;
    qv_Ray_TransformTo(&local, ray, inverse);
    // The box test honours this flag, so it is cleared to end the ray at t = 1 as for the other
    // placed kinds.
    local.unbounded = false;
    float hit = 0.0f;
    const int code = qv_Ray_IntersectBox(local_box, local, &hit, nullptr, nullptr);
    if (code == 0) {
        return 0;
    }
    if (t != nullptr) *t = hit;
    if (point != nullptr) qv_V3_AddScaledTo(point, ray.start, ray.delta, hit);
    if (normal != nullptr) {
        // Codes 1 to 3 are the max faces on x, y and z, 4 to 6 the min faces. Code 5 therefore
        // takes row 1, negated.
        if (code <= 3) {
            *normal = {matrix.m[code - 1][0], matrix.m[code - 1][1], matrix.m[code - 1][2]};
        } else if (code <= 6) {
            *normal = {-matrix.m[code - 4][0], -matrix.m[code - 4][1], -matrix.m[code - 4][2]};
        } else {
            // Starting inside: the way back out along the ray, as the aligned box test answers.
            const float inv = 1.0f / qv_V3_Length(ray.delta);
            *normal = {-ray.delta.x * inv, -ray.delta.y * inv, -ray.delta.z * inv};
        }
    }
    return code;
}

int qv_Form_RayIntersect(const qvForm& form, const qvRay& ray, float* t, qvV3* point, qvV3* normal) {
    // Only the aligned box sees the caller's unbounded flag; the tests given this copy work on the
    // plain segment.
    const qvRay segment = {ray.start, ray.delta, false};
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
            return qv_Ray_IntersectBox(form.poly.bounds, ray, t, point, normal);
        case QV_FORM_POLYHEDRON:
        case QV_FORM_POLYGON:
            return qv_Ray_HitHull(segment, form.poly, t, point, normal);
        case QV_FORM_SPHERE:
            return qv_Ray_HitSphere(segment, form.sphere.centre, form.sphere.radius, t, point, normal);
        case QV_FORM_TICTAC:
            // The capsule test takes its outputs as point, normal, t, unlike the other tests here.
            return qv_Ray_IntersectCapsule(ray.start, ray.delta, form.tictac.end0, form.tictac.end1,
                                           form.tictac.radius, point, normal, t);
        case QV_FORM_CUBOID:
            return qv_Ray_HitCuboid(segment, form.cuboid.local_box, form.cuboid.matrix, t, point, normal);
        case QV_FORM_ALIGNED_HALF_SPACE: {
            qvPlane plane;
            qv_Plane_FromAligned(&plane, form.aligned.axis, form.aligned.offset);
            return qv_Ray_HitPlane(segment, plane, t, point, normal);
        }
        case QV_FORM_HALF_SPACE:
            return qv_Ray_HitPlane(segment, form.half.plane, t, point, normal);
        case QV_FORM_ROUNDED_POLYHEDRON:
            return qv_Ray_HitRoundedHull(segment, form.poly, form.poly.rounding, t, point, normal);
        default:
            return 0;  // WireFrame, CrushableCuboid
    }
}

bool qv_Shape_RayIntersect(const qvShape& shape, const qvRay& ray, float* t, qvV3* point, qvV3* normal) {
    // Starts above 1, since an unbounded ray can hit an aligned box at any t.
    float best = kQvFloatMax;
    bool any = false;
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        float form_t = 0.0f;
        // Each form writes to locals first, so a farther hit cannot disturb the outputs of a
        // nearer one.
        qvV3 form_point = ray.start, form_normal = {0.0f, 0.0f, 0.0f};
        const int code = qv_Form_RayIntersect(*form, ray, &form_t, &form_point, &form_normal);
        if (code == 0 || !(form_t < best)) {
            continue;
        }
        best = form_t;
        any = true;
        if (t != nullptr) *t = form_t;
        if (normal != nullptr) {
            // Only −1 comes with a zero normal; the box kinds answer 7 and have filled in the
            // reversed direction themselves.
            if (code == -1) {
                const float inv = 1.0f / qv_V3_Length(ray.delta);
                *normal = {-ray.delta.x * inv, -ray.delta.y * inv, -ray.delta.z * inv};
            } else {
                *normal = form_normal;
            }
        }
        if (point != nullptr) *point = form_point;
    }
    return any;
}

// The delta is end − start, so t = 1 is the end point. A start inside a form counts as a hit, with
// the start as the point.
bool qv_Shape_SegmentHit(qvV3* point, const qvV3& start, const qvShape& shape, const qvV3& end) {
    const qvRay ray = {start, {end.x - start.x, end.y - start.y, end.z - start.z}, false};
    return qv_Shape_RayIntersect(shape, ray, nullptr, point, nullptr);
}

bool qv_Shape_SegmentHits(const qvV3& start, const qvShape& shape, const qvV3& end) {
    const qvRay ray = {start, {end.x - start.x, end.y - start.y, end.z - start.z}, false};
    return qv_Shape_RayIntersect(shape, ray, nullptr, nullptr, nullptr);
}

bool qv_Shape_SegmentHits2(const qvV3& start, const qvShape& shape, const qvV3& end) {
    return qv_Shape_SegmentHits(start, shape, end);
}

// Compares with 0 rather than testing for a positive code, because −1, a start inside, is a hit
// too.
bool qv_Form_SegmentHits(const qvV3& start, const qvForm& form, const qvV3& end) {
    const qvRay ray = {start, {end.x - start.x, end.y - start.y, end.z - start.z}, false};
    return qv_Form_RayIntersect(form, ray, nullptr, nullptr, nullptr) != 0;
}
