// Cone tests against points, lines, spheres, triangles and boxes.
#include "engine/maths/geometry/qv_Cone.h"

#include <cmath>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

qvV3 qv_Cone_Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Unit direction from the apex, (0, 0, 1) when the point sits on the apex.
qvV3 qv_Cone_Direction(const qvV3& apex, const qvV3& p) {
    const qvV3 u = qv_Cone_Sub(p, apex);
    const float length = qv_V3_Length(u);
    if (length < kQvEpsilon) {
        return kQvV3ZAxis;
    }
    return {u.x / length, u.y / length, u.z / length};
}

}  // namespace

// The test compares the cosine itself, not its square, so half angles above 90 degrees, with a
// negative cosine, work too. A point exactly on the surface counts as inside.
bool qv_Cone_ContainsPoint(const qvV3& apex, const qvV3& axis, float cosine, const qvV3& p) {
    return qv_V3_Dot(qv_Cone_Direction(apex, p), axis) >= cosine;
}

bool qv_Cone_ContainsPointBeyond(const qvV3& apex, const qvV3& axis, float cosine, float r, const qvV3& p) {
    const qvV3 u = qv_Cone_Sub(p, apex);
    const float length_squared = qv_V3_Dot(u, u);
    // Squares are compared so that the root is taken just for points that pass; a point at exactly
    // r stays in. With r = 0 and p on the apex the quotient below is 0/0, and a NaN comparison
    // gives false.
    if (r * r > length_squared) {
        return false;
    }
    return qv_V3_Dot(u, axis) / std::sqrt(length_squared) >= cosine;
}

bool qv_Cone_LineMeetsWithinRange(const qvV3& apex, const qvV3& axis, float cosine, float range, const qvV3& q,
                                  const qvV3& v) {
    qvV3 on_line;
    qv_Line_ClosestPoints(q, v, apex, axis, &on_line, nullptr);
    const qvV3 u = qv_Cone_Sub(on_line, apex);
    const float length_squared = qv_V3_Dot(u, u);
    if (length_squared > range * range) {
        return false;
    }
    return qv_V3_Dot(u, axis) / std::sqrt(length_squared) > cosine;
}

bool qv_Cone_OverlapsSphere(const qvV3& apex, const qvV3& axis, float cosine, float sine, float range,
                            const qvV3& centre, float radius) {
    const qvV3 v = qv_Cone_Sub(centre, apex);
    const float v_squared = qv_V3_Dot(v, v);
    if (v_squared > (radius + range) * (radius + range)) {
        return false;
    }
    // Move the apex back so that the cone widened by the radius passes through it.
    qvV3 u;
    // The shift is radius / sine because a surface moved outwards by the radius has its apex that
    // far back on the axis: radius 1 and sine 0.5 move it by 2. The sine must therefore not be
    // zero.
    qv_V3_AddScaledTo(&u, v, axis, radius / sine);
    const float e = qv_V3_Dot(axis, u);
    // The squared comparison loses the sign of e, so e is tested first; without that, centres in
    // the mirrored cone behind the moved apex would pass.
    if (e <= 0.0f || e * e < qv_V3_Dot(u, u) * cosine * cosine) {
        return false;
    }
    // The moved apex lets in too much behind the real one. With sine 0.5, radius 1 and the centre
    // 1.5 straight behind the apex, e is 0.5 and passes above, yet the sphere falls short: here
    // 2.25 >= 2.25 * 0.25 selects this case and 1 >= 2.25 fails.
    const float f = -qv_V3_Dot(axis, v);
    if (f > 0.0f && f * f >= v_squared * sine * sine) {
        // The centre lies behind the apex: only the apex itself can be within reach.
        return radius * radius >= v_squared;
    }
    return true;
}

