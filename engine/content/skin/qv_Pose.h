// Pose evaluation: clips sampled, interpolated, blended and overlaid into a skinned model's pose.
//
// A pose holds one model-space rotation and position per skeleton bone (qvBonePose, in skeleton bone
// order). Rotations are absolute; only positions follow the hierarchy: a bone's position is its parent's
// plus the bone's offset turned by the parent's rotation. Tracks reach bones directly when the clip and
// the skeleton share a bone map, else through the cached remap table (a bone the clip lacks takes the
// track of its nearest ancestor the clip has, else track 0).
//
// Evaluation is lazy: playback records the frame and raises kQvSkin_PosePending; the first caller of
// qv_Animation_ApplyPendingPose claims it with a compare-and-swap and evaluates, and kQvSkin_PaletteDirty
// is raised after the pose is complete. Evaluation allocates nothing: its scratch (remapped offsets, the
// overlay pose) is on the caller's stack, sized for kQvPoseMaxBones.
//
// The lump-aware corrections (the rotation offset of the bones in modifiedBoneMask) apply only when a lump
// is given.
#pragma once

#include "engine/content/model/qv_Skeleton.h"

#include <cstdint>

struct qvAnimation;

namespace QV {
class Lump;
class Model;
}  // namespace QV

// A direction whose squared length is at most this has none (the skinning code then takes (1, 0, 0)).
inline constexpr float kQvSkinDirectionMinLengthSquared = 1.4210855e-14f;
// The most bones evaluation handles: larger skeletons are refused (the pose stays as it was).
inline constexpr int kQvPoseMaxBones = 100;

// The pose of one frame (frames past the end wrap; a negative frame does nothing).
void qv_Animation_SampleFrame(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, qvBonePose* pose);
// The offsets to place bones with at that frame, in skeleton order, written to scratch (kQvPoseMaxBones
// entries): the clip's per-frame (0x8) or per-track (0x4) offsets, else the lump's modifier's, else the
// skeleton's bind offsets. Returns scratch.
const qvV3* qv_Animation_GetTrackOffsets(const qvAnimation* clip, QV::Lump* lump, int frame, const QV::Model* model, qvV3* scratch);
// Walks the hierarchy below root depth-first and places each bone from its parent (applying the lump's
// bone-rotation offset on the masked bones); the copy variant first takes each bone's rotation from
// rotations[bone] when bone < rotationCount.
void qv_Skeleton_SolvePose(QV::Lump* lump, const QV::Model* model, int root, qvBonePose* pose, const qvV3* offsets);
void qv_Skeleton_CopyAndSolvePose(QV::Lump* lump, const QV::Model* model, int root, qvBonePose* pose, const qvV3* offsets,
                                  const qvQuat* rotations, std::uint32_t rotationCount);
// The pose between frame and frame + 1 at fraction t, rotations by the normalised linear blend (Lerp) or
// the spherical blend (Slerp). Nothing past the last frame; the last frame itself only with t = 0.
void qv_Animation_SampleLerp(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, float t, qvBonePose* pose);
void qv_Animation_SampleSlerp(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, float t, qvBonePose* pose);
// A pose between frame a of clip A and frame b of clip B at weight t (1 gives B).
void qv_Animation_BlendLerp(const qvAnimation* a, QV::Lump* lump, const QV::Model* model, const qvAnimation* b, int frameA, int frameB,
                            float t, qvBonePose* pose);
void qv_Animation_BlendSlerp(const qvAnimation* a, QV::Lump* lump, const QV::Model* model, const qvAnimation* b, int frameA, int frameB,
                             float t, qvBonePose* pose);
// Blends every bone of the pose towards the overlay clip's frame by weight, then places the bones again
// with the overlay's offsets (without the bone-rotation offset).
void qv_Animation_ApplyOverlay(const qvAnimation* overlay, QV::Lump* lump, const QV::Model* model, qvBonePose* pose, int frame,
                               float weight);
// Evaluates the lump's pending pose, once, whoever calls: false when nothing was pending (or the lump has
// no skinned model with a skeleton).
bool qv_Animation_ApplyPendingPose(QV::Lump* lump, const QV::Model* model);
// The skeleton's bind pose, one entry per bone.
void qv_Skeleton_GetBindPose(const QV::Model* model, qvBonePose* pose);
// The normalised linear blend of two rotations (t = 1 gives b), sign-corrected so that it takes the shorter
// way; when the blend has no length left (opposite rotations met halfway) the first rotation is kept.
qvQuat qv_Pose_BlendNormalised(const qvQuat& a, const qvQuat& b, float t);
