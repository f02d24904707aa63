// Single-precision scalar functions: arc functions by polynomial, bits, approximations, curves, solvers.
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Assert.h"

#include <bit>
#include <cmath>

namespace {

// 1 + z(1/6 + z(0.075 + ...)): the arcsine polynomial in z = x².
float qv_Scalar_ArcPolynomial(float z) {
    // Multiplied by x, this gives the arcsine. qv_ASin and qv_ACos keep z at or below 0.25, where
    // the dropped terms are around 2e-7; the error grows quickly for larger z.
    return 1.0f +
           z * (0.16666667f +
                z * (0.075f +
                     z * (0.04464286f + z * (0.030381944f + z * (0.022372158f + z * (0.017352764f + z * 0.013964844f))))));
}

float qv_Scalar_SignedHalfPi(float x) { return x < 0.0f ? -kQvHalfPi : kQvHalfPi; }

// Both the odd arctangent series' coefficients and their signs: 1, −1/3, 1/5, ..., −1/15.
constexpr float kQvATanC3 = -1.0f / 3.0f;
constexpr float kQvATanC5 = 1.0f / 5.0f;
constexpr float kQvATanC7 = -1.0f / 7.0f;
constexpr float kQvATanC9 = 1.0f / 9.0f;
constexpr float kQvATanC11 = -1.0f / 11.0f;
constexpr float kQvATanC13 = 1.0f / 13.0f;
constexpr float kQvATanC15 = -1.0f / 15.0f;

// The arctangent series converges well only below tan(22.5°).
constexpr float kQvATanSeriesLimit = 0.4142135f;

// (s, c) as a 16-bit binary angle's quadrant turns them.
constexpr float kQvBinaryAnglePerDegree = 182.04445f;
// 2π / 65536: a whole turn is 65536 units, so 90 degrees is 16384.
constexpr float kQvBinaryAngleToRadians = 9.58738e-5f;

}  // namespace

// ---- Arc functions ------------------------------------------------------------------------------

float qv_ATanSeries(float x) {
    // No range check: the error grows with |x| and the series is useless beyond 1, so qv_ATan
    // reduces its argument first.
    const float z = x * x;
    return x * (1.0f +
                z * (kQvATanC3 +
                     z * (kQvATanC5 +
                          z * (kQvATanC7 + z * (kQvATanC9 + z * (kQvATanC11 + z * (kQvATanC13 + z * kQvATanC15)))))));
}

// Picks an identity by the size of |x| so that the series only sees small arguments. The tests run
// in order: below 0.414 directly, below 1 by half angle, above 2.414 by reciprocal, above 1.74 by
// double angle, and 1 to 1.74 by the complement.
float qv_ATan(float x) {
    const float ax = std::fabs(x);
    if (ax < kQvATanSeriesLimit) {
        return qv_ATanSeries(x);
    }
    if (ax < 1.0f) {
        // Half angle: tan(θ/2) = (√(x² + 1) − 1)/x lies below the series limit.
        const float t = (std::sqrt(x * x + 1.0f) - 1.0f) / x;
        return 2.0f * qv_ATanSeries(t);
    }
    if (ax > 2.414f) {
        // The arctangents of x and 1/x add up to a quarter turn with x's sign. For x = 5 the
        // series gets 0.2 and the result is 1.5708 - 0.1974 = 1.3734.
        return qv_Scalar_SignedHalfPi(x) - qv_ATanSeries(1.0f / x);
    }
    if (ax > 1.74f) {
        // Double angle: tan(2θ) = 2x/(1 − x²), which lies in [−1.72, −1] here.
        const float doubled = qv_ATan(2.0f * x / (1.0f - x * x));
        // 2θ is past a quarter turn, so the inner call returns it short by π, which is put back
        // before halving. For x = 2 it gets -1.3333 and returns -0.9273, giving 1.1071. That
        // argument has a magnitude of 1 to 1.72, so the recursion goes one level deep.
        return x >= 0.0f ? (doubled + kQvPi) * 0.5f : (doubled - kQvPi) * 0.5f;
    }
    // Complementary angle of the double angle: cot(2θ) = (1 − x²)/(2x).
    return (qv_Scalar_SignedHalfPi(x) - qv_ATanSeries((1.0f - x * x) / (2.0f * x))) * 0.5f;
}

