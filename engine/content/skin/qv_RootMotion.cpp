// Root-motion transforms of a clip and their application to the lump that plays it.
#include "engine/content/skin/qv_RootMotion.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cstddef>

namespace {

// The remainder keeps the index inside the per-frame arrays: with 30 frames, frame 30 reads entry
// 0 and frame 31 entry 1. The clip needs at least one frame, so callers check HasRootMotion before
// they come here.
std::size_t Wrapped(const qvAnimation* clip, int frame) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(frame) % clip->frameCount);
}

void ToMatrix(qvM34* out, const qvQuat& rotation, const qvV3& position) {
    qv_M34_FromQuat(out, rotation, false);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
}

// Shared body of the Lerp and Slerp entry points. The lump's matrix is left alone, and not marked
// dirty, when there is no skinned model, no root motion or a negative frame.
void ApplyBetween(QV::Lump* lump, const qvAnimation* clip, float t, int frame, bool spherical) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !(clip && clip->HasRootMotion()) || frame < 0) return;
    const std::size_t a = Wrapped(clip, frame);
    // The neighbour wraps as well, so from the last frame the blend runs back towards frame 0.
    const std::size_t b = Wrapped(clip, frame + 1);
    qvQuat rotation;
    if (spherical) {
        qv_Quat_Slerp(&rotation, clip->rootMotionRotations[a], clip->rootMotionRotations[b], t, 0);
    } else {
        rotation = qv_Pose_BlendNormalised(clip->rootMotionRotations[a], clip->rootMotionRotations[b], t);
    }
    qvV3 position;
    qv_V3_Lerp(&position, clip->rootMotionPositions[a], clip->rootMotionPositions[b], t);
    qvM34 motion;
    ToMatrix(&motion, rotation, position);
    // The motion goes first and baseTransform second, the same order as in
    // qv_Animation_GetRootMotionTransform; swapping them would apply the travel before the base.
    qv_M34_Mul(&lump->localMatrix, motion, skinned->baseTransform);
    lump->MarkMatrixDirty();
}

}  // namespace

bool qv_Animation_GetRootMotionMatrix(const qvAnimation* clip, int frame, qvM34* out) {
    if (!(clip && clip->HasRootMotion())) return false;
    const std::size_t f = Wrapped(clip, frame);
    ToMatrix(out, clip->rootMotionRotations[f], clip->rootMotionPositions[f]);
    return true;
}

bool qv_Animation_GetRootMotionTransform(QV::Lump* lump, qvM34* out, const qvAnimation* clip, int frame) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    // The motion is built in a local, so out is written only on success.
    qvM34 motion;
    if (!skinned || !qv_Animation_GetRootMotionMatrix(clip, frame, &motion)) return false;
    qv_M34_Mul(out, motion, skinned->baseTransform);
    return true;
}

void qv_Animation_ApplyRootMotionLerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame) {
    ApplyBetween(lump, clip, t, frame, false);
}

void qv_Animation_ApplyRootMotionSlerp(QV::Lump* lump, const qvAnimation* clip, float t, int frame) {
    ApplyBetween(lump, clip, t, frame, true);
}
