// qv_MatrixInvert: inverses of the engine's matrices and relative transforms built on them.
//
// Three families:
//  - checked inverses of 3D transforms (qv_M34_Invert, qv_InverseM34Into, qv_InverseM33Into): a
//    singular matrix is reported through qv_FatalError ("matrix has no inverse(1)" / "(2)") with this
//    source's location recorded first. The report raises the engine's fatal error unless the
//    continue-after-error flag is set; then the inverse is completed with the small determinant, and
//    its values are not to be relied on (a zero determinant gives infinities or NaNs).
//  - unchecked inverses (general 3x3 and 4x4, rigid transforms): divide by whatever they find.
//  - 2D inverses: refuse a singular matrix by their result and leave the destination untouched.
//
// Singularity tests use the signed-sum determinant (qv_M33_SignedSumDeterminant) and compare it both
// absolutely and relative to the sum of the magnitudes of its six products, so that a uniformly small
// but well-shaped matrix still inverts.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// The source location the checked inverses record with their reports.
inline constexpr const char* kQvMatrixSourceFile = "SOURCE\\COMMON\\MATHS\\qv_Matrix";

// ---- Checked 3D inverses ---------------------------------------------------------------------------

// Signed-sum determinant of the 3x3 part; when singular is given it is set to whether
// |det| ≤ 1e-14 or |det| < 1e-14·(sum of magnitudes).
float qv_M34_Determinant(const qvM34& m, bool* singular);
// The same for the column layout, with the relative test done by division: |det / sum| < 1e-14.
float qv_M34Columns_Determinant(const qvM34Columns& m, bool* singular);
// dst = inverse(src), reported as "matrix has no inverse(1)" when qv_M34_Determinant flags it.
// dst must differ from src.
void qv_M34_Invert(qvM34* dst, const qvM34& src);
void qv_M34_Invert(qvM34Columns* dst, const qvM34Columns& src);
// m = inverse(m), reporting "matrix has no inverse(1)" when |det| ≤ 2^-23 and, independently,
// "matrix has no inverse(2)" when |det / sum of magnitudes| < 2^-23.
void qv_InverseM34Into(qvM34* m);
void qv_InverseM33Into(qvM33* m);

// Which of the two in-place reports a determinant and magnitude sum call for: bit 0 for "(1)", bit 1
// for "(2)" (an all-zero matrix gives a NaN quotient and so only the first).
int qv_Matrix_InPlaceSingularReports(float determinant, float magnitudes);

// ---- Unchecked inverses ---------------------------------------------------------------------------

// Adjugate over the signed-sum determinant of the rotation rows of src.
void qv_M33_InvertUnchecked(qvM33* dst, const qvM33& src);
void qv_M33_InvertUnchecked(qvM33* dst, const qvM34& src);
// src widened to a qvM44 with zero translation, inverted as a 4x4, the upper-left 3x3 kept.
void qv_M33_InvertViaM44(qvM33* dst, const qvM33& src);
// For an orthonormal 3x3 part: rotation transposed, T' = −(T·transpose(R)). Not the inverse of
// anything else.
void qv_M34_InvertOrthonormal(qvM34* dst, const qvM34& src);
void qv_M34_InvertOrthonormalInPlace(qvM34* m);
// The transposed cofactor matrix.
void qv_M44_Adjugate(qvM44* dst, const qvM44& src);
// Adjugate divided by the determinant; dst must differ from src.
void qv_M44_Invert(qvM44* dst, const qvM44& src);
void qv_M44_InvertInPlace(qvM44* m);

// ---- 2D inverses -------------------------------------------------------------------------------------

// Returns true (singular, dst untouched) when |det| < 2^-23; otherwise writes the inverse and returns
// false. Mirrors (negative determinants) invert like any other matrix.
bool qv_Affine2D_Invert(qvM23* dst, const qvM23& src);
bool qv_M22_Invert(qvM22* dst, const qvM22& src);

// ---- Relative transforms ---------------------------------------------------------------------------

// out1 = a·inverse(b) (a expressed in b's frame) and out2 = inverse(out1) (b in a's frame); a null a or
// b stands for the identity. Singular matrices are reported by qv_M34_Invert.
void qv_M34_RelativeTo(const qvM34* a, const qvM34* b, qvM34* out1, qvM34* out2);
// dst = a·inverse(b) for a rigid b: rotation a.R·transpose(b.R), translation (a.T − b.T)·transpose(b.R).
void qv_M34_RelativeRigid(qvM34* dst, const qvM34& a, const qvM34& b);
void qv_M34_RelativeRigidInPlace(qvM34* m, const qvM34& b);
