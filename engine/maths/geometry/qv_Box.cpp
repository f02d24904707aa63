// Axis-aligned boxes: construction, tests, planes, transforms and placed-box overlap.
#include "engine/maths/geometry/qv_Box.h"

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Index 0 is x, 1 is y and any other value reads z, so the loops below keep i within 0 to 2. The
// Ref twin returns a reference, which lets the same loops write a component in place.
float qv_Box_Axis(const qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
float& qv_Box_AxisRef(qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Projection interval of placed box A (base corner c, edges e) on axis l.
void qv_Box_PlacedInterval(const qvV3& c, const qvV3* e, const qvV3& l, float* lo, float* hi) {
    // Starts from the projection of the base corner and lets each edge push only one end, so the
    // interval over all eight corners costs four dot products. A base of 2 with edge projections
    // −3, 1 and 4 gives −1 to 7.
    const float base = qv_V3_Dot(c, l);
    *lo = base;
    *hi = base;
    for (int j = 0; j < 3; ++j) {
        const float s = qv_V3_Dot(e[j], l);
        if (s < 0.0f) {
            *lo += s;
        } else {
            *hi += s;
        }
    }
}

// Projection interval of axis-aligned box B on axis l.
void qv_Box_AlignedInterval(const qvBox& b, const qvV3& l, float* lo, float* hi) {
    // The edges of an aligned box run along the world axes, so each edge's dot product with l
    // shrinks to one multiplication; the summing is that of the placed box.
    const float base = qv_V3_Dot(b.min, l);
    *lo = base;
    *hi = base;
    const float extents[3] = {(b.max.x - b.min.x) * l.x, (b.max.y - b.min.y) * l.y, (b.max.z - b.min.z) * l.z};
    for (float s : extents) {
        if (s < 0.0f) {
            *lo += s;
        } else {
            *hi += s;
        }
    }
}

bool qv_Box_SeparatedOn(const qvV3& c, const qvV3* e, const qvBox& b, const qvV3& l) {
    float alo, ahi, blo, bhi;
    qv_Box_PlacedInterval(c, e, l, &alo, &ahi);
    qv_Box_AlignedInterval(b, l, &blo, &bhi);
    // Strict comparisons leave touching intervals unseparated. l need not be a unit vector: its
    // length scales both intervals alike and cannot change the answer.
    return alo > bhi || blo > ahi;
}

}  // namespace

// ---- Construction and measures ---------------------------------------------------------------------

void qv_Box_SetEmpty(qvBox* box) {
    QV_ASSERT_MSG(box, "qv_Box_SetEmpty needs its box");
    // min above max makes this box neutral for qv_Box_AddPoint and qv_Box_UnionTo: a union with it
    // returns the other box. Its extents overflow to minus infinity, so fill it before measuring
    // or transforming it.
    box->min = {kQvFloatMax, kQvFloatMax, kQvFloatMax};
    box->max = {-kQvFloatMax, -kQvFloatMax, -kQvFloatMax};
}

void qv_Box_FromPoints(qvBox* box, const qvV3* points, int count) {
    QV_ASSERT_MSG(box && points && count >= 1, "a box is made from at least one point");
    box->min = points[0];
    box->max = points[0];
    for (int k = 1; k < count; ++k) {
        for (int i = 0; i < 3; ++i) {
            const float v = qv_Box_Axis(points[k], i);
            // One test per side is enough here because min ≤ max holds from the first point on, so
            // a value cannot lie beyond both. qv_Box_AddPoint cannot use this shortcut.
            if (v < qv_Box_Axis(box->min, i)) {
                qv_Box_AxisRef(box->min, i) = v;
            } else if (v > qv_Box_Axis(box->max, i)) {
                qv_Box_AxisRef(box->max, i) = v;
            }
        }
    }
}

void qv_Box_FromCorners(qvBox* box, const qvV3& a, const qvV3& b) {
    QV_ASSERT_MSG(box, "qv_Box_FromCorners needs its box");
    box->min = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
    box->max = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

void qv_Box_Reorder(qvBox* box) {
    for (int i = 0; i < 3; ++i) {
        // The references point into the box, so the swap below changes it directly. An empty box
        // from qv_Box_SetEmpty comes out spanning the whole float range, no longer empty.
        float& lo = qv_Box_AxisRef(box->min, i);
        float& hi = qv_Box_AxisRef(box->max, i);
        if (lo > hi) {
            const float t = lo;
            lo = hi;
            hi = t;
        }
    }
}

void qv_Box_AddPoint(qvBox* box, const qvV3& p) {
    QV_ASSERT_MSG(box, "qv_Box_AddPoint needs its box");
    // max and min are tested independently: on an empty box the first point has to raise max and
    // lower min in the same call.
    box->max = {p.x > box->max.x ? p.x : box->max.x, p.y > box->max.y ? p.y : box->max.y, p.z > box->max.z ? p.z : box->max.z};
    box->min = {p.x < box->min.x ? p.x : box->min.x, p.y < box->min.y ? p.y : box->min.y, p.z < box->min.z ? p.z : box->min.z};
}

void qv_Box_UnionTo(qvBox* out, const qvBox& a, const qvBox& b) {
    QV_ASSERT_MSG(out, "qv_Box_UnionTo needs its box");
    // Built in a local first, so out may be a or b; qv_Box_Union passes its box as both.
    const qvBox r = {{a.min.x < b.min.x ? a.min.x : b.min.x, a.min.y < b.min.y ? a.min.y : b.min.y,
                      a.min.z < b.min.z ? a.min.z : b.min.z},
                     {a.max.x > b.max.x ? a.max.x : b.max.x, a.max.y > b.max.y ? a.max.y : b.max.y,
                      a.max.z > b.max.z ? a.max.z : b.max.z}};
    *out = r;
}

float qv_Box_Volume(const qvBox& box) {
    // The product keeps its sign: a box inverted on one axis gives a negative volume, and a flat
    // one gives 0.
    return (box.max.x - box.min.x) * (box.max.y - box.min.y) * (box.max.z - box.min.z);
}

float qv_Box_LargestFaceArea(const qvBox& box) {
    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    // The larger of ex and ey is always a factor; the other factor is the larger of the remaining
    // two. Extents 2, 3 and 5 take this branch, and 5 > 2 gives 5 · 3 = 15.
    if (ey > ex) {
        return ez > ex ? ez * ey : ex * ey;
    }
    return ez > ey ? ez * ex : ex * ey;
}

void qv_Box_ScaleThreeQuarters(qvBox* box) {
    QV_ASSERT_MSG(box, "qv_Box_ScaleThreeQuarters needs its box");
    // Scaling is about the origin, not the box's centre, so a box away from the origin also moves:
    // 4 to 8 on an axis becomes 3 to 6.
    qv_V3_Scale(&box->min, 0.75f);
    qv_V3_Scale(&box->max, 0.75f);
}

// ---- Tests and distances -------------------------------------------------------------------------------

bool qv_Box_ContainsPoint(const qvBox& box, const qvV3& p) {
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y && box.min.z <= p.z &&
           p.z <= box.max.z;
}

bool qv_Box_ContainsBox(const qvBox& outer, const qvBox& inner) {
    // An empty inner box passes against any outer box with finite bounds, since its min is the
    // largest float and its max the lowest.
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

bool qv_Box_OverlapsBox(const qvBox& a, const qvBox& b) {
    // Written as the negation of "separated on some axis", so a NaN bound counts as overlap,
    // whereas in the containment tests a NaN gives false.
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

float qv_Box_PointDistanceSquared(const qvBox& box, const qvV3& p) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float v = qv_Box_Axis(p, i);
        const float below = qv_Box_Axis(box.min, i) - v;
        const float above = v - qv_Box_Axis(box.max, i);
        // An axis adds something only when p is outside on it. For a box from 0 to 1 on every axis
        // and p = (3, −2, 0.5) the sum is 4 + 4 + 0 = 8.
        if (below > 0.0f) {
            sum += below * below;
        } else if (above > 0.0f) {
            sum += above * above;
        }
    }
    return sum;
}

float qv_Box_PointDepth(const qvBox& box, const qvV3& p) {
    // Takes the smallest of six signed face distances. Outside, that is the largest overshoot on a
    // single axis, negated, not the true distance: for the unit box and (3, −2, 0.5) it is −2,
    // while the squared distance is 8.
    float depth = p.x - box.min.x;
    const float others[5] = {box.max.x - p.x, p.y - box.min.y, box.max.y - p.y, p.z - box.min.z, box.max.z - p.z};
    for (float d : others) {
        if (d < depth) {
            depth = d;
        }
    }
    return depth;
}

bool qv_Box_ClampPoint(qvV3* out, const qvBox& box, const qvV3& p) {
    QV_ASSERT_MSG(out, "qv_Box_ClampPoint needs its vector");
    bool inside = true;
    // Clamping a copy keeps p intact until the end, so out may be p itself.
    qvV3 q = p;
    for (int i = 0; i < 3; ++i) {
        float& v = qv_Box_AxisRef(q, i);
        if (v < qv_Box_Axis(box.min, i)) {
            v = qv_Box_Axis(box.min, i);
            inside = false;
        } else if (v > qv_Box_Axis(box.max, i)) {
            v = qv_Box_Axis(box.max, i);
            inside = false;
        }
    }
    *out = q;
    return inside;
}

bool qv_Box_SphereTouchesSquared(const qvBox& box, const qvV3& centre, float radius_squared, qvV3* closest) {
    // closest is written whether or not the sphere touches, so it must not be null. Working with
    // squares avoids a root.
    qv_Box_ClampPoint(closest, box, centre);
    return radius_squared >= qv_V3_DistanceSquared(centre, *closest);
}

bool qv_Box_SphereTouches(const qvBox& box, const qvV3& centre, float radius) {
    qvV3 closest;
    return qv_Box_SphereTouchesSquared(box, centre, radius * radius, &closest);
}

float qv_Box_ClosestPointWithNormal(const qvBox& box, const qvV3& p, qvV3* closest, qvV3* normal) {
    QV_ASSERT_MSG(closest, "qv_Box_ClosestPointWithNormal needs its closest");
    float distance_squared = 0.0f;
    // q becomes the closest point, outward collects ±1 on the axes where p is outside, and
    // position collects where p lies between the faces on the others. Which of the last two
    // becomes the normal depends on the distance.
    qvV3 q = p, outward = {0, 0, 0}, position = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const float v = qv_Box_Axis(p, i);
        const float lo = qv_Box_Axis(box.min, i), hi = qv_Box_Axis(box.max, i);
        const float a = v - hi;
        if (a > 0.0f) {
            qv_Box_AxisRef(q, i) = hi;
            qv_Box_AxisRef(outward, i) = 1.0f;
            distance_squared += a * a;
            continue;
        }
        const float b = lo - v;
        if (b > 0.0f) {
            qv_Box_AxisRef(q, i) = lo;
            qv_Box_AxisRef(outward, i) = -1.0f;
            distance_squared += b * b;
            continue;
        }
        // −1 on the min face, +1 on the max face.
        qv_Box_AxisRef(position, i) = 2.0f * (v - lo) / (hi - lo) - 1.0f;
    }
    *closest = q;
    // Zero means p is in or on the box: closest is then p itself, and position is relative to the
    // half extents. In a box 4 × 2 × 2 from the origin, (3, 1, 1) gives (0.5, 0, 0) and the normal
    // +x. Near the centre that vector is too short to normalise, hence the fixed axis.
    if (distance_squared == 0.0f) {
        if (qv_V3_Dot(position, position) <= kQvEpsilonSquared) {
            *normal = kQvV3XAxis;
        } else {
            qv_V3_NormaliseTo(normal, position);
        }
    } else {
        // outward weighs its axes equally, so the normal depends on which faces p is beyond, not
        // how far. For the unit box and (4, −1, 0.5) the offset is (3, −1, 0), yet the normal is
        // about (0.707, −0.707, 0).
        qv_V3_NormaliseTo(normal, outward);
    }
    return distance_squared;
}

bool qv_Box_PushOut(const qvBox& box, const qvV3& p, float margin, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_Box_PushOut needs its vector");
    bool unmoved = true;
    qvV3 q = p;
    for (int i = 0; i < 3; ++i) {
        const float v = qv_Box_Axis(p, i);
        const float lo = qv_Box_Axis(box.min, i), hi = qv_Box_Axis(box.max, i);
        const float a = v - lo + margin;
        const float b = hi - v + margin;
        // Both positive means p is between the two faces after the margin is applied. With faces 0
        // and 10, margin −1 and v = 2, a is 1 and b is 7, so the coordinate goes to −1. A tie goes
        // to the max side.
        if (a > 0.0f && b > 0.0f) {
            qv_Box_AxisRef(q, i) = b > a ? lo + margin : hi - margin;
            unmoved = false;
        }
    }
    *out = q;
    return unmoved;
}

// ---- Boxes and planes ----------------------------------------------------------------------------------

void qv_Box_PlaneRange(const qvBox& box, const qvPlane& plane, float* lo, float* hi) {
    QV_ASSERT_MSG(lo && hi, "qv_Box_PlaneRange needs its number lo and number hi");
    // Signed distance of the min corner; the extents weighted by the normal then widen the range
    // as in the interval helpers. A normal that is not of unit length scales the results by its
    // length.
    const float base = qv_V3_Dot(plane.n, box.min) - plane.d;
    const float parts[3] = {plane.n.x * (box.max.x - box.min.x), plane.n.y * (box.max.y - box.min.y),
                            plane.n.z * (box.max.z - box.min.z)};
    *lo = base;
    *hi = base;
    for (float s : parts) {
        if (s < 0.0f) {
            *lo += s;
        } else {
            *hi += s;
        }
    }
}

int qv_Box_ClassifyPlane(const qvBox& box, const qvPlane& plane) {
    float lo, hi;
    qv_Box_PlaneRange(box, plane, &lo, &hi);
    if (lo <= 0.0f && 0.0f <= hi) {
        return 2;
    }
    // The plane misses the box here, so all corners have the same sign and the min corner can
    // speak for them.
    return qv_V3_Dot(plane.n, box.min) - plane.d >= 0.0f ? 1 : 0;
}

bool qv_Box_PlaneMeets(const qvBox& box, const qvPlane& plane) {
    float lo, hi;
    qv_Box_PlaneRange(box, plane, &lo, &hi);
    return lo <= 0.0f && 0.0f <= hi;
}

bool qv_Box_PlaneSomeNegative(const qvBox& box, const qvPlane& plane) { return qv_Box_PlaneMinDistance(box, plane) <= 0.0f; }

float qv_Box_PlaneMinDistance(const qvBox& box, const qvPlane& plane) {
    float lo, hi;
    qv_Box_PlaneRange(box, plane, &lo, &hi);
    return lo;
}

float qv_Box_PlaneMaxDistance(const qvBox& box, const qvPlane& plane) {
    float lo, hi;
    qv_Box_PlaneRange(box, plane, &lo, &hi);
    return hi;
}

float qv_Box_PlaneMaxAbsDistance(const qvBox& box, const qvPlane& plane) {
    float lo, hi;
    qv_Box_PlaneRange(box, plane, &lo, &hi);
    // Either end can be the farther one: a range from −5 to 2 gives 5.
    return std::fmax(std::fabs(lo), std::fabs(hi));
}

// ---- Transforms ------------------------------------------------------------------------------------

void qv_Box_Transform(qvBox* out, const qvBox& box, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Box_Transform needs its box");
    const float e[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    qvV3 c;
    qv_V3_MulM34To(&c, box.min, m);
    // Grows from the carried min corner: r starts as that single point and is widened by the
    // carried edges.
    qvBox r = {c, c};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row j of m is the image of axis j, so this is component i of the box's carried edge
            // j. A row 0 of (−1, 0, 0) with an x extent of 2 lowers min.x by 2 and leaves max.x
            // alone.
            const float v = m.m[j][i] * e[j];
            if (v < 0.0f) {
                qv_Box_AxisRef(r.min, i) += v;
            } else {
                qv_Box_AxisRef(r.max, i) += v;
            }
        }
    }
    *out = r;
}

