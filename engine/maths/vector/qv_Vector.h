// qv_Vector: operations on qvV3 positions, directions and velocities.
//
// Row vectors, left-handed frame with Y up, angles in degrees, single precision. Most operations come
// in place (Verb: the first operand is overwritten) and into an output (VerbTo: out = f(a, b); out may
// be an input). Nothing fails or reports: degenerate input takes the fallbacks stated.
// Points by a qvM44 are qv_M44_TransformPoint and qv_M44_TransformPointInPlace (qv_Matrix.h).
#pragma once

#include <cmath>
#include <cstring>

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Set and copy -------------------------------------------------------------------------------

inline void qv_V3_Set(qvV3* v, float x, float y, float z) { *v = {x, y, z}; }
inline void qv_V3_SetZero(qvV3* v) { *v = {0.0f, 0.0f, 0.0f}; }
inline void qv_V3_Copy(qvV3* out, const qvV3& v) { *out = v; }
// out.x = v.x and out.z = v.z; out.y is left as it is.
inline void qv_V3_CopyXZ(qvV3* out, const qvV3& v) {
    out->x = v.x;
    out->z = v.z;
}

// ---- Arithmetic ---------------------------------------------------------------------------------

inline void qv_V3_AddTo(qvV3* out, const qvV3& a, const qvV3& b) { *out = {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline void qv_V3_Add(qvV3* a, const qvV3& b) { qv_V3_AddTo(a, *a, b); }
inline void qv_V3_SubTo(qvV3* out, const qvV3& a, const qvV3& b) { *out = {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline void qv_V3_Sub(qvV3* a, const qvV3& b) { qv_V3_SubTo(a, *a, b); }
// a = b − a
inline void qv_V3_ReverseSub(qvV3* a, const qvV3& b) { qv_V3_SubTo(a, b, *a); }
inline void qv_V3_ScaleTo(qvV3* out, const qvV3& a, float s) { *out = {a.x * s, a.y * s, a.z * s}; }
inline void qv_V3_Scale(qvV3* a, float s) { qv_V3_ScaleTo(a, *a, s); }
// a·(1/s): one reciprocal, three products.
inline void qv_V3_Divide(qvV3* out, const qvV3& a, float s) { qv_V3_ScaleTo(out, a, 1.0f / s); }
// Component product.
inline void qv_V3_MulTo(qvV3* out, const qvV3& a, const qvV3& b) { *out = {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline void qv_V3_Mul(qvV3* a, const qvV3& b) { qv_V3_MulTo(a, *a, b); }
// a + b·s
inline void qv_V3_AddScaledTo(qvV3* out, const qvV3& a, const qvV3& b, float s) {
    *out = {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
inline void qv_V3_AddScaled(qvV3* a, const qvV3& b, float s) { qv_V3_AddScaledTo(a, *a, b, s); }
// a − b·s
inline void qv_V3_SubScaledTo(qvV3* out, const qvV3& a, const qvV3& b, float s) {
    *out = {a.x - b.x * s, a.y - b.y * s, a.z - b.z * s};
}
inline void qv_V3_SubScaled(qvV3* a, const qvV3& b, float s) { qv_V3_SubScaledTo(a, *a, b, s); }
// −a (sign bits flipped, so 0 becomes −0).
inline void qv_V3_NegateTo(qvV3* out, const qvV3& a) { *out = {-a.x, -a.y, -a.z}; }
inline void qv_V3_Negate(qvV3* a) { qv_V3_NegateTo(a, *a); }

// The physics step length in seconds that qv_V3_DivideByPhysicsStep divides by. The physics layer
// sets it whenever it sets its step; 0 until then.
void qv_Maths_SetPhysicsStep(float seconds);
float qv_Maths_GetPhysicsStep();
// v·(1/step): a displacement over one physics step becomes a velocity.
void qv_V3_DivideByPhysicsStep(qvV3* v);

// ---- Products -----------------------------------------------------------------------------------

inline float qv_V3_Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The dot product with loose components: (a, b) over X and Z, or (a, b, c).
inline float qv_V3_DotXZ(const qvV3& v, float a, float b) { return v.x * a + v.z * b; }
inline float qv_V3_Dot3(const qvV3& v, float a, float b, float c) { return v.x * a + v.y * b + v.z * c; }
inline void qv_V3_CrossTo(qvV3* out, const qvV3& a, const qvV3& b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline void qv_V3_Cross(qvV3* a, const qvV3& b) { qv_V3_CrossTo(a, *a, b); }
inline qvV3 qv_V3_CrossOf(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a × b; when every component of that is below 0.001 in magnitude, a × (the unit axis of a's
// smallest-magnitude component) instead. Never normalised.
void qv_V3_CrossSafe(qvV3* out, const qvV3& a, const qvV3& b);
// (a − c)·(b − c)
inline float qv_V3_CornerDot(const qvV3& a, const qvV3& b, const qvV3& c) {
    return (a.x - c.x) * (b.x - c.x) + (a.y - c.y) * (b.y - c.y) + (a.z - c.z) * (b.z - c.z);
}
// v − (v·n)·n for a unit n.
inline void qv_V3_RemoveComponent(qvV3* out, const qvV3& v, const qvV3& n) {
    qv_V3_SubScaledTo(out, v, n, qv_V3_Dot(v, n));
}
// v − ((v·n)/(n·n))·n for n of any length.
inline void qv_V3_RemoveComponentAnyLength(qvV3* out, const qvV3& v, const qvV3& n) {
    qv_V3_SubScaledTo(out, v, n, qv_V3_Dot(v, n) / qv_V3_Dot(n, n));
}
// a·(1 − t) + b·t
inline void qv_V3_Lerp(qvV3* out, const qvV3& a, const qvV3& b, float t) {
    const float u = 1.0f - t;
    *out = {a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t};
}
// Velocity of the point p of a body moving with linear velocity v and angular velocity w about its
// centre of mass c: v + w × (p − c).
void qv_V3_PointVelocity(qvV3* out, const qvV3& v, const qvV3& w, const qvV3& p, const qvV3& c);

// ---- Lengths, distances and tests -----------------------------------------------------------------

inline float qv_V3_LengthSquared(const qvV3& v) { return qv_V3_Dot(v, v); }
inline float qv_V3_Length(const qvV3& v) { return std::sqrt(qv_V3_Dot(v, v)); }
inline float qv_V3_DistanceSquared(const qvV3& a, const qvV3& b) {
    const qvV3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return qv_V3_Dot(d, d);
}
inline float qv_V3_Distance(const qvV3& a, const qvV3& b) { return std::sqrt(qv_V3_DistanceSquared(a, b)); }
// Squared distance from p to the line through q along d (d of any non-zero length).
float qv_V3_LineDistanceSquared(const qvV3& p, const qvV3& q, const qvV3& d);
// True when the points are no more than 0.004 apart.
inline bool qv_V3_Coincide(const qvV3& a, const qvV3& b) { return qv_V3_Distance(a, b) <= kQvCoincideDistance; }
// 0.9398·largest + 0.3893·middle + 0.2987·smallest of the component magnitudes (within a few percent
// of the length, without a square root).
float qv_V3_ApproxLength(const qvV3& v);
inline float qv_V3_ApproxDistance(const qvV3& a, const qvV3& b) {
    return qv_V3_ApproxLength({a.x - b.x, a.y - b.y, a.z - b.z});
}
// v divided by its approximate length.
void qv_V3_ApproxNormaliseTo(qvV3* out, const qvV3& v);
inline void qv_V3_ApproxNormalise(qvV3* v) { qv_V3_ApproxNormaliseTo(v, *v); }
// All three components equal 0 (−0 counts; NaN does not).
inline bool qv_V3_IsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
inline bool qv_V3_IsNonFinite(const qvV3& v) {
    return !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z);
}
// Equal bit for bit (−0 differs from 0; a NaN equals the same NaN).
inline bool qv_V3_Equal(const qvV3& a, const qvV3& b) { return std::memcmp(&a, &b, sizeof(qvV3)) == 0; }
// Equal as floats, x then y then z (−0 equals 0; a NaN never equals).
inline bool qv_V3_EqualFloat(const qvV3& a, const qvV3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// For unit a and b: a·b > cos(angle).
bool qv_V3_WithinAngle(const qvV3& a, const qvV3& b, float degrees);
// 0 gives x, 1 gives y, anything else z.
inline float qv_V3_Component(const qvV3& v, int index) { return index == 0 ? v.x : (index == 1 ? v.y : v.z); }
inline float& qv_V3_ComponentRef(qvV3& v, int index) { return index == 0 ? v.x : (index == 1 ? v.y : v.z); }

// ---- Normalisation and axes ----------------------------------------------------------------------

// v·(1/|v|) with no check: a zero vector gives non-finite components. (In place with a fallback:
// qvV3::Normalise.)
inline void qv_V3_NormaliseTo(qvV3* out, const qvV3& v) { qv_V3_ScaleTo(out, v, 1.0f / qv_V3_Length(v)); }
// Axis (0 X, 1 Y, 2 Z) of the smallest-magnitude component; ties go to the lower axis.
int qv_V3_SmallestAxis(const qvV3& v);
// Axis of the largest-magnitude component; X wins a tie of X and Y above Z, Z wins any tie with Z.
int qv_V3_LargestAxis(const qvV3& v);
// A unit vector perpendicular to a non-zero v: v × (unit axis of v's smallest component), normalised.
void qv_V3_Perpendicular(qvV3* out, const qvV3& v);

// ---- Rotations (degrees) -------------------------------------------------------------------------

// About X: y' = y·c − z·s, z' = y·s + z·c. About Y: x' = x·c + z·s, z' = −x·s + z·c.
// About Z: x' = x·c − y·s, y' = x·s + y·c. Exact forms take 0, 90, 180 and 270 exactly.
void qv_V3_RotateXTo(qvV3* out, const qvV3& v, float degrees);
void qv_V3_RotateYTo(qvV3* out, const qvV3& v, float degrees);
void qv_V3_RotateZTo(qvV3* out, const qvV3& v, float degrees);
void qv_V3_RotateXExactTo(qvV3* out, const qvV3& v, float degrees);
void qv_V3_RotateYExactTo(qvV3* out, const qvV3& v, float degrees);
void qv_V3_RotateZExactTo(qvV3* out, const qvV3& v, float degrees);
inline void qv_V3_RotateX(qvV3* v, float degrees) { qv_V3_RotateXTo(v, *v, degrees); }
inline void qv_V3_RotateY(qvV3* v, float degrees) { qv_V3_RotateYTo(v, *v, degrees); }
inline void qv_V3_RotateZ(qvV3* v, float degrees) { qv_V3_RotateZTo(v, *v, degrees); }
inline void qv_V3_RotateXExact(qvV3* v, float degrees) { qv_V3_RotateXExactTo(v, *v, degrees); }
inline void qv_V3_RotateYExact(qvV3* v, float degrees) { qv_V3_RotateYExactTo(v, *v, degrees); }
inline void qv_V3_RotateZExact(qvV3* v, float degrees) { qv_V3_RotateZExactTo(v, *v, degrees); }
// About X, then Y, then Z.
void qv_V3_RotateXYZTo(qvV3* out, const qvV3& v, float x_degrees, float y_degrees, float z_degrees);
void qv_V3_RotateXYZExactTo(qvV3* out, const qvV3& v, float x_degrees, float y_degrees, float z_degrees);
inline void qv_V3_RotateXYZ(qvV3* v, float x, float y, float z) { qv_V3_RotateXYZTo(v, *v, x, y, z); }
inline void qv_V3_RotateXYZExact(qvV3* v, float x, float y, float z) { qv_V3_RotateXYZExactTo(v, *v, x, y, z); }
// About Y by a quarter turn, with cosine and sine computed from 1.5707964 radians.
void qv_V3_RotateYQuarterTo(qvV3* out, const qvV3& v);
// About an axis of any non-zero length (normalised first by dividing by its length). The plain forms
// take cos and sin; the exact forms multiply by qv_M33_SetRotateAxisExact's matrix.
void qv_V3_RotateAxisTo(qvV3* out, const qvV3& v, const qvV3& axis, float degrees);
void qv_V3_RotateAxisExactTo(qvV3* out, const qvV3& v, const qvV3& axis, float degrees);
inline void qv_V3_RotateAxis(qvV3* v, const qvV3& axis, float degrees) { qv_V3_RotateAxisTo(v, *v, axis, degrees); }
inline void qv_V3_RotateAxisExact(qvV3* v, const qvV3& axis, float degrees) {
    qv_V3_RotateAxisExactTo(v, *v, axis, degrees);
}

// Angle between two directions in degrees, in [0, 180]; unit says both are already unit length.
float qv_V3_Angle(const qvV3& a, const qvV3& b, bool unit);

// Per component, when m and v have the same sign (or either is 0) v becomes v − m, or exactly 0 when
// that reaches or crosses zero; components whose sign differs from m's are left alone.
void qv_V3_MoveTowardsZero(qvV3* v, const qvV3& m);

// ---- Transforms -------------------------------------------------------------------------------

// p·R + T
inline void qv_V3_MulM34To(qvV3* out, const qvV3& p, const qvM34& m) {
    const float x = p.x, y = p.y, z = p.z;
    *out = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}
inline void qv_V3_MulM34(qvV3* p, const qvM34& m) { qv_V3_MulM34To(p, *p, m); }
// v·R for the rotation rows of a qvM34 (a direction: no translation).
inline void qv_V3_MulM34RotationTo(qvV3* out, const qvV3& v, const qvM34& m) {
    const float x = v.x, y = v.y, z = v.z;
    *out = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}
// v·M
inline void qv_V3_MulM33To(qvV3* out, const qvV3& v, const qvM33& m) {
    const float x = v.x, y = v.y, z = v.z;
    *out = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}
inline void qv_V3_MulM33(qvV3* v, const qvM33& m) { qv_V3_MulM33To(v, *v, m); }
// (X·v, Y·v, Z·v) for rows X, Y, Z: the inverse rotation when M is a rotation.
inline void qv_V3_MulM33TransposedTo(qvV3* out, const qvV3& v, const qvM33& m) {
    const float x = v.x, y = v.y, z = v.z;
    *out = {m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z, m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
            m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z};
}
inline void qv_V3_MulM33Transposed(qvV3* v, const qvM33& m) { qv_V3_MulM33TransposedTo(v, *v, m); }
// The same by the rotation rows of a qvM34.
inline void qv_V3_MulM34RotationTransposedTo(qvV3* out, const qvV3& v, const qvM34& m) {
    const float x = v.x, y = v.y, z = v.z;
    *out = {m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z, m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z,
            m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z};
}

// ---- Interpolation --------------------------------------------------------------------------------

// Cubic Hermite from p0 (tangent m0) at t = 0 to p1 (tangent m1) at t = 1.
void qv_V3_Hermite(qvV3* out, const qvV3& p0, const qvV3& m0, const qvV3& p1, const qvV3& m1, float t);
// The Hermite curve from p1 to p2 with tangents (p2 − p0)/2 and (p3 − p1)/2.
void qv_V3_CatmullRom(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2, const qvV3& p3, float t);
