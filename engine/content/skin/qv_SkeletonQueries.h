// Geometric questions about a skeleton and its mesh: boxes of body parts, the bone a ray meets first, the
// bones that own a mesh face (the Lump statics GetSkinnedBounds and CreateSkeletonLumps sit with these).
// Posed queries evaluate a pending pose first. Nothing is reported: -1 when no bone is hit or found, the
// empty box when nothing contributes.
#pragma once

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Model;
}  // namespace QV

// The bones a body-part box may list (a marking table): larger indices are ignored.
inline constexpr int kQvBonesBoxMaxBone = 60;
// The most bones a face can be given to.
inline constexpr int kQvFaceBonesMax = 4;

// With threshold above 0: the box of the listed bones' bind positions and of every vertex that one of them
// moves with at least that weight. Otherwise: the union of the listed bones' boxes placed by their bind
// transforms. The empty box (FLT_MAX..-FLT_MAX) when nothing contributes. With a threshold, a mesh marked
// for rebuild (0x4000) has its render buffers rebuilt afterwards, and the mark is cleared when that worked.
void qv_Skeleton_GetBonesBox(qvBox* out, const QV::Model* model, int count, const int* bones, float threshold);
// The nearest bone whose box the ray (lump space, t along its direction) meets in the current pose, or -1;
// a ray that misses the sphere of twice the mesh's radius around the root bone answers -1 at once.
int qv_Skeleton_RayCastBones(QV::Lump* lump, const QV::Model* model, const qvRay& ray, float* distance);
// The bones that own render face `face`: with a point, the influences of the corner nearest to it in the
// current pose; without, the heaviest bones of the face's corners in the bind pose (bones whose box lies
// in front of the face count half). Up to kQvFaceBonesMax into bones; the count.
int qv_Skeleton_GetFaceBones(QV::Lump* lump, const QV::Model* model, int face, const qvV3* point, int* bones);
// The first such bone, or -1.
int qv_Skeleton_GetFaceBone(QV::Lump* lump, const QV::Model* model, int face, const qvV3* point);
