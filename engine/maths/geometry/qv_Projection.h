// qv_Projection: the projection matrices of cameras.
//
// Row-vector qvM44s (clip = (p, 1)·M) for a camera looking along +Z with +Y up: depth maps to 0 at the
// near plane and 1 at the far plane, and a perspective projection's w is the view-space z. Nothing is
// checked: equal near and far, a zero width or height, or an angle of 0 give infinite elements.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// Orthographic projection of the box [left, right] × [bottom, top] × [near, far] onto the unit cube
// (x and y −1 to 1, depth 0 to 1).
void qv_M44_SetOrthoOffCentre(qvM44* m, float left, float right, float bottom, float top, float near_z,
                              float far_z);
// The same for a box of width × height centred on the view axis.
void qv_M44_SetOrtho(qvM44* m, float width, float height, float near_z, float far_z);
// Perspective projection. angle is the HALF field of view in degrees: k = 1 / tan(angle). With vertical
// set, the angle spans the height (x scale k / aspect, y scale k); otherwise it spans the width (x scale
// k, y scale k·aspect).
void qv_M44_SetPerspective(qvM44* m, bool vertical, float angle, float near_z, float far_z, float aspect);
