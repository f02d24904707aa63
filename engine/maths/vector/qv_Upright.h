// Making a rotation upright: keeping only its heading about the vertical, for figures that stand on the
// ground whatever their clip leaned them to.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// Rows X, Y, Z of the rotation: Z = X x (0, 1, 0) normalised, X = (0, 1, 0) x Z normalised, Y = (0, 1, 0).
// A qvM34's translation row is kept.
void qv_M33_MakeUpright(qvM33* m);
void qv_M33_MakeUpright(qvM34* m);
