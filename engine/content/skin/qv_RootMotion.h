// Root motion: the part of a clip's movement that moves the figure's lump instead of its bones.
//
// Once extracted, a clip holds per frame a root-motion rotation and position; RM(f) is the transform of
// frame f (the rotation's matrix with the position as translation). While such a clip plays, the lump's
// local matrix is RM(f) followed by the skinned model's baseTransform (p x RM(f) x base, row vectors).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvAnimation;

namespace QV {
class Lump;
}  // namespace QV

// RM(frame) of a clip with root motion (the frame taken modulo the frame count); false without it.
bool qv_Animation_GetRootMotionMatrix(const qvAnimation* clip, int frame, qvM34* out);
// RM(frame) followed by the lump's baseTransform; false when the clip has no root motion.
bool qv_Animation_GetRootMotionTransform(QV::Lump* lump, qvM34* out, const qvAnimation* clip, int frame);
// The lump's local matrix becomes the root motion between frame and frame + 1 at fraction t (rotations by
// the normalised linear or the spherical blend, positions linearly) followed by baseTransform. Nothing
// without root motion.
void qv_Animation_ApplyRootMotionLerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame);
void qv_Animation_ApplyRootMotionSlerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame);
