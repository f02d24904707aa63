// qvV3 operations that are too long to inline: fallbacks, axis selection, rotations, angles, curves.
#include "engine/maths/vector/qv_Vector.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "engine/maths/vector/qv_Angle.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/qv_MathsState.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Indices other than 0 and 1 give Z, so the 0 to 2 that qv_V3_SmallestAxis returns is covered.
const qvV3& qv_Vector_UnitAxis(int axis) {
    return axis == 0 ? kQvV3XAxis : (axis == 1 ? kQvV3YAxis : kQvV3ZAxis);
}

// Both turning components are copied before out is written, so out may be v; qv_V3_RotateXYZTo and
// the in-place forms depend on that, here and in the Y and Z helpers.
void qv_Vector_RotateX(qvV3* out, const qvV3& v, float s, float c) {
    const float y = v.y, z = v.z;
    *out = {v.x, y * c - z * s, y * s + z * c};
}
void qv_Vector_RotateY(qvV3* out, const qvV3& v, float s, float c) {
    const float x = v.x, z = v.z;
    *out = {x * c + z * s, v.y, -x * s + z * c};
}
void qv_Vector_RotateZ(qvV3* out, const qvV3& v, float s, float c) {
    const float x = v.x, y = v.y;
    *out = {x * c - y * s, x * s + y * c, v.z};
}
}  // namespace

void qv_Maths_SetPhysicsStep(float seconds) {
    // Relaxed order makes the float itself atomic but orders no other memory: a reader that sees
    // the new step can't assume it sees other writes made before it.
    qv_Maths_State().physicsStepSeconds.store(seconds, std::memory_order_relaxed);
}
float qv_Maths_GetPhysicsStep() { return qv_Maths_State().physicsStepSeconds.load(std::memory_order_relaxed); }
// Needs a non-zero step set beforehand, since the reciprocal of 0 is infinite.
void qv_V3_DivideByPhysicsStep(qvV3* v) { qv_V3_Scale(v, 1.0f / qv_Maths_GetPhysicsStep()); }

void qv_V3_CrossSafe(qvV3* out, const qvV3& a, const qvV3& b) {
    QV_ASSERT_MSG(out, "qv_V3_CrossSafe needs its vector");
    const qvV3 p = qv_V3_CrossOf(a, b);
    // The margin is absolute, not relative to the lengths, so short inputs take the fallback even
    // at right angles: (0.01, 0, 0) × (0, 0.01, 0) has only z = 0.0001. A zero a still gives zero.
    if (std::fabs(p.x) < kQvCrossMargin && std::fabs(p.y) < kQvCrossMargin && std::fabs(p.z) < kQvCrossMargin) {
        qv_V3_CrossTo(out, a, qv_Vector_UnitAxis(qv_V3_SmallestAxis(a)));
        return;
    }
    *out = p;
}

// The arm runs from c to p and w comes first in the product; swapping either reverses the spin.
// With w = (0, 1, 0) and arm (1, 0, 0) the spin is (0, 0, −1).
void qv_V3_PointVelocity(qvV3* out, const qvV3& v, const qvV3& w, const qvV3& p, const qvV3& c) {
    const qvV3 arm = {p.x - c.x, p.y - c.y, p.z - c.z};
    const qvV3 spin = qv_V3_CrossOf(w, arm);
    qv_V3_AddTo(out, v, spin);
}

float qv_V3_LineDistanceSquared(const qvV3& p, const qvV3& q, const qvV3& d) {
    QV_ASSERT_MSG(qv_V3_Dot(d, d) > 0.0f, "a line needs a direction");
    const qvV3 w = {p.x - q.x, p.y - q.y, p.z - q.z};
    const float along = qv_V3_Dot(w, d);
    // Pythagoras: the squared distance to q less the squared part along d. For p = (3, 4, 0), q at
    // the origin and d = (2, 0, 0): 25 − 6·6/4 = 16.
    return qv_V3_Dot(w, w) - along * along / qv_V3_Dot(d, d);
}

