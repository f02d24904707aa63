// Rotation quaternions: products, matrix conversions, point rotation, interpolation, axis-angle and
// rigid transforms.
#include "engine/maths/vector/qv_Quat.h"

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

// Recorded together with the line number ahead of the error raised by qv_Quat_MulInto.
constexpr const char* kQvQuatSourceFile = "SOURCE\\COMMON\\MATHS\\qv_Quat";
// Below this 1 − q0·q1, slerp treats the two as equal and blends linearly.
constexpr float kQvSlerpNearlyEqual = 1e-5f;
// Below this |c| the two directions of FromTo count as parallel (2^-46).
constexpr float kQvFromToParallel = kQvEpsilonSquared;
// sin 45° = cos 45°
constexpr float kQvSinQuarterPi = 0.70710677f;

inline float qv_Quat_Dot4(const qvQuat& a, const qvQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Order matters: p·r turns by r first and then by p. The result is returned by value, so callers
// may store it over either operand.
inline qvQuat qv_Quat_Product(const qvQuat& p, const qvQuat& r) {
    // Vector part pw·rv + rw·pv + pv × rv, scalar part pw·rw − pv·rv.
    return {p.w * r.x + r.w * p.x + (p.y * r.z - p.z * r.y), p.w * r.y + r.w * p.y + (p.z * r.x - p.x * r.z),
            p.w * r.z + r.w * p.z + (p.x * r.y - p.y * r.x), p.w * r.w - (p.x * r.x + p.y * r.y + p.z * r.z)};
}

// q·v·q* expanded: with u the vector part of q and t = 2 (u × v), the result is v + w t + u × t
// (the two Hamilton products with the terms that cancel removed).
inline qvV3 qv_Quat_Turn(const qvV3& v, const qvQuat& q) {
    // Valid for a unit q only. A quarter turn about Z, q = (0, 0, 0.7071, 0.7071), applied to (1,
    // 0, 0) gives t = (0, 1.4142, 0) and the result (0, 1, 0).
    const float tx = 2.0f * (q.y * v.z - q.z * v.y);
    const float ty = 2.0f * (q.z * v.x - q.x * v.z);
    const float tz = 2.0f * (q.x * v.y - q.y * v.x);
    return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
            v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

// Negating the vector part gives the inverse rotation as long as q is unit length.
inline qvV3 qv_Quat_TurnBack(const qvV3& v, const qvQuat& q) { return qv_Quat_Turn(v, {-q.x, -q.y, -q.z, q.w}); }

// Each row is the image of one axis under qv_Quat_Turn, so a row vector times the matrix turns the
// same way as the quaternion. The quarter turn about Z gives row 0 = (0, 1, 0). Every term is a
// product of two components, so q and -q write the same rows. A q that is not unit length gives
// rows that are not orthonormal.
void qv_Quat_WriteRotationRows(float (*m)[3], const qvQuat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + w * z);
    m[0][2] = 2.0f * (x * z - w * y);
    m[1][0] = 2.0f * (x * y - w * z);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + w * x);
    m[2][0] = 2.0f * (x * z + w * y);
    m[2][1] = 2.0f * (y * z - w * x);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

// Expects orthonormal rows, the inverse of qv_Quat_WriteRotationRows up to the sign of the
// quaternion.
qvQuat qv_Quat_FromRows(const float (*m)[3]) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation the trace is 4w² - 1, so s is 2w and at least 1 here, and f is 1 / (4w). Each
    // off-diagonal difference is 4w times a vector component. The identity has trace 3, s = 2 and
    // yields (0, 0, 0, 1).
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        return {(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s * 0.5f};
    }
    // The largest diagonal element (a tie keeps the lower index) gives the best-conditioned root.
    int i = 0;
    // A negative trace means w² is below 1/4, so the largest of x², y² and z² exceeds 1/4 and the
    // chosen root stays above 1; no branch divides by a value near zero. The chosen component
    // comes out positive, while w may be negative.
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    switch (i) {
    case 0: {
        // Here s is 2x. A half turn about X has the diagonal 1, -1, -1, so s = 2 and the result is
        // (1, 0, 0, 0).
        const float s = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        const float f = 0.5f / s;
        return {s * 0.5f, (m[0][1] + m[1][0]) * f, (m[0][2] + m[2][0]) * f, (m[1][2] - m[2][1]) * f};
    }
    case 1: {
        const float s = std::sqrt(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
        const float f = 0.5f / s;
        return {(m[1][0] + m[0][1]) * f, s * 0.5f, (m[1][2] + m[2][1]) * f, (m[2][0] - m[0][2]) * f};
    }
    default: {
        const float s = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        const float f = 0.5f / s;
        return {(m[2][0] + m[0][2]) * f, (m[2][1] + m[1][2]) * f, s * 0.5f, (m[0][1] - m[1][0]) * f};
    }
    }
}

// out = s0·a + s1·b, component by component.
inline qvQuat qv_Quat_Weighted(const qvQuat& a, float s0, const qvQuat& b, float s1) {
    return {s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
}

// The slerp weights for the angle whose cosine is d, with spin extra half turns, at t.
void qv_Quat_ArcWeights(float d, float t, std::int16_t spin, float* s0, float* s1) {
    const float theta = qv_ACos(d) * kQvRadToDeg;
    // Each unit of spin adds 180 degrees on the quaternion arc, which is a full turn of the
    // rotation. At t = 1 the first weight is still 0 and the second is 1 or -1, so the end
    // rotation is reached for any spin.
    const float phi = (theta + 180.0f * static_cast<float>(spin)) * t;
    const float inv_sin = 1.0f / std::sin(theta * kQvDegToRad);
    *s0 = std::sin((theta - phi) * kQvDegToRad) * inv_sin;
    *s1 = std::sin(phi * kQvDegToRad) * inv_sin;
}

}  // namespace

// ---- Basics -------------------------------------------------------------------------------------

void qv_Quat_SetIdentity(qvQuat* q) { *q = {0.0f, 0.0f, 0.0f, 1.0f}; }

// Compares components exactly, so q and -q count as different although they describe the same
// rotation.
bool qv_Quat_Equal(const qvQuat& a, const qvQuat& b) {
    return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
}

void qv_Quat_Length(float* out, const qvQuat& q) { *out = std::sqrt(qv_Quat_Dot4(q, q)); }

// All four quotients are formed before dst is assigned, which is what allows
// qv_Quat_NormaliseInPlace to pass the same quaternion twice.
void qv_Quat_Normalise(qvQuat* dst, const qvQuat& src) {
    QV_ASSERT_MSG(dst, "qv_Quat_Normalise needs its dst");
    const float length = std::sqrt(qv_Quat_Dot4(src, src));
    QV_ASSERT_MSG(length > 0.0f, "normalising a zero-length quaternion");
    *dst = {src.x / length, src.y / length, src.z / length, src.w / length};
}

void qv_Quat_NormaliseInPlace(qvQuat* q) { qv_Quat_Normalise(q, *q); }

// Equals the inverse only for a unit quaternion; no division by the squared length takes place.
void qv_Quat_Conjugate(qvQuat* dst, const qvQuat& src) { *dst = {-src.x, -src.y, -src.z, src.w}; }

void qv_Quat_ConjugateInPlace(qvQuat* q) { qv_Quat_Conjugate(q, *q); }

// ---- Products -----------------------------------------------------------------------------------

void qv_Quat_Mul(qvQuat* out, const qvQuat& a, const qvQuat& b) { *out = qv_Quat_Product(a, b); }

// The result turns by a first, then by b.
void qv_Quat_MulReversed(qvQuat* out, const qvQuat& a, const qvQuat& b) { *out = qv_Quat_Product(b, a); }

// r is applied after the rotation already in q.
void qv_Quat_PreMulInPlace(qvQuat* q, const qvQuat& r) { *q = qv_Quat_Product(r, *q); }

// r is applied before the rotation already in q.
void qv_Quat_PostMulInPlace(qvQuat* q, const qvQuat& r) { *q = qv_Quat_Product(*q, r); }

void qv_Quat_MulInto(qvQuat* q, const qvQuat& r) {
    QV_ASSERT_MSG(q, "qv_Quat_MulInto needs its quat");
    // The location has to be recorded before the report that uses it. Should the report return,
    // the product q·r is still stored.
    qv_SetErrorLocation(kQvQuatSourceFile, __LINE__);
    qv_FatalError("Quaternions", "qv_Quat_MulInto is obsolete");
    *q = qv_Quat_Product(*q, r);
}

// ---- Turning vectors ----------------------------------------------------------------------------------

void qv_Quat_Rotate(qvV3* out, const qvV3& v, const qvQuat& q) { *out = qv_Quat_Turn(v, q); }

void qv_Quat_RotateInPlace(qvV3* v, const qvQuat& q) { *v = qv_Quat_Turn(*v, q); }

void qv_Quat_InvRotate(qvV3* out, const qvV3& v, const qvQuat& q) { *out = qv_Quat_TurnBack(v, q); }

// ---- Matrices -----------------------------------------------------------------------------------

void qv_Quat_FromMatrix(qvQuat* q, const qvM33& m) { *q = qv_Quat_FromRows(m.m); }

void qv_Quat_FromMatrix(qvQuat* q, const qvM34& m) { *q = qv_Quat_FromRows(m.m); }

void qv_Quat_FromM34(qvQuat* q, const qvM34& m) { *q = qv_Quat_FromRows(m.m); }

void qv_M33_FromQuat(qvM33* m, const qvQuat& q) { qv_Quat_WriteRotationRows(m->m, q); }

// With clear_translation false the fourth row is left alone, which lets a caller such as
// qv_M34_Blend fill it in afterwards.
void qv_M34_FromQuat(qvM34* m, const qvQuat& q, bool clear_translation) {
    QV_ASSERT_MSG(m, "qv_M34_FromQuat needs its matrix");
    qv_Quat_WriteRotationRows(m->m, q);
    if (clear_translation) {
        m->m[3][0] = 0.0f;
        m->m[3][1] = 0.0f;
        m->m[3][2] = 0.0f;
    }
}

// ---- Building rotations ---------------------------------------------------------------------------

void qv_Quat_FromTo(qvQuat* q, const qvV3& a, const qvV3& b) {
    // Both directions must be unit length: n is then the sine and d the cosine of the angle
    // between them, and nothing here normalises them.
    const qvV3 c = qv_V3_CrossOf(a, b);
    const float n = qv_V3_Length(c);
    const float d = qv_V3_Dot(a, b);
    // The half-angle sine and cosine come from whichever of 1 − d and 1 + d is larger, so the square
    // root never works on a value that cancelled to nothing.
    float sh, ch;
    // True when d is negative. The half-angle value not taken from the root follows from sin =
    // 2·sh·ch. Rounding that pushes d slightly past 1 or -1 does no harm, since the root then uses
    // the sum or difference near 2.
    if (1.0f - d > 1.0f + d) {
        sh = std::sqrt((1.0f - d) * 0.5f);
        ch = n / (2.0f * sh);
    } else {
        ch = std::sqrt((1.0f + d) * 0.5f);
        sh = n / (2.0f * ch);
    }
    if (std::fabs(n) > kQvFromToParallel) {
        // c has length n, so this factor gives the vector part length sh. From X to Y, n = 1 and d
        // = 0, so sh and ch are both 0.7071 and the result is a quarter turn about Z.
        const float k = sh / n;
        *q = {c.x * k, c.y * k, c.z * k, ch};
    } else {
        // Parallel: the identity, or a half turn about Y for opposite directions.
        *q = {0.0f, sh, 0.0f, sh > 0.5f ? 0.0f : 1.0f};
    }
}

void qv_Quat_FromAxisAngle(qvQuat* q, const qvV3& axis, float degrees) {
    QV_ASSERT_MSG(q, "qv_Quat_FromAxisAngle needs its quat");
    // A quaternion holds half the angle. The axis must be unit length, or the result is not a unit
    // quaternion.
    const float s = qv_SinDeg(degrees * 0.5f);
    *q = {axis.x * s, axis.y * s, axis.z * s, qv_CosDeg(degrees * 0.5f)};
}

void qv_Quat_ToAxisAngle(qvV3* axis, float* degrees, const qvQuat& q) {
    QV_ASSERT_MSG(axis && degrees, "qv_Quat_ToAxisAngle needs its axis and degrees");
    // For a unit q this is the sine of half the angle.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With almost no vector part there is no axis to recover, so X with zero degrees is returned
    // and the division is avoided.
    if (n < kQvEpsilon) {
        *axis = kQvV3XAxis;
        *degrees = 0.0f;
        return;
    }
    const float inv = 1.0f / n;
    *axis = {q.x * inv, q.y * inv, q.z * inv};
    // The clamps on w and n absorb rounding slightly past 1. As n is never negative the angle runs
    // from 0 to 360: w = -0.7071 with n = 0.7071 gives 270 degrees.
    const float w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
    *degrees = 2.0f * qv_ATan2(n < 1.0f ? n : 1.0f, w) * kQvRadToDeg;
}

// Sine and cosine of half of 90 degrees are equal, so one constant serves all four components. The
// axis must be unit length.
void qv_Quat_QuarterTurn(qvQuat* q, const qvV3& axis) {
    QV_ASSERT_MSG(q, "qv_Quat_QuarterTurn needs its quat");
    *q = {axis.x * kQvSinQuarterPi, axis.y * kQvSinQuarterPi, axis.z * kQvSinQuarterPi, kQvSinQuarterPi};
}

// ---- Interpolation --------------------------------------------------------------------------------

void qv_Quat_Slerp(qvQuat* out, const qvQuat& q0, const qvQuat& q1, float t, std::int16_t spin) {
    QV_ASSERT_MSG(out, "qv_Quat_Slerp needs its quat");
    qvQuat end = q1;
    float d = qv_Quat_Dot4(q0, q1);
    // Negating the end point keeps its rotation and puts both quaternions in the same half of the
    // sphere, so without spin the shorter arc is followed.
    if (d < 0.0f) {
        end = {-q1.x, -q1.y, -q1.z, -q1.w};
        d = -d;
    }
    float s0, s1;
    // Close to 1 the sine in qv_Quat_ArcWeights would be a near-zero divisor. Halfway from the
    // identity to a 90 degree turn about Z, d is 0.7071 and both weights are 0.5412, which gives
    // (0, 0, 0.3827, 0.9239), the 45 degree turn.
    if (1.0f - d > kQvSlerpNearlyEqual) {
        qv_Quat_ArcWeights(d, t, spin, &s0, &s1);
    } else {
        // d is within 1e-5 of 1 here, so this differs from 1 - t by no more than about 1e-5·t for
        // t from 0 to 1. The result is not renormalised.
        s0 = 1.0f - d * t;
        s1 = t;
    }
    *out = qv_Quat_Weighted(q0, s0, end, s1);
}

// A slerp from the identity to q: the dot product with the identity is just r.w, and the
// identity's weight s0 adds to w alone. t may exceed 1: a 90 degree turn about Z with t = 2 gets
// weights -1 and 1.4142 and becomes (0, 0, 1, 0), a half turn.
void qv_Quat_ScaleRotation(qvQuat* out, const qvQuat& q, float t, std::int16_t spin) {
    QV_ASSERT_MSG(out, "qv_Quat_ScaleRotation needs its quat");
    qvQuat r = q;
    // Choosing the sign with a non-negative w makes the scaled angle the one of at most 180
    // degrees.
    if (r.w < 0.0f) r = {-r.x, -r.y, -r.z, -r.w};
    float s0, s1;
    if (1.0f - r.w > kQvEpsilon) {
        qv_Quat_ArcWeights(r.w, t, spin, &s0, &s1);
    } else {
        s0 = 1.0f - t;
        s1 = t;
    }
    *out = {s1 * r.x, s1 * r.y, s1 * r.z, s1 * r.w + s0};
}

void qv_Quat_Nlerp(qvQuat* out, const qvQuat& q0, const qvQuat& q1, float t) {
    // The sign goes into the weight instead of negating q1, with the same shorter-arc effect.
    const float s1 = qv_Quat_Dot4(q0, q1) < 0.0f ? -t : t;
    qv_Quat_Normalise(out, qv_Quat_Weighted(q0, 1.0f - t, q1, s1));
}

// Moves along the edge q0 to q1 by t1, then by t2 along the turn that leads from q0 to q2, carried
// over to the point reached. With t2 = 0 the result is on the first edge; with t1 = 0, e is q2 and
// the path runs from q0 to q2.
void qv_Quat_SlerpTriangle(qvQuat* out, const qvQuat& q0, const qvQuat& q1, const qvQuat& q2, float t1, float t2) {
    qvQuat a;
    qv_Quat_Slerp(&a, q0, q1, t1, 0);
    // The conjugate stands in for the inverse of q0, so q0 must be unit length.
    const qvQuat offset = qv_Quat_Product({-q0.x, -q0.y, -q0.z, q0.w}, q2);
    const qvQuat e = qv_Quat_Product(a, offset);
    qv_Quat_Slerp(out, a, e, t2, 0);
}

// ---- Rigid transforms -----------------------------------------------------------------------------

void qv_QuatTransform_SetIdentity(qvQuatTransform* t) {
    QV_ASSERT_MSG(t, "qv_QuatTransform_SetIdentity needs its quat transform");
    t->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    t->translation = kQvV3Zero;
}

void qv_QuatTransform_Copy(qvQuatTransform* dst, const qvQuatTransform& src) { *dst = src; }

bool qv_QuatTransform_Equal(const qvQuatTransform& a, const qvQuatTransform& b) {
    return qv_Quat_Equal(a.rotation, b.rotation) && qv_V3_EqualFloat(a.translation, b.translation);
}

// Rotation comes first, translation second; the other transform functions depend on this order.
void qv_QuatTransform_ApplyPoint(qvV3* out, const qvV3& p, const qvQuatTransform& t) {
    const qvV3 r = qv_Quat_Turn(p, t.rotation);
    qv_V3_AddTo(out, r, t.translation);
}

void qv_QuatTransform_ApplyPointInPlace(qvV3* p, const qvQuatTransform& t) { qv_QuatTransform_ApplyPoint(p, *p, t); }

// Undoes qv_QuatTransform_ApplyPoint in reverse order: the translation is taken off before turning
// back.
void qv_QuatTransform_InvApplyPoint(qvV3* out, const qvV3& p, const qvQuatTransform& t) {
    QV_ASSERT_MSG(out, "qv_QuatTransform_InvApplyPoint needs its vector");
    qvV3 d;
    qv_V3_SubTo(&d, p, t.translation);
    *out = qv_Quat_TurnBack(d, t.rotation);
}

// Applies a first, then b, so a's translation is turned by b before b's own is added. If a moves
// by (1, 0, 0) and b is a quarter turn about Z with translation (0, 0, 5), the combined
// translation is (0, 1, 5).
void qv_QuatTransform_Mul(qvQuatTransform* out, const qvQuatTransform& a, const qvQuatTransform& b) {
    QV_ASSERT_MSG(out, "qv_QuatTransform_Mul needs its quat transform");
    const qvQuat rotation = qv_Quat_Product(b.rotation, a.rotation);
    qvV3 translation = qv_Quat_Turn(a.translation, b.rotation);
    qv_V3_Add(&translation, b.translation);
    // Written only after both parts are computed, so out may be a or b.
    out->rotation = rotation;
    out->translation = translation;
}

void qv_QuatTransform_Invert(qvQuatTransform* out, const qvQuatTransform& t) {
    QV_ASSERT_MSG(out, "qv_QuatTransform_Invert needs its quat transform");
    // Undoing p·R + T gives a translation of minus T turned back. It is computed before
    // out->rotation is assigned, because out may be t. A quarter turn about Z with T = (0, 1, 0)
    // turns back to (1, 0, 0), so the inverse translation is (-1, 0, 0).
    const qvV3 back = qv_Quat_TurnBack(t.translation, t.rotation);
    out->rotation = {-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    out->translation = {-back.x, -back.y, -back.z};
}

// The upper three rows must be a pure rotation; a qvQuatTransform has no place for scale.
void qv_QuatTransform_FromM34(qvQuatTransform* t, const qvM34& m) {
    QV_ASSERT_MSG(t, "qv_QuatTransform_FromM34 needs its quat transform");
    t->rotation = qv_Quat_FromRows(m.m);
    t->translation = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

void qv_QuatTransform_ToM34(qvM34* m, const qvQuatTransform& t) {
    QV_ASSERT_MSG(m, "qv_QuatTransform_ToM34 needs its matrix");
    qv_Quat_WriteRotationRows(m->m, t.rotation);
    m->m[3][0] = t.translation.x;
    m->m[3][1] = t.translation.y;
    m->m[3][2] = t.translation.z;
}

void qv_QuatTransform_ToM44(qvM44* m, const qvQuatTransform& t) {
    QV_ASSERT_MSG(m, "qv_QuatTransform_ToM44 needs its matrix");
    // The row writer works on rows of three floats, so a scratch matrix is needed before spreading
    // them over rows of four.
    float r[3][3];
    qv_Quat_WriteRotationRows(r, t.rotation);
    for (int i = 0; i < 3; ++i) {
        m->m[i][0] = r[i][0];
        m->m[i][1] = r[i][1];
        m->m[i][2] = r[i][2];
        m->m[i][3] = 0.0f;
    }
    m->m[3][0] = t.translation.x;
    m->m[3][1] = t.translation.y;
    m->m[3][2] = t.translation.z;
    // With the zeros in the fourth column, this 1 keeps w at 1 for a transformed point.
    m->m[3][3] = 1.0f;
}

void qv_QuatTransform_ToM34Columns(qvM34Columns* m, const qvQuatTransform& t) {
    float r[3][3];
    qv_Quat_WriteRotationRows(r, t.rotation);
    const float translation[3] = {t.translation.x, t.translation.y, t.translation.z};
    for (int i = 0; i < 3; ++i) {
        // Indices are swapped because this layout holds the axis images as columns and the
        // translation in the fourth column: row i times (p, 1) gives coordinate i of the
        // transformed point.
        m->m[i][0] = r[0][i];
        m->m[i][1] = r[1][i];
        m->m[i][2] = r[2][i];
        m->m[i][3] = translation[i];
    }
}
