// qv_ScaleTranslation: scale, translation and mirror matrices for every matrix type, with the forms
// that combine them with an existing matrix.
//
// Scales are diagonal: ·S scales each column j by s_j, S· scales each row i by s_i. For a qvM34 or
// qvM23 the post-scales scale the translation row with the others; the pre-scales scale only the axis
// rows and keep (or copy) the translation.
//
// Mirrors for a unit normal n are I − 2·n·nᵀ. A 3D mirror plane is a qvPlane (the points with
// n·p = d), giving the translation +2·d·n; a 2D mirror line is (nx, ny, d), the points with
// n·p + d = 0, giving −2·d·n: the sign of the offset differs between the two. Nothing checks that n
// is unit length.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Scales -------------------------------------------------------------------------------------

void qv_M33_SetScale(qvM33* m, float sx, float sy, float sz);
void qv_M33_PostScale(qvM33* m, float sx, float sy, float sz);
void qv_M33_PostScaleTo(qvM33* dst, const qvM33& src, float sx, float sy, float sz);
void qv_M33_PreScale(qvM33* m, float sx, float sy, float sz);
void qv_M33_PreScaleTo(qvM33* dst, const qvM33& src, float sx, float sy, float sz);

void qv_M34_SetScale(qvM34* m, float sx, float sy, float sz);
void qv_M34_PostScale(qvM34* m, float sx, float sy, float sz);
void qv_M34_PostScaleTo(qvM34* dst, const qvM34& src, float sx, float sy, float sz);
void qv_M34_PreScaleTo(qvM34* dst, const qvM34& src, float sx, float sy, float sz);

// diag(sx, sy, sz, 1)
void qv_M44_SetScale(qvM44* m, float sx, float sy, float sz);
void qv_M44_PostScaleTo(qvM44* dst, const qvM44& src, float sx, float sy, float sz);
void qv_M44_PreScaleTo(qvM44* dst, const qvM44& src, float sx, float sy, float sz);

void qv_M22_SetScale(qvM22* m, float sx, float sy);
void qv_M22_PostScale(qvM22* m, float sx, float sy);
void qv_M22_PostScaleTo(qvM22* dst, const qvM22& src, float sx, float sy);
void qv_M22_PreScale(qvM22* m, float sx, float sy);
void qv_M22_PreScaleTo(qvM22* dst, const qvM22& src, float sx, float sy);

void qv_Affine2D_SetScale(qvM23* m, float sx, float sy);
void qv_Affine2D_PostScale(qvM23* m, float sx, float sy);
void qv_Affine2D_PostScaleTo(qvM23* dst, const qvM23& src, float sx, float sy);
void qv_Affine2D_PreScale(qvM23* m, float sx, float sy);
void qv_Affine2D_PreScaleTo(qvM23* dst, const qvM23& src, float sx, float sy);

// ---- Translations -------------------------------------------------------------------------------

void qv_M34_Translate(qvM34* m, float x, float y, float z);                          // T += (x, y, z)
void qv_M34_SetTranslation(qvM34* m, float x, float y, float z);                     // T = (x, y, z), axes kept
void qv_M34_TranslateTo(qvM34* dst, const qvM34& src, float x, float y, float z);    // src with T + (x, y, z)
void qv_M34_TranslateLocal(qvM34* m, float x, float y, float z);                     // T += (x, y, z)·R
void qv_M34_TranslateLocalTo(qvM34* dst, const qvM34& src, float x, float y, float z);
void qv_M34_SetTranslationMatrix(qvM34* m, float x, float y, float z);               // identity axes
void qv_M34_SetTranslationMatrixFromPoint(qvM34* m, const qvV3& p);
void qv_M44_Translate(qvM44* m, float x, float y, float z);         // row 3's first three += (x, y, z)
void qv_M44_SetTranslation(qvM44* m, float x, float y, float z);    // row 3's first three = (x, y, z)
void qv_M44_SetTranslationMatrix(qvM44* m, float x, float y, float z);  // identity, row 3 = (x, y, z, 1)
// Writes only the first three elements of dst's row 3 (src's plus (x, y, z)); the rest of dst is
// left as it is.
void qv_M44_TranslateTo(qvM44* dst, const qvM44& src, float x, float y, float z);
// dst = translation(x, y, z)·src: rows 0 to 2 copied, row 3 = x·row 0 + y·row 1 + z·row 2 + row 3.
void qv_M44_PreTranslateTo(qvM44* dst, const qvM44& src, float x, float y, float z);
void qv_Affine2D_Translate(qvM23* m, float x, float y);                         // T += (x, y)
void qv_Affine2D_TranslateTo(qvM23* dst, const qvM23& src, float x, float y);
void qv_Affine2D_TranslateLocal(qvM23* m, float x, float y);                    // T += (x, y)·R
// Writes only dst's translation: (x, y)·R + T of src; dst's 2x2 part is left as it is.
void qv_Affine2D_TranslateLocalTo(qvM23* dst, const qvM23& src, float x, float y);
void qv_Affine2D_SetTranslationMatrix(qvM23* m, float x, float y);

// ---- Mirrors ------------------------------------------------------------------------------------

void qv_M33_SetReflection(qvM33* m, const qvV3& n);
void qv_M34_SetReflection(qvM34* m, const qvPlane& plane);
void qv_M22_SetReflection(qvM22* m, float nx, float ny);
void qv_Affine2D_SetReflection(qvM23* m, float nx, float ny, float d);
void qv_Affine2D_PostReflect(qvM23* m, float nx, float ny, float d);   // m = m·F
void qv_Affine2D_PreReflect(qvM23* m, float nx, float ny, float d);    // m = F·m
void qv_Affine2D_PostReflectTo(qvM23* dst, const qvM23& src, float nx, float ny, float d);
void qv_Affine2D_PreReflectTo(qvM23* dst, const qvM23& src, float nx, float ny, float d);
void qv_M22_PostReflect(qvM22* m, float nx, float ny);
void qv_M22_PreReflect(qvM22* m, float nx, float ny);
void qv_M22_PostReflectTo(qvM22* dst, const qvM22& src, float nx, float ny);
void qv_M22_PreReflectTo(qvM22* dst, const qvM22& src, float nx, float ny);
