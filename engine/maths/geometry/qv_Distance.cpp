// Closest points and distances, the line through a triangle, and the nearest point of a convex set.
#include "engine/maths/geometry/qv_Distance.h"

#include <cmath>

#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

qvV3 qv_Distance_Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Line parameters (on a–b and on c–d) of the closest points of the two non-parallel lines.
void qv_Distance_LineParameters(const qvV3& d1, const qvV3& d2, const qvV3& w, const qvV3& n, float* s, float* t) {
    // The vector joining the closest points is parallel to n, so a dot product with n x d2 removes
    // t and one with d1 x n removes s. Both divisors equal -|n|², hence callers must rule out
    // parallel lines first. For d1 = (1, 0, 0), d2 = (0, 1, 0), w = (3, -2, 5) this gives s = 3
    // and t = 2.
    const qvV3 n_d2 = qv_V3_CrossOf(n, d2);
    const qvV3 d1_n = qv_V3_CrossOf(d1, n);
    *s = qv_V3_Dot(n_d2, w) / qv_V3_Dot(d1, n_d2);
    *t = -qv_V3_Dot(d1_n, w) / qv_V3_Dot(d2, d1_n);
}

// Closest point of the triangle to p by its Voronoi regions (corners, edges, face).
qvV3 qv_Distance_TriangleClosest(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& p) {
    const qvV3 ab = qv_Distance_Sub(b, a), ac = qv_Distance_Sub(c, a), ap = qv_Distance_Sub(p, a);
    const float d1 = qv_V3_Dot(ab, ap), d2 = qv_V3_Dot(ac, ap);
    // The region tests depend on their order: corners and edges are ruled out one after another,
    // and the face formula at the end holds only for a point whose projection is inside the
    // triangle.
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const qvV3 bp = qv_Distance_Sub(p, b);
    const float d3 = qv_V3_Dot(ab, bp), d4 = qv_V3_Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // vc is the unscaled weight of corner c; at or below 0 the projection of p is on or beyond
    // edge a-b. The divisor d1 - d3 is |ab|²: for an edge of length 4 with p one unit along it, d1
    // = 4 and d3 = -12, so the parameter is 4 / 16 = 0.25.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        qvV3 q;
        qv_V3_AddScaledTo(&q, a, ab, d1 / (d1 - d3));
        return q;
    }
    const qvV3 cp = qv_Distance_Sub(p, c);
    const float d5 = qv_V3_Dot(ab, cp), d6 = qv_V3_Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        qvV3 q;
        qv_V3_AddScaledTo(&q, a, ac, d2 / (d2 - d6));
        return q;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        qvV3 q;
        qv_V3_AddScaledTo(&q, b, qv_Distance_Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
        return q;
    }
    // The three weights add up to |ab x ac|², so a triangle without area would divide by zero;
    // qv_Triangle_PointDistance diverts that case before calling.
    const float denominator = 1.0f / (va + vb + vc);
    const float v = vb * denominator, w = vc * denominator;
    return {a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
}

}  // namespace

float qv_Line_ClosestPoint(const qvV3& a, const qvV3& b, const qvV3& p, bool clamp, qvV3* point, float* t) {
    const qvV3 ab = qv_Distance_Sub(b, a);
    float u = qv_V3_Dot(qv_Distance_Sub(p, a), ab) / qv_V3_Dot(ab, ab);
    if (clamp) {
        // For a = (0, 0, 0), b = (4, 0, 0), p = (6, 3, 0) the parameter is 1.5: clamped to 1 the
        // squared distance is 13, unclamped it is 9.
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    }
    qvV3 q;
    qv_V3_AddScaledTo(&q, a, ab, u);
    if (point != nullptr) *point = q;
    if (t != nullptr) *t = u;
    return qv_V3_DistanceSquared(q, p);
}

float qv_Segment_PointDistance(const qvV3& a, const qvV3& b, const qvV3& p, qvV3* closest) {
    const qvV3 ab = qv_Distance_Sub(b, a);
    const float length_squared = qv_V3_Dot(ab, ab);
    // This exit leaves closest untouched, so a caller that reads it has to fill it in itself, as
    // the degenerate branch of qv_Triangle_PointDistance does.
    if (length_squared == 0.0f) {
        return qv_V3_Distance(p, a);
    }
    float t = qv_V3_Dot(qv_Distance_Sub(p, a), ab) / length_squared;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    qvV3 q;
    qv_V3_AddScaledTo(&q, a, ab, t);
    if (closest != nullptr) *closest = q;
    return qv_V3_Distance(q, p);
}

