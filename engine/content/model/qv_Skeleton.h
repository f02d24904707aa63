// Skeleton operations: look-up of bones by name, depth-first traversal, bind-pose queries, copying and
// scaling of the skeleton a skinned mesh carries (QV::ModelSkeleton, the render geometry's `skeleton`).
//
// Bones are linked by parent, first child and next sibling (signed bytes, -1 none), so a skeleton holds at
// most 127 bones and the walks need no stack. Every skeleton has one top-level bone, the root. Look-ups
// answer -1 when nothing matches or the model has no skeleton; nothing is logged.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Quat.h"

#include <vector>

// The most bones a skeleton may have: hierarchy links are signed bytes.
inline constexpr int kQvSkeletonMaxBones = 127;

// One bone's model-space rotation and position (bind pose or evaluated pose).
struct qvBonePose {
    qvQuat rotation;
    qvV3 position;
};

// The skeleton of the model's render geometry, or null.
const QV::ModelSkeleton* qv_Model_GetSkeleton(const QV::Model* model);
// A skeleton with every field cleared.
void qv_Skeleton_Init(QV::ModelSkeleton* skeleton);
// A deep copy without bone attachments and without the per-vertex rest positions (the destination belongs
// to another mesh, whose positions it takes when it is bound).
void qv_Skeleton_Copy(QV::ModelSkeleton* destination, const QV::ModelSkeleton& source);
// Scales bind positions, bone offsets and rest positions by s.
void qv_Skeleton_Scale(QV::ModelSkeleton* skeleton, float s);
// The same for a model's skeleton, and the bone translations of its source skin.
void qv_Model_ScaleSkeleton(QV::Model* model, float s);
// The bind pose, inverse bind matrices or bone offsets into a container (emptied when there is no skeleton).
void qv_Skeleton_CopyBindPose(const QV::ModelSkeleton* skeleton, std::vector<qvBonePose>* out);
void qv_Skeleton_CopyInverseBinds(const QV::ModelSkeleton* skeleton, std::vector<qvM34>* out);
void qv_Skeleton_CopyBoneOffsets(const QV::ModelSkeleton* skeleton, std::vector<qvV3>* out);

// The bone whose name contains the wanted name (case ignored, at most 255 characters of it); the shortest
// such name wins, the first on equal length. Without a skeleton the bones of the source skin are searched.
// -1 for an empty name or no match.
int qv_Skeleton_FindBone(const QV::Model* model, const char* name);
// The first name's bone, else the second's.
int qv_Skeleton_FindBoneEither(const QV::Model* model, const char* first, const char* second);
// The bone after `bone` in a depth-first walk of the subtree under `root`; -1 at its end.
int qv_Skeleton_NextInSubtree(const QV::Model* model, int bone, int root);
int qv_Skeleton_GetFirstChild(const QV::Model* model, int bone);
int qv_Skeleton_GetParent(const QV::Model* model, int bone);
// The bind rotation as a matrix with the bind position as translation; false (out untouched) for a bone
// the model does not have.
bool qv_Skeleton_GetBindMatrix(const QV::Model* model, int bone, qvM34* out);
bool qv_Skeleton_GetBindPosition(qvV3* out, int bone, const QV::Model* model);
// With use: the bone's pose position plus, when a point is given, the point rotated by the bone's rotation.
// Without: zero.
void qv_BonePose_TransformPoint(qvV3* out, const qvBonePose* pose, bool use, const qvV3* point, int bone);
// Interns the skeleton's bone names (with their parents) as a bone map and records the slot; -1 when
// the map could not be interned.
int qv_Skeleton_InternBones(QV::ModelSkeleton* skeleton);
