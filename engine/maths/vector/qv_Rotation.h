// qv_Rotation: rotation matrices for every matrix type: about the principal axes, about any axis,
// about a point, from Euler angles and at random.
//
// Rotation sense (row vectors, left-handed, Y up): a positive angle about Z turns +X towards +Y, about X
// turns +Y towards +Z, about Y turns +Z towards +X. Angles are degrees.
//
//   about X: (1, 0, 0), (0, c, s), (0, −s, c)      about Y: (c, 0, −s), (0, 1, 0), (s, 0, c)
//   about Z: (c, s, 0), (−s, c, 0), (0, 0, 1)      2D:      (c, s), (−s, c)
//   about a unit axis (x, y, z), C = 1 − c:
//     (x²C + c, xyC + zs, xzC − ys), (xyC − zs, y²C + c, yzC + xs), (xzC + ys, yzC − xs, z²C + c)
//
// Plain rotations evaluate cos and sin every time. Exact rotations (names with Exact) use exact values
// for angles of exactly 0, 90, 180 and 270; the three qvM34 principal-axis builders and the families
// built on them also take exactly 360 as a whole turn. An axis is normalised first by its reciprocal
// length, with no guard: a zero axis gives NaN elements.
//
// Families, for a rotation R: Post (m = m·R), Pre (m = R·m), PostTo (dst = src·R), PreTo (dst = R·src).
// For a qvM34, m·R turns the translation too while R·m keeps it; for a qvM44, src·R keeps the fourth
// column and R·src the fourth row; for a qvM23, ·R turns all three rows and R·src copies the
// translation.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Principal-axis and 2D builders ----------------------------------------------------------------

void qv_M34_SetRotateX(qvM34* m, float degrees);
void qv_M34_SetRotateY(qvM34* m, float degrees);
void qv_M34_SetRotateZ(qvM34* m, float degrees);
void qv_M34_SetRotateXExact(qvM34* m, float degrees);
void qv_M34_SetRotateYExact(qvM34* m, float degrees);
void qv_M34_SetRotateZExact(qvM34* m, float degrees);
void qv_M33_SetRotateX(qvM33* m, float degrees);
void qv_M33_SetRotateY(qvM33* m, float degrees);
void qv_M33_SetRotateZ(qvM33* m, float degrees);
void qv_M33_SetRotateXExact(qvM33* m, float degrees);
void qv_M33_SetRotateYExact(qvM33* m, float degrees);
void qv_M33_SetRotateZExact(qvM33* m, float degrees);
void qv_M44_SetRotateX(qvM44* m, float degrees);
void qv_M44_SetRotateY(qvM44* m, float degrees);
void qv_M44_SetRotateZ(qvM44* m, float degrees);
void qv_M44_SetRotateXExact(qvM44* m, float degrees);
void qv_M44_SetRotateYExact(qvM44* m, float degrees);
void qv_M44_SetRotateZExact(qvM44* m, float degrees);
void qv_M22_SetRotate(qvM22* m, float degrees);
void qv_M22_SetRotateExact(qvM22* m, float degrees);
void qv_Affine2D_SetRotate(qvM23* m, float degrees);
void qv_Affine2D_SetRotateExact(qvM23* m, float degrees);

// ---- Applying a principal-axis or 2D rotation ------------------------------------------------------

void qv_M34_PostRotateX(qvM34* m, float degrees);
void qv_M34_PreRotateX(qvM34* m, float degrees);
void qv_M34_PostRotateXTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateXTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PostRotateY(qvM34* m, float degrees);
void qv_M34_PreRotateY(qvM34* m, float degrees);
void qv_M34_PostRotateYTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateYTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PostRotateZ(qvM34* m, float degrees);
void qv_M34_PreRotateZ(qvM34* m, float degrees);
void qv_M34_PostRotateZTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateZTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PostRotateXExact(qvM34* m, float degrees);
void qv_M34_PreRotateXExact(qvM34* m, float degrees);
void qv_M34_PostRotateXExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateXExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PostRotateYExact(qvM34* m, float degrees);
void qv_M34_PreRotateYExact(qvM34* m, float degrees);
void qv_M34_PostRotateYExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateYExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PostRotateZExact(qvM34* m, float degrees);
void qv_M34_PreRotateZExact(qvM34* m, float degrees);
void qv_M34_PostRotateZExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M34_PreRotateZExactTo(qvM34* dst, const qvM34& src, float degrees);
void qv_M33_PostRotateX(qvM33* m, float degrees);
void qv_M33_PreRotateX(qvM33* m, float degrees);
void qv_M33_PostRotateXTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateXTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PostRotateY(qvM33* m, float degrees);
void qv_M33_PreRotateY(qvM33* m, float degrees);
void qv_M33_PostRotateYTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateYTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PostRotateZ(qvM33* m, float degrees);
void qv_M33_PreRotateZ(qvM33* m, float degrees);
void qv_M33_PostRotateZTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateZTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PostRotateXExact(qvM33* m, float degrees);
void qv_M33_PreRotateXExact(qvM33* m, float degrees);
void qv_M33_PostRotateXExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateXExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PostRotateYExact(qvM33* m, float degrees);
void qv_M33_PreRotateYExact(qvM33* m, float degrees);
void qv_M33_PostRotateYExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateYExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PostRotateZExact(qvM33* m, float degrees);
void qv_M33_PreRotateZExact(qvM33* m, float degrees);
void qv_M33_PostRotateZExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M33_PreRotateZExactTo(qvM33* dst, const qvM33& src, float degrees);
void qv_M44_PostRotateXTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M44_PreRotateXTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M44_PostRotateYTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M44_PreRotateYTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M44_PostRotateZTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M44_PreRotateZTo(qvM44* dst, const qvM44& src, float degrees);
void qv_M22_PostRotate(qvM22* m, float degrees);
void qv_M22_PreRotate(qvM22* m, float degrees);
void qv_M22_PostRotateTo(qvM22* dst, const qvM22& src, float degrees);
void qv_M22_PreRotateTo(qvM22* dst, const qvM22& src, float degrees);
void qv_M22_PostRotateExact(qvM22* m, float degrees);
void qv_M22_PreRotateExact(qvM22* m, float degrees);
void qv_M22_PostRotateExactTo(qvM22* dst, const qvM22& src, float degrees);
void qv_M22_PreRotateExactTo(qvM22* dst, const qvM22& src, float degrees);
void qv_Affine2D_PostRotate(qvM23* m, float degrees);
void qv_Affine2D_PostRotateTo(qvM23* dst, const qvM23& src, float degrees);
void qv_Affine2D_PreRotateTo(qvM23* dst, const qvM23& src, float degrees);
void qv_Affine2D_PostRotateExactTo(qvM23* dst, const qvM23& src, float degrees);
void qv_Affine2D_PreRotateExactTo(qvM23* dst, const qvM23& src, float degrees);

