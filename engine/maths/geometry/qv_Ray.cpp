// Rays, segments and lines against boxes, spheres and capsules.
#include "engine/maths/geometry/qv_Ray.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The hit parameter of the segment-box tests. Per thread, so that tests run on worker threads do not
// race; on any one thread it behaves as a single shared value.
thread_local float t_segmentBoxT = 0.0f;

float& qv_Ray_AxisRef(qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Real roots of |w + t·d|² = r² (w = start − centre); false when there are none.
bool qv_Ray_SphereRoots(const qvV3& w, const qvV3& d, float radius, float* t0, float* t1) {
    const float a = qv_V3_Dot(d, d);
    const float b = 2.0f * qv_V3_Dot(d, w);
    const float c = qv_V3_Dot(w, w) - radius * radius;
    if (std::fabs(a) < kQvEpsilon) {
        if (std::fabs(b) < kQvEpsilon) {
            return false;
        }
        *t0 = -c / b;
        *t1 = *t0;
        return true;
    }
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f) {
        return false;
    }
    const float root = std::sqrt(discriminant);
    *t0 = (-b - root) / (2.0f * a);
    *t1 = (-b + root) / (2.0f * a);
    return true;
}

// Hit on the end sphere at c: 1, −1 (start inside) or 0.
int qv_Ray_CapsuleEnd(const qvV3& s, const qvV3& d, const qvV3& c, float r, qvV3* point, qvV3* normal, float* t) {
    const qvV3 to_centre = {c.x - s.x, c.y - s.y, c.z - s.z};
    const float centre_squared = qv_V3_Dot(to_centre, to_centre);
    if (r * r > centre_squared) {
        return -1;
    }
    const float k = qv_V3_Dot(d, d);
    if (k < kQvCapsuleEpsilon) {
        return 0;
    }
    const float j = qv_V3_Dot(d, to_centre) / k;
    const float off_line = centre_squared - j * j * k;
    if (off_line > r * r) {
        return 0;
    }
    const float entry = j - std::sqrt((r * r - off_line) / k);
    if (entry < 0.0f || entry > 1.0f) {
        return 0;
    }
    qvV3 hit;
    qv_V3_AddScaledTo(&hit, s, d, entry);
    if (point != nullptr) *point = hit;
    if (normal != nullptr) qv_V3_NormaliseTo(normal, {hit.x - c.x, hit.y - c.y, hit.z - c.z});
    if (t != nullptr) *t = entry;
    return 1;
}

}  // namespace

// ---- Ray transforms ----------------------------------------------------------------------------------

void qv_Ray_TransformTo(qvRay* out, const qvRay& ray, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Ray_TransformTo needs its ray");
    const qvRay in = ray;
    qv_V3_MulM34To(&out->start, in.start, m);
    qv_V3_MulM34RotationTo(&out->delta, in.delta, m);
    out->unbounded = in.unbounded;
}

void qv_Ray_TransformPointDirection(qvV3* point, qvV3* direction, const qvM34& m) {
    qv_V3_MulM34(point, m);
    qv_V3_MulM34RotationTo(direction, *direction, m);
}

void qv_Ray_ToLocalRigidTo(qvRay* out, const qvRay& ray, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Ray_ToLocalRigidTo needs its ray");
    const qvRay in = ray;
    const qvV3 rel = {in.start.x - m.m[3][0], in.start.y - m.m[3][1], in.start.z - m.m[3][2]};
    qv_V3_MulM34RotationTransposedTo(&out->start, rel, m);
    qv_V3_MulM34RotationTransposedTo(&out->delta, in.delta, m);
    out->unbounded = in.unbounded;
}

// ---- Rays and boxes ----------------------------------------------------------------------------------

// One axis of the ray-box test: whether the start lies outside the slab, the slab plane nearest the
// start (the start clamped into the slab) and the ray parameter at that plane.
struct qvRayBoxAxis {
    bool outside;
    float candidate;
    float t;
};

