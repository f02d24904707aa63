// The small vector steps the chase cameras' algorithms are written in: value-returning forms of the
// engine's vector and matrix operations (row vectors: p·M maps a point by M), so that each step of a
// camera's frame reads as one formula.
#pragma once

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"

namespace chase_maths {

// Below this squared length a direction has none.
inline constexpr float kTinySquared = 1.4210855e-14f;
// Below this length a vector does not normalise.
inline constexpr float kShortLength = 1.1920929e-7f;
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kQuarterTurn = 1.5707964f;  // radians

inline qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// p·M (a point).
inline qvV3 Point(const qvV3& p, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}
// v·R (a direction).
inline qvV3 Turn(const qvV3& v, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34RotationTo(&out, v, m);
    return out;
}
// v·Rᵀ (a direction into M's own axes).
inline qvV3 TurnBack(const qvV3& v, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, v, m);
    return out;
}
inline qvV3 Row(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }
// v normalised; fallback when its squared length is at most kTinySquared.
inline qvV3 UnitOr(const qvV3& v, const qvV3& fallback) {
    const float lengthSquared = qv_V3_LengthSquared(v);
    return lengthSquared <= kTinySquared ? fallback : Scale(v, 1.0f / std::sqrt(lengthSquared));
}
// v without its component along n.
inline qvV3 OntoPlane(const qvV3& v, const qvV3& n) {
    const float nn = qv_V3_Dot(n, n);
    return nn > 0.0f ? Sub(v, Scale(n, qv_V3_Dot(v, n) / nn)) : v;
}
// v turned about the unit axis u by degrees (Rodrigues' formula).
inline qvV3 RotateAbout(const qvV3& v, const qvV3& u, float degrees) {
    const float c = std::cos(degrees * kDegreesToRadians);
    const float s = std::sin(degrees * kDegreesToRadians);
    return Add(Add(Scale(v, c), Scale(qv_V3_CrossOf(u, v), s)), Scale(u, qv_V3_Dot(u, v) * (1.0f - c)));
}

}  // namespace chase_maths