// ---- Rotation about an arbitrary axis ---------------------------------------------------------------

void qv_M34_SetRotateAxis(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PostRotateAxis(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PreRotateAxis(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PostRotateAxisTo(qvM34* dst, const qvM34& src, const qvV3& axis, float degrees);
void qv_M34_PreRotateAxisTo(qvM34* dst, const qvM34& src, const qvV3& axis, float degrees);
void qv_M34_SetRotateAxisExact(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PostRotateAxisExact(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PreRotateAxisExact(qvM34* m, const qvV3& axis, float degrees);
void qv_M34_PostRotateAxisExactTo(qvM34* dst, const qvM34& src, const qvV3& axis, float degrees);
void qv_M34_PreRotateAxisExactTo(qvM34* dst, const qvM34& src, const qvV3& axis, float degrees);
void qv_M33_SetRotateAxis(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PostRotateAxis(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PreRotateAxis(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PostRotateAxisTo(qvM33* dst, const qvM33& src, const qvV3& axis, float degrees);
void qv_M33_PreRotateAxisTo(qvM33* dst, const qvM33& src, const qvV3& axis, float degrees);
void qv_M33_SetRotateAxisExact(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PostRotateAxisExact(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PreRotateAxisExact(qvM33* m, const qvV3& axis, float degrees);
void qv_M33_PostRotateAxisExactTo(qvM33* dst, const qvM33& src, const qvV3& axis, float degrees);
void qv_M33_PreRotateAxisExactTo(qvM33* dst, const qvM33& src, const qvV3& axis, float degrees);

// ---- About a point, Euler angles, random rotations ------------------------------------------------

// The axis rotation R with translation p − p·R: a rotation about the line through p.
void qv_M34_SetRotateAxisAboutPoint(qvM34* m, const qvV3& axis, float degrees, const qvV3& p);
void qv_M34_SetRotateAxisAboutPointExact(qvM34* m, const qvV3& axis, float degrees, const qvV3& p);
// Makes m act about p: T becomes T + p − p·R.
void qv_M34_AboutPoint(qvM34* m, const qvV3& p);
// m = R·m for the rotation R of |axis| × factor degrees about the normalised axis: a spin vector turned
// over a step (the factor). R turns about the pivot when one is given (the pivot stays put), else about
// the origin. An angle below 0.0001 degrees (or not a number) changes nothing, so a spin that has died
// away never normalises a near-zero axis. With a scale, the axis itself is carried by R in the scaled
// space (each component times the scale, turned, divided by the scale again), so a spin kept in a
// non-uniformly scaled frame follows the turn; a scale component of 0 then gives a non-finite axis.
void qv_M34_PreRotateAxisAngleAboutPoint(const qvV3* pivot, qvM34* m, const qvV3* scale, qvV3* axis, float factor);
// The 2D rotation with translation p − p·R.
void qv_Affine2D_SetRotateAboutPoint(qvM23* m, float px, float py, float degrees);
void qv_Affine2D_SetRotateAboutPointExact(qvM23* m, float px, float py, float degrees);
void qv_Affine2D_AboutPoint(qvM23* m, float px, float py);
// m = Rx(x)·Ry(y)·Rz(z): turned about X first, then Y, then Z; zero translation.
void qv_M34_SetEuler(qvM34* m, float x_degrees, float y_degrees, float z_degrees);
void qv_M34_SetEulerExact(qvM34* m, float x_degrees, float y_degrees, float z_degrees);
void qv_M33_SetEuler(qvM33* m, float x_degrees, float y_degrees, float z_degrees);
void qv_M33_SetEulerExact(qvM33* m, float x_degrees, float y_degrees, float z_degrees);
// The Euler angles (degrees) of m's rotation in the order the code names; the one order kept is
// kQvEulerOrderXYZ, the inverse of qv_M34_SetEuler (x in -180..180, y in -90..90, z in -180..180; at
// y = ±90 the z turn is folded into x, z = 0). False (out untouched) for another code.
inline constexpr int kQvEulerOrderXYZ = 18;
bool qv_M34_ToEulerAngles(float out[3], const qvM34& m, int order);
