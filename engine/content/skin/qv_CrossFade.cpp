// Cross-fade poses and turning skinned lumps towards a point.
#include "engine/content/skin/qv_CrossFade.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Mixes rows X and Z of the matrix by the angle: X' = X cos - Z sin, Z' = X sin + Z cos.
void TurnRows(qvM34* m, float c, float s) {
    // Both old values of a column are read before either is written, because each new row needs
    // both old rows. Rows 1 and 3 are untouched, so the matrix keeps its translation. At 90
    // degrees (c 0, s 1) an identity's row X becomes (0, 0, -1) and its row Z (1, 0, 0).
    for (int j = 0; j < 3; ++j) {
        const float x = m->m[0][j];
        const float z = m->m[2][j];
        m->m[0][j] = x * c - z * s;
        m->m[2][j] = x * s + z * c;
    }
}

// The same turn applied to a vector (row vector times the turn).
qvV3 TurnVector(const qvV3& v, float c, float s) { return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c}; }

// The skinned model of a lump whose pose can be written.
QV::SkinnedModel* Posable(QV::Lump* lump) {
    // Null also covers an empty pose and a model without a skeleton, so callers can return before
    // they change anything on the lump.
    QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    return skinned && !skinned->pose.empty() && skinned->Skeleton() ? skinned : nullptr;
}

// Nothing left to sample: the pose stands as written until playback replaces it.
void MarkDirectPose(QV::SkinnedModel* skinned) {
    // A negative frame makes qv_Animation_ApplyPendingPose pass over both the clip and the
    // overlay, which would otherwise write over the pose just blended.
    skinned->frame = -1;
    skinned->skinFlags.fetch_or(kQvSkin_PosePending);
}

bool HasRootMotionPositions(const qvAnimation* clip) { return clip && !clip->rootMotionPositions.empty(); }

// Needs a frameCount above 0 for the modulo. Frame 31 of a 30-frame clip gives 1.
std::size_t WrappedFrame(const qvAnimation* clip, int frame) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(frame) % clip->frameCount);
}

// Moves the lump's translation so that the pin point (through its local matrix) lands on target.
void Pin(QV::Lump* lump, const QV::SkinnedModel* skinned, const qvV3& target, bool useBone, const qvV3* point, int bone) {
    // A bone index outside the pose is treated like useBone false: the lump's origin goes to the
    // target.
    if (!useBone || bone < 0 || static_cast<std::size_t>(bone) >= skinned->pose.size()) {
        lump->SetPosition(target);
        return;
    }
    qvV3 pin;
    qv_BonePose_TransformPoint(&pin, skinned->pose.data(), true, point, bone);
    qvV3 placed;
    qv_V3_MulM34To(&placed, pin, lump->localMatrix);
    // The rotation part stays as it is, so the pin moves by exactly as much as the translation.
    // With the translation at x 5, the pin placed at 7 and the target at 10, the lump goes to 8
    // and the pin to 10.
    const qvV3 t{lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
    lump->SetPosition({t.x + target.x - placed.x, t.y + target.y - placed.y, t.z + target.z - placed.z});
}

void BlendPinned(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t, const qvV3& target,
                 bool useBone, const qvV3* point, int bone, bool spherical) {
    QV::SkinnedModel* skinned = Posable(lump);
    if (!skinned) return;
    if (spherical) {
        qv_Animation_BlendSlerp(a, lump, skinned->mesh, b, frameA, frameB, t, skinned->pose.data());
        if (HasRootMotionPositions(a)) qv_Animation_BlendRootMotionSlerp(lump, a, b, frameA, t);
    } else {
        qv_Animation_BlendLerp(a, lump, skinned->mesh, b, frameA, frameB, t, skinned->pose.data());
        if (HasRootMotionPositions(a)) qv_Animation_BlendRootMotionLerp(lump, a, b, frameA, t);
    }
    // Has to follow the root motion, which may move the lump, and come before
    // qv_Skeleton_PoseToSkinning, which rewrites the bone transforms the pin is computed from.
    Pin(lump, skinned, target, useBone, point, bone);
    if (spherical) qv_Skeleton_PoseToSkinning(lump, skinned->mesh, skinned->pose.data());
    MarkDirectPose(skinned);
}

}  // namespace

void qv_Animation_Yaw(QV::Lump* lump, float degrees) {
    if (!lump) return;
    const float radians = degrees * kQvDegToRad;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (skinned && skinned->animation) {
        // The base turns about the lump's position, so that the figure turns on the spot.
        qvM34& base = skinned->baseTransform;
        // With the lump at (10, 0, 0), the base at the origin and a turn of 90 degrees, the offset
        // (10, 0, 0) turns to (0, 0, -10) and the base moves to (10, 0, 10).
        const qvV3 at{lump->localMatrix.m[3][0], lump->localMatrix.m[3][1], lump->localMatrix.m[3][2]};
        const qvV3 offset{at.x - base.m[3][0], at.y - base.m[3][1], at.z - base.m[3][2]};
        const qvV3 turned = TurnVector(offset, c, s);
        TurnRows(&base, c, s);
        base.m[3][0] = at.x - turned.x;
        base.m[3][1] = at.y - turned.y;
        base.m[3][2] = at.z - turned.z;
    }
    // The lump keeps its position, since the turn leaves row 3 alone. The matrix is written
    // directly here, so it must be marked dirty by hand.
    TurnRows(&lump->localMatrix, c, s);
    lump->MarkMatrixDirty();
}