float qv_ATan2(float y, float x) {
    if (std::fabs(x) > std::fabs(y) * kQvEpsilonSquared) {
        const float r = qv_ATan(y / x);
        // qv_ATan cannot tell opposite quadrants apart, so a negative x needs half a turn added or
        // removed. For y = -1, x = -1, r is π/4 and the result -3π/4; y = 0 gives +π.
        if (x < 0.0f) {
            return r > 0.0f ? r - kQvPi : r + kQvPi;
        }
        return r;
    }
    // x is negligible beside y: straight up or straight down, whatever x's sign.
    return y >= 0.0f ? kQvHalfPi : -kQvHalfPi;
}

float qv_ASinSeries(float x) { return x * qv_Scalar_ArcPolynomial(x * x); }

// From 0.5 up it uses asin(x) = π/2 - 2·asin(√((1 - x)/2)), which keeps the polynomial's argument
// at or below 0.5. For x = 0.8, s is 0.3162 and the result 0.9273. Beyond ±1 the square root is of
// a negative number and the result is NaN.
float qv_ASin(float x) {
    if (std::fabs(x) < 0.5f) {
        return qv_ASinSeries(x);
    }
    if (x > 0.0f) {
        const float s = std::sqrt((1.0f - x) * 0.5f);
        return kQvHalfPi - 2.0f * s * qv_Scalar_ArcPolynomial(s * s);
    }
    // The same identity mirrored, since the arcsine is odd.
    const float s = std::sqrt((1.0f + x) * 0.5f);
    return -(kQvHalfPi - 2.0f * s * qv_Scalar_ArcPolynomial(s * s));
}

float qv_ACos(float x) {
    if (std::fabs(x) < 0.5f) {
        return kQvHalfPi - x * qv_Scalar_ArcPolynomial(x * x);
    }
    if (x > 0.0f) {
        // No subtraction from π/2 here, so results near x = 1 keep their precision and x = 1 gives
        // exactly 0.
        const float s = std::sqrt((1.0f - x) * 0.5f);
        return 2.0f * s * qv_Scalar_ArcPolynomial(s * s);
    }
    const float s = std::sqrt((1.0f + x) * 0.5f);
    return kQvPi - 2.0f * s * qv_Scalar_ArcPolynomial(s * s);
}

// ---- Bits -----------------------------------------------------------------------------------------

int qv_BitCount8(std::uint32_t word) { return std::popcount(word & 0xFFu); }
int qv_BitCount16(std::uint32_t word) { return std::popcount(word & 0xFFFFu); }
int qv_BitCount32(std::uint32_t word) { return std::popcount(word); }
// 0x28 gives 3. An empty word gives 0, the same as a word with bit 0 set, so callers that care
// must test for zero themselves.
int qv_LowestSetBit(std::uint32_t word) { return word == 0 ? 0 : std::countr_zero(word); }

// ---- Approximations ----------------------------------------------------------------------------------

void qv_SinCosDegrees(float degrees, float* sine, float* cosine) {
    const float scaled = degrees * kQvBinaryAnglePerDegree;
    // A non-finite or absurdly large angle has no binary angle; treat it as 0 rather than convert it.
    const std::int64_t whole = std::isfinite(scaled) && std::fabs(scaled) < 9.0e18f ? static_cast<std::int64_t>(scaled) : 0;
    // Keeping the low 16 bits wraps whole turns away, for negative angles too: -90 degrees is
    // -16384, which becomes 49152.
    const std::uint32_t b = static_cast<std::uint32_t>(whole) & 0xFFFFu;
    // Nearest quarter turn, leaving r within 45 degrees either side. It can reach 4 just below a
    // full turn; the mask in the switch folds that to 0, and the 16-bit cast makes the remainder a
    // small negative angle.
    const std::uint32_t turns = (b + 8192u) >> 14;
    const float r = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(b - 16384u * turns))) *
                    kQvBinaryAngleToRadians;
    // At 45 degrees both polynomials give 0.70711, so the results do not jump where the quarter
    // turn changes.
    const float s = r - 0.1616011f * r * r * r;
    const float c = 1.0f - 0.4748206f * r * r;
    switch (turns & 3u) {
    case 0:
        *sine = s;
        *cosine = c;
        break;
    case 1:
        *sine = c;
        *cosine = -s;
        break;
    case 2:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
}

