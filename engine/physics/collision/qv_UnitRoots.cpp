/*
 * Solves the quadratic in closed form and builds the higher degrees on it: the quartic takes its
 * knots from the cubic solver, which takes its own from the quadratic. Between neighbouring knots
 * the polynomial is monotone, so an interval holds at most one root and a sign change at its ends
 * reveals it. This relies on the solvers writing their roots in ascending order, which any change
 * must keep. The two refine entries skip the search and go straight to the shared iteration.
 */
#include "engine/physics/collision/qv_UnitRoots.h"

#include <cfloat>
#include <cmath>

namespace {

// P(x) for coefficients c[0] (highest) ... c[n], by Horner's rule; the derivative alongside.
float qvRootsValue(const float* c, int n, float x) {
    float v = c[0];
    for (int i = 1; i <= n; ++i) v = v * x + c[i];
    return v;
}

float qvRootsSlope(const float* c, int n, float x) {
    float v = static_cast<float>(n) * c[0];
    for (int i = 1; i < n; ++i) v = v * x + static_cast<float>(n - i) * c[i];
    return v;
}

float qvRootsRefine(const float* c, int n, float lo, float hi, float f_lo, float f_hi) {
    float tol = 0.0f;
    // On [0, 1] no power of x exceeds 1, so this sum bounds |P(x)| and the tolerance scales with
    // the coefficients.
    for (int i = 0; i <= n; ++i) tol += std::fabs(c[i]);
    tol *= 1e-7f;
    // Starts where the chord crosses zero: values -1 at 0 and 3 at 1 give 0.25. Opposite signs
    // keep the divisor nonzero.
    float x = (hi * f_lo - lo * f_hi) / (f_lo - f_hi);
    float probe = x;
    float previous = FLT_MAX;
    for (;;) {
        const float fx = qvRootsValue(c, n, x);
        if (std::fabs(fx) < tol) return x;
        const float slope = qvRootsSlope(c, n, x);
        // -1 lies below any bracket in [0, 1], so a zero slope falls into the bisection instead of
        // a division by zero.
        float next = slope == 0.0f ? -1.0f : x - fx / slope;
        float step;
        if (next < lo || next > hi) {
            // Only this branch moves lo and hi; accepted Newton steps leave the bracket and the
            // probe as they were.
            const float fp = qvRootsValue(c, n, probe);
            if (fp * f_lo <= 0.0f) {
                hi = probe;
                f_hi = fp;
            } else if (fp * f_hi <= 0.0f) {
                lo = probe;
                f_lo = fp;
            }
            next = (lo + hi) * 0.5f;
            step = std::fabs(next - probe);
            probe = next;
        } else {
            step = std::fabs(next - x);
        }
        // Written as "not shorter" so that a step that is not a number ends the walk too.
        if (!(step < previous)) return next;
        previous = step;
        x = next;
    }
}

// The cubic (n = 3) and the quartic (n = 4): brackets between the critical points, each refined.
int qvRootsByKnots(float* roots, const float* c, int n) {
    float critical[4];
    int k;
    if (n == 3) {
        k = qv_Quadratic_RootsInUnit(critical, 3.0f * c[0], 2.0f * c[1], c[2]);
    } else {
        k = qv_Cubic_RootsInUnit(critical, 4.0f * c[0], 3.0f * c[1], 2.0f * c[2], c[3]);
    }
    float x[6];
    float v[6];
    x[0] = 0.0f;
    v[0] = c[n];
    for (int i = 0; i < k; ++i) {
        x[i + 1] = critical[i];
        v[i + 1] = qvRootsValue(c, n, critical[i]);
    }
    x[k + 1] = 1.0f;
    float sum = 0.0f;
    for (int i = 0; i <= n; ++i) sum += c[i];
    v[k + 1] = sum;

    int count = 0;
    int i = 0;
    if (v[0] == 0.0f) {
        roots[count++] = 0.0f;
        // The first interval is monotone and starts at a root, so it holds no other; skipping it
        // also avoids reporting 0 twice when 0 is a critical point.
        i = 1;
    }
    while (i <= k) {
        if (v[i + 1] == 0.0f) {
            roots[count++] = x[i + 1];
            // An identically zero quartic has no roots rather than the whole interval.
            if (n == 4 && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f && c[4] == 0.0f) return 0;
            // Skips the interval that begins at this root, for the same reason.
            i += 2;
        } else if (v[i] * v[i + 1] < 0.0f) {
            roots[count++] = qvRootsRefine(c, n, x[i], x[i + 1], v[i], v[i + 1]);
            i += 1;
        } else {
            i += 1;
        }
    }
    return count;
}

}  // namespace

int qv_Quadratic_RootsInUnit(float* roots, float a, float b, float c) {
    if ((a + b + c) * c > 0.0f) {
        // Both ends on one side: a root needs the vertex inside and on the other side.
        if (a > 0.0f && (-b < 0.0f || -b > 2.0f * a)) return 0;
        if (a <= 0.0f && (b < 0.0f || 2.0f * a > -b)) return 0;
        // The product has the sign of c times the vertex value. Zero counts as a miss, so x^2 - x
        // + 0.25 reports nothing; as a derivative it only touches zero there, and the cubic does
        // not turn.
        if ((a * c - b * b / 4.0f) * a * c >= 0.0f) return 0;
    }
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return 0;
    int n = 0;
    if (0.001f * b * b >= std::fabs(4.0f * a * c)) {
        // Nearly linear: the formula with the square root would cancel.
        if (b == 0.0f) return 0;
        const float r1 = (4.0f / 3.0f) * a * c * c / (b * b * b) - c / b;
        // The roots sum to -b / a. With a = 0 this is infinite and the range test drops it.
        const float r2 = -b / a - r1;
        if (r1 >= 0.0f && r1 <= 1.0f) roots[n++] = r1;
        if (r2 >= 0.0f && r2 <= 1.0f) roots[n++] = r2;
        return n;
    }
    const float inv = 1.0f / (2.0f * a);
    // The magnitude keeps lower <= upper for a negative a too. Here a is nonzero, since a = 0 took
    // the branch above.
    const float s = std::fabs(std::sqrt(disc) * inv);
    const float m = -b * inv;
    const float lower = m - s;
    const float upper = m + s;
    if (lower >= 0.0f && lower <= 1.0f) roots[n++] = lower;
    if (upper >= 0.0f && upper <= 1.0f) roots[n++] = upper;
    return n;
}

int qv_Cubic_RootsInUnit(float* roots, float a, float b, float c, float d) {
    const float coefficients[4] = {a, b, c, d};
    return qvRootsByKnots(roots, coefficients, 3);
}

int qv_Quartic_RootsInUnit(float* roots, float a, float b, float c, float d, float e) {
    const float coefficients[5] = {a, b, c, d, e};
    return qvRootsByKnots(roots, coefficients, 4);
}

float qv_Cubic_RefineRoot(float a, float b, float c, float d, float lo, float hi, float f_lo, float f_hi) {
    const float coefficients[4] = {a, b, c, d};
    return qvRootsRefine(coefficients, 3, lo, hi, f_lo, f_hi);
}

// The bracket is used unchecked; lo must be above -1, the value that marks a zero slope.
float qv_Quartic_RefineRoot(float a, float b, float c, float d, float e, float lo, float hi, float f_lo, float f_hi) {
    const float coefficients[5] = {a, b, c, d, e};
    return qvRootsRefine(coefficients, 4, lo, hi, f_lo, f_hi);
}