float qv_V3_ApproxLength(const qvV3& v) {
    // Ordered by magnitude, so that a vector and its negation measure alike.
    float a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    // Three swaps sort a ≤ b ≤ c, so each weight meets its own rank. (3, −4, 0) becomes 0, 3, 4
    // and measures about 4.927 against a true 5. The last swap is needed because the second can
    // bring the smallest value into b.
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return 0.9398f * c + 0.3893f * b + 0.2987f * a;
}

void qv_V3_ApproxNormaliseTo(qvV3* out, const qvV3& v) { qv_V3_ScaleTo(out, v, 1.0f / qv_V3_ApproxLength(v)); }

bool qv_V3_WithinAngle(const qvV3& a, const qvV3& b, float degrees) {
    // Strict, so identical unit vectors fail at 0 degrees. Cosine rises again past 180, so the
    // limit is meant for 0 to 180.
    return qv_V3_Dot(a, b) > std::cos(degrees * kQvDegToRad);
}

int qv_V3_SmallestAxis(const qvV3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (az >= ax && ay >= ax) return 0;
    if (az >= ay && ax >= ay) return 1;
    return 2;
}

int qv_V3_LargestAxis(const qvV3& v) {
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    // The strict tests against az let Z win its ties. A zero vector therefore gives 2 here but 0
    // from qv_V3_SmallestAxis.
    if (ax > az && ax >= ay) return 0;
    if (ay > az && ay > ax) return 1;
    return 2;
}

void qv_V3_Perpendicular(qvV3* out, const qvV3& v) {
    QV_ASSERT_MSG(qv_V3_Dot(v, v) > 0.0f, "a zero vector has no perpendicular");
    // The axis of the smallest component is never parallel to a non-zero v, so the product can't
    // vanish. (0, 3, 4) picks X, giving (0, 4, −3), then (0, 0.8, −0.6).
    const qvV3 p = qv_V3_CrossOf(v, qv_Vector_UnitAxis(qv_V3_SmallestAxis(v)));
    qv_V3_NormaliseTo(out, p);
}

void qv_V3_RotateXTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    qv_Vector_RotateX(out, v, s, c);
}
void qv_V3_RotateYTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    qv_Vector_RotateY(out, v, s, c);
}
void qv_V3_RotateZTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    qv_Vector_RotateZ(out, v, s, c);
}
void qv_V3_RotateXExactTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    qv_Vector_RotateX(out, v, s, c);
}
void qv_V3_RotateYExactTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    qv_Vector_RotateY(out, v, s, c);
}
void qv_V3_RotateZExactTo(qvV3* out, const qvV3& v, float degrees) {
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    qv_Vector_RotateZ(out, v, s, c);
}

void qv_V3_RotateXYZTo(qvV3* out, const qvV3& v, float x_degrees, float y_degrees, float z_degrees) {
    qv_V3_RotateXTo(out, v, x_degrees);
    // From here the input is the previous step's result, not v; reordering the steps changes the
    // rotation.
    qv_V3_RotateYTo(out, *out, y_degrees);
    qv_V3_RotateZTo(out, *out, z_degrees);
}
void qv_V3_RotateXYZExactTo(qvV3* out, const qvV3& v, float x_degrees, float y_degrees, float z_degrees) {
    qv_V3_RotateXExactTo(out, v, x_degrees);
    qv_V3_RotateYExactTo(out, *out, y_degrees);
    qv_V3_RotateZExactTo(out, *out, z_degrees);
}

void qv_V3_RotateYQuarterTo(qvV3* out, const qvV3& v) {
    // The cosine of the rounded constant is tiny but not exactly 0, so results can differ slightly
    // from qv_V3_RotateYExactTo at 90.
    qv_Vector_RotateY(out, v, std::sin(kQvHalfPi), std::cos(kQvHalfPi));
}

