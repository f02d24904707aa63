// Triangle measures, the area above a plane and the 2D triangle tests.
#include "engine/maths/geometry/qv_Triangle.h"

#include <cmath>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/system/diag/qv_Assert.h"

namespace {
constexpr float kQvTriangleThird = 0.33333334f;
// The three weights sum to 0.9999, so the result shrinks slightly towards the origin: three
// corners at x = 1000 give 999.9.
constexpr float kQvTriangleThirdCoarse = 0.3333f;
// A share of each segment's length, cut off at both ends. It also keeps an accepted parameter away
// from 0, which is what lets 0 mean "no crossing".
constexpr float kQvSegmentEndMargin = 0.001f;

void qv_Triangle_ScaledSum(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2, float factor) {
    *out = {(p0.x + p1.x + p2.x) * factor, (p0.y + p1.y + p2.y) * factor, (p0.z + p1.z + p2.z) * factor};
}

// The fraction above the plane, and whether any of the triangle is above it.
float qv_Triangle_FractionAbove(const qvPlane& plane, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    // Points on the plane satisfy n·p = d. Only comparisons and ratios of these values are used,
    // so the normal need not be unit length, provided d is on the same scale.
    const float e[3] = {qv_V3_Dot(plane.n, p0), qv_V3_Dot(plane.n, p1), qv_V3_Dot(plane.n, p2)};
    const float d = plane.d;
    const bool below[3] = {d > e[0], d > e[1], d > e[2]};
    const int count_below = static_cast<int>(below[0]) + static_cast<int>(below[1]) + static_cast<int>(below[2]);
    if (count_below == 0) {
        return 1.0f;
    }
    if (count_below == 3) {
        return 0.0f;
    }
    // The corner alone on its side cuts off a small similar triangle.
    const bool lone_is_below = count_below == 1;
    // One or two corners are below at this point, so exactly one differs from the other two and
    // the search ends before the index reaches 3.
    int lone = 0;
    while (below[lone] != lone_is_below) {
        ++lone;
    }
    const float el = e[lone];
    const float f = e[(lone + 1) % 3];
    const float g = e[(lone + 2) % 3];
    // Each factor is the share of an edge between the lone corner and the plane, and their product
    // is the small triangle's share of the area. With d = 1 and corner values 0, 3 and 4, the lone
    // corner is below, h = 1/3 · 1/4 = 1/12 and the result is 11/12. The divisors cannot be 0,
    // because the strict test puts the lone corner on the other side from both others.
    const float h = ((d - el) / (f - el)) * ((d - el) / (g - el));
    return lone_is_below ? 1.0f - h : h;
}

}  // namespace

void qv_Triangle_Centroid(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    qv_Triangle_ScaledSum(out, p0, p1, p2, kQvTriangleThird);
}

void qv_Triangle_CentroidCoarse(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    qv_Triangle_ScaledSum(out, p0, p1, p2, kQvTriangleThirdCoarse);
}

float qv_Triangle_HeightAt(const qvV3& p, const qvV3& a, const qvV3& b, const qvV3& c, qvV3* normal) {
    const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
    // Done before the height, so the normal is written even when the early return for d = 0 is
    // taken.
    if (normal) {
        const qvV3 n = qv_V3_CrossOf(e1, e2);
        const float length_squared = qv_V3_LengthSquared(n);
        if (length_squared > 0.0f)
            qv_V3_ScaleTo(normal, n, 1.0f / std::sqrt(length_squared));
        else
            *normal = kQvV3YAxis;
    }
    const float d = e1.x * e2.z - e1.z * e2.x;
    if (d == 0.0f) return a.y;
    const float dx = p.x - a.x, dz = p.z - a.z;
    // The bracketed factors over d are p's weights along e1 and e2 seen from above. For a = (0, 1,
    // 0), b = (2, 3, 0), c = (0, 1, 2) and p at x = 1, z = 0, d is 4, the weights are 0.5 and 0,
    // and the height is 1 + 0.5·2 = 2. p may lie outside the triangle; the plane is simply
    // extended.
    return a.y + ((e2.z * dx - e2.x * dz) * e1.y + (e1.x * dz - e1.z * dx) * e2.y) / d;
}