float qv_Line_ClosestPoints(const qvV3& p1, const qvV3& d1, const qvV3& p2, const qvV3& d2, qvV3* q1, qvV3* q2) {
    const qvV3 w = qv_Distance_Sub(p2, p1);
    const qvV3 n = qv_V3_CrossOf(d1, d2);
    const float n_squared = qv_V3_Dot(n, n);
    // n_squared is |d1|² |d2|² sin² of the angle, so the threshold depends on the lengths of the
    // directions as well as on the angle.
    if (n_squared <= kQvEpsilonSquared) {
        qvV3 off;
        // Removing the part of w along d1 leaves the perpendicular offset, which is right only for
        // unit d1. Parallel lines have no single closest pair, so p1 and the point opposite it are
        // reported.
        qv_V3_SubScaledTo(&off, w, d1, qv_V3_Dot(w, d1));
        if (q1 != nullptr) *q1 = p1;
        if (q2 != nullptr) qv_V3_AddTo(q2, p1, off);
        return qv_V3_Length(off);
    }
    float s, t;
    qv_Distance_LineParameters(d1, d2, w, n, &s, &t);
    if (q1 != nullptr) qv_V3_AddScaledTo(q1, p1, d1, s);
    if (q2 != nullptr) qv_V3_AddScaledTo(q2, p2, d2, t);
    // The sign is positive when the second line lies on the side n points to. Reversing one
    // direction flips it; swapping the two lines does not, since w and n both change sign.
    return qv_V3_Dot(w, n) / std::sqrt(n_squared);
}

float qv_Segment_SegmentDistance(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d) {
    const qvV3 d1 = qv_Distance_Sub(b, a), d2 = qv_Distance_Sub(d, c);
    const qvV3 n = qv_V3_CrossOf(d1, d2);
    const float n_squared = qv_V3_Dot(n, n);
    if (n_squared <= kQvEpsilonSquared) {
        // Parallel (or a zero-length segment): the nearest pair always includes an end point.
        const float d_a = qv_Segment_PointDistance(c, d, a, nullptr);
        const float d_b = qv_Segment_PointDistance(c, d, b, nullptr);
        const float d_c = qv_Segment_PointDistance(a, b, c, nullptr);
        const float d_d = qv_Segment_PointDistance(a, b, d, nullptr);
        return std::fmin(std::fmin(d_a, d_b), std::fmin(d_c, d_d));
    }
    const qvV3 w = qv_Distance_Sub(c, a);
    float s, t;
    qv_Distance_LineParameters(d1, d2, w, n, &s, &t);
    const bool s_inside = s >= 0.0f && s <= 1.0f;
    const bool t_inside = t >= 0.0f && t <= 1.0f;
    // The squared distance is convex in s and t, so if just one parameter of the lines' closest
    // points falls outside 0 to 1, the minimum lies at the end it overshot. That end point is
    // measured against the whole other segment, since the other parameter may shift.
    if (s_inside) {
        if (t_inside) return std::fabs(qv_V3_Dot(w, n)) / std::sqrt(n_squared);
        return qv_Segment_PointDistance(a, b, t < 0.0f ? c : d, nullptr);
    }
    if (t_inside) {
        return qv_Segment_PointDistance(c, d, s < 0.0f ? a : b, nullptr);
    }
    // With both outside, either end may hold the minimum, so both are tried: s = 1.25 and t = -0.5
    // compare b against c-d and c against a-b.
    return std::fmin(qv_Segment_PointDistance(c, d, s < 0.0f ? a : b, nullptr),
                     qv_Segment_PointDistance(a, b, t < 0.0f ? c : d, nullptr));
}

float qv_Triangle_PointDistance(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p, qvV3* closest) {
    const qvV3 n = qv_V3_CrossOf(qv_Distance_Sub(p1, p0), qv_Distance_Sub(p2, p0));
    qvV3 q;
    if (qv_V3_Dot(n, n) == 0.0f) {
        // A degenerate triangle is its longest edge.
        qvV3 c0, c1, c2;
        const float d0 = qv_Segment_PointDistance(p0, p1, p, &c0);
        const float d1 = qv_Segment_PointDistance(p1, p2, p, &c1);
        const float d2 = qv_Segment_PointDistance(p2, p0, p, &c2);
        // A zero-length edge leaves its closest point unwritten, so its corner is stored before
        // the selection reads it.
        if (p0.x == p1.x && p0.y == p1.y && p0.z == p1.z) c0 = p0;
        if (p1.x == p2.x && p1.y == p2.y && p1.z == p2.z) c1 = p1;
        if (p2.x == p0.x && p2.y == p0.y && p2.z == p0.z) c2 = p2;
        q = d0 <= d1 && d0 <= d2 ? c0 : (d1 <= d2 ? c1 : c2);
    } else {
        q = qv_Distance_TriangleClosest(p0, p1, p2, p);
    }
    if (closest != nullptr) *closest = q;
    return qv_V3_Distance(q, p);
}

