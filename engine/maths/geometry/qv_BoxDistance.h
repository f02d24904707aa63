// The distance between a box placed by a rotation-and-translation transform and an axis-aligned box,
// by iterative closest-point refinement over the boxes' difference (support points of one box minus the
// other's, a simplex of up to four of them reduced to its part nearest the origin after each step).
// Overlapping or touching boxes give 0.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// box is in its own frame, carried into other's frame by transform (row vectors: p x R + T).
float qv_Box_DistanceToOrientedBox(const qvBox& box, const qvBox& other, const qvM34& transform);