void qv_Box_ToLocalRigid(qvBox* out, const qvBox& box, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Box_ToLocalRigid needs its box");
    const float e[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    // The translation has to come off before the rotation is undone, the reverse of the order in
    // which m applies them.
    const qvV3 rel = {box.min.x - m.m[3][0], box.min.y - m.m[3][1], box.min.z - m.m[3][2]};
    qvV3 c;
    qv_V3_MulM34RotationTransposedTo(&c, rel, m);
    qvBox r = {c, c};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Indices are swapped compared with qv_Box_Transform because the transposed rotation
            // is used as the inverse. That holds only for perpendicular unit rows; a scaled matrix
            // would give wrong bounds.
            const float v = m.m[i][j] * e[j];
            if (v < 0.0f) {
                qv_Box_AxisRef(r.min, i) += v;
            } else {
                qv_Box_AxisRef(r.max, i) += v;
            }
        }
    }
    *out = r;
}

void qv_Box_TransformCornersM44(qvBox* out, const qvBox& box, const qvM44& m) {
    QV_ASSERT_MSG(out, "qv_Box_TransformCornersM44 needs its box");
    qvBox r;
    // Only two corners are carried, so under a rotation the result does not bound the box. A half
    // turn about z takes x from 1 to 2 into −1 to −2; qv_Box_Reorder restores the order but does
    // not add the other corners.
    qv_M44_TransformPoint(&r.min, box.min, m);
    qv_M44_TransformPoint(&r.max, box.max, m);
    *out = r;
}

