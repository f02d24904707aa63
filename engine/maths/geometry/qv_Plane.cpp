// Plane construction, measures, frame changes and intersections.
#include "engine/maths/geometry/qv_Plane.h"

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// n·(transpose(inverse(R))) through the unchecked inverse of the transposed 3x3 part.
qvV3 qv_Plane_GeneralNormal(const qvV3& n, const qvM34& m) {
    const qvM33 transposed = {{{m.m[0][0], m.m[1][0], m.m[2][0]},
                               {m.m[0][1], m.m[1][1], m.m[2][1]},
                               {m.m[0][2], m.m[1][2], m.m[2][2]}}};
    qvM33 inverse;
    qv_M33_InvertUnchecked(&inverse, transposed);
    qvV3 out;
    qv_V3_MulM33To(&out, n, inverse);
    return out;
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

void qv_Plane_NormalFromPointsExact(qvV3* n, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    const qvV3 e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const qvV3 e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const qvV3 c = qv_V3_CrossOf(e1, e2);
    const float length_squared = qv_V3_Dot(c, c);
    if (length_squared <= kQvEpsilonSquared) {
        *n = kQvV3XAxis;
        return;
    }
    qv_V3_ScaleTo(n, c, 1.0f / std::sqrt(length_squared));
}

void qv_Plane_FromPointsExact(qvPlane* plane, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    QV_ASSERT_MSG(plane, "qv_Plane_FromPointsExact needs its plane");
    qvV3 n;
    qv_Plane_NormalFromPointsExact(&n, p0, p1, p2);
    *plane = {n, qv_V3_Dot(n, p0)};
}

void qv_Plane_FromPointsRobust(qvPlane* plane, const qvV3& p0, const qvV3& p1, const qvV3& p2) {
    QV_ASSERT_MSG(plane, "qv_Plane_FromPointsRobust needs its plane");
    const qvV3 e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const qvV3 e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    qvV3 n = qv_V3_CrossOf(e1, e2);
    const float sum = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    if (sum != 0.0f) {
        qv_V3_ScaleTo(&n, n, 1.0f / sum);
    } else {
        n = kQvV3YAxis;
    }
    qv_V3_ScaleTo(&n, n, 1.0f / std::sqrt(qv_V3_Dot(n, n)));
    *plane = {n, qv_V3_Dot(n, p0)};
}

// ---- Measures -----------------------------------------------------------------------------------

float qv_Plane_PointDistance(const qvV3& p, const qvPlane& plane) {
    return std::fabs(qv_Plane_SignedDistance(plane, p));
}

bool qv_Plane_OnPlane(const qvPlane& plane, const qvV3& p, float tolerance) {
    return std::fabs(qv_Plane_SignedDistance(plane, p)) <= tolerance;
}

qvV3* qv_Plane_ProjectPoint(qvV3* out, const qvPlane& plane, const qvV3& p) {
    if (out == nullptr) {
        return nullptr;
    }
    qv_V3_SubScaledTo(out, p, plane.n, qv_Plane_SignedDistance(plane, p));
    return out;
}

void qv_Plane_ProjectPointAnyNormal(qvV3* out, const qvPlane& plane, const qvV3& p) {
    qv_V3_SubScaledTo(out, p, plane.n, qv_Plane_SignedDistance(plane, p) / qv_V3_Dot(plane.n, plane.n));
}

float qv_Plane_DistanceSquaredAnyNormal(const qvPlane& plane, const qvV3& p) {
    qvV3 projected;
    qv_Plane_ProjectPointAnyNormal(&projected, plane, p);
    return qv_V3_DistanceSquared(projected, p);
}

float qv_Plane_DistanceAnyNormal(const qvPlane& plane, const qvV3& p) {
    return std::sqrt(qv_Plane_DistanceSquaredAnyNormal(plane, p));
}

void qv_Plane_ReflectPointTo(qvV3* out, const qvPlane& plane, const qvV3& p) {
    qv_V3_SubScaledTo(out, p, plane.n, 2.0f * qv_Plane_SignedDistance(plane, p));
}

bool qv_Plane_HalfSpacesMayMeet(const qvPlane& a, const qvPlane& b) {
    return !(qv_V3_Dot(a.n, b.n) == -1.0f && -b.d > a.d);
}

// ---- Moving planes between frames ------------------------------------------------------------------

void qv_Plane_TransformRigidTo(qvPlane* out, const qvPlane& plane, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Plane_TransformRigidTo needs its plane");
    qvV3 n;
    qv_V3_MulM34RotationTo(&n, plane.n, m);
    const qvV3 t = {m.m[3][0], m.m[3][1], m.m[3][2]};
    *out = {n, plane.d + qv_V3_Dot(t, n)};
}

void qv_Plane_ToLocalRigidTo(qvPlane* out, const qvPlane& plane, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Plane_ToLocalRigidTo needs its plane");
    const qvV3 t = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const float d = plane.d - qv_V3_Dot(t, plane.n);
    qvV3 n;
    qv_V3_MulM34RotationTransposedTo(&n, plane.n, m);
    *out = {n, d};
}

void qv_Plane_TransformTo(qvPlane* out, const qvPlane& plane, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Plane_TransformTo needs its plane");
    const qvV3 n = qv_Plane_GeneralNormal(plane.n, m);
    const qvV3 t = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const float d = plane.d + qv_V3_Dot(t, n);
    const float inv = 1.0f / qv_V3_Length(n);
    *out = {{n.x * inv, n.y * inv, n.z * inv}, d * inv};
}

void qv_Plane_TransformNormalTo(qvPlane* out, const qvPlane& plane, const qvM34& m) {
    QV_ASSERT_MSG(out, "qv_Plane_TransformNormalTo needs its plane");
    const qvV3 n = qv_Plane_GeneralNormal(plane.n, m);
    const float inv = 1.0f / qv_V3_Length(n);
    *out = {{n.x * inv, n.y * inv, n.z * inv}, plane.d * inv};
}

// ---- Intersections -------------------------------------------------------------------------------

bool qv_Plane_IntersectPlane(const qvPlane& a, const qvPlane& b, qvV3* point, qvV3* direction) {
    const qvV3 dir = qv_V3_CrossOf(a.n, b.n);
    const float length_squared = qv_V3_Dot(dir, dir);
    if (length_squared <= kQvEpsilonSquared) {
        return false;
    }
    // From the point of A nearest the origin, move within A towards B.
    qvV3 p0;
    qv_V3_ScaleTo(&p0, a.n, a.d);
    qvV3 w;
    qv_V3_SubScaledTo(&w, b.n, a.n, qv_V3_Dot(a.n, b.n));
    const float along = qv_V3_Dot(b.n, w);
    if (std::fabs(along) < kQvEpsilonSquared) {
        return false;
    }
    const float t = -(qv_V3_Dot(b.n, p0) - b.d) / along;
    qv_V3_ScaleTo(direction, dir, 1.0f / std::sqrt(length_squared));
    qv_V3_AddScaledTo(point, p0, w, t);
    return true;
}

bool qv_Plane_IntersectThreePlanes(const qvPlane& p1, const qvPlane& p2, const qvPlane& p3, qvV3* point) {
    qvV3 point12, dir12, point13, dir13, point23, dir23;
    if (!qv_Plane_IntersectPlane(p1, p2, &point12, &dir12) || !qv_Plane_IntersectPlane(p1, p3, &point13, &dir13) ||
        !qv_Plane_IntersectPlane(p2, p3, &point23, &dir23)) {
        return false;
    }
    if (qv_V3_Dot(dir12, dir13) == 1.0f || qv_V3_Dot(dir12, dir23) == 1.0f || qv_V3_Dot(dir13, dir23) == 1.0f) {
        return false;
    }
    return qv_Plane_IntersectLine(p3, point12, dir12, point);
}

bool qv_Plane_IntersectLine(const qvPlane& plane, const qvV3& q, const qvV3& v, qvV3* point) {
    const float e = qv_V3_Dot(plane.n, v);
    if (e == 0.0f) {
        return false;
    }
    if (point != nullptr) {
        const float t = -qv_Plane_SignedDistance(plane, q) / e;
        qv_V3_AddScaledTo(point, q, v, t);
    }
    return true;
}

bool qv_Plane_IntersectSegment(const qvPlane& plane, const qvV3& a, const qvV3& b, qvV3* point) {
    const float da = qv_Plane_SignedDistance(plane, a);
    const float db = qv_Plane_SignedDistance(plane, b);
    if (da * db > 0.0f) {
        return false;
    }
    if (point != nullptr) {
        const float span = db - da;
        if (span == 0.0f) {
            *point = a;
        } else {
            const float wa = db / span;
            const float wb = da / span;
            *point = {a.x * wa - b.x * wb, a.y * wa - b.y * wb, a.z * wa - b.z * wb};
        }
    }
    return true;
}

// ---- The plane's own operations ------------------------------------------------------------------------

namespace {

// Below this length the cross product of two vectors names no direction.
constexpr float kCrossEpsilon = 1.1920929e-7f;

qvV3 UnitCross(const qvV3& a, const qvV3& b) {
    const qvV3 c = qv_V3_CrossOf(a, b);
    const float length = qv_V3_Length(c);
    if (!(length >= kCrossEpsilon)) return {0.0f, 0.0f, 1.0f};
    return {c.x / length, c.y / length, c.z / length};
}

}  // namespace

qvPlane& qvPlane::Zero() { return Set(0.0f, 0.0f, 0.0f, 0.0f); }

qvPlane& qvPlane::Set(float nx, float ny, float nz, float offset) {
    n = {nx, ny, nz};
    d = offset;
    return *this;
}

qvPlane& qvPlane::SetNormalDistance(const qvV3& normal, float offset) {
    n = normal;
    d = offset;
    return *this;
}

qvPlane& qvPlane::SetNormalPoint(const qvV3& normal, const qvV3& point) {
    n = normal;
    d = qv_V3_Dot(normal, point);
    return *this;
}

qvPlane& qvPlane::SetCrossDistance(const qvV3& a, const qvV3& b, float offset) {
    n = UnitCross(a, b);
    d = offset;
    return *this;
}

qvPlane& qvPlane::SetCrossPoint(const qvV3& a, const qvV3& b, const qvV3& point) {
    n = UnitCross(a, b);
    d = qv_V3_Dot(n, point);
    return *this;
}

float qvPlane::Distance(const qvV3& point) const { return qv_Plane_SignedDistance(*this, point); }

int qvPlane::ClassifyBox(const qvBox& box) const {
    const float s = Distance(box.min);
    float near = s, far = s;
    const float extents[3] = {(box.max.x - box.min.x) * n.x, (box.max.y - box.min.y) * n.y,
                              (box.max.z - box.min.z) * n.z};
    const float normal[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        if (normal[i] > 0.0f) {
            far += extents[i];
        } else {
            near += extents[i];
        }
    }
    if (near > 0.0f) return 1;
    if (far < 0.0f) return 0;
    return 2;
}

qvV3* qvPlane::Project(qvV3* destination, const qvV3& point) const {
    qv_Plane_ProjectPointAnyNormal(destination, *this, point);
    return destination;
}

qvPlane& qvPlane::Flip() {
    n = {-n.x, -n.y, -n.z};
    d = -d;
    return *this;
}

qvPlane& qvPlane::Rotate(const qvM34& m) {
    n = {n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0], n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
         n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
    return *this;
}

qvPlane& qvPlane::Transform(const qvM34& m) {
    qv_Plane_TransformNormalTo(this, *this, m);
    return *this;
}

bool qvPlane::TryTransform(const qvM34& m) {
    const float determinant = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                              m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                              m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    if (!(std::fabs(determinant) > 0.0f) || !std::isfinite(determinant)) return false;
    const qvV3 carried = qv_Plane_GeneralNormal(n, m);
    const float length = qv_V3_Length(carried);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    n = {carried.x / length, carried.y / length, carried.z / length};
    d /= length;
    return true;
}
