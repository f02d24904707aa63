// Point, line and plane queries on collision forms and shapes.
#include "engine/maths/forms/qv_FormQuery.h"

#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Hulls up to this many points keep their outcodes on the stack.
constexpr int kQvQueryStackPoints = 512;

// The direction u from p separates p's ball of radius r from the hull: the hull's smallest projection on
// u lies beyond p's by more than r·|u|.
bool qv_FormQuery_AxisSeparates(const qvPolyhedron& hull, const qvV3& p, float r, const qvV3& u) {
    // u need not be of unit length: gap is scaled by |u|, so its square is compared with r²·|u|²
    // and no root is taken. With p at the origin, r = 1, u = (2,0,0) and the hull starting at x =
    // 1.5, the gap is 3 and 9 > 4 separates. The test v > w is needed because squaring loses the
    // sign: a hull reaching back to x = −1.5 would also give 9. A zero u never separates a hull
    // that has points.
    const float w = qv_V3_Dot(p, u);
    float v = kQvFloatMax;
    for (int i = 0; i < hull.num_points; ++i) {
        const float x = qv_V3_Dot(hull.points[i], u);
        v = x < v ? x : v;
    }
    const float gap = v - w;
    return v > w && gap * gap > r * r * qv_V3_Dot(u, u);
}

// The smallest n·p over the box (n·min plus the negative parts of n_i·extent_i) and the largest.
void qv_FormQuery_BoxRange(const qvBox& box, const qvV3& n, float* lo, float* hi) {
    // Starts at the min corner and adds each axis's signed contribution to one end only, which
    // avoids visiting eight corners. For the box (0,0,0)..(2,3,1) and n = (1,−1,0), c is 0, x adds
    // 2 to hi and y adds −3 to lo, giving −3..2.
    const float c = qv_V3_Dot(n, box.min);
    *lo = c;
    *hi = c;
    for (int axis = 0; axis < 3; ++axis) {
        const float part = qv_V3_Component(n, axis) * (qv_V3_Component(box.max, axis) - qv_V3_Component(box.min, axis));
        if (part < 0.0f) {
            *lo += part;
        } else {
            *hi += part;
        }
    }
}

// A hull without points leaves the range inverted (lo above hi), so the straddle test in
// qv_Form_CrossesPlane fails for it.
void qv_FormQuery_PointRange(const qvPolyhedron& hull, const qvV3& n, float* lo, float* hi) {
    *lo = kQvFloatMax;
    *hi = -kQvFloatMax;
    for (int i = 0; i < hull.num_points; ++i) {
        const float v = qv_V3_Dot(n, hull.points[i]);
        *lo = v < *lo ? v : *lo;
        *hi = v > *hi ? v : *hi;
    }
}

// The other two components of n are exactly zero: n lies along the aligned axis.
bool qv_FormQuery_AlongAxis(const qvV3& n, int axis) {
    // The low bit of the axis code is dropped and the rest picks the component: code 3 gives k =
    // 1, so x and z of n must be zero. The comparison is exact, so the slightest tilt counts as
    // not aligned.
    const int k = (axis >> 1) % 3;
    return qv_V3_Component(n, (k + 1) % 3) == 0.0f && qv_V3_Component(n, (k + 2) % 3) == 0.0f;
}

}  // namespace

// ---- Points ---------------------------------------------------------------------------------------

bool qv_Hull_ContainsPoint(const qvPolyhedron& hull, const qvV3& p) {
    // The point is inside when no face has it in front. A point exactly on a face counts as
    // inside, and a hull without planes rejects nothing.
    for (int f = 0; f < hull.num_planes; ++f) {
        if (qv_Plane_SignedDistance(hull.planes[f], p) > 0.0f) {
            return false;
        }
    }
    return true;
}