float qv_ExpApprox(float x) {
    const float e = 1.0f + x + x * x / 2.0f + x * x * x / 6.0f;
    // The cubic goes negative below about x = -1.596, so it is cut off at 0; NaN also gives 0. It
    // is close only near 0: x = 1 gives 2.667 against 2.718.
    return e > 0.0f ? e : 0.0f;
}

float qv_Exp2Approx(float x) { return qv_ExpApprox(x * 0.6931472f); }

// ---- Curves -------------------------------------------------------------------------------------

float qv_BoxRadius(const qvBox& box) {
    const float dx = box.max.x - box.min.x;
    const float dy = box.max.y - box.min.y;
    const float dz = box.max.z - box.min.z;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Two sine arcs that meet at (0.5, 0.5). The curve is flat at t = 0 and t = 1 and steepest in the
// middle; t = 0.25 gives about 0.13.
float qv_SineEase(float t) {
    const float sin45 = std::sin(kQvPi / 4.0f);
    if (t < 0.5f) {
        return -0.5f * (std::sin((1.0f - t) * kQvHalfPi) - 1.0f) / (1.0f - sin45);
    }
    return 0.5f * ((std::sin(t * kQvHalfPi) - sin45) / (1.0f - sin45) + 1.0f);
}

// Keeps 0 and 1 in place and sends t = 0.5 to b, so b = 0.5 is the identity. b must not be 0.
float qv_Bias(float b, float t) { return t / ((1.0f / b - 2.0f) * (1.0f - t) + 1.0f); }

float qv_Gain(float b, float t) {
    const float k = 1.0f / b - 2.0f;
    if (t < 0.5f) {
        return t / (k * (1.0f - 2.0f * t) + 1.0f);
    }
    return (k * (1.0f - 2.0f * t) - t) / (k * (1.0f - 2.0f * t) - 1.0f);
}

// The exponent is chosen so that t = 0.5 gives b: b = 0.25 means t squared. b must be positive.
float qv_BiasPow(float b, float t) { return std::pow(t, std::log(b) / std::log(0.5f)); }

// b works in the opposite sense to qv_Gain: t = 0.25 gives (1 - b)/2 here, against b/2 there.
float qv_GainPow(float b, float t) {
    if (t < 0.5f) {
        return qv_BiasPow(1.0f - b, 2.0f * t) / 2.0f;
    }
    return 1.0f - qv_BiasPow(1.0f - b, 2.0f - 2.0f * t) / 2.0f;
}

float qv_NthRoot(float x, float n) { return std::pow(x, 1.0f / n); }

// Passes through p1 at t = 0 and p2 at t = 1, with slopes (p2 - p0)/2 and (p3 - p1)/2, so
// neighbouring segments join without a kink.
float qv_CatmullRom(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * ((p2 - p0) / 2.0f +
                     t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3)));
}

float qv_CatmullRomN(const float* values, int n, float t) {
    if (n < 4) {
        return 0.0f;
    }
    QV_ASSERT_MSG(values, "n values to interpolate");
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t > 1.0f) {
        t = 1.0f;
    }
    // n values make n - 3 segments, and the curve runs from values[1] to values[n - 2]; the outer
    // two only shape the end slopes. With n = 6 and t = 0.5 the position is 1.5: segment 1,
    // halfway along.
    const float position = static_cast<float>(n - 3) * t;
    int segment = static_cast<int>(position);
    // At t = 1 the position is n - 3, one segment too many; staying on the last one with a local t
    // of 1 avoids reading past the array.
    if (segment > n - 4) {
        segment = n - 4;
    }
    const float* p = values + segment;
    return qv_CatmullRom(p[0], p[1], p[2], p[3], position - static_cast<float>(segment));
}

float qv_PositiveMod(float x, float y) {
    // The truncated remainder takes x's sign, so a negative one is moved up by y: x = -1, y = 3
    // gives 2. This relies on y being positive.
    float r = x - std::trunc(x / y) * y;
    if (r < 0.0f) {
        r += y;
    }
    return r;
}

float qv_SmoothStep(float edge0, float edge1, float x) {
    if (x < edge0) {
        return 0.0f;
    }
    if (x >= edge1) {
        return 1.0f;
    }
    // With equal edges one of the two tests above has already returned, so this does not divide by
    // zero.
    const float u = (x - edge0) / (edge1 - edge0);
    return u * u * (3.0f - 2.0f * u);
}

// ---- Solvers ---------------------------------------------------------------------------------------

