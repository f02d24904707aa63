// qv_Vector2: operations on qvV2 points and directions, and the 2D turn tests used for polygon work.
//
// X right, Y up: a positive cross product means an anticlockwise turn. The same naming as qvV3: Verb in
// place, VerbTo into an output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/maths/vector/qv_Angle.h"
#include "engine/maths/vector/qv_MathsTypes.h"

inline void qv_V2_Set(qvV2* v, float x, float y) { *v = {x, y}; }
inline void qv_V2_SetZero(qvV2* v) { *v = {0.0f, 0.0f}; }
inline void qv_V2_Copy(qvV2* out, const qvV2& v) { *out = v; }

inline void qv_V2_AddTo(qvV2* out, const qvV2& a, const qvV2& b) { *out = {a.x + b.x, a.y + b.y}; }
inline void qv_V2_Add(qvV2* a, const qvV2& b) { qv_V2_AddTo(a, *a, b); }
inline void qv_V2_SubTo(qvV2* out, const qvV2& a, const qvV2& b) { *out = {a.x - b.x, a.y - b.y}; }
inline void qv_V2_Sub(qvV2* a, const qvV2& b) { qv_V2_SubTo(a, *a, b); }
inline void qv_V2_ScaleTo(qvV2* out, const qvV2& a, float s) { *out = {a.x * s, a.y * s}; }
inline void qv_V2_Scale(qvV2* a, float s) { qv_V2_ScaleTo(a, *a, s); }
// a·(1/s)
inline void qv_V2_DivideTo(qvV2* out, const qvV2& a, float s) { qv_V2_ScaleTo(out, a, 1.0f / s); }
inline void qv_V2_Divide(qvV2* a, float s) { qv_V2_DivideTo(a, *a, s); }
// Component product.
inline void qv_V2_MulTo(qvV2* out, const qvV2& a, const qvV2& b) { *out = {a.x * b.x, a.y * b.y}; }
inline void qv_V2_Mul(qvV2* a, const qvV2& b) { qv_V2_MulTo(a, *a, b); }
// a + b·s
inline void qv_V2_AddScaledTo(qvV2* out, const qvV2& a, const qvV2& b, float s) { *out = {a.x + b.x * s, a.y + b.y * s}; }
inline void qv_V2_AddScaled(qvV2* a, const qvV2& b, float s) { qv_V2_AddScaledTo(a, *a, b, s); }
inline void qv_V2_NegateTo(qvV2* out, const qvV2& a) { *out = {-a.x, -a.y}; }
inline void qv_V2_Negate(qvV2* a) { qv_V2_NegateTo(a, *a); }

inline float qv_V2_Dot(const qvV2& a, const qvV2& b) { return a.x * b.x + a.y * b.y; }
inline float qv_V2_LengthSquared(const qvV2& v) { return qv_V2_Dot(v, v); }
inline float qv_V2_Length(const qvV2& v) { return std::sqrt(qv_V2_Dot(v, v)); }
inline float qv_V2_Distance(const qvV2& a, const qvV2& b) { return qv_V2_Length({a.x - b.x, a.y - b.y}); }
// a·(1/|a|), no zero check.
inline void qv_V2_NormaliseTo(qvV2* out, const qvV2& a) { qv_V2_ScaleTo(out, a, 1.0f / qv_V2_Length(a)); }
inline void qv_V2_Normalise(qvV2* a) { qv_V2_NormaliseTo(a, *a); }
// 0.9604·larger + 0.3978·smaller of the component magnitudes.
inline float qv_V2_ApproxLength(const qvV2& v) {
    const float a = std::fabs(v.x), b = std::fabs(v.y);
    return a > b ? 0.9604f * a + 0.3978f * b : 0.9604f * b + 0.3978f * a;
}
inline void qv_V2_ApproxNormaliseTo(qvV2* out, const qvV2& a) { qv_V2_ScaleTo(out, a, 1.0f / qv_V2_ApproxLength(a)); }
inline void qv_V2_ApproxNormalise(qvV2* a) { qv_V2_ApproxNormaliseTo(a, *a); }
inline bool qv_V2_IsZero(const qvV2& v) { return v.x == 0.0f && v.y == 0.0f; }
// Bit for bit.
inline bool qv_V2_Equal(const qvV2& a, const qvV2& b) { return std::memcmp(&a, &b, sizeof(qvV2)) == 0; }
// For a qvV2 used as an interval (x the minimum, y the maximum): whether value lies outside it.
inline bool qv_V2_OutsideRange(const qvV2& range, float value) { return value < range.x || value > range.y; }

