// Value-returning vector helpers of the route graph, the AI driver and the race's placements on the grid
// and the route (the engine's qv_V3_* write through out pointers; this code reads better as expressions).
#pragma once

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace ai_maths {

inline qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline qvV3 Cross(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const qvV3& a) { return std::sqrt(Dot(a, a)); }
inline float DistanceSquared(const qvV3& a, const qvV3& b) {
    const qvV3 d = Sub(a, b);
    return Dot(d, d);
}
// Unit length; a vector of no length stays zero.
inline qvV3 Normalised(const qvV3& a) {
    const float length = Length(a);
    return length > 0.0f ? Scale(a, 1.0f / length) : qvV3{0.0f, 0.0f, 0.0f};
}
// Row r (0-2 the axes, 3 the translation) of a matrix.
inline qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
inline void SetRow(qvM34* m, int r, const qvV3& v) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

inline constexpr qvV3 kUp = {0.0f, 1.0f, 0.0f};

}  // namespace ai_maths