// Looks for a direction that shows a gap wider than r between p and the hull, trying face normals,
// then nearby vertices, then nearby edges, and returns false at the first one found. If none is
// found the point is within r. The plane normals must be of unit length for the face values to be
// distances. nearest is written only when the result is true, and may be null.
bool qv_Hull_PointWithin(const qvPolyhedron& hull, const qvV3& p, float r, qvV3* nearest) {
    // 1. Faces: one more than r away separates; the most violated face is kept.
    int c = -1;
    float s_c = kQvFloatMax;
    bool inside = true;
    for (int f = 0; f < hull.num_planes; ++f) {
        // s is positive behind the face, the opposite sign to qv_Plane_SignedDistance. With r =
        // 0.5, s = −0.7 rejects at once, s = −0.3 leaves p outside but possibly within reach, and
        // s = 0.2 is behind this face.
        const float s = hull.planes[f].d - qv_V3_Dot(hull.planes[f].n, p);
        if (s < -r) {
            return false;
        }
        if (s < s_c) {
            s_c = s;
            c = f;
        }
        inside = inside && s >= 0.0f;
    }
    // Behind every face, p is its own nearest point. Beyond this block at least one face had a
    // negative s, so c names a real face and s_c lies between −r and 0.
    if (inside) {
        if (nearest != nullptr) *nearest = p;
        return true;
    }
    // 2. Vertices near p give axes; outcodes all sharing a bit put the hull beyond one side of the box.
    const int n = hull.num_points;
    unsigned char local[kQvQueryStackPoints];
    // The heap buffer is sized only for hulls above the stack limit. It must live as long as
    // codes, which the edge loop reads again.
    QV::CScratchBuffer heap(n > kQvQueryStackPoints ? static_cast<std::size_t>(n) : 0);
    unsigned char* codes = n > kQvQueryStackPoints ? static_cast<unsigned char*>(heap.Data()) : local;
    // Starts with all six outcode bits set and is ANDed with each point's code, so a bit survives
    // only if every point is beyond that same side of the cube around p. If all points have x >
    // p.x + r, bit 2 survives and the hull is out of reach.
    unsigned shared = 0x3F;
    const qvBox around = {{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}};
    for (int i = 0; i < n; ++i) {
        const qvV3& q = hull.points[i];
        codes[i] = static_cast<unsigned char>(qv_Box_Outcode(around, q));
        shared &= codes[i];
        // A vertex with a non-zero code is more than r away along some axis and cannot be the
        // nearest feature within reach, so only vertices in the cube are worth a pass over all the
        // hull's points.
        if (codes[i] == 0 && qv_FormQuery_AxisSeparates(hull, p, r, {q.x - p.x, q.y - p.y, q.z - p.z})) {
            return false;
        }
    }
    // Without points the mask would still be 0x3F, hence the check on n.
    if (shared != 0 && n > 0) {
        return false;
    }
    // 3. Edges that may pass near p give the axis to the nearest point of their line.
    bool tested = false;
    for (int e = 0; e < hull.num_edges; ++e) {
        const int a = hull.edges[e].a, b = hull.edges[e].b;
        // Ends that share an outside bit put the whole edge beyond one side of the cube, so no
        // part of it comes within r of p.
        if ((codes[a] & codes[b]) != 0) {
            continue;
        }
        tested = true;
        qvV3 on_line;
        const qvV3& pa = hull.points[a];
        const qvV3& pb = hull.points[b];
        // An edge of zero length has no line to project onto, so its end point stands in.
        if (qv_V3_DistanceSquared(pa, pb) > 0.0f) {
            // The nearest point of the line may lie past the ends of the edge. That cannot cause a
            // false rejection, because the axis is then checked against every point of the hull.
            qv_Line_ClosestPoint(pa, pb, p, false, &on_line, nullptr);
        } else {
            on_line = pa;
        }
        if (qv_FormQuery_AxisSeparates(hull, p, r, {on_line.x - p.x, on_line.y - p.y, on_line.z - p.z})) {
            return false;
        }
    }
    // 4. With no edge near, p moved onto its most violated face must lie within the others.
    if (!tested && c >= 0 && s_c <= 0.0f) {
        qvV3 moved;
        qv_V3_AddScaledTo(&moved, p, hull.planes[c].n, s_c);
        for (int f = 0; f < hull.num_planes; ++f) {
            if (f != c && qv_Plane_SignedDistance(hull.planes[f], moved) > 0.0f) {
                return false;
            }
        }
    }
    // 5. Within r. The nearest point: p moved onto face c, then once along the worst other face.
    if (nearest != nullptr && c >= 0) {
        const qvPlane& pc = hull.planes[c];
        qvV3 q;
        qv_V3_AddScaledTo(&q, p, pc.n, s_c);
        int best = -1;
        float best_value = 0.0f;
        qvV3 best_w = {0.0f, 0.0f, 0.0f};
        float best_h = 0.0f;
        for (int j = 0; j < hull.num_planes; ++j) {
            const qvPlane& pj = hull.planes[j];
            // Only faces that p itself is in front of can call for a further move.
            if (j == c || !(pj.d - qv_V3_Dot(pj.n, p) < 0.0f)) {
                continue;
            }
            // Works within the plane of face c: w is the part of the other normal that lies in
            // that plane, and value is how far q is in front of face j. Take c as z ≤ 1, j as x ≤
            // 1 and p = (1.1,0,1.2): q is (1.1,0,1), u = 0, w = (1,0,0), h = 1 and value = 0.1.
            // The later step of −0.1 along w then gives (1,0,1).
            const float u = qv_V3_Dot(pc.n, pj.n);
            qvV3 w;
            qv_V3_SubScaledTo(&w, pj.n, pc.n, u);
            const float h = pj.d - u * pc.d;
            const float value = qv_V3_Dot(w, q) - h;
            if (value > 0.0f && (best < 0 || value > best_value)) {
                best = j;
                best_value = value;
                best_w = w;
                best_h = h;
            }
        }
        if (best >= 0) {
            qv_V3_AddScaled(&q, best_w, best_h - qv_V3_Dot(best_w, q));
        }
        *nearest = q;
    } else if (nearest != nullptr) {
        *nearest = p;
    }
    return true;
}