float qv_Triangle_Area(const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    const qvV3 a = {p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    const qvV3 b = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    return 0.5f * qv_V3_Length(qv_V3_CrossOf(a, b));
}

void qv_Triangle_NormalFromRecord(qvV3* out, const qvV3* record, const qvV3* corner1, const qvV3* corner2) {
    QV_ASSERT_MSG(record, "qv_Triangle_NormalFromRecord needs its record");
    const qvV3& p0 = record[0];
    // corner1 alone decides the source of both corners: when it is given, corner2 must be valid
    // too and only record[0] is read; when it is null, corner2 is ignored.
    const qvV3& p1 = corner1 != nullptr ? *corner1 : record[1];
    const qvV3& p2 = corner1 != nullptr ? *corner2 : record[2];
    // Computed into a local before out is written, so out may be one of the corners.
    const qvV3 n = qv_V3_CrossOf({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z});
    const float length = qv_V3_Length(n);
    if (length < kQvEpsilon) {
        *out = kQvV3ZAxis;
        return;
    }
    qv_V3_ScaleTo(out, n, 1.0f / length);
}

float qv_Triangle_AreaFractionAbove(const qvPlane& plane, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    return qv_Triangle_FractionAbove(plane, p0, p1, p2);
}

bool qv_Triangle_AreaAbove(const qvPlane& plane, const qvV3& p0, const qvV3& p1, const qvV3& p2, float* fraction) {
    const float share = qv_Triangle_FractionAbove(plane, p0, p1, p2);
    // Uses the same strict comparison as the fraction, so a triangle touching the plane with one
    // corner and otherwise below it returns true with a fraction of 0. On false, fraction keeps
    // its old value.
    const bool all_below = plane.d > qv_V3_Dot(plane.n, p0) && plane.d > qv_V3_Dot(plane.n, p1) &&
                           plane.d > qv_V3_Dot(plane.n, p2);
    if (all_below) {
        return false;
    }
    if (fraction != nullptr) {
        *fraction = share;
    }
    return true;
}

void qv_Triangle2D_Centroid(qvV2* out, const qvV2& p0, const qvV2& p1, const qvV2& p2) {
    QV_ASSERT_MSG(out, "qv_Triangle2D_Centroid needs its vector");
    *out = {(p0.x + p1.x + p2.x) * kQvTriangleThirdCoarse, (p0.y + p1.y + p2.y) * kQvTriangleThirdCoarse};
}

float qv_Triangle2D_SignedArea(const qvV2& p0, const qvV2& p1, const qvV2& p2) {
    // For (0, 0), (1, 0), (0, 1) this is 0.5·1 = 0.5; swapping two corners flips the sign.
    return 0.5f * (p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
}

float qv_Triangle2D_Area(const qvV2& p0, const qvV2& p1, const qvV2& p2) {
    return std::fabs(qv_Triangle2D_SignedArea(p0, p1, p2));
}

float qv_Triangle2D_Perimeter(const qvV2& p0, const qvV2& p1, const qvV2& p2) {
    return qv_V2_Distance(p1, p0) + qv_V2_Distance(p2, p1) + qv_V2_Distance(p0, p2);
}

bool qv_Triangle2D_ContainsPoint(const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c) {
    const qvV2* corners[3] = {&a, &b, &c};
    bool inside = false;
    for (int i = 0; i < 3; ++i) {
        const qvV2& e0 = *corners[i];
        const qvV2& e1 = *corners[(i + 1) % 3];
        // Each edge includes its lower end and excludes its upper one, so a ray through a shared
        // corner is not counted twice. A horizontal edge never spans, which also keeps the
        // division below from dividing by 0.
        const bool spans = (p.y >= e0.y && p.y < e1.y) || (p.y >= e1.y && p.y < e0.y);
        if (spans && p.x < e0.x + (e1.x - e0.x) * (p.y - e0.y) / (e1.y - e0.y)) {
            inside = !inside;
        }
    }
    return inside;
}

float qv_Segment2D_CrossParameter(const qvV2& a, const qvV2& b, const qvV2& c, const qvV2& d) {
    const float h = (d.y - c.y) * (b.x - a.x) - (b.y - a.y) * (d.x - c.x);
    // h is the cross product of the two directions, so this limit depends on the segments' lengths
    // as well as their angle: very short segments can count as parallel.
    if (std::fabs(h) < kQvCrossMargin) {
        return 0.0f;
    }
    // t runs along (a, b) and u along (c, d). For (0, 0)–(4, 0) and (1, −1)–(1, 1), h = 8, t = 2/8
    // = 0.25 and u = 4/8 = 0.5.
    const float t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / h;
    const float u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / h;
    const float lo = kQvSegmentEndMargin;
    const float hi = 1.0f - kQvSegmentEndMargin;
    if (t >= lo && t <= hi && u >= lo && u <= hi) {
        return t;
    }
    return 0.0f;
}

bool qv_Segment2D_Cross(const qvV2& a, const qvV2& b, const qvV2& c, const qvV2& d) {
    // An exact comparison is enough, since a crossing returns at least kQvSegmentEndMargin.
    return qv_Segment2D_CrossParameter(a, b, c, d) != 0.0f;
}

bool qv_Triangle2D_Barycentric(const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c, float* u, float* v) {
    QV_ASSERT_MSG(u && v, "qv_Triangle2D_Barycentric needs its number u and number v");
    // Twice the triangle's area with a sign set by the winding; the same sign appears in both
    // numerators and cancels, so either winding works.
    const float det = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    if (std::fabs(det) < kQvEpsilon) {
        return true;
    }
    // p is not required to be inside: outside the triangle u or v is negative, or u + v exceeds 1.
    const float qx = p.x - a.x;
    const float qy = p.y - a.y;
    *u = (qy * (c.x - a.x) - qx * (c.y - a.y)) / det;
    *v = (qx * (b.y - a.y) - qy * (b.x - a.x)) / det;
    return false;
}

void qv_Barycentric_Interpolate(qvV2* out, float u, float v, const qvV2& va, const qvV2& vb, const qvV2& vc) {
    QV_ASSERT_MSG(out, "qv_Barycentric_Interpolate needs its vector");
    // The weights sum to 1, so u = v = 0 gives va exactly where the corner values are finite.
    const float w = 1.0f - u - v;
    *out = {w * va.x + u * vb.x + v * vc.x, w * va.y + u * vb.y + v * vc.y};
}

bool qv_Triangle2D_MapToAttributes(qvV2* out, const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c,
                                   const qvV2& attribute_a, const qvV2& attribute_b, const qvV2& attribute_c) {
    float u = 0.0f, v = 0.0f;
    // True means failure here, and out is then left untouched.
    if (qv_Triangle2D_Barycentric(p, a, b, c, &u, &v)) {
        return true;
    }
    qv_Barycentric_Interpolate(out, u, v, attribute_a, attribute_b, attribute_c);
    return false;
}
