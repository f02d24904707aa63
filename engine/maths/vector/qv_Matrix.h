// qv_Matrix: construction, conversion, products, transposes, determinants, tests and
// orthonormalisation of the engine's matrices.
//
// Row vectors: a point is transformed as p·M and a·b is "a, then b" for every row-vector type (qvM34,
// qvM33, qvM44, qvM22, qvM23); the column-vector qvM34Columns composes the other way (b·a). A qvM34 or
// qvM23 takes part in a product as if widened with a last column (0, ..., 0, 1).
//
// Operations with a separate destination require it to differ from every source unless a comment says
// otherwise; in-place forms exist for that case. Nothing is normalised or validated unless said:
// degenerate input gives non-finite results, never an error.
//
// Operations that read only the rotation rows of a matrix accept a qvM33 or a qvM34 (overloads).
//
// Inversion is qv_MatrixInvert.h; rotations, scales, translations and mirrors qv_Rotation.h and
// qv_ScaleTranslation.h.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- The 3D affine product ---------------------------------------------------------------------

// dst = a·b: rotation rows of a times b's rotation; translation a.T·b.R + b.T. dst must not be a or b.
void qv_M34_Mul(qvM34* dst, const qvM34& a, const qvM34& b);
// m = a·m (a's transform first, then m's).
void qv_M34_PreMul(qvM34* m, const qvM34& a);
// m = m·b (m's transform first, then b's).
void qv_M34_PostMul(qvM34* m, const qvM34& b);
void qv_M34_SetIdentity(qvM34* m);

// ---- Construction and copying -------------------------------------------------------------------

void qv_M34_SetZero(qvM34* m);
void qv_M33_SetZero(qvM33* m);
void qv_M44_SetZero(qvM44* m);
// 1 on the diagonal (elements 0, 5, 10 and 15 in row order), 0 elsewhere.
void qv_M44_SetIdentity(qvM44* m);
void qv_M22_SetIdentity(qvM22* m);
void qv_Affine2D_SetIdentity(qvM23* m);
void qv_M34Columns_SetIdentity(qvM34Columns* m);
void qv_M34_Copy(qvM34* dst, const qvM34& src);
void qv_M33_Copy(qvM33* dst, const qvM33& src);
void qv_M44_Copy(qvM44* dst, const qvM44& src);
void qv_Affine2D_Copy(qvM23* dst, const qvM23& src);
// Fill from floats in row order.
void qv_M34_Set(qvM34* m, float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                float m22, float m30, float m31, float m32);
void qv_M33_Set(qvM33* m, float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                float m22);
void qv_M44_Set(qvM44* m, float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
// (x, y, z, 1)
void qv_V4_FromPoint(qvV4* dst, const qvV3& src);

// Shared identities, for reading only.
const qvM34* qv_M34_Identity();
const qvM33* qv_M33_Identity();
const qvM23* qv_Affine2D_Identity();
const qvM22* qv_M22_Identity();

// ---- Conversions --------------------------------------------------------------------------------

void qv_M34_ToM44(qvM44* dst, const qvM34& src);            // rows (X,0), (Y,0), (Z,0), (T,1)
void qv_M33_ToM44(qvM44* dst, const qvM33& src);            // rows (X,0), (Y,0), (Z,0), (0,0,0,1)
void qv_Affine2D_ToM44(qvM44* dst, const qvM23& src);       // rows (X,0,0), (Y,0,0), (0,0,1,0), (T,0,1)
void qv_M44_ToM34(qvM34* dst, const qvM44& src);            // the fourth column dropped
void qv_M34Columns_ToM44(qvM44* dst, const qvM34Columns& src);  // the three rows and (0,0,0,1)
void qv_M34Columns_ToM34(qvM34* dst, const qvM34Columns& src);
void qv_M34_ToM34Columns(qvM34Columns* dst, const qvM34& src);

// ---- Products -----------------------------------------------------------------------------------

void qv_M33_Mul(qvM33* dst, const qvM33& a, const qvM33& b);
// a·transpose(b): for rotations, a expressed relative to b.
void qv_M33_MulTransposed(qvM33* dst, const qvM33& a, const qvM33& b);
// m = m·b by the rotation rows of b.
void qv_M33_PostMul(qvM33* m, const qvM33& b);
void qv_M33_PostMul(qvM33* m, const qvM34& b);
void qv_M44_Mul(qvM44* dst, const qvM44& a, const qvM44& b);
// a·b, reading each row of a before writing that row of dst: dst may be a (never b).
void qv_M44_MulRowwise(qvM44* dst, const qvM44& a, const qvM44& b);
// b·a
void qv_M44_MulReversed(qvM44* dst, const qvM44& a, const qvM44& b);
// transpose(a·b): the column-major form of "a then b" for upload.
void qv_M44_MulTransposed(qvM44* dst, const qvM44& a, const qvM44& b);
// m = m·b through a temporary.
void qv_M44_PostMul(qvM44* m, const qvM44& b);
// a·b with b taken as four rows of three (X, Y, Z, T); the four result rows of three form dst.
void qv_M44_MulM34(qvM34* dst, const qvM44& a, const qvM34& b);
// (a widened)·b
void qv_M34_MulM44(qvM44* dst, const qvM34& a, const qvM44& b);
// transpose((a widened)·b)
void qv_M34_MulM44Transposed(qvM44* dst, const qvM34& a, const qvM44& b);
// b·(a widened): a then b in the column-vector form.
void qv_M34Columns_MulM44(qvM44* dst, const qvM34Columns& a, const qvM44& b);
// b·a with the implied fourth rows: a then b.
void qv_M34Columns_Mul(qvM34Columns* dst, const qvM34Columns& a, const qvM34Columns& b);
// a·b: 2x2 parts multiplied, T = a.T·b + b.T.
void qv_Affine2D_Mul(qvM23* dst, const qvM23& a, const qvM23& b);
void qv_Affine2D_PostMul(qvM23* m, const qvM23& b);  // m = m·b
void qv_Affine2D_PreMul(qvM23* m, const qvM23& b);   // m = b·m
void qv_M22_Mul(qvM22* dst, const qvM22& a, const qvM22& b);
void qv_M22_PostMul(qvM22* m, const qvM22& b);  // m = m·b
void qv_M22_PreMul(qvM22* m, const qvM22& b);   // m = b·m

// ---- Transforming points and vectors ---------------------------------------------------------------

// The first three components of (p, 1)·M, without division by the fourth.
void qv_M44_TransformPoint(qvV3* out, const qvV3& p, const qvM44& m);
void qv_M44_TransformPointInPlace(qvV3* p, const qvM44& m);
// Component i is row i of M dotted with (p, 1); out may be p.
void qv_M34Columns_TransformPoint(qvV3* out, const qvV3& p, const qvM34Columns& m);
// M·v, v taken as a column.
void qv_M44_MulV4(qvV4* out, const qvV4& v, const qvM44& m);
// v·M, v taken as a row.
void qv_V4_MulM44(qvV4* out, const qvV4& v, const qvM44& m);

// ---- Transposes -------------------------------------------------------------------------------

// Transposes the 3x3 part in place; the translation row stays.
void qv_M34_TransposeRotation(qvM34* m);
void qv_M33_TransposeInPlace(qvM33* m);
void qv_M33_Transpose(qvM33* dst, const qvM33& src);
void qv_M44_Transpose(qvM44* m);
void qv_M44_TransposeTo(qvM44* dst, const qvM44& src);

// ---- Determinants -------------------------------------------------------------------------------

float qv_M33_Determinant(const qvM33& m);
float qv_M44_Determinant(const qvM44& m);
float qv_M22_Determinant(const qvM22& m);
// a(ei − fh) − d(bi − ch) + g(bf − ce) for the rows (a, b, c), (d, e, f), (g, h, i).
float qv_Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i);
// ad − bc
float qv_Det2(float a, float b, float c, float d);

