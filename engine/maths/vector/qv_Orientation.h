// qv_Orientation: matrices built from intent: an orientation from a viewing direction and an up hint,
// a frame looking from one point at another, the turn taking one direction onto another, a basis with
// any chosen pair of axes, the pitch of a frame, and blends between two transforms.
//
// An orientation built here has its Z row along the viewing direction, its Y row towards the up hint
// and X = Y × Z (so X × Y = Z and, for a camera, X points to the right of the image). A direction counts
// as zero when its squared length is at most 2^-46 (the X axis is taken instead); a hint counts as
// parallel to the direction when what is left of it after removing the direction has a squared length
// below 2^-23, and a substitute turned a quarter turn from the direction is used instead. Should the
// substitute be parallel too (a direction along the axis it is turned about), a second one, turned
// about the next axis, completes the frame.
//
// Operations taking "rotation rows" accept a qvM33 or a qvM34 (overloads); a qvM34's translation is
// left alone unless a flag says otherwise. Nothing reports: degenerate input takes the fallbacks above.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Orientations from a direction -------------------------------------------------------------------

// Rows X, Y, Z from the direction (any length) and the up hint.
void qv_M33_FromDirUp(qvM33* dst, const qvV3& direction, const qvV3& up);
void qv_M33_FromDirUp(qvM34* dst, const qvV3& direction, const qvV3& up);
// The rotation from world axes into the frame's axes: the transpose of the orientation, with columns
// X, Y and the direction. The direction must be unit length already (no zero fallback); the hint is
// replaced only when what is left of it is exactly zero. Zero translation.
void qv_M34_SetViewRotation(qvM34* dst, const qvV3& direction, const qvV3& up);
// Rotation rows from eye towards target with the world up; the translation becomes eye when
// set_translation, otherwise it is left as it is.
void qv_M34_SetLookFromTo(qvM34* dst, const qvV3& eye, const qvV3& target, bool set_translation);
// The same, then rolled about the frame's own Z axis by roll degrees when roll is not 0.
void qv_M34_SetLookFromToRoll(qvM34* dst, const qvV3& eye, const qvV3& target, float roll, bool set_translation);
void qv_M33_SetLookFromTo(qvM33* dst, const qvV3& eye, const qvV3& target);
void qv_M33_SetLookFromToRoll(qvM33* dst, const qvV3& eye, const qvV3& target, float roll);
// Turns m in place to look at the target from its translation (which never changes), then tilts it
// about its own X axis by tilt degrees (a positive tilt lowers the view towards −Y). up may be null
// for (0, 1, 0). A target within 0.01 of the translation leaves m unchanged.
void qv_M34_LookAt(qvM34* m, const qvV3& target, float tilt, const qvV3* up);

// ---- Turning one direction onto another ----------------------------------------------------------------

// The rotation taking direction a onto direction b; unit says both are unit length already. Parallel
// directions give the identity, opposite ones a half turn about Y.
void qv_M33_FromTwoVectors(qvM33* dst, const qvV3& a, const qvV3& b, bool unit);
// The same into the rotation rows (a and b of any length); clear_translation zeroes the translation,
// otherwise it is left as it is.
void qv_M34_SetFromTwoVectors(qvM34* dst, const qvV3& a, const qvV3& b, bool clear_translation);

// ---- Bases --------------------------------------------------------------------------------------------

// A right-handed orthonormal basis (axes[0] × axes[1] = axes[2]) with axes[primary] along direction and
// axes[secondary] towards hint (primary and secondary 0 to 2 and different).
void qv_Basis_FromDirHint(qvV3 axes[3], int primary, const qvV3& direction, int secondary, const qvV3& hint);

// ---- Measures -----------------------------------------------------------------------------------------

// Elevation of the Z row above the horizontal plane in degrees: −90 (straight down) to +90.
float qv_M33_GetPitch(const qvM33& m);
float qv_M33_GetPitch(const qvM34& m);

// ---- Blends ---------------------------------------------------------------------------------------------

// The matrix of qv_Quat_Slerp(quaternion of a, quaternion of b, t, spin).
void qv_M33_BlendSlerp(qvM33* dst, const qvM33& a, const qvM33& b, float t, std::int16_t spin);
void qv_M33_BlendSlerp(qvM33* dst, const qvM34& a, const qvM34& b, float t, std::int16_t spin);
// Rotation: normalised linear blend of the two quaternions along the shorter arc; translation:
// a.T·(1 − t) + b.T·t. dst may be a or b.
void qv_M34_Blend(qvM34* dst, const qvM34& a, const qvM34& b, float t);
// qv_M34_Blend with the translation formed as a.T + (b.T − a.T)·t.
void qv_M34_BlendDelta(qvM34* dst, const qvM34& a, const qvM34& b, float t);
