// Root motion: the part of a clip's movement that moves the figure's lump instead of its bones.
//
// Once extracted, a clip holds per frame a root-motion rotation and position; RM(f) is the transform of
// frame f (the rotation's matrix with the position as translation). While such a clip plays, the lump's
// local matrix is RM(f) followed by the skinned model's baseTransform (p x RM(f) x base, row vectors).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

struct qvAnimation;

namespace QV {
class Lump;
class Model;
}  // namespace QV

// The weight with which a bone must move a vertex for the vertex to belong to its region.
inline constexpr float kQvBoneFrameRegionWeight = 0.7f;

// RM(frame) of a clip with root motion (the frame taken modulo the frame count); false without it.
bool qv_Animation_GetRootMotionMatrix(const qvAnimation* clip, int frame, qvM34* out);
// RM(frame) followed by the lump's baseTransform; false when the clip has no root motion.
bool qv_Animation_GetRootMotionTransform(QV::Lump* lump, qvM34* out, const qvAnimation* clip, int frame);
// The lump's local matrix becomes the root motion between frame and frame + 1 at fraction t (rotations by
// the normalised linear or the spherical blend, positions linearly) followed by baseTransform. Nothing
// without root motion.
void qv_Animation_ApplyRootMotionLerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame);
void qv_Animation_ApplyRootMotionSlerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame);

// ---- Extraction ---------------------------------------------------------------------------------------

// One reference bone of an extraction: its weight, and optionally a point, a forward and an up direction
// in the bone's own frame (turned by its posed rotation).
struct qvRootMotionBones {
    int count = 0;
    const int* bones = nullptr;
    const float* weights = nullptr;
    const qvV3* points = nullptr;    // null: the bones' positions
    const qvV3* forward = nullptr;   // null: (0, 0, 1) in model space
    const qvV3* up = nullptr;        // null: (0, 1, 0) in model space
};

// Splits the clip's travel off into root motion, frame by frame: the weighted reference position (height
// dropped unless keepHeight) becomes the root-motion position; with directions, the frame's heading
// becomes the root-motion rotation and the root translation and every track are re-expressed in it;
// without, the rotation is the identity. Replaces earlier root motion. False when the clip cannot be
// sampled on the model.
bool qv_Animation_ExtractRootMotion(qvAnimation* clip, const QV::Model* model, bool keepHeight, const qvRootMotionBones& bones);
// The root bone alone, facing its own +Z, height dropped.
bool qv_Animation_ExtractRootMotionFromRoot(qvAnimation* clip, const QV::Model* model);
// Up to three bones by name, evenly weighted, facing the model-space direction (in their bind frames),
// height kept. 30 when none of the names is a bone of the model, else 0.
int qv_Animation_ExtractRootMotionFromBones(qvAnimation* clip, const QV::Model* model, const qvV3& direction, const char* name1,
                                           const char* name2, const char* name3, const qvV3* points);

// ---- Blending two clips' root motion ----------------------------------------------------------------------

// The lump's local matrix becomes the blend, at weight t, of clip A's frame and that travel continued into
// clip B's first frame, followed by baseTransform. Nothing unless clip B has root motion.
void qv_Animation_BlendRootMotionLerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frame, float t);
void qv_Animation_BlendRootMotionSlerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frame, float t);

// ---- Editing (each does nothing on a clip without root motion) -----------------------------------------

void qv_Animation_TranslateRootMotion(qvAnimation* clip, const qvV3& v);
// Frame 0 lands exactly on p (Flat: in x and z only).
void qv_Animation_MoveRootMotionStart(qvAnimation* clip, const qvV3& p);
void qv_Animation_MoveRootMotionStartFlat(qvAnimation* clip, const qvV3& p);
// Last position less the first; false without root motion.
bool qv_Animation_GetRootMotionTravel(const qvAnimation* clip, qvV3* out);
// Adds a constant velocity to the travel (frame i moves by v x i / framesPerSecond).
void qv_Animation_AddRootVelocity(qvAnimation* clip, const qvV3& v);
// Turns the root motion by q about its first position.
void qv_Animation_RotateRootMotion(qvAnimation* clip, const qvQuat& q);
// Turns the root motion so that frame 0's rotation becomes the matrix's.
void qv_Animation_SetRootMotionStartRotation(qvAnimation* clip, const qvM34& matrix);
// Turns the root motion so that frame 0 heads along (or the travel runs along) the direction.
void qv_Animation_FaceRootMotionStart(qvAnimation* clip, const qvV3& direction);
void qv_Animation_FaceRootMotionTravel(qvAnimation* clip, const qvV3& direction);
// Scales root translations and root-motion positions (offsets stay).
void qv_Animation_ScaleTranslations(qvAnimation* clip, float s);

// The bind-time frame of a body part: the weighted construction of the extraction on the bind pose
// (translation: bind positions plus offsets turned by the bind rotations; rows Y = U, X = U x F,
// Z = X x U, X and Z not normalised).
void qv_Skeleton_BuildBindFrame(qvM34* out, const QV::Model* model, int count, const int* bones, const float* weights,
                                const qvV3* offsets, const qvV3* forward, const qvV3* up);
// The bind-time frame of the body part moved by up to three bones found by name (weights 1/n, forward the
// given model-space direction, up the model's Y, both turned into each bone's bind frame); with offsets
// (room for three), each bone's offset to the centre of its region (the vertices it moves with weight 0.7 or
// more) in its bind frame, written there and used. 30 when none of the names is a bone, else 0.
int qv_Skeleton_GetBoneFrame(qvM34* out, const QV::Model* model, const qvV3& direction, const char* name1, const char* name2,
                             const char* name3, qvV3* offsets);