bool qv_Form_ContainsPoint(const qvForm& form, const qvV3& p) {
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
            return qv_Box_ContainsPoint(form.poly.bounds, p);
        case QV_FORM_POLYHEDRON:
            return qv_Hull_ContainsPoint(form.poly, p);
        case QV_FORM_SPHERE:
            // Compares squares with the stored squared radius, so no root is needed; a point on
            // the surface is inside.
            return form.sphere.radius_squared >= qv_V3_DistanceSquared(p, form.sphere.centre);
        case QV_FORM_TICTAC:
            return qv_Segment_PointDistance(form.tictac.end0, form.tictac.end1, p, nullptr) <= form.tictac.radius;
        case QV_FORM_CUBOID: {
            qvM34 inverse;
            // Takes the point into the Cuboid's own frame, where the box is aligned with the axes
            // and the plain box test applies.
            qv_M34_Invert(&inverse, form.cuboid.matrix);
            qvV3 local;
            qv_V3_MulM34To(&local, p, inverse);
            return qv_Box_ContainsPoint(form.cuboid.local_box, local);
        }
        case QV_FORM_ALIGNED_HALF_SPACE: {
            qvPlane plane;
            qv_Plane_FromAligned(&plane, form.aligned.axis, form.aligned.offset);
            // Strict here and for HALF_SPACE below, so a point exactly on the boundary is outside,
            // whereas a point on a hull's face is inside.
            return qv_Plane_SignedDistance(plane, p) < 0.0f;
        }
        case QV_FORM_HALF_SPACE:
            return qv_Plane_SignedDistance(form.half.plane, p) < 0.0f;
        case QV_FORM_ROUNDED_POLYHEDRON:
            // The rounding shell is the set of points within rounding of the hull, so the distance
            // test answers containment directly.
            return qv_Hull_PointWithin(form.poly, p, form.poly.rounding, nullptr);
        default:
            return false;  // WireFrame, Polygon, CrushableCuboid
    }
}

bool qv_Shape_ContainsPoint(const qvShape& shape, const qvV3& p) {
    // Disabled flags are not consulted: a disabled form can still contain the point.
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        if (qv_Form_ContainsPoint(*form, p)) {
            return true;
        }
    }
    return false;
}

// ---- Lines and planes ----------------------------------------------------------------------------------

