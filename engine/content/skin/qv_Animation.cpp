// Clip records: construction, clips made in code, poses captured from skinned lumps, freeing.
#include "engine/content/skin/qv_Animation.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cstddef>

namespace {

// The duration rule of the format: the frame count less one in unsigned arithmetic, over the rate.
float DurationOf(std::uint32_t frameCount, std::uint16_t framesPerSecond) {
    // 51 frames at 25 per second span 50 intervals, so 2 seconds. A count of 0 would wrap to
    // 4294967295 before the conversion, so the count must be at least 1.
    return static_cast<float>(frameCount - 1u) / static_cast<float>(framesPerSecond);
}

}  // namespace

qvAnimation* qv_Animation_Construct(qvAnimation* clip) {
    QV_ASSERT_MSG(clip, "qv_Animation_Construct needs its clip");
    *clip = qvAnimation{};
    return clip;
}

qvAnimation* qv_Animation_Create(std::uint32_t trackCount) {
    auto* clip = new qvAnimation();
    clip->framesPerSecond = kQvAnimDefaultFramesPerSecond;
    clip->frameCount = 1;
    clip->trackCount = trackCount;
    clip->duration = DurationOf(1, kQvAnimDefaultFramesPerSecond);
    clip->rootTranslations.assign(1, qvV3{});
    // Each track starts as the identity, so a track that no pose fills still holds a valid
    // rotation. The root-motion arrays stay empty, which makes HasRootMotion false for a new clip.
    clip->rotations.assign(trackCount, qvQuat{0.0f, 0.0f, 0.0f, 1.0f});
    return clip;
}

void qv_Animation_CopyPoseFromLump(qvAnimation* clip, QV::Lump* lump) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = skinned ? qv_Model_GetSkeleton(skinned->mesh) : nullptr;
    if (!skeleton || clip->rotations.empty()) return;
    qvQuat* frame = clip->Frame(0);
    // Tracks and pose entries are paired by index, not by name. With 40 tracks and a pose of 30
    // bones, 30 rotations are written and the last 10 keep what they had.
    const std::size_t tracks = std::min<std::size_t>(clip->trackCount, skinned->pose.size());
    for (std::size_t i = 0; i < tracks; ++i) frame[i] = skinned->pose[i].rotation;
    // A negative index becomes a huge unsigned one, so the single bounds test also rejects it.
    const std::size_t root = static_cast<std::size_t>(skeleton->rootBone);
    if (root < skinned->pose.size()) clip->rootTranslations[0] = skinned->pose[root].position;
    if (clip->HasRootMotion()) {
        qv_Quat_FromMatrix(&clip->rootMotionRotations[0], lump->localMatrix);
        clip->rootMotionPositions[0] = {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
    }
}

qvAnimation* qv_Animation_CaptureFromLump(QV::Lump* lump) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = skinned ? qv_Model_GetSkeleton(skinned->mesh) : nullptr;
    if (!skeleton) return nullptr;
    qvAnimation* clip = qv_Animation_Create(static_cast<std::uint32_t>(skeleton->bones.size()));
    // The pose is copied in skeleton order, so the clip has to name its tracks through the
    // skeleton's own bone map.
    clip->boneMapSlot = static_cast<std::uint16_t>(skeleton->boneMapSlot);
    qv_Animation_CopyPoseFromLump(clip, lump);
    return clip;
}

bool qv_Animation_GetRootOffset(const qvAnimation* clip, const QV::Model* model, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_Animation_GetRootOffset needs its vector");
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!clip || clip->trackOffsets.empty() || !skeleton) return false;
    // Per-frame offsets are stored frame-major, so for such a clip this index picks the root's
    // offset in frame 0.
    const std::size_t root = static_cast<std::size_t>(skeleton->rootBone);
    if (root >= clip->trackOffsets.size()) return false;
    *out = clip->trackOffsets[root];
    return true;
}

void qv_Animation_FreeData(qvAnimation* clip) {
    QV_ASSERT_MSG(clip, "qv_Animation_FreeData needs its clip");
    clip->trackOffsets = {};
    clip->rootMotionPositions = {};
    clip->rootMotionRotations = {};
    clip->rootTranslations = {};
    clip->rotations = {};
}

// The record's destructor releases the arrays too, so qv_Animation_FreeData need not run first.
// Null is accepted.
void qv_Animation_Destroy(qvAnimation* clip) { delete clip; }