// c ? a : b by masking the bits, so that the compiler cannot turn it into a jump (it does for float
// conditionals); NaNs pass through unchanged.
inline float qv_Ray_Select(bool c, float a, float b) {
    std::uint32_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
    const std::uint32_t r = (ua & mask) | (ub & ~mask);
    float out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}

inline qvRayBoxAxis qv_Ray_BoxAxis(float s, float d, float lo, float hi) {
    qvRayBoxAxis a;
    const bool below = s < lo, above = s > hi;
    a.outside = below | above;
    a.candidate = qv_Ray_Select(below, lo, qv_Ray_Select(above, hi, s));
    a.t = (a.candidate - s) / d;
    return a;
}

// Whether the hit point's coordinate on this axis lies on the box (at the entry plane it does), and the
// coordinate.
inline bool qv_Ray_BoxHitAxis(const qvRayBoxAxis& a, float s, float d, float lo, float hi, float entry, float* hit) {
    QV_ASSERT_MSG(hit, "qv_Ray_BoxHitAxis needs its hit");
    const bool at_plane = entry == a.t;
    const float v = s + d * entry;
    *hit = qv_Ray_Select(at_plane, a.candidate, v);
    return at_plane | !((v < lo) | (v > hi));
}

// The steps are written without a branch per axis (selects instead of jumps) and with one variable per
// axis (arrays on the stack cost store-to-load stalls): over many boxes the outcome of each comparison
// is unpredictable, and a mispredicted branch costs more than the arithmetic. Every value is the same
// expression in the same order as a per-axis loop with early exits gives.
int qv_Ray_IntersectBox(const qvBox& box, const qvRay& ray, float* t, qvV3* point, qvV3* normal) {
    const qvV3& s = ray.start;
    const qvV3& d = ray.delta;
    // 1. Candidate planes: the start clamped into the box, per axis (with their parameters).
    const qvRayBoxAxis x = qv_Ray_BoxAxis(s.x, d.x, box.min.x, box.max.x);
    const qvRayBoxAxis y = qv_Ray_BoxAxis(s.y, d.y, box.min.y, box.max.y);
    const qvRayBoxAxis z = qv_Ray_BoxAxis(s.z, d.z, box.min.z, box.max.z);
    // 2. Start inside.
    if (!(x.outside | y.outside | z.outside)) {
        if (t != nullptr) *t = 0.0f;
        if (point != nullptr) *point = s;
        if (normal != nullptr) {
            const float inv = 1.0f / qv_V3_Length(d);
            *normal = {-d.x * inv, -d.y * inv, -d.z * inv};
        }
        return 7;
    }
    // 3. The entry parameter: the latest of the outside axes' candidate planes.
    float entry = -1.0f;
    entry = qv_Ray_Select(x.outside & (d.x != 0.0f) & (x.t >= entry), x.t, entry);
    entry = qv_Ray_Select(y.outside & (d.y != 0.0f) & (y.t >= entry), y.t, entry);
    entry = qv_Ray_Select(z.outside & (d.z != 0.0f) & (z.t >= entry), z.t, entry);
    // 4.
    if ((entry < 0.0f) | (!ray.unbounded & (entry > 1.0f))) {
        return 0;
    }
    // 5. The hit point must lie on the box.
    qvV3 hit;
    const bool on_box = qv_Ray_BoxHitAxis(x, s.x, d.x, box.min.x, box.max.x, entry, &hit.x) &
                        qv_Ray_BoxHitAxis(y, s.y, d.y, box.min.y, box.max.y, entry, &hit.y) &
                        qv_Ray_BoxHitAxis(z, s.z, d.z, box.min.z, box.max.z, entry, &hit.z);
    if (!on_box) {
        return 0;
    }
    // 6. The face: the first axis whose plane gave the entry.
    const int axis = x.t == entry ? 0 : (y.t == entry ? 1 : 2);
    const bool towards_plus = (axis == 0 ? d.x : (axis == 1 ? d.y : d.z)) > 0.0f;
    if (t != nullptr) *t = entry;
    if (point != nullptr) *point = hit;
    if (normal != nullptr) {
        *normal = {0.0f, 0.0f, 0.0f};
        qv_Ray_AxisRef(*normal, axis) = towards_plus ? -1.0f : 1.0f;
    }
    return axis + 1 + (towards_plus ? 3 : 0);
}