bool qv_Form_LineIntersects(const qvV3& p, const qvForm& form, const qvV3& dir) {
    // A line that is not parallel to the boundary must enter the half-space somewhere, so for both
    // kinds of half-space only the direction matters and p is not read.
    if (form.type == QV_FORM_ALIGNED_HALF_SPACE) {
        return qv_V3_Component(dir, (form.aligned.axis >> 1) % 3) != 0.0f;
    }
    if (form.type == QV_FORM_HALF_SPACE) {
        return qv_V3_Dot(form.half.plane.n, dir) != 0.0f;
    }
    const qvBox* bounds = form.Bounds();
    if (bounds == nullptr) {
        return false;
    }
    const float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    // Takes the component of dir with the largest magnitude, which keeps the divisions by dk well
    // conditioned. Ties go to the later axis: (1,1,0) gives y and (1,1,1) gives z. dir must not be
    // zero, or dk is zero as well.
    const int k = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
    const float dk = qv_V3_Component(dir, k);
    const float lo = qv_V3_Component(bounds->min, k), hi = qv_V3_Component(bounds->max, k);
    qvRay segment;
    // Cuts the endless line down to the piece between the two bounds on axis k, as the form cannot
    // be hit beyond them. With p.x = 5, dir = (2,0,0) and bounds 1..3 on x, the start is 5 +
    // 2·(−4/2) = 1 and the delta is 2, ending at 3. A negative dir gives the same span, since the
    // sign of dk cancels.
    qv_V3_AddScaledTo(&segment.start, p, dir, (lo - qv_V3_Component(p, k)) / dk);
    qv_V3_ScaleTo(&segment.delta, dir, (hi - lo) / dk);
    segment.unbounded = false;
    return qv_Form_RayIntersect(form, segment, nullptr, nullptr, nullptr) != 0;
}

bool qv_Shape_LineIntersects(const qvV3& p, const qvShape& shape, const qvV3& dir) {
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        if (qv_Form_LineIntersects(p, *form, dir)) {
            return true;
        }
    }
    return false;
}

// Testing the points is enough, because a convex body reaches behind a plane only if one of its
// points does. A point on the plane counts.
bool qv_Points_AnyBelowPlane(const qvPolyhedron& hull, const qvPlane& plane) {
    for (int i = 0; i < hull.num_points; ++i) {
        if (qv_Plane_SignedDistance(plane, hull.points[i]) <= 0.0f) {
            return true;
        }
    }
    return false;
}

bool qv_Form_TouchesHalfSpace(const qvForm& form, const qvPlane& plane) {
    const qvV3& n = plane.n;
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID: {
            float lo, hi;
            qv_FormQuery_BoxRange(form.poly.bounds, n, &lo, &hi);
            // The half-space is the side where n·x ≤ d, so only the lowest projection matters, and
            // equality is a touch.
            return lo <= plane.d;
        }
        case QV_FORM_SPHERE:
            return form.sphere.radius >= qv_V3_Dot(n, form.sphere.centre) - plane.d;
        case QV_FORM_TICTAC:
            // The lowest point of a capsule is always on the sphere at one of its ends, so the
            // middle needs no test.
            return form.tictac.radius >= qv_V3_Dot(n, form.tictac.end0) - plane.d ||
                   form.tictac.radius >= qv_V3_Dot(n, form.tictac.end1) - plane.d;
        case QV_FORM_ALIGNED_HALF_SPACE: {
            qvPlane own;
            qv_Plane_FromAligned(&own, form.aligned.axis, form.aligned.offset);
            // Two half-spaces can miss each other only when they face exactly opposite ways; in
            // any other arrangement they overlap somewhere, hence the plain true below.
            if (qv_FormQuery_AlongAxis(n, form.aligned.axis) && qv_V3_Dot(n, own.n) < 0.0f) {
                return plane.d >= -form.aligned.offset;
            }
            return true;
        }
        case QV_FORM_HALF_SPACE:
            // For an own half-space x ≤ 1 and a plane with n = (−1,0,0), d = −3 describes x ≥ 3,
            // and −3 ≥ −1 fails, so they are apart. With d = −1 they meet at x = 1, which counts
            // as touching.
            if (qv_V3_Dot(n, form.half.plane.n) == -1.0f) {
                return plane.d >= -form.half.plane.d;
            }
            return true;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_CUBOID:
            return qv_Points_AnyBelowPlane(*form.Polyhedron(), plane);
        default:
            return false;
    }
}