bool qv_Cone_MayTouchBox(const qvBox& box, const qvV3& apex, const qvV3& axis, float length, float cosine) {
    // The length is measured along the slanted side, so the end disc sits at length * cosine:
    // length 5 and cosine 0.8 give a disc 4 along the axis with radius 3.
    const float h = length * cosine;
    qvV3 disc;
    qv_V3_AddScaledTo(&disc, apex, axis, h);
    const float disc_radius = std::sqrt(length * length - h * h);
    const float apex_out[6] = {apex.x - box.max.x, box.min.x - apex.x, apex.y - box.max.y,
                               box.min.y - apex.y, apex.z - box.max.z, box.min.z - apex.z};
    const float disc_out[6] = {disc.x - box.max.x, box.min.x - disc.x, disc.y - box.max.y,
                               box.min.y - disc.y, disc.z - box.max.z, box.min.z - disc.z};
    for (int face = 0; face < 6; ++face) {
        // Positive entries lie outside that face. The disc reaches at most its radius back towards
        // the face, so a disc centre 2 beyond it with radius 3 does not separate, while one 4
        // beyond does if the apex is outside as well.
        if (apex_out[face] > 0.0f && disc_out[face] > disc_radius) {
            return false;
        }
    }
    return true;
}

bool qv_Cone_MeetsTriangle(const qvV3& apex, const qvV3& axis, float cosine, const qvV3& v0, const qvV3& v1,
                           const qvV3& v2) {
    const float k = cosine * cosine;
    const qvV3* corners[3] = {&v0, &v1, &v2};
    qvV3 delta[3];
    float g[3], h[3];
    bool marked[3] = {false, false, false};
    bool any_marked = false;
    // 1. Corners inside, or in front of the apex.
    for (int i = 0; i < 3; ++i) {
        delta[i] = qv_Cone_Sub(*corners[i], apex);
        g[i] = qv_V3_Dot(axis, delta[i]);
        // h is >= 0 inside the double cone, front or mirrored half alike, so the sign of g has to
        // pick the front half. Squaring also means the cosine is expected to be non-negative.
        h[i] = g[i] * g[i] - k * qv_V3_Dot(delta[i], delta[i]);
        if (g[i] >= 0.0f) {
            if (h[i] >= 0.0f) {
                return true;
            }
            marked[i] = true;
            any_marked = true;
        }
    }
    // 2. Edges with a marked end.
    static const int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& edge : kEdges) {
        const int i = edge[0], j = edge[1];
        if (!marked[i] && !marked[j]) {
            continue;
        }
        // Along the edge, at corner i + t * e, the value h becomes c2 * t * t + 2 * c1 * t + c0,
        // and the edge touches the double cone where this reaches 0.
        const qvV3 e = qv_Cone_Sub(*corners[j], *corners[i]);
        const float ge = qv_V3_Dot(axis, e);
        const float c2 = ge * ge - k * qv_V3_Dot(e, e);
        // With c2 >= 0 the curve has no peak: between two marked ends it stays negative, and from
        // a single marked end it can rise only into the mirrored half.
        if (c2 >= 0.0f) {
            continue;
        }
        const float c1 = ge * g[i] - k * qv_V3_Dot(e, delta[i]);
        const float c0 = h[i];
        // A negative discriminant means the peak stays below 0. For c2 = -4, c1 = 2, c0 = -0.5 the
        // peak is at t = -c1 / c2 = 0.5 with value 0.5, so the edge enters the cone.
        if (c1 * c1 < c0 * c2) {
            continue;
        }
        bool hit;
        // With both ends in front it is enough that the peak lies on the edge, 0 <= -c1 / c2 <= 1,
        // written without a division; c2 is negative, which turns the inequalities round.
        if (marked[i] && marked[j]) {
            hit = 0.0f <= c1 && c1 <= -c2;
        } else if (marked[i]) {
            // With one end behind the apex, the peak must also lie in the front half: g[i] + t *
            // ge >= 0 at t = -c1 / c2, multiplied through by the negative c2.
            hit = 0.0f <= c1 && c2 * g[i] <= c1 * ge;
        } else {
            hit = c1 <= -c2 && c2 * g[i] <= c1 * ge;
        }
        if (hit) {
            return true;
        }
    }
    // 3. The axis line through the triangle.
    if (any_marked) {
        // A triangle wide enough to span the cone can have its corners and edges outside it, so
        // the interior is tested against the axis. u is n_a times the vector from v0 to the axis
        // line's point in the plane, which avoids dividing by n_a.
        const qvV3 e1 = qv_Cone_Sub(v1, v0), e2 = qv_Cone_Sub(v2, v0);
        const qvV3 n = qv_V3_CrossOf(e1, e2);
        const float n_a = qv_V3_Dot(n, axis);
        const float n_d = qv_V3_Dot(n, delta[0]);
        const qvV3 u = {n_d * axis.x - n_a * delta[0].x, n_d * axis.y - n_a * delta[0].y,
                        n_d * axis.z - n_a * delta[0].z};
        const qvV3 w = qv_V3_CrossOf(n, u);
        const float w1 = qv_V3_Dot(w, e1);
        const float w2 = qv_V3_Dot(w, e2);
        const float nn = qv_V3_Dot(n, n);
        // If that point is v0 + a * e1 + b * e2, then w2 = a * n_a * nn and w1 = -b * n_a * nn.
        // The tests are a >= 0, b >= 0 and a + b <= 1, reversed when n_a is negative.
        if (n_a >= 0.0f) {
            if (w1 <= 0.0f && w2 >= 0.0f && w2 - w1 <= n_a * nn) return true;
        } else {
            if (w1 >= 0.0f && w2 <= 0.0f && w2 - w1 >= n_a * nn) return true;
        }
    }
    return false;
}