bool qv_Line_IntersectBoxEitherWay(const qvBox& box, const qvV3& p, const qvV3& d, qvV3* hit) {
    qvRay ray = {p, d, true};
    if (qv_Ray_IntersectBox(box, ray, nullptr, hit, nullptr) != 0) {
        return true;
    }
    qv_V3_Negate(&ray.delta);
    return qv_Ray_IntersectBox(box, ray, nullptr, hit, nullptr) != 0;
}

bool qv_Segment_IntersectsBox(const qvBox& box, const qvV3& a, const qvV3& b) {
    const qvRay ray = {a, {b.x - a.x, b.y - a.y, b.z - a.z}, false};
    return qv_Ray_IntersectBox(box, ray, &t_segmentBoxT, nullptr, nullptr) != 0;
}

bool qv_Segment_IntersectsPlacedBox(const qvBox& box, const qvM34& placement, const qvV3& a, const qvV3& b) {
    qvV3 la = {a.x - placement.m[3][0], a.y - placement.m[3][1], a.z - placement.m[3][2]};
    qvV3 lb = {b.x - placement.m[3][0], b.y - placement.m[3][1], b.z - placement.m[3][2]};
    qv_V3_MulM34RotationTransposedTo(&la, la, placement);
    qv_V3_MulM34RotationTransposedTo(&lb, lb, placement);
    return qv_Segment_IntersectsBox(box, la, lb);
}

float qv_Segment_BoxHitParameter() { return t_segmentBoxT; }
float* qv_Segment_BoxHitParameterSlot() { return &t_segmentBoxT; }

// ---- Rays and spheres ----------------------------------------------------------------------------------

bool qv_Ray_HitsSphere(const qvV3& centre, float radius, const qvRay& ray, float* t) {
    const qvV3 w = {ray.start.x - centre.x, ray.start.y - centre.y, ray.start.z - centre.z};
    float t0, t1;
    if (!qv_Ray_SphereRoots(w, ray.delta, radius, &t0, &t1)) {
        return false;
    }
    const float lo = t0 < t1 ? t0 : t1;
    const float hi = t0 < t1 ? t1 : t0;
    float entry = lo;
    if (lo < 0.0f) {
        if (hi < 0.0f) {
            return false;
        }
        entry = 0.0f;  // the start lies inside
    }
    if (!ray.unbounded && entry > 1.0f) {
        return false;
    }
    if (t != nullptr) {
        *t = entry;
    }
    return true;
}

bool qv_Ray_IntersectSphere(const qvV3& centre, const qvV3& q, float radius, const qvV3& v, qvV3* near_point,
                            qvV3* far_point) {
    const qvV3 w = {q.x - centre.x, q.y - centre.y, q.z - centre.z};
    float t0, t1;
    if (!qv_Ray_SphereRoots(w, v, radius, &t0, &t1)) {
        return false;
    }
    const float lo = t0 < t1 ? t0 : t1;
    const float hi = t0 < t1 ? t1 : t0;
    if (near_point != nullptr) qv_V3_AddScaledTo(near_point, q, v, lo);
    if (far_point != nullptr) qv_V3_AddScaledTo(far_point, q, v, hi);
    return true;
}

bool qv_Sphere_OverlapsSphere(const qvV3& c1, float r1, const qvV3& c2, float r2) {
    const float reach = r1 + r2;
    return reach * reach > qv_V3_DistanceSquared(c1, c2);
}

