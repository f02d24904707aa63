// qv_Angle: cosine and sine of an angle in degrees, plain or with exact quarter turns.
//
// Exact forms recognise the angles that are exactly 0, 90, 180 or 270 and return (1, 0), (0, 1),
// (−1, 0) or (0, −1) without evaluating anything, so that quarter-turn rotations have exact zeros.
// Only the three principal-axis builders of qvM34 also treat exactly 360 as (1, 0); every other exact
// operation computes 360, negative angles and angles beyond a turn like any other angle.
#pragma once

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"

inline void qv_Angle_SinCos(float degrees, float* sine, float* cosine) {
    const float radians = degrees * kQvDegToRad;
    *cosine = std::cos(radians);
    *sine = std::sin(radians);
}

// Exact quarter turns 0, 90, 180, 270; anything else computed.
inline void qv_Angle_SinCosExact(float degrees, float* sine, float* cosine) {
    if (degrees == 0.0f) {
        *cosine = 1.0f;
        *sine = 0.0f;
    } else if (degrees == 90.0f) {
        *cosine = 0.0f;
        *sine = 1.0f;
    } else if (degrees == 180.0f) {
        *cosine = -1.0f;
        *sine = 0.0f;
    } else if (degrees == 270.0f) {
        *cosine = 0.0f;
        *sine = -1.0f;
    } else {
        qv_Angle_SinCos(degrees, sine, cosine);
    }
}

// The same, with exactly 360 also taken as a whole turn.
inline void qv_Angle_SinCosExact360(float degrees, float* sine, float* cosine) {
    if (degrees == 360.0f) {
        *cosine = 1.0f;
        *sine = 0.0f;
    } else {
        qv_Angle_SinCosExact(degrees, sine, cosine);
    }
}