void qv_V3_RotateAxisTo(qvV3* out, const qvV3& v, const qvV3& axis, float degrees) {
    QV_ASSERT_MSG(out, "qv_V3_RotateAxisTo needs its vector");
    QV_ASSERT_MSG(qv_V3_Dot(axis, axis) > 0.0f, "rotating about a zero axis");
    const float inv = 1.0f / qv_V3_Length(axis);
    const float x = axis.x * inv, y = axis.y * inv, z = axis.z * inv;
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    const float k = 1.0f - c;
    // out is written one component at a time and may be v, so the original is kept for the later
    // rows.
    const qvV3 p = v;
    out->x = p.x * (c + x * x * k) + p.y * (x * y * k - z * s) + p.z * (x * z * k + y * s);
    out->y = p.x * (x * y * k + z * s) + p.y * (c + y * y * k) + p.z * (y * z * k - x * s);
    out->z = p.x * (x * z * k - y * s) + p.y * (y * z * k + x * s) + p.z * (c + z * z * k);
}

void qv_V3_RotateAxisExactTo(qvV3* out, const qvV3& v, const qvV3& axis, float degrees) {
    qvM33 rotation;
    qv_M33_SetRotateAxisExact(&rotation, axis, degrees);
    qv_V3_MulM33To(out, v, rotation);
}

float qv_V3_Angle(const qvV3& a, const qvV3& b, bool unit) {
    float s = qv_V3_Length(qv_V3_CrossOf(a, b));
    float c = qv_V3_Dot(a, b);
    if (!unit) {
        const float lengths = qv_V3_Length(a) * qv_V3_Length(b);
        s /= lengths;
        c /= lengths;
    }
    // Guards the division when the directions are almost perpendicular. Zero-length input also
    // fails this test, 0/0 being NaN, and returns 90.
    if (std::fabs(c) > std::fabs(s) * kQvEpsilonSquared) {
        const float r = qv_ATan(s / c);
        // s is never negative, so a negative c gives an arctangent of 0 or below, and adding pi
        // moves it to the obtuse side: s = 1, c = −1 gives −45 + 180 = 135.
        return c < 0.0f ? (r + kQvPi) * kQvRadToDeg : r * kQvRadToDeg;
    }
    return 90.0f;
}

namespace {
float qv_Vector_TowardsZero(float v, float m) {
    if (m * v >= 0.0f) {
        const float moved = v - m;
        // A product of 0 or less means zero was reached or crossed. v = 5, m = 2 gives 3; v = 1, m
        // = 2 gives 0; v = 5, m = −2 stays 5.
        return moved * v <= 0.0f ? 0.0f : moved;
    }
    return v;
}
}  // namespace

void qv_V3_MoveTowardsZero(qvV3* v, const qvV3& m) {
    QV_ASSERT_MSG(v, "qv_V3_MoveTowardsZero needs its vector");
    v->x = qv_Vector_TowardsZero(v->x, m.x);
    v->y = qv_Vector_TowardsZero(v->y, m.y);
    v->z = qv_Vector_TowardsZero(v->z, m.z);
}

void qv_V3_Hermite(qvV3* out, const qvV3& p0, const qvV3& m0, const qvV3& p1, const qvV3& m1, float t) {
    QV_ASSERT_MSG(out, "qv_V3_Hermite needs its vector");
    const float t2 = t * t;
    const float t3 = t2 * t;
    // The two point weights sum to 1, and the tangent weights vanish at both ends. At t = 0.5 they
    // are 0.5, 0.5, 0.125 and −0.125. t is not clamped.
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h11 = t3 - t2;
    *out = {h00 * p0.x + h10 * m0.x + h01 * p1.x + h11 * m1.x, h00 * p0.y + h10 * m0.y + h01 * p1.y + h11 * m1.y,
            h00 * p0.z + h10 * m0.z + h01 * p1.z + h11 * m1.z};
}

void qv_V3_CatmullRom(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p3, float t) {
    // p0 and p3 only shape the tangents. The next segment, starting at p2, computes this m1 as its
    // m0, so the joined curve keeps its direction there.
    const qvV3 m0 = {0.5f * (p2.x - p0.x), 0.5f * (p2.y - p0.y), 0.5f * (p2.z - p0.z)};
    const qvV3 m1 = {0.5f * (p3.x - p1.x), 0.5f * (p3.y - p1.y), 0.5f * (p3.z - p1.z)};
    const qvV3 a = p1, b = p2;
    qv_V3_Hermite(out, a, m0, b, m1, t);
}