// ---- Placed boxes ------------------------------------------------------------------------------------

int qv_Box_OverlapTransformed(const qvBox& a, const qvBox& b, const qvM34& placement_a) {
    const qvM34& m = placement_a;
    // A's three edge vectors after placement: each matrix row times the matching extent. With the
    // carried min corner c they describe the placed box for all the steps below.
    const qvV3 e[3] = {{m.m[0][0] * (a.max.x - a.min.x), m.m[0][1] * (a.max.x - a.min.x), m.m[0][2] * (a.max.x - a.min.x)},
                       {m.m[1][0] * (a.max.y - a.min.y), m.m[1][1] * (a.max.y - a.min.y), m.m[1][2] * (a.max.y - a.min.y)},
                       {m.m[2][0] * (a.max.z - a.min.z), m.m[2][1] * (a.max.z - a.min.z), m.m[2][2] * (a.max.z - a.min.z)}};
    qvV3 c;
    qv_V3_MulM34To(&c, a.min, m);

    // 1. The world axes.
    for (int i = 0; i < 3; ++i) {
        // On a world axis a projection is just a coordinate, so this step needs no dot products
        // and can reject distant boxes before the dearer axes are tried.
        float lo = qv_Box_Axis(c, i), hi = lo;
        for (int j = 0; j < 3; ++j) {
            const float s = qv_Box_Axis(e[j], i);
            if (s < 0.0f) {
                lo += s;
            } else {
                hi += s;
            }
        }
        if (lo > qv_Box_Axis(b.max, i) || qv_Box_Axis(b.min, i) > hi) {
            return 0;
        }
    }
    // 2. A's edge directions.
    for (int k = 0; k < 3; ++k) {
        // The edges stand in for A's face normals, which is right only while the placement keeps
        // them perpendicular. With a sheared placement a 0 still holds, but a 1 may be reported
        // for separate boxes.
        if (qv_Box_SeparatedOn(c, e, b, e[k])) {
            return 0;
        }
    }
    // 3. The world axes crossed with each of A's edges.
    const qvV3 world[3] = {kQvV3XAxis, kQvV3YAxis, kQvV3ZAxis};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            // When an edge is parallel to the world axis the cross product is zero; both intervals
            // then collapse to 0 and the axis separates nothing, so no special case is needed.
            if (qv_Box_SeparatedOn(c, e, b, qv_V3_CrossOf(world[i], e[k]))) {
                return 0;
            }
        }
    }
    return 1;
}

