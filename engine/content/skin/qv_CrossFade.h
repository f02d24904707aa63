// Skinned lumps posed outside plain playback: a cross-fade of two clips held at one moment (optionally
// moving the lump by the blended root motion and pinning a bone or the lump's origin to a point in the
// world), and turning a figure about the vertical towards a point.
//
// A cross-fade writes the pose directly, sets frame -1 (evaluation then samples nothing and only marks the
// palette) and raises kQvSkin_PosePending; the next call of the qv_Animation_SetTime family or
// qv_Animation_ApplyFrame replaces the pose again. Lumps without a skinned model are left alone.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvAnimation;

namespace QV {
class Lump;
}  // namespace QV

// Below this ratio of |h| to |s| a turn is taken as a quarter turn (the arctangent would divide by nothing).
inline constexpr float kQvTurnQuarterRatio = 1.4210855e-14f;

// Turns the lump's local matrix, and its baseTransform about the lump's position while a clip is current,
// by degrees about the vertical (rows mixed as X' = X cos - Z sin, Z' = X sin + Z cos).
void qv_Animation_Yaw(QV::Lump* lump, float degrees);
// Turns the figure about the vertical so that row axis (0: X, 2: Z) of its baseTransform heads for the
// point, through qv_Animation_Yaw.
void qv_Animation_TurnTowards(QV::Lump* lump, const qvV3& point, int axis);

// The pose between frame a of clip A and frame b of clip B at weight t (1 gives B), by the normalised
// linear blend; the lump stays where it is.
void qv_Animation_SetBlendPose(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t);
// The same, and (both clips with root motion) the lump's local matrix becomes the blend of the two
// root-motion frames followed by baseTransform.
void qv_Animation_SetBlendPoseWithRootMotion(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB,
                                             float t);
// The blend (linear or spherical), the blended root motion when clip A has any, then the lump's translation
// moved so that the pin point lands on target: with useBone the bone's pose position plus the point (null:
// none) turned by the bone's rotation, else the lump's origin. The spherical form then rewrites the pose
// for skinning (qv_Skeleton_PoseToSkinning).
void qv_Animation_SetBlendPosePinned(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t,
                                     const qvV3& target, bool useBone, const qvV3* point, int bone);
void qv_Animation_SetBlendPosePinnedSlerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB,
                                          float t, const qvV3& target, bool useBone, const qvV3* point, int bone);
// The linear blend, clip A's root motion blended spherically when it has any, then the pose rewritten for
// skinning.
void qv_Animation_SetBlendPoseSkinning(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t);
