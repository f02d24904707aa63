// qv_ScalarMaths: single-precision scalar functions used across the engine and the game: the fast arc
// functions, bit counts, a binary-angle sine and cosine, a cubic exponential, easing and bias curves,
// Catmull-Rom evaluation and small solvers (quadratics, 2x2 systems, circle intersections).
//
// All work on 32-bit floats, keep no state and never fail; angles are radians unless a name says
// degrees. The arc functions are polynomial approximations (not the C library's), so their results are
// the same on every machine.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Arc functions ------------------------------------------------------------------------------

// Arctangent in [−π/2, π/2].
float qv_ATan(float x);
// Arctangent of y/x over the full circle.
float qv_ATan2(float y, float x);
// Arcsine and arccosine of x in [−1, 1] (arguments outside are the caller's to avoid).
float qv_ASin(float x);
float qv_ACos(float x);
// The polynomial cores on their own: the odd arctangent series x·(1 − x²/3 + ... − x^14/15), and
// x·P(x²), the arcsine series.
float qv_ATanSeries(float x);
float qv_ASinSeries(float x);

// ---- Bits -----------------------------------------------------------------------------------------

int qv_BitCount8(std::uint32_t word);   // set bits among the low 8
int qv_BitCount16(std::uint32_t word);  // set bits among the low 16
int qv_BitCount32(std::uint32_t word);
// Index of the lowest set bit; 0 for 0.
int qv_LowestSetBit(std::uint32_t word);

// ---- Approximations ----------------------------------------------------------------------------------

// Sine and cosine of an angle in degrees through a 16-bit binary angle (65536 per turn) and short
// polynomials on the nearest quarter turn; quarter turns come out exact.
void qv_SinCosDegrees(float degrees, float* sine, float* cosine);
// 1 + x + x²/2 + x³/6, or 0 when that is not above 0.
float qv_ExpApprox(float x);
// The same of x·ln 2 (an approximation of 2^x).
float qv_Exp2Approx(float x);

// Sine and cosine of an angle in degrees by the odd series r − r³/6 + r⁵/120 − r⁷/5040 on the angle
// reduced to (−180, 180) degrees, negated for each odd half turn taken off. No further correction: the
// error grows toward the ends of the reduced range (about 0.075 at 179.99 degrees; 90 gives 0.99984,
// whole half turns give exactly 0). Angles of 2^24 degrees and more, where a float no longer resolves
// a degree, are first reduced modulo 360 in double precision; NaN and infinities give NaN.
float qv_SinDeg(float degrees);
// qv_SinDeg(degrees + 90).
float qv_CosDeg(float degrees);
// x truncated toward zero through a 32-bit integer. Values outside the int32 range and NaN give
// -2147483648 (what the processor's conversion gives), never undefined behaviour.
float qv_Trunc(float x);
// Whether a > b (the order predicate of float sorts).
inline bool qv_FloatGreater(float a, float b) { return a > b; }
// 1/sqrt(s) from the bit-pattern estimate 0x5F3759DF − bits(s)/2 and one Newton step (relative error
// below 0.2%). s = 0 gives a large finite value (about 2e19), so a zero vector scaled by it stays zero.
// Inline: the particle kernels call it per particle, and the compiler then vectorises their loops.
// The bits are halved as a signed word (an arithmetic shift), so a negative s gives the same estimate
// everywhere; the subtraction is done unsigned so that it cannot overflow.
inline float qv_FastInvSqrt(float s) {
    const std::int32_t half = std::bit_cast<std::int32_t>(s) >> 1;
    const float y = std::bit_cast<float>(0x5F3759DFu - static_cast<std::uint32_t>(half));
    return y * (1.5f - 0.5f * s * y * y);
}
// v scaled by qv_FastInvSqrt of its squared length (so about 0.17 % short of unit length); (1, 0, 0) when
// the squared length is at most 2^-46, so a degenerate vector still gives an axis.
inline qvV3 qv_FastNormalise(const qvV3& v) {
    const float q = v.x * v.x + v.y * v.y + v.z * v.z;
    if (q <= 1.4210855e-14f) return {1.0f, 0.0f, 0.0f};
    const float k = qv_FastInvSqrt(q);
    return {v.x * k, v.y * k, v.z * k};
}

// ---- Curves -------------------------------------------------------------------------------------

// Half the length of the box's diagonal.
float qv_BoxRadius(const qvBox& box);
// Sine ease from 0 at 0 through 0.5 at 0.5 to 1 at 1.
float qv_SineEase(float t);
// Rational bias and gain curves.
float qv_Bias(float b, float t);
float qv_Gain(float b, float t);
// Power bias and gain curves, and the n-th root x^(1/n).
float qv_BiasPow(float b, float t);
float qv_GainPow(float b, float t);
float qv_NthRoot(float x, float n);
// Uniform Catmull-Rom cubic through p0..p3 at t (p1 at t = 0, p2 at t = 1).
float qv_CatmullRom(float p0, float p1, float p2, float p3, float t);
// Catmull-Rom through n ≥ 4 values (0 otherwise), t clamped to [0, 1] over the whole run; t = 1 gives
// values[n − 2] and no value past the n given is read.
float qv_CatmullRomN(const float* values, int n, float t);
// x − trunc(x/y)·y, plus y when negative.
float qv_PositiveMod(float x, float y);
// 0 below edge0, 1 at or above edge1, else u²(3 − 2u).
float qv_SmoothStep(float edge0, float edge1, float x);

// ---- Solvers ---------------------------------------------------------------------------------------

// a·x + b·y = c, d·x + e·y = f by Cramer's rule; false (nothing written) when |a·e − b·d| < 2^-23.
bool qv_Solve2x2(float a, float b, float c, float d, float e, float f, float* x, float* y);
// Roots of a·x² + b·x + c = 0: returns 1 with both roots written, 0 when there are none. With |a| below
// 2^-23 the linear root −c/b is given twice (none when |b| is below that too).
int qv_QuadraticRoots(float a, float b, float c, float* root0, float* root1);
// Roots of a·t² + b·t + c for the vehicle's static loads, kept apart from qv_QuadraticRoots because its
// near-linear case differs: returns 0 (negative discriminant, or a and b both 0) or 2. When b² exceeds
// 1000·|4ac| the first root is the series (4/3)·a·c²/b³ − c/b and the second −first − b/a (3.4028235e38
// when a is not above b·1e-10); otherwise −b/2a − |q| and −b/2a + |q| with q = √(b² − 4ac)/2a.
int qv_SolveQuadratic(float* roots, float a, float b, float c);
// For y = Y + k·(x + h)² through (x1, y1) and (x2, y2): writes h and Y.
void qv_ParabolaThroughPoints(float k, float x1, float y1, float x2, float y2, float* h, float* y_offset);
// Meeting points of two circles in the plane: 0 (apart, nested or the same circle), 1 (touching: the
// point on the line of centres) or 2; points must hold two.
int qv_Circle_IntersectCircle(const qvV2& centre1, float radius1, const qvV2& centre2, float radius2, qvV2* points);
// Meeting points of the line through a point along a direction with a circle: 0, 1 or 2, in the order
// of the line parameter (the quadratic of qv_QuadraticRoots, so a direction shorter than 2^-23 takes
// its linear case); points must hold two.
int qv_Line_IntersectCircle(const qvV2& centre, float radius, const qvV2& point, const qvV2& direction, qvV2* points);

// 2 to the power x by a cubic in y = x ln 2: 1 + y (1 + y (1/2 + y / 6)); 0 when that is not positive.
// Good near 0 only (|x| up to about 1), which is where its callers' decay weights live.
float qv_FastPow2(float x);
