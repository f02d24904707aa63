// qv_UnitRoots: the real roots inside [0, 1] of polynomials of degree two, three and four, the question
// every continuous contact test reduces to ("at which fraction t of the step do two moving features first
// come within reach?").
//
// Coefficients come highest power first. Roots are written to a caller array (callers pass room for 4);
// the bounds are inclusive. The cubic and the quartic bracket roots between the critical points found in
// [0, 1] by the solver one degree lower (applied to the derivative) and refine each bracket with a
// safeguarded Newton iteration: a Newton step that leaves the bracket becomes a bisection at a probe
// point, and the iteration ends as soon as a step is not shorter than the one before it, so an
// oscillating iteration returns instead of looping. A double root is reported only when the value at a
// critical point is exactly 0.
//
// Pure single-precision arithmetic on the stack; no state, no allocation.
#pragma once

int qv_Quadratic_RootsInUnit(float* roots, float a, float b, float c);
int qv_Cubic_RootsInUnit(float* roots, float a, float b, float c, float d);
int qv_Quartic_RootsInUnit(float* roots, float a, float b, float c, float d, float e);

// One root in [lo, hi]; f_lo and f_hi are the polynomial's values there, of opposite signs.
float qv_Cubic_RefineRoot(float a, float b, float c, float d, float lo, float hi, float f_lo, float f_hi);
float qv_Quartic_RefineRoot(float a, float b, float c, float d, float e, float lo, float hi, float f_lo, float f_hi);
