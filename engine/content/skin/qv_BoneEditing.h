// Bones read and written directly, outside clips: game code puts objects in a figure's hands, aims and bends
// limbs (the driver figure, pedestrians).
//
// The pose operations work on the skinned lump's pose (model space, one rotation and position per bone) and
// write the palette entry of the bone they set, so the change shows without a rebuild. The bone-matrix
// operations work on an array of one qvM34 per bone owned by the caller, such as the one the palette hook is
// handed before the palette is built (QV::SkinnedModelPaletteHook). Matrices are row vectors (p x M).
//
// Bone indices outside the skeleton change nothing. Subtrees are walked through the skeleton's
// first-child / next-sibling links, bounded by the bone count: no recursion, so depth is no limit.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Model;
}  // namespace QV

// Stores the matrix in the bone's pose entry. While a directly set pose is pending (frame negative) that is
// all; otherwise a pending pose is evaluated first and the bone's palette entry becomes its inverse bind (the
// modifier's when present) followed by the matrix.
void qv_Skeleton_SetBoneMatrix(QV::Lump* lump, QV::Model* model, int bone, const qvM34& matrix);
// The bone's pose entry becomes transform followed by the inverse of the bone's bind transform (a pending
// clip pose evaluated first); while a directly set pose is pending the transform is stored as given.
void qv_Skeleton_SetBoneFromBindRelative(QV::Lump* lump, QV::Model* model, int bone, const qvM34& transform);
// Turns every bone of the subtree part of the way (t: 0 none, 1 all) towards its bind orientation about its
// own Y column, re-placing the bones below the top at their bind offsets.
void qv_Skeleton_BlendSubtreeToBind(QV::Lump* lump, QV::Model* model, int bone, float t);

// Adds v to the translation of the bone's matrix and of every matrix below it.
void qv_BoneMatrices_TranslateSubtree(const QV::Model* model, int bone, qvM34* matrices, const qvV3& v);
// Turns the subtree's matrices by m's rotation about the bone's own position.
void qv_BoneMatrices_TransformSubtree(const QV::Model* model, int bone, qvM34* matrices, const qvM34& m);
// Bends a two-bone limb (upper and lower bone matrices, their lengths) so that the end point, given in world
// terms of the current matrices, reaches target. True when it can; otherwise the limb is stretched straight
// towards it and target is moved to the end of the straight limb. A target on the limb's root changes
// nothing and answers false. A straight limb bends in the plane across X (across Z when it points along X).
bool qv_Skeleton_SolveTwoBoneIK(qvM34* upper, qvM34* lower, float upperLength, float lowerLength, const qvV3& end, qvV3* target);