bool qv_Cone_OverlapsBox(const qvBox& box, const qvV3& apex, float range, const qvV3& axis, float cosine) {
    // 1. A corner inside the angle (the range is not applied here).
    for (int k = 0; k < 8; ++k) {
        const qvV3 corner = {(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                             (k & 4) ? box.max.z : box.min.z};
        if (qv_V3_Dot(qv_Cone_Direction(apex, corner), axis) >= cosine) {
            return true;
        }
    }
    // 2. Out of range.
    if (range * range < qv_Box_PointDistanceSquared(box, apex)) {
        return false;
    }
    // 3. The faces as two triangles each, split along the diagonal between the corners where exactly
    // one free coordinate is at its maximum; faces in the order max Y, min Y, min X, max X, min Z, max Z.
    struct Face {
        int fixedAxis;
        bool atMax;
    };
    static const Face kFaces[6] = {{1, true}, {1, false}, {0, false}, {0, true}, {2, false}, {2, true}};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (const Face& face : kFaces) {
        const int fa = face.fixedAxis;
        // u and v are the two axes other than the fixed one, lower index first: a Y face gets X
        // and Z, so c10 there has maximum X and minimum Z.
        const int u = fa == 0 ? 1 : 0;
        const int v = fa == 2 ? 1 : 2;
        auto corner = [&](bool u_max, bool v_max) {
            float c[3];
            c[fa] = face.atMax ? hi[fa] : lo[fa];
            c[u] = u_max ? hi[u] : lo[u];
            c[v] = v_max ? hi[v] : lo[v];
            return qvV3{c[0], c[1], c[2]};
        };
        const qvV3 c00 = corner(false, false), c10 = corner(true, false), c01 = corner(false, true),
                   c11 = corner(true, true);
        // The two triangles wind in opposite directions, which is harmless because the triangle
        // test handles both signs of the normal against the axis.
        if (qv_Cone_MeetsTriangle(apex, axis, cosine, c00, c10, c01) ||
            qv_Cone_MeetsTriangle(apex, axis, cosine, c11, c10, c01)) {
            return true;
        }
    }
    return false;
}

bool qv_TruncatedCone_ContainsPoint(const qvV3& origin, const qvV3& axis, float length, float r0, float r1,
                                    const qvV3& p, float* t) {
    const qvV3 rel = qv_Cone_Sub(p, origin);
    const float along = qv_V3_Dot(rel, axis);
    if (t != nullptr) {
        *t = along;
    }
    if (along < 0.0f || along > length) {
        return false;
    }
    const qvV3 off = {rel.x - along * axis.x, rel.y - along * axis.y, rel.z - along * axis.z};
    // The radius runs linearly from r0 to r1: with 2 and 4 over length 10, a point 5 along must be
    // less than 3 from the axis. The axis must be a unit vector for both the distance along it and
    // the offset.
    return r0 + (along / length) * (r1 - r0) > qv_V3_Length(off);
}
