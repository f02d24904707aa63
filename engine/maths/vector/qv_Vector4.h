// qv_Vector4: operations on qvV4 values (also used on the four floats of planes and colours).
// qvV4 by a qvM44 is qv_V4_MulM44 (qv_Matrix.h).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

inline void qv_V4_Set(qvV4* v, float x, float y, float z, float w) { *v = {x, y, z, w}; }
inline void qv_V4_SetFromV3(qvV4* v, const qvV3& xyz, float w) { *v = {xyz.x, xyz.y, xyz.z, w}; }
inline void qv_V4_Copy(qvV4* out, const qvV4& v) { *out = v; }
inline void qv_V4_AddTo(qvV4* out, const qvV4& a, const qvV4& b) { *out = {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline void qv_V4_Add(qvV4* a, const qvV4& b) { qv_V4_AddTo(a, *a, b); }
inline void qv_V4_SubTo(qvV4* out, const qvV4& a, const qvV4& b) { *out = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline void qv_V4_Sub(qvV4* a, const qvV4& b) { qv_V4_SubTo(a, *a, b); }
inline void qv_V4_ScaleTo(qvV4* out, const qvV4& a, float s) { *out = {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline void qv_V4_Scale(qvV4* a, float s) { qv_V4_ScaleTo(a, *a, s); }
// a + (b − a)·t per component.
inline void qv_V4_Lerp(qvV4* out, const qvV4& a, const qvV4& b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
// a·(1/s): one reciprocal.
inline void qv_V4_DivideTo(qvV4* out, const qvV4& a, float s) { qv_V4_ScaleTo(out, a, 1.0f / s); }
inline void qv_V4_Divide(qvV4* a, float s) { qv_V4_DivideTo(a, *a, s); }
// Sign bits flipped.
inline void qv_V4_NegateTo(qvV4* out, const qvV4& a) { *out = {-a.x, -a.y, -a.z, -a.w}; }
inline void qv_V4_Negate(qvV4* a) { qv_V4_NegateTo(a, *a); }
// All four components equal 0.
inline bool qv_V4_IsZero(const qvV4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f; }
// Scales x, y and z; w is left alone.
inline void qv_V4_Scale3(qvV4* v, float s) {
    v->x *= s;
    v->y *= s;
    v->z *= s;
}
