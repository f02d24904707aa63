// qv_Quat: rotation quaternions and rigid transforms made of a quaternion and a translation.
//
// A qvQuat is (x, y, z, w) with the scalar last; the identity is (0, 0, 0, 1). Products are Hamilton
// products, and a unit q turns a vector v as q·v·q* (v the pure quaternion (v, 0)), so a·b turns by b
// first, then by a. The matrix of q in the engine's row-vector form (p' = p·M) is
//
//     | 1 − 2(y² + z²)   2(xy + wz)       2(xz − wy)     |
//     | 2(xy − wz)       1 − 2(x² + z²)   2(yz + wx)     |
//     | 2(xz + wy)       2(yz − wx)       1 − 2(x² + y²) |
//
// so p·M(q) = q·p·q* and M(a·b) = M(b)·M(a). No conversion normalises: a quaternion of another length
// gives a scaled and sheared matrix. The normalising operations (Normalise, NormaliseInPlace, Nlerp)
// need a non-zero length, FromTo needs unit directions, and the matrix and rotation forms need unit
// quaternions: these are the caller's contract (debug builds assert the first).
//
// Every operation is a free function without state, allocation or lock; outputs come first and may be
// one of the inputs. Angles are degrees.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvQuat {
    float x, y, z, w;
};

// A rigid transform: p ↦ q·p·q* + t. The identity is the identity rotation with a zero translation.
struct qvQuatTransform {
    qvQuat rotation;
    qvV3 translation;
};

static_assert(sizeof(qvQuat) == 16 && sizeof(qvQuatTransform) == 28);

// ---- Basics -------------------------------------------------------------------------------------

void qv_Quat_SetIdentity(qvQuat* q);
// All four components exactly equal (w first, then x, y, z): no tolerance, −0 equals 0, NaN never.
bool qv_Quat_Equal(const qvQuat& a, const qvQuat& b);
// out = √(x² + y² + z² + w²)
void qv_Quat_Length(float* out, const qvQuat& q);
// dst = src / |src|
void qv_Quat_Normalise(qvQuat* dst, const qvQuat& src);
void qv_Quat_NormaliseInPlace(qvQuat* q);
// dst = (−x, −y, −z, w): signs flipped, so zero components become −0.
void qv_Quat_Conjugate(qvQuat* dst, const qvQuat& src);
void qv_Quat_ConjugateInPlace(qvQuat* q);

// ---- Products -----------------------------------------------------------------------------------

// out = a·b (b's rotation first)
void qv_Quat_Mul(qvQuat* out, const qvQuat& a, const qvQuat& b);
// out = b·a
void qv_Quat_MulReversed(qvQuat* out, const qvQuat& a, const qvQuat& b);
// q = r·q
void qv_Quat_PreMulInPlace(qvQuat* q, const qvQuat& r);
// q = q·r
void qv_Quat_PostMulInPlace(qvQuat* q, const qvQuat& r);
// Obsolete spelling of q = q·r: reports the fatal error "qv_Quat_MulInto is obsolete" and forms the
// product only when that report returns (errors set to continue). Use qv_Quat_PostMulInPlace.
void qv_Quat_MulInto(qvQuat* q, const qvQuat& r);

// ---- Turning vectors ----------------------------------------------------------------------------------

// out = q·v·q*
void qv_Quat_Rotate(qvV3* out, const qvV3& v, const qvQuat& q);
void qv_Quat_RotateInPlace(qvV3* v, const qvQuat& q);
// out = q*·v·q (the rotation undone)
void qv_Quat_InvRotate(qvV3* out, const qvV3& v, const qvQuat& q);

// ---- Matrices -----------------------------------------------------------------------------------

// The quaternion of a rotation matrix in the form above (the rotation rows of a qvM34 in its
// overload). From the trace when it is not negative (w ≥ 0), else from the largest diagonal element
// (a tie keeps the lower index); the sign of the result is whatever that branch gives.
void qv_Quat_FromMatrix(qvQuat* q, const qvM33& m);
void qv_Quat_FromMatrix(qvQuat* q, const qvM34& m);
void qv_Quat_FromM34(qvQuat* q, const qvM34& m);
void qv_M33_FromQuat(qvM33* m, const qvQuat& q);
// Writes the rotation rows; with clear_translation also zeroes the translation row, else leaves it.
void qv_M34_FromQuat(qvM34* m, const qvQuat& q, bool clear_translation);

