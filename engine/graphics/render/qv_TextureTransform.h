// The texture-coordinate transform of a material texture slot at a time: an explicit matrix, a fixed or
// animated atlas frame, scrolling and waving, or a rotation about a centre, one of them (in that order of
// precedence; the kinds are not combined). Matrices are (m0 .. m5) for row vectors: u' = m0 u + m2 v + m4,
// v' = m1 u + m3 v + m5. The renderer installs the evaluation for materials at start-up.
#pragma once

namespace QV {
struct TexCoordSource;
}

// Fills out and returns true, or returns false and leaves out as the caller set it. matrix: the slot's
// explicit matrix or null; t: the game clock's frame start in seconds. An atlas of 0 columns or rows is
// taken as 1 x 1.
bool qv_Material_EvaluateTextureTransform(const QV::TexCoordSource& transform, const float* matrix, float t, float out[6]);
// Installs the evaluation at the game clock's frame start as the materials' texture-coordinate evaluator.
void qv_TextureTransform_InstallEvaluator();