bool qv_Line_IntersectTriangle(const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& q0, const qvV3& q1,
                               qvV3* point) {
    const qvV3 e1 = qv_Distance_Sub(p1, p0), e2 = qv_Distance_Sub(p2, p0);
    const qvV3 n = qv_V3_CrossOf(e1, e2);
    const qvV3 dq = qv_Distance_Sub(q1, q0);
    qvV3 x;
    // The parameter along q0 to q1 is not clamped: from (0, 0, 5) through (0, 0, 4) the plane z =
    // 0 is met at parameter 5, well past q1.
    qv_V3_AddScaledTo(&x, q0, dq, qv_V3_Dot(qv_Distance_Sub(p0, q0), n) / qv_V3_Dot(dq, n));
    if (point != nullptr) *point = x;
    // α and β of x − p0 = α·e1 + β·e2, compared through their numerators over N·N > 0.
    const qvV3 r = qv_Distance_Sub(x, p0);
    const float alpha = qv_V3_Dot(qv_V3_CrossOf(r, e2), n);
    const float beta = qv_V3_Dot(qv_V3_CrossOf(e1, r), n);
    // Alpha and beta are scaled by |n|², which is why their sum is compared with n.n instead of 1.
    // The strict test on beta is what excludes the edge p0-p1.
    return alpha >= 0.0f && beta > 0.0f && alpha + beta <= qv_V3_Dot(n, n);
}

bool qv_Planes_NearestPoint(const qvV3& p, const qvPlane* planes, int count, float limit, qvV3* nearest,
                            float* distance) {
    QV_ASSERT_MSG(count >= 0 && (count == 0 || planes), "count planes, none negative");
    if (count > kQvMaxConvexPlanes) {
        return false;
    }
    // 1. Signed distances; the largest positive one decides.
    int largest = -1, second = -1, positives = 0;
    float largest_f = 0.0f;
    for (int j = 0; j < count; ++j) {
        const float f = qv_Plane_SignedDistance(planes[j], p);
        if (f > 0.0f) {
            ++positives;
            if (largest < 0 || f > largest_f) {
                // The set lies wholly behind this plane, so with unit normals its distance from p
                // is at least f, and the search can stop early. Smaller values need no check, as
                // the largest so far has already passed.
                if (f > limit) {
                    return false;
                }
                second = largest;
                largest = j;
                largest_f = f;
            } else if (second < 0) {
                second = j;
            }
        }
    }
    // 2. Inside.
    if (positives == 0) {
        if (nearest != nullptr) *nearest = p;
        if (distance != nullptr) *distance = 0.0f;
        return true;
    }
    // 3. Onto the farthest plane.
    qvV3 q;
    qv_V3_SubScaledTo(&q, p, planes[largest].n, largest_f);
    float result = largest_f;
    if (positives == 2) {
        // 4. Slide within the first plane onto the second, when it is still violated there.
        const qvPlane& k = planes[largest];
        const qvPlane& m = planes[second];
        qvV3 w;
        // w is the part of the second normal that lies in the first plane, so moving along it
        // keeps q on that plane.
        qv_V3_SubScaledTo(&w, m.n, k.n, qv_V3_Dot(k.n, m.n));
        const float f_m = qv_Plane_SignedDistance(m, q);
        const float along = qv_V3_Dot(m.n, w);
        // along equals |w|², and is 0 for parallel normals, where no slide is possible. With
        // normals (1, 0, 0) and (0.6, 0.8, 0), w is (0, 0.8, 0) and along 0.64; a violation of
        // 0.32 moves q by -0.5 * w, or -0.4 in y, which cancels it.
        if (f_m > 0.0f && along != 0.0f) {
            qv_V3_SubScaledTo(&q, q, w, f_m / along);
        }
        result = qv_V3_Distance(q, p);
    } else if (positives > 2) {
        // 5. Project onto the worst violated plane until at most one remains violated.
        constexpr float kViolation = 1e-6f;
        // The pass limit, 4 * 1021 = 4084, guarantees an end even when the planes enclose no
        // common point and the projections would keep going back and forth.
        for (int iteration = 0; iteration < 4 * kQvMaxConvexPlanes; ++iteration) {
            int worst = -1, violated = 0;
            float worst_f = kViolation;
            for (int j = 0; j < count; ++j) {
                const float f = qv_Plane_SignedDistance(planes[j], q);
                if (f > kViolation) {
                    ++violated;
                    if (f > worst_f) {
                        worst_f = f;
                        worst = j;
                    }
                }
            }
            if (worst < 0) {
                break;
            }
            qv_V3_SubScaledTo(&q, q, planes[worst].n, worst_f);
            if (violated == 1) {
                break;
            }
        }
        result = qv_V3_Distance(q, p);
    }
    // Sliding or repeated projection can carry q farther than the first plane's distance, so the
    // limit is tested again on the final distance. On failure neither output is written.
    if (result > limit) {
        return false;
    }
    if (nearest != nullptr) *nearest = q;
    if (distance != nullptr) *distance = result;
    return true;
}

bool qv_V3_NotParallel(const qvV3& a, const qvV3& b) {
    // A zero vector gives a zero cross product and so counts as parallel to the other vector.
    const qvV3 c = qv_V3_CrossOf(a, b);
    return qv_V3_Dot(c, c) != 0.0f;
}