void qv_Animation_TurnTowards(QV::Lump* lump, const qvV3& point, int axis) {
    QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    if (!skinned || (axis != 0 && axis != 2)) return;
    const float dx = point.x - lump->localMatrix.m[3][0];
    const float dz = point.z - lump->localMatrix.m[3][2];
    const float rx = skinned->baseTransform.m[axis][0];
    const float rz = skinned->baseTransform.m[axis][2];
    // h and s are the cosine and sine of the wanted turn, both scaled by the same two lengths.
    // Neither vector is normalised because the lengths cancel in s / h and do not affect the
    // signs.
    const float h = dx * rx + dz * rz;
    const float s = dx * rz - dz * rx;
    float angle;
    // An h of exactly 0 ends up here, so the division below does not see it.
    if (std::fabs(h) <= std::fabs(s) * kQvTurnQuarterRatio) {
        angle = (h < 0.0f) != (s < 0.0f) ? -kQvHalfPi : kQvHalfPi;
    } else {
        // The arctangent covers just -90 to 90 degrees, hence the correction by the sign of h. For
        // row Z (0, 0, 1) and a point at dx 1, dz -1, h is -1 and s is 1: -45 degrees becomes 135.
        angle = qv_ATan(s / h);
        // Behind: the half turn added or taken away, whichever brings the angle towards 0.
        if (h < 0.0f) angle += angle > 0.0f ? -kQvPi : kQvPi;
    }
    qv_Animation_Yaw(lump, angle * kQvRadToDeg);
}

void qv_Animation_SetBlendPose(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t) {
    QV::SkinnedModel* skinned = Posable(lump);
    if (!skinned) return;
    // A missing clip, or one that cannot drive the skeleton, leaves the pose as it was; the pose
    // is marked pending all the same.
    qv_Animation_BlendLerp(a, lump, skinned->mesh, b, frameA, frameB, t, skinned->pose.data());
    MarkDirectPose(skinned);
}

void qv_Animation_SetBlendPoseWithRootMotion(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB,
                                             float t) {
    QV::SkinnedModel* skinned = Posable(lump);
    if (!skinned) return;
    qv_Animation_BlendLerp(a, lump, skinned->mesh, b, frameA, frameB, t, skinned->pose.data());
    // With root motion in just one clip there is nothing to blend with, so the local matrix keeps
    // its value.
    if (a && b && a->HasRootMotion() && b->HasRootMotion()) {
        const std::size_t fa = WrappedFrame(a, frameA);
        const std::size_t fb = WrappedFrame(b, frameB);
        const qvQuat rotation = qv_Pose_BlendNormalised(a->rootMotionRotations[fa], b->rootMotionRotations[fb], t);
        qvV3 position;
        qv_V3_Lerp(&position, a->rootMotionPositions[fa], b->rootMotionPositions[fb], t);
        qvM34 motion{};
        qv_M34_FromQuat(&motion, rotation, false);
        motion.m[3][0] = position.x;
        motion.m[3][1] = position.y;
        motion.m[3][2] = position.z;
        // The old local matrix is replaced outright, so the figure's placement in the scene has to
        // be held in baseTransform to survive this.
        qv_M34_Mul(&lump->localMatrix, motion, skinned->baseTransform);
        lump->MarkMatrixDirty();
    }
    MarkDirectPose(skinned);
}

void qv_Animation_SetBlendPosePinned(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t,
                                     const qvV3& target, bool useBone, const qvV3* point, int bone) {
    BlendPinned(lump, a, b, frameA, frameB, t, target, useBone, point, bone, false);
}

void qv_Animation_SetBlendPosePinnedSlerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB,
                                          float t, const qvV3& target, bool useBone, const qvV3* point, int bone) {
    BlendPinned(lump, a, b, frameA, frameB, t, target, useBone, point, bone, true);
}

void qv_Animation_SetBlendPoseSkinning(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frameA, int frameB, float t) {
    QV::SkinnedModel* skinned = Posable(lump);
    if (!skinned) return;
    qv_Animation_BlendLerp(a, lump, skinned->mesh, b, frameA, frameB, t, skinned->pose.data());
    // Clip A alone decides whether the lump moves.
    if (HasRootMotionPositions(a)) qv_Animation_BlendRootMotionSlerp(lump, a, b, frameA, t);
    // Comes last because it rewrites in place the pose that the blend produced.
    qv_Skeleton_PoseToSkinning(lump, skinned->mesh, skinned->pose.data());
    MarkDirectPose(skinned);
}