bool qv_Form_CrossesPlane(const qvForm& form, const qvPlane& plane) {
    const qvV3& n = plane.n;
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID: {
            float lo, hi;
            qv_FormQuery_BoxRange(form.poly.bounds, n, &lo, &hi);
            // Crossing needs the form's range to reach both sides of d, unlike touching, which
            // only asks about the lower end. A box resting against the plane crosses it.
            return lo <= plane.d && hi >= plane.d;
        }
        case QV_FORM_SPHERE:
            return std::fabs(qv_V3_Dot(n, form.sphere.centre) - plane.d) <= form.sphere.radius;
        case QV_FORM_TICTAC: {
            const float a = qv_V3_Dot(n, form.tictac.end0) - plane.d;
            const float b = qv_V3_Dot(n, form.tictac.end1) - plane.d;
            // The capsule's range runs from the lower end to the higher, widened by the radius.
            // Ends at 0.5 and 2 with radius 0.6 give −0.1..2.6, which includes 0, so it crosses.
            return std::fmin(a, b) - form.tictac.radius <= 0.0f && std::fmax(a, b) + form.tictac.radius >= 0.0f;
        }
        case QV_FORM_ALIGNED_HALF_SPACE:
            // Any plane not parallel to the boundary cuts it somewhere. Parallel planes give
            // false, and their offsets are not compared.
            return !qv_FormQuery_AlongAxis(n, form.aligned.axis);
        case QV_FORM_HALF_SPACE:
            return !qv_V3_IsZero(qv_V3_CrossOf(n, form.half.plane.n));
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_CUBOID: {
            float lo, hi;
            qv_FormQuery_PointRange(*form.Polyhedron(), n, &lo, &hi);
            return lo <= plane.d && hi >= plane.d;
        }
        default:
            return false;
    }
}

bool qv_Shape_TouchesHalfSpace(const qvShape& shape, const qvPlane& plane) {
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        if (qv_Form_TouchesHalfSpace(*form, plane)) {
            return true;
        }
    }
    return false;
}

bool qv_Shape_CrossesPlane(const qvShape& shape, const qvPlane& plane) {
    // Each form is judged alone: a shape with one form wholly in front of the plane and another
    // wholly behind it does not cross.
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        if (qv_Form_CrossesPlane(*form, plane)) {
            return true;
        }
    }
    return false;
}

// ---- Helpers ---------------------------------------------------------------------------------------------

void qv_Points_Transform(qvV3* out, const qvPolyhedron& hull, const qvM34& m) {
    // out must have room for all of the hull's points; their order is kept, so the hull's edge
    // indices also fit the result.
    for (int i = 0; i < hull.num_points; ++i) {
        qv_V3_MulM34To(&out[i], hull.points[i], m);
    }
}

void qv_Box_Corners(qvV3* out, const qvM34& m, const qvBox& box) {
    // Uses the corner numbering of qv_Box_IntersectsForm (c = 6 is min.x, max.y, max.z before the
    // transform). out must hold eight points.
    for (int c = 0; c < 8; ++c) {
        const qvV3 corner = {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                             (c & 4) ? box.max.z : box.min.z};
        qv_V3_MulM34To(&out[c], corner, m);
    }
}

unsigned qv_Box_Outcode(const qvBox& box, const qvV3& p) {
    // Two bits per axis, one for below min and one for above max; a point on a side sets neither.
    // For the box 0..1 on each axis, (2, 0.5, −1) gives 2 + 16 = 18. A code of 0 means inside, and
    // two codes sharing a bit mean that both points are beyond the same side, which
    // qv_Hull_PointWithin relies on. The code needs six bits, so it fits the byte it is stored in
    // there.
    unsigned code = 0;
    code |= p.x < box.min.x ? 1u : (p.x > box.max.x ? 2u : 0u);
    code |= p.y < box.min.y ? 4u : (p.y > box.max.y ? 8u : 0u);
    code |= p.z < box.min.z ? 16u : (p.z > box.max.z ? 32u : 0u);
    return code;
}