int qv_Box_Overlap(const qvBox& a, const qvBox& b, const qvM34* placement_a, const qvM34* placement_b) {
    if (placement_a != nullptr && placement_b != nullptr) {
        qvM34 a_in_b, b_in_a;
        // Carrying A into B's frame makes B axis-aligned there, which is the form the test
        // requires.
        qv_M34_RelativeTo(placement_a, placement_b, &a_in_b, &b_in_a);
        return qv_Box_OverlapTransformed(a, b, a_in_b);
    }
    if (placement_a != nullptr) {
        return qv_Box_OverlapTransformed(a, b, *placement_a);
    }
    if (placement_b != nullptr) {
        // Overlap is symmetric, so the boxes trade roles and B becomes the placed one.
        return qv_Box_OverlapTransformed(b, a, *placement_b);
    }
    return qv_Box_OverlapTransformed(a, b, *qv_M34_Identity());
}

bool qv_Box_ContainsPlaced(const qvBox& a, const qvBox& b, const qvM34* placement_b, const qvM34* placement_a) {
    // This copy is what gets tested when a has no placement.
    qvBox a_in_b = a;
    if (placement_a != nullptr) {
        if (placement_b != nullptr) {
            qvM34 relative;
            qv_M34_RelativeRigid(&relative, *placement_a, *placement_b);
            qv_Box_Transform(&a_in_b, a, relative);
        } else {
            qv_Box_Transform(&a_in_b, a, *placement_a);
        }
    }
    // Testing the bounds of the carried a loses nothing: b is aligned in this frame, so it holds
    // all of a's corners exactly when it holds their bounds.
    return qv_Box_ContainsBox(b, a_in_b);
}

int qv_Box_SupportCorners(const qvM33& edges, const qvV3& size, const qvV3& v, qvV3* offset) {
    QV_ASSERT_MSG(offset, "qv_Box_SupportCorners needs its offset");
    int bits = 0;
    qvV3 o = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const qvV3 row = {edges.m[i][0], edges.m[i][1], edges.m[i][2]};
        // The choices on the two boxes are independent and together make v · offset as small as
        // possible; a zero product leaves its part out. With identity edges, size (2, 2, 2) and v
        // = (1, −1, 0), row 1 is added (bit 2) and the x size subtracted (bit 8), giving offset
        // (−2, 1, 0) and 10.
        if (qv_V3_Dot(v, row) < 0.0f) {
            qv_V3_Add(&o, row);
            bits |= 1 << i;
        }
        if (qv_Box_Axis(v, i) > 0.0f) {
            qv_Box_AxisRef(o, i) -= qv_Box_Axis(size, i);
            bits |= 8 << i;
        }
    }
    *offset = o;
    return bits;
}