// ---- Building rotations ---------------------------------------------------------------------------

// The rotation taking unit direction a onto unit direction b. Parallel directions give the identity;
// opposite ones give the half turn (0, 1, 0, 0) about Y, whatever the directions are.
void qv_Quat_FromTo(qvQuat* q, const qvV3& a, const qvV3& b);
// Axis (unit) and angle in degrees, in [0, 360] (not folded to the shorter side). A quaternion whose
// vector part is shorter than 2^-23 gives the axis (1, 0, 0) and the angle 0.
void qv_Quat_ToAxisAngle(qvV3* axis, float* degrees, const qvQuat& q);
// (axis·sin(degrees/2), cos(degrees/2)) with the engine's polynomial sine (qv_SinDeg, qv_CosDeg); the
// axis is not normalised, so a longer axis also scales what the rotation turns.
void qv_Quat_FromAxisAngle(qvQuat* q, const qvV3& axis, float degrees);
// The quarter turn about a unit axis: (axis·sin 45°, cos 45°).
void qv_Quat_QuarterTurn(qvQuat* q, const qvV3& axis);

// ---- Interpolation --------------------------------------------------------------------------------

// Spherical interpolation along the shorter arc (q1 is negated when q0·q1 < 0). spin adds that many
// half turns of the quaternion angle (one extra revolution of the object each) to the path; it is
// ignored when the two are nearly equal (1 − q0·q1 ≤ 1e-5), where the weights become 1 − d·t and t.
// The result is not renormalised.
void qv_Quat_Slerp(qvQuat* out, const qvQuat& q0, const qvQuat& q1, float t, std::int16_t spin);
// q raised to the power t: the slerp from the identity to q.
void qv_Quat_ScaleRotation(qvQuat* out, const qvQuat& q, float t, std::int16_t spin);
// Normalised linear interpolation along the shorter arc.
void qv_Quat_Nlerp(qvQuat* out, const qvQuat& q0, const qvQuat& q1, float t);
// Two-parameter blend of three orientations: A = slerp(q0, q1, t1); the offset from q0 to q2 is carried
// over to A, and the result is slerp(A, A·q0*·q2, t2).
void qv_Quat_SlerpTriangle(qvQuat* out, const qvQuat& q0, const qvQuat& q1, const qvQuat& q2, float t1, float t2);

// ---- Rigid transforms -----------------------------------------------------------------------------

void qv_QuatTransform_SetIdentity(qvQuatTransform* t);
void qv_QuatTransform_Copy(qvQuatTransform* dst, const qvQuatTransform& src);
// Rotations exactly equal (w, x, y, z), then the translations exactly equal.
bool qv_QuatTransform_Equal(const qvQuatTransform& a, const qvQuatTransform& b);
// out = q·p·q* + t
void qv_QuatTransform_ApplyPoint(qvV3* out, const qvV3& p, const qvQuatTransform& t);
void qv_QuatTransform_ApplyPointInPlace(qvV3* p, const qvQuatTransform& t);
// out = q*·(p − t)·q
void qv_QuatTransform_InvApplyPoint(qvV3* out, const qvV3& p, const qvQuatTransform& t);
// The transform that applies a, then b: rotation b.q·a.q, translation b.q·a.t·b.q* + b.t.
void qv_QuatTransform_Mul(qvQuatTransform* out, const qvQuatTransform& a, const qvQuatTransform& b);
// Rotation q*, translation −(q*·t·q): applied after t it gives the point back.
void qv_QuatTransform_Invert(qvQuatTransform* out, const qvQuatTransform& t);
// Rotation from the rotation rows (qv_Quat_FromMatrix), translation from row 3.
void qv_QuatTransform_FromM34(qvQuatTransform* t, const qvM34& m);
// Rotation rows in the matrix form, row 3 the translation.
void qv_QuatTransform_ToM34(qvM34* m, const qvQuatTransform& t);
// Rows (X, 0), (Y, 0), (Z, 0), (translation, 1).
void qv_QuatTransform_ToM44(qvM44* m, const qvQuatTransform& t);
// Row i: column i of the rotation (the rotation transposed), then translation component i.
void qv_QuatTransform_ToM34Columns(qvM34Columns* m, const qvQuatTransform& t);