// The signed-sum determinant of a 3x3 part: its six triple products totalled apart by sign, and the
// determinant formed as negative total plus positive total. magnitudes receives the sum of the
// products' magnitudes (positive total minus negative total), which the relative singularity tests
// compare the determinant with.
float qv_M33_SignedSumDeterminant(const qvM33& m, float* magnitudes);
float qv_M33_SignedSumDeterminant(const qvM34& m, float* magnitudes);

// ---- Tests --------------------------------------------------------------------------------------

// All twelve elements exactly equal (translation row first, then Z, Y, X); a NaN is never equal.
bool qv_M34_Equal(const qvM34& a, const qvM34& b);
// Any element infinite or NaN (exponent bits all ones).
bool qv_M34_IsNonFinite(const qvM34& m);
bool qv_M33_IsNonFinite(const qvM33& m);
bool qv_M44_IsNonFinite(const qvM44& m);
// The signed-sum determinant lies strictly between 0.999 and 1.001.
bool qv_M33_HasUnitDeterminant(const qvM33& m);
// Every element within 2^-23 of the identity (strictly).
bool qv_M33_IsIdentity(const qvM33& m);
bool qv_M34_IsIdentity(const qvM34& m);

// ---- Orthonormalisation, normalisation, decomposition ---------------------------------------------

// Keeps the direction of the X row and rebuilds Z = X × Y, then Y = Z × X, all unit length: the result
// always has determinant +1 (a mirrored input comes out with its Z row reversed). No guards.
void qv_M33_Orthonormalise(qvM33* m);
void qv_M33_OrthonormaliseTo(qvM33* dst, const qvM33& src);
// The same on the 3x3 part; the translation is copied.
void qv_M34_OrthonormaliseTo(qvM34* dst, const qvM34& src);
// Each row divided by its length; a row shorter than 2^-23 becomes (0, 0, 1).
void qv_M33_NormaliseRows(qvM33* m);
// Each row divided by its length, no guard.
void qv_M33_NormaliseRowsTo(qvM33* dst, const qvM33& src);
// The three axis rows divided by their lengths, no guard; the translation is copied.
void qv_M34_NormaliseRowsTo(qvM34* dst, const qvM34& src);
// M = U·B with B the rotation of qv_M33_OrthonormaliseTo(M) and U = M·transpose(B), lower-triangular:
// U carries scale and shear, B the rotation.
void qv_M33_Decompose(qvM33* u, qvM33* b, const qvM33& m);
