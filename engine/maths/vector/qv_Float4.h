// qvF4: four single-precision lanes worked on together, for loops that run the same arithmetic on four
// independent values (a car's four wheels). Every operation gives in each lane exactly what the scalar C++
// expression gives: +, -, * and / round as float does (no fused multiply-add), qv_F4_Min and qv_F4_Max pick
// as std::min and std::max do (a NaN or a tie picks the same operand), qv_F4_Clamp as std::clamp, qv_F4_Abs
// clears the sign as std::fabs, qv_F4_Sqrt rounds as std::sqrt. Comparisons give a mask lane (all bits set
// or clear) with the C++ operator's answer for NaN; qv_F4_Select picks lanes by such a mask. So a loop
// over four values can be rewritten lane-wise and stay bit for bit the same, provided each lane's
// expression keeps the scalar one's order of operations.
//
// SSE2 where the compiler offers it (every x86-64 build), else four plain floats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct qvF4 {
#if defined(__SSE2__)
    __m128 v;
#else
    float v[4];
#endif
};

#if defined(__SSE2__)

inline qvF4 qv_F4_Splat(float x) { return {_mm_set1_ps(x)}; }
inline qvF4 qv_F4_Set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
inline qvF4 qv_F4_Load(const float* p) { return {_mm_loadu_ps(p)}; }
inline void qv_F4_Store(float* p, qvF4 a) { _mm_storeu_ps(p, a.v); }
inline qvF4 operator+(qvF4 a, qvF4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline qvF4 operator-(qvF4 a, qvF4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline qvF4 operator*(qvF4 a, qvF4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline qvF4 operator/(qvF4 a, qvF4 b) { return {_mm_div_ps(a.v, b.v)}; }
// -a: the sign flipped, as unary minus.
inline qvF4 operator-(qvF4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline qvF4 qv_F4_Abs(qvF4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline qvF4 qv_F4_Sqrt(qvF4 a) { return {_mm_sqrt_ps(a.v)}; }
// std::min(a, b) is (b < a) ? b : a, and MINPS(x, y) is (x < y) ? x : y.
inline qvF4 qv_F4_Min(qvF4 a, qvF4 b) { return {_mm_min_ps(b.v, a.v)}; }
// std::max(a, b) is (a < b) ? b : a, and MAXPS(x, y) is (x > y) ? x : y.
inline qvF4 qv_F4_Max(qvF4 a, qvF4 b) { return {_mm_max_ps(b.v, a.v)}; }
inline qvF4 qv_F4_Less(qvF4 a, qvF4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline qvF4 qv_F4_Greater(qvF4 a, qvF4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline qvF4 qv_F4_GreaterEqual(qvF4 a, qvF4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
// True for a NaN lane, as !=.
inline qvF4 qv_F4_NotEqual(qvF4 a, qvF4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
inline qvF4 qv_F4_And(qvF4 a, qvF4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline qvF4 qv_F4_Or(qvF4 a, qvF4 b) { return {_mm_or_ps(a.v, b.v)}; }
// !a && b
inline qvF4 qv_F4_AndNot(qvF4 a, qvF4 b) { return {_mm_andnot_ps(a.v, b.v)}; }
// mask ? a : b, lane by lane.
inline qvF4 qv_F4_Select(qvF4 mask, qvF4 a, qvF4 b) {
    return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
}
// The lanes whose mask is set, as bits 0-3.
inline int qv_F4_MaskBits(qvF4 mask) { return _mm_movemask_ps(mask.v); }
// Lane I in every lane, and lane I's value.
template <int I>
inline qvF4 qv_F4_SplatLane(qvF4 a) {
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(I, I, I, I))};
}
template <int I>
inline float qv_F4_Lane(qvF4 a) {
    return _mm_cvtss_f32(qv_F4_SplatLane<I>(a).v);
}

#else

namespace qv_f4_internal {
template <class F>
inline qvF4 Lanes(F f) {
    qvF4 out;
    for (int i = 0; i < 4; ++i) out.v[i] = f(i);
    return out;
}
inline float Mask(bool on) {
    const std::uint32_t bits = on ? 0xFFFFFFFFu : 0u;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}
inline bool On(float lane) {
    std::uint32_t bits;
    std::memcpy(&bits, &lane, sizeof bits);
    return bits != 0;
}
}  // namespace qv_f4_internal

inline qvF4 qv_F4_Splat(float x) { return {{x, x, x, x}}; }
inline qvF4 qv_F4_Set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline qvF4 qv_F4_Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void qv_F4_Store(float* p, qvF4 a) { std::memcpy(p, a.v, sizeof a.v); }
inline qvF4 operator+(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return a.v[i] + b.v[i]; }); }
inline qvF4 operator-(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return a.v[i] - b.v[i]; }); }
inline qvF4 operator*(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return a.v[i] * b.v[i]; }); }
inline qvF4 operator/(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return a.v[i] / b.v[i]; }); }
inline qvF4 operator-(qvF4 a) { return qv_f4_internal::Lanes([&](int i) { return -a.v[i]; }); }
inline qvF4 qv_F4_Abs(qvF4 a) { return qv_f4_internal::Lanes([&](int i) { return std::fabs(a.v[i]); }); }
inline qvF4 qv_F4_Sqrt(qvF4 a) { return qv_f4_internal::Lanes([&](int i) { return std::sqrt(a.v[i]); }); }
inline qvF4 qv_F4_Min(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return std::min(a.v[i], b.v[i]); }); }
inline qvF4 qv_F4_Max(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return std::max(a.v[i], b.v[i]); }); }
inline qvF4 qv_F4_Less(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(a.v[i] < b.v[i]); }); }
inline qvF4 qv_F4_Greater(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(a.v[i] > b.v[i]); }); }
inline qvF4 qv_F4_GreaterEqual(qvF4 a, qvF4 b) {
    return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(a.v[i] >= b.v[i]); });
}
inline qvF4 qv_F4_NotEqual(qvF4 a, qvF4 b) { return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(a.v[i] != b.v[i]); }); }
inline qvF4 qv_F4_And(qvF4 a, qvF4 b) {
    return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(qv_f4_internal::On(a.v[i]) && qv_f4_internal::On(b.v[i])); });
}
inline qvF4 qv_F4_Or(qvF4 a, qvF4 b) {
    return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(qv_f4_internal::On(a.v[i]) || qv_f4_internal::On(b.v[i])); });
}
inline qvF4 qv_F4_AndNot(qvF4 a, qvF4 b) {
    return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::Mask(!qv_f4_internal::On(a.v[i]) && qv_f4_internal::On(b.v[i])); });
}
inline qvF4 qv_F4_Select(qvF4 mask, qvF4 a, qvF4 b) {
    return qv_f4_internal::Lanes([&](int i) { return qv_f4_internal::On(mask.v[i]) ? a.v[i] : b.v[i]; });
}
inline int qv_F4_MaskBits(qvF4 mask) {
    int bits = 0;
    for (int i = 0; i < 4; ++i) bits |= qv_f4_internal::On(mask.v[i]) ? 1 << i : 0;
    return bits;
}
template <int I>
inline qvF4 qv_F4_SplatLane(qvF4 a) {
    return qv_F4_Splat(a.v[I]);
}
template <int I>
inline float qv_F4_Lane(qvF4 a) {
    return a.v[I];
}

#endif

// std::clamp(a, lo, hi): (a < lo) ? lo : (hi < a) ? hi : a.
inline qvF4 qv_F4_Clamp(qvF4 a, qvF4 lo, qvF4 hi) {
    return qv_F4_Select(qv_F4_Less(a, lo), lo, qv_F4_Select(qv_F4_Less(hi, a), hi, a));
}
// A mask from four flags, lane 0 first.
inline qvF4 qv_F4_Mask(bool a, bool b, bool c, bool d) {
    return qv_F4_NotEqual(qv_F4_Set(a ? 1.0f : 0.0f, b ? 1.0f : 0.0f, c ? 1.0f : 0.0f, d ? 1.0f : 0.0f), qv_F4_Splat(0.0f));
}