bool qv_Solve2x2(float a, float b, float c, float d, float e, float f, float* x, float* y) {
    QV_ASSERT_MSG(x && y, "qv_Solve2x2 needs its number x and number y");
    // Cramer's rule for a·x + b·y = c and d·x + e·y = f. For x + 2y = 5 and 3x + 4y = 11 the
    // determinant is -2, giving x = 1, y = 2. The threshold is absolute, so very small
    // coefficients count as singular; x and y are then left untouched.
    const float det = a * e - b * d;
    if (std::fabs(det) < kQvEpsilon) {
        return false;
    }
    *x = (c * e - b * f) / det;
    *y = (a * f - c * d) / det;
    return true;
}

int qv_SolveQuadratic(float* roots, float a, float b, float c) {
    const float four_ac = 4.0f * a * c;
    const float discriminant = b * b - four_ac;
    if (discriminant < 0.0f) return 0;
    // Neither a root of the quadratic nor of the line: nothing to divide by.
    if (a == 0.0f && b == 0.0f) return 0;
    if (b * b > 1000.0f * std::fabs(four_ac)) {
        const float first = (4.0f / 3.0f) * a * c * c / (b * b * b) - c / b;
        roots[0] = first;
        roots[1] = a > b * 1e-10f && a != 0.0f ? -first - b / a : kQvFloatMax;
        return 2;
    }
    const float half = -b / (2.0f * a);
    // Taking the magnitude keeps roots[0] at or below roots[1] whatever the sign of a. A double
    // root is stored twice and still counted as 2. For 1, -3, 2 half is 1.5 and q 0.5, giving 1
    // and 2.
    const float q = std::fabs(std::sqrt(discriminant) / (2.0f * a));
    roots[0] = half - q;
    roots[1] = half + q;
    return 2;
}

// The result is a flag, not a count: 1 means both outputs are set, 0 that neither was written. A
// near-zero a is solved as a line, with the same root in both. For a negative a, root0 is the
// larger.
int qv_QuadraticRoots(float a, float b, float c, float* root0, float* root1) {
    QV_ASSERT_MSG(root0 && root1, "qv_QuadraticRoots needs its root0 and root1");
    if (std::fabs(a) < kQvEpsilon) {
        if (std::fabs(b) < kQvEpsilon) {
            return 0;
        }
        *root0 = -c / b;
        *root1 = *root0;
        return 1;
    }
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f) {
        return 0;
    }
    const float root = std::sqrt(discriminant);
    *root0 = (-b - root) / (2.0f * a);
    *root1 = (root - b) / (2.0f * a);
    return 1;
}

void qv_ParabolaThroughPoints(float k, float x1, float y1, float x2, float y2, float* h, float* y_offset) {
    QV_ASSERT_MSG(h && y_offset, "qv_ParabolaThroughPoints needs its number and y offset");
    // Solves y = k(x + h)² + y_offset for both points, so the vertex lies at x = -h. k must not be
    // 0 and x1 must differ from x2. With k = 1, (0, 1) and (1, 4) give h = 1 and an offset of 0.
    const float hh = ((y2 - y1) / k - x2 * x2 + x1 * x1) / (2.0f * (x2 - x1));
    *h = hh;
    *y_offset = y1 - k * (x1 + hh) * (x1 + hh);
}

int qv_Circle_IntersectCircle(const qvV2& centre1, float radius1, const qvV2& centre2, float radius2, qvV2* points) {
    const float dx = centre2.x - centre1.x;
    const float dy = centre2.y - centre1.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Concentric circles, even identical ones, circles too far apart and one circle inside the
    // other all give no points.
    if (distance == 0.0f || distance > radius1 + radius2 || distance < std::fabs(radius1 - radius2)) {
        return 0;
    }
    // a: distance from centre 1 along the line of centres to the chord; h: half the chord.
    const float a = (radius1 * radius1 - radius2 * radius2 + distance * distance) / (2.0f * distance);
    const float ux = dx / distance;
    const float uy = dy / distance;
    const qvV2 mid = {centre1.x + ux * a, centre1.y + uy * a};
    const float h_squared = radius1 * radius1 - a * a;
    // Touching circles, including those that rounding takes slightly below zero, give the single
    // point on the line of centres.
    if (h_squared <= 0.0f) {
        points[0] = mid;
        return 1;
    }
    const float h = std::sqrt(h_squared);
    // Centres (0, 0) and (6, 0) with radii 5 give a = 3 and h = 4, so the points are (3, 4) and
    // (3, -4). points needs room for two.
    points[0] = {mid.x - uy * h, mid.y + ux * h};
    points[1] = {mid.x + uy * h, mid.y - ux * h};
    return 2;
}

