// Box-to-box distance by closest-point refinement over support points.
#include "engine/maths/geometry/qv_BoxDistance.h"

#include "engine/maths/geometry/qv_Box.h"

#include <cmath>

namespace {

constexpr int kQvBoxDistanceMaxSteps = 64;
constexpr float kQvBoxDistanceProgress = 0.99999f;
constexpr float kQvBoxDistanceFlat = 1e-3f;  // sine of the angle of d above the face's plane

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The corner of the placed box furthest along d, and of the axis-aligned box furthest along -d: their
// difference is the support point of the boxes' difference.
qvV3 Support(const qvBox& box, const qvBox& other, const qvM34& t, const qvV3& d) {
    qvV3 p = Row(t, 3);
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const qvV3 a = Row(t, axis);
        p = Add(p, Scale(a, Dot(a, d) >= 0.0f ? hi[axis] : lo[axis]));
    }
    const qvV3 q{d.x <= 0.0f ? other.max.x : other.min.x, d.y <= 0.0f ? other.max.y : other.min.y,
                 d.z <= 0.0f ? other.max.z : other.min.z};
    return Sub(p, q);
}

struct Simplex {
    qvV3 p[4] = {};
    int count = 0;
};

// The point of segment ab nearest the origin; the simplex keeps the points that span it.
qvV3 NearestOnSegment(Simplex& s) {
    const qvV3 a = s.p[0], b = s.p[1];
    const qvV3 ab = Sub(b, a);
    const float len = Dot(ab, ab);
    const float t = len > 0.0f ? -Dot(a, ab) / len : 0.0f;
    if (t <= 0.0f) {
        s.count = 1;
        return a;
    }
    if (t >= 1.0f) {
        s.p[0] = b;
        s.count = 1;
        return b;
    }
    return Add(a, Scale(ab, t));
}

// The point of triangle abc nearest the origin (by Voronoi regions); the simplex keeps its feature.
qvV3 NearestOnTriangle(Simplex& s) {
    const qvV3 a = s.p[0], b = s.p[1], c = s.p[2];
    const qvV3 ab = Sub(b, a), ac = Sub(c, a), ap = Scale(a, -1.0f);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        s.count = 1;
        return a;
    }
    const qvV3 bp = Scale(b, -1.0f);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        s.p[0] = b;
        s.count = 1;
        return b;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        s.count = 2;
        return Add(a, Scale(ab, d1 / (d1 - d3)));
    }
    const qvV3 cp = Scale(c, -1.0f);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        s.p[0] = c;
        s.count = 1;
        return c;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        s.p[1] = c;
        s.count = 2;
        return Add(a, Scale(ac, d2 / (d2 - d6)));
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        s.p[0] = b;
        s.p[1] = c;
        s.count = 2;
        return Add(b, Scale(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    const float denom = va + vb + vc;
    if (denom == 0.0f) {
        // A flat triangle: the nearest of its three edges holds the answer.
        const qvV3 corners[3] = {a, b, c};
        float best = INFINITY;
        Simplex kept;
        qvV3 nearest{};
        for (int e = 0; e < 3; ++e) {
            Simplex edge;
            edge.p[0] = corners[e];
            edge.p[1] = corners[(e + 1) % 3];
            edge.count = 2;
            const qvV3 q = NearestOnSegment(edge);
            if (Dot(q, q) < best) {
                best = Dot(q, q);
                nearest = q;
                kept = edge;
            }
        }
        s = kept;
        return nearest;
    }
    return Add(a, Add(Scale(ab, vb / denom), Scale(ac, vc / denom)));
}

// The origin is not strictly on d's side of the face (a, b, c): outside it, on its plane, or the
// tetrahedron is flat; the face's nearest point then answers.
bool OutsideFace(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d) {
    const qvV3 n = Cross(Sub(b, a), Sub(c, a));
    const float origin = -Dot(n, a);
    const qvV3 ad = Sub(d, a);
    const float other = Dot(n, ad);
    // A tetrahedron this flat cannot tell sides apart in single precision: every face answers.
    if (std::fabs(other) <= kQvBoxDistanceFlat * std::sqrt(Dot(n, n) * Dot(ad, ad))) return true;
    return origin * other <= 0.0f;
}

// The point of tetrahedron abcd nearest the origin: the origin itself when inside (count 4), else the
// nearest of the faces it lies outside.
qvV3 NearestOnTetrahedron(Simplex& s, bool* inside) {
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    float best = INFINITY;
    qvV3 nearest{};
    Simplex kept = s;
    *inside = true;
    for (const auto& f : kFaces) {
        if (!OutsideFace(s.p[f[0]], s.p[f[1]], s.p[f[2]], s.p[f[3]])) continue;
        *inside = false;
        Simplex face;
        face.p[0] = s.p[f[0]];
        face.p[1] = s.p[f[1]];
        face.p[2] = s.p[f[2]];
        face.count = 3;
        const qvV3 q = NearestOnTriangle(face);
        const float d = Dot(q, q);
        if (d < best) {
            best = d;
            nearest = q;
            kept = face;
        }
    }
    if (*inside) return {0.0f, 0.0f, 0.0f};
    s = kept;
    return nearest;
}

}  // namespace

float qv_Box_DistanceToOrientedBox(const qvBox& box, const qvBox& other, const qvM34& transform) {
    // Overlap is settled exactly by the separating axes; the refinement only ever approaches it.
    if (qv_Box_OverlapTransformed(box, other, transform)) return 0.0f;
    const qvV3 centre = Scale(Add(box.min, box.max), 0.5f);
    qvV3 placed = Row(transform, 3);
    placed = Add(placed, Add(Scale(Row(transform, 0), centre.x), Add(Scale(Row(transform, 1), centre.y), Scale(Row(transform, 2), centre.z))));
    qvV3 v = Sub(placed, Scale(Add(other.min, other.max), 0.5f));
    if (Dot(v, v) == 0.0f) v = {1.0f, 0.0f, 0.0f};
    Simplex s;
    v = Support(box, other, transform, Scale(v, -1.0f));
    s.p[0] = v;
    s.count = 1;
    for (int step = 0; step < kQvBoxDistanceMaxSteps; ++step) {
        const float vv = Dot(v, v);
        if (vv <= 1e-12f) return 0.0f;
        const qvV3 w = Support(box, other, transform, Scale(v, -1.0f));
        bool repeated = false;
        for (int i = 0; i < s.count; ++i) repeated = repeated || (w.x == s.p[i].x && w.y == s.p[i].y && w.z == s.p[i].z);
        // No support point gets nearer the origin than the current one: v is the answer.
        if (repeated || Dot(v, w) >= kQvBoxDistanceProgress * vv) break;
        const qvV3 previous = v;
        s.p[s.count++] = w;
        if (s.count == 2) {
            v = NearestOnSegment(s);
        } else if (s.count == 3) {
            v = NearestOnTriangle(s);
        } else {
            bool inside = false;
            v = NearestOnTetrahedron(s, &inside);
            if (inside) return 0.0f;
        }
        // Exactly, each step gets nearer; rounding can make a reduction pick a farther feature and cycle.
        // The nearest vector found is the answer then.
        if (Dot(v, v) >= vv) {
            v = previous;
            break;
        }
    }
    return std::sqrt(Dot(v, v));
}