// +1, 0 or −1 as a·b is positive, zero or negative (a.x·b.x against −(a.y·b.y), products rounded to
// single precision and compared in double).
inline int qv_V2_SignOfDot(const qvV2& a, const qvV2& b) {
    const double p = static_cast<double>(a.x * b.x);
    const double q = static_cast<double>(-(a.y * b.y));
    return p > q ? 1 : (p < q ? -1 : 0);
}
// +1 when a.x·b.y > a.y·b.x, −1 when below, 0 when equal.
inline int qv_V2_SignOfCross(const qvV2& a, const qvV2& b) {
    const double p = static_cast<double>(a.x * b.y);
    const double q = static_cast<double>(a.y * b.x);
    return p > q ? 1 : (p < q ? -1 : 0);
}
// (b − a) × (c − a): positive when a, b, c turn anticlockwise.
inline float qv_V2_CornerCross(const qvV2& a, const qvV2& b, const qvV2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
// Whether (P[i] − P[j]) × (P[k] − P[j]) is below 0 (clockwise about j), or above 0.
inline float qv_V2_IndexedTurn(const qvV2* points, std::uint16_t i, std::uint16_t j, std::uint16_t k) {
    const qvV2 u = {points[i].x - points[j].x, points[i].y - points[j].y};
    const qvV2 v = {points[k].x - points[j].x, points[k].y - points[j].y};
    return u.x * v.y - u.y * v.x;
}
inline bool qv_V2_TurnsNegative(const qvV2* points, std::uint16_t i, std::uint16_t j, std::uint16_t k) {
    return qv_V2_IndexedTurn(points, i, j, k) < 0.0f;
}
inline bool qv_V2_TurnsPositive(const qvV2* points, std::uint16_t i, std::uint16_t j, std::uint16_t k) {
    return qv_V2_IndexedTurn(points, i, j, k) > 0.0f;
}

// x' = x·c − y·s, y' = x·s + y·c (degrees); exact forms take 0, 90, 180 and 270 exactly.
inline void qv_V2_RotateBySinCos(qvV2* out, const qvV2& v, float s, float c) {
    const float x = v.x, y = v.y;
    *out = {x * c - y * s, x * s + y * c};
}
inline void qv_V2_RotateTo(qvV2* out, const qvV2& v, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    qv_V2_RotateBySinCos(out, v, s, c);
}
inline void qv_V2_Rotate(qvV2* v, float degrees) { qv_V2_RotateTo(v, *v, degrees); }
inline void qv_V2_RotateExactTo(qvV2* out, const qvV2& v, float degrees) {
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    qv_V2_RotateBySinCos(out, v, s, c);
}
inline void qv_V2_RotateExact(qvV2* v, float degrees) { qv_V2_RotateExactTo(v, *v, degrees); }

// p·M for a 2D affine matrix (translation included).
inline void qv_V2_MulM23To(qvV2* out, const qvV2& p, const qvM23& m) {
    const float x = p.x, y = p.y;
    *out = {x * m.m[0][0] + y * m.m[1][0] + m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + m.m[2][1]};
}
inline void qv_V2_MulM23(qvV2* p, const qvM23& m) { qv_V2_MulM23To(p, *p, m); }
// p·M
inline void qv_V2_MulM22To(qvV2* out, const qvV2& p, const qvM22& m) {
    const float x = p.x, y = p.y;
    *out = {x * m.m[0][0] + y * m.m[1][0], x * m.m[0][1] + y * m.m[1][1]};
}
// (X·p, Y·p) for rows X and Y, into out (the inverse of a rotation's p·M). Both components of p are
// read before out is written, so out may be p itself.
inline void qv_V2_MulM22TransposedTo(qvV2* out, const qvV2& p, const qvM22& m) {
    const float x = p.x, y = p.y;
    *out = {m.m[0][0] * x + m.m[0][1] * y, m.m[1][0] * x + m.m[1][1] * y};
}
// The same, in place.
inline void qv_V2_MulM22Transposed(qvV2* p, const qvM22& m) { qv_V2_MulM22TransposedTo(p, *p, m); }
