// qv_LevelSweepMaths: the value-returning vector arithmetic the level sweeps are written in, so that the
// sweep formulas read as formulas. Single precision, evaluated in the order written.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cmath>

namespace qv_lsm {

inline qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// a + s·b
inline qvV3 AddScaled(const qvV3& a, const qvV3& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
inline qvV3 Neg(const qvV3& a) { return {-a.x, -a.y, -a.z}; }
inline float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Len2(const qvV3& a) { return Dot(a, a); }
inline qvV3 Cross(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// a unit vector along a; a zero vector stays zero.
inline qvV3 Unit(const qvV3& a) {
    const float l = std::sqrt(Len2(a));
    return l > 0.0f ? qvV3{a.x / l, a.y / l, a.z / l} : a;
}
inline float Comp(const qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline float& CompRef(qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
// The part of v perpendicular to a (a not zero).
inline qvV3 Perp(const qvV3& v, const qvV3& a, float a_len2) { return AddScaled(v, a, -Dot(a, v) / a_len2); }

// Points and directions through a pose (rows X, Y, Z and the translation) and back into its frame.
inline qvV3 ToWorld(const qvV3& p, const qvM34& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
inline qvV3 DirToWorld(const qvV3& v, const qvM34& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
inline qvV3 DirToFrame(const qvV3& v, const qvM34& m) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline qvV3 ToFrame(const qvV3& p, const qvM34& m) {
    return DirToFrame({p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]}, m);
}

}  // namespace qv_lsm