int qv_Line_IntersectCircle(const qvV2& centre, float radius, const qvV2& point, const qvV2& direction, qvV2* points) {
    const float wx = point.x - centre.x;
    const float wy = point.y - centre.y;
    // Puts point + t·direction into the circle's equation. The line is endless both ways and
    // direction need not be of unit length. With radius 5 about the origin, point (-10, 3) and
    // direction (1, 0) give t = 6 and 14: (-4, 3), then (4, 3).
    const float a = direction.x * direction.x + direction.y * direction.y;
    const float b = 2.0f * (direction.x * wx + direction.y * wy);
    const float c = wx * wx + wy * wy - radius * radius;
    float t0 = 0.0f;
    float t1 = 0.0f;
    if (qv_QuadraticRoots(a, b, c, &t0, &t1) == 0) {
        return 0;
    }
    points[0] = {point.x + direction.x * t0, point.y + direction.y * t0};
    if (t0 == t1) {
        return 1;
    }
    points[1] = {point.x + direction.x * t1, point.y + direction.y * t1};
    return 2;
}

// ---- Degree trigonometry --------------------------------------------------------------------------

namespace {
// The series coefficients as running products of single-precision factors: 1/6, then /4 /5 and /6 /7.
constexpr float kQvSinC3 = 0.16666667f;
constexpr float kQvSinC4 = kQvSinC3 * 0.25f;
constexpr float kQvSinC5 = kQvSinC4 * 0.2f;
constexpr float kQvSinC6 = kQvSinC5 * 0.16666667f;
constexpr float kQvSinC7 = kQvSinC6 * 0.14285715f;
// Stops the build if the rounded products come out as different floats.
static_assert(kQvSinC5 == 0.0083333338f && kQvSinC7 == 0.00019841273f);
constexpr float kQvOneOver180 = 0.0055555557f;
constexpr float kQvTwoTo24 = 16777216.0f;
}  // namespace

float qv_SinDeg(float degrees) {
    // Written as a negated test so that NaN enters too; NaN and infinity both come out as NaN.
    // Removing whole turns of 360 leaves the parity of q below unchanged.
    if (!(std::fabs(degrees) < kQvTwoTo24)) degrees = static_cast<float>(std::fmod(static_cast<double>(degrees), 360.0));
    // Counts half turns; an odd count flips the sign. 270 degrees gives q = 1 with 90 left over,
    // so the result is about -1. The remainder can approach 180 degrees and the series weakens as
    // it grows: 90 degrees gives about 0.9998.
    const float q = std::trunc(degrees * kQvOneOver180);
    const float r = (degrees - q * 180.0f) * kQvDegToRad;
    const float r2 = r * r;
    const float r3 = r2 * r;
    const float r5 = r3 * r2;
    const float r7 = r5 * r2;
    const float s = r - kQvSinC3 * r3 + kQvSinC5 * r5 - kQvSinC7 * r7;
    // q is a whole number below 2^24 in magnitude here, so its parity is exact.
    return std::fmod(q, 2.0f) != 0.0f ? -s : s;
}

// Inherits that approximation, so 0 degrees gives about 0.9998 rather than exactly 1.
float qv_CosDeg(float degrees) { return qv_SinDeg(degrees + 90.0f); }

float qv_Trunc(float x) {
    // Converting a float outside the 32-bit range is undefined, and 2147483648 itself does not
    // fit, hence the strict upper bound. NaN and out-of-range values of either sign return
    // -2147483648.
    if (x >= -2147483648.0f && x < 2147483648.0f) return static_cast<float>(static_cast<std::int32_t>(x));
    return -2147483648.0f;
}

float qv_FastPow2(float x) {
    const float y = x * 0.6931471805599453f;
    // The same cubic as qv_Exp2Approx in nested form: x = 1 gives about 1.989, and results below
    // 0, from about x = -2.3 down, become 0.
    const float w = 1.0f + y * (1.0f + y * (0.5f + y / 6.0f));
    return w > 0.0f ? w : 0.0f;
}