bool qv_Segment_WithinDistanceOfPoint(const qvV3& a, const qvV3& b, const qvV3& p, float r) {
    const qvV3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float length_squared = qv_V3_Dot(ab, ab);
    float t = length_squared > 0.0f ? qv_V3_Dot({p.x - a.x, p.y - a.y, p.z - a.z}, ab) / length_squared : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    qvV3 nearest;
    qv_V3_AddScaledTo(&nearest, a, ab, t);
    return r * r > qv_V3_DistanceSquared(nearest, p);
}

bool qv_Line_WithinDistanceOfPoint(const qvV3& q, const qvV3& v, const qvV3& p, float r) {
    return r * r > qv_V3_LineDistanceSquared(p, q, v);
}

// ---- Capsules --------------------------------------------------------------------------------------------

int qv_Ray_IntersectCapsule(const qvV3& s, const qvV3& d, const qvV3& a, const qvV3& b, float r, qvV3* point,
                            qvV3* normal, float* t) {
    const qvV3 axis = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 w = {a.x - s.x, a.y - s.y, a.z - s.z};
    const qvV3 n = qv_V3_CrossOf(axis, d);
    const float n_squared = qv_V3_Dot(n, n);
    const float axis_squared = qv_V3_Dot(axis, axis);
    int result = 0;
    const qvV3* end = nullptr;

    if (n_squared < kQvCapsuleEpsilon) {
        // Parallel to the axis, or no length: only the start's place along the axis matters.
        if (qv_V3_LineDistanceSquared(s, a, axis) > r * r) {
            return 0;
        }
        const float h = qv_V3_Dot({s.x - a.x, s.y - a.y, s.z - a.z}, axis) / axis_squared;
        if (h >= 0.0f && h <= 1.0f) {
            result = -1;
        } else {
            end = h < 0.0f ? &a : &b;
        }
    } else {
        const float wn = qv_V3_Dot(w, n);
        if (wn * wn > n_squared * r * r) {
            return 0;
        }
        const qvV3 m = qv_V3_CrossOf(n, axis);
        const float centre_t = qv_V3_Dot(m, w) / n_squared;
        const float half = std::sqrt(qv_V3_Dot(m, m) * (r * r - wn * wn / n_squared)) / n_squared;
        const float entry = centre_t - half;
        const float exit = centre_t + half;
        if (entry > 1.0f || exit < 0.0f) {
            return 0;
        }
        const float clamped = entry < 0.0f ? 0.0f : entry;
        qvV3 q;
        qv_V3_AddScaledTo(&q, s, d, clamped);
        const float h = qv_V3_Dot({q.x - a.x, q.y - a.y, q.z - a.z}, axis) / axis_squared;
        if (h < 0.0f || h > 1.0f) {
            end = h < 0.0f ? &a : &b;
        } else if (entry >= 0.0f) {
            if (point != nullptr) *point = q;
            if (normal != nullptr) {
                const float inv_r = 1.0f / r;
                *normal = {(q.x - (a.x + axis.x * h)) * inv_r, (q.y - (a.y + axis.y * h)) * inv_r,
                           (q.z - (a.z + axis.z * h)) * inv_r};
            }
            if (t != nullptr) *t = entry;
            return 1;
        } else {
            result = -1;
        }
    }
    if (end != nullptr) {
        result = qv_Ray_CapsuleEnd(s, d, *end, r, point, normal, t);
    }
    if (result == -1) {
        if (point != nullptr) *point = s;
        if (normal != nullptr) *normal = {0.0f, 0.0f, 0.0f};
        if (t != nullptr) *t = 0.0f;
    }
    return result;
}

int qv_Segment_IntersectsCapsule(const qvV3& p, const qvV3& q, const qvV3& a, const qvV3& b, float r) {
    return qv_Ray_IntersectCapsule(p, {q.x - p.x, q.y - p.y, q.z - p.z}, a, b, r, nullptr, nullptr, nullptr);
}
