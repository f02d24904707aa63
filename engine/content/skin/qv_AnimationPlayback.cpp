// Animation playback on a skinned lump: attaching, time and frame setting, overlays, root-motion banking.
#include "engine/content/skin/qv_AnimationPlayback.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_RootMotion.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Upright.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

using QV::Lump;
using QV::SkinnedModel;

// Dereferences the model without a test, so callers look it up and check it first.
bool RootMotionOff(const SkinnedModel* skinned) { return (skinned->skinFlags.load() & kQvSkin_RootMotionOff) != 0; }

int LastFrame(const qvAnimation* clip) { return static_cast<int>(clip->frameCount) - 1; }

// The lump's local matrix becomes RM(frame) x baseTransform; false (nothing changed) without root motion.
bool PlaceAtFrame(Lump* lump, const qvAnimation* clip, int frame) {
    // The placement is worked out from the base transform, not from the current local matrix, so
    // placing the same frame twice does not move the lump twice.
    qvM34 placed;
    if (!qv_Animation_GetRootMotionTransform(lump, &placed, clip, frame)) return false;
    lump->SetMatrix(placed);
    return true;
}

// The inverse of a rigid root-motion transform.
qvM34 Inverse(const qvM34& m) {
    qvM34 out;
    qv_M34_InvertOrthonormal(&out, m);
    return out;
}

qvM34 Product(const qvM34& a, const qvM34& b) {
    qvM34 out;
    qv_M34_Mul(&out, a, b);
    return out;
}

// Frame and fraction of a time (seconds): the biased floor, and the snap to a whole frame near the next.
void FrameOf(const qvAnimation* clip, float time, int* frame, float* fraction) {
    // At 25 frames per second, 0.5 s is position 12.5: frame 12 with a part of 0.5, as long as the
    // bias is under half a frame. The bias lifts a time that rounding left just below a whole
    // frame onto that frame.
    const float s = static_cast<float>(clip->framesPerSecond) * time + kQvPlaybackRoundingBias;
    int f = static_cast<int>(std::floor(s));
    if (f < 0) f = 0;
    // The bias is taken off again, so the part can come out slightly negative; the callers' test
    // against kQvPlaybackSnapDown deals with it. The last frame has no successor to blend with and
    // gets 0.
    float part = static_cast<std::uint32_t>(f) + 1u < clip->frameCount ? s - static_cast<float>(f) - kQvPlaybackRoundingBias : 0.0f;
    if (part > kQvPlaybackSnapUp) {
        ++f;
        part = 0.0f;
    }
    *frame = f;
    *fraction = part;
}

// Compares in frames, not seconds. For 51 frames the position must exceed 50 plus the tolerance,
// so a time resting on the last frame is shown and not wrapped.
bool PastEnd(const qvAnimation* clip, float time) {
    return static_cast<float>(clip->framesPerSecond) * time > static_cast<float>(LastFrame(clip)) + kQvPlaybackWrapTolerance;
}

// One forward wrap: bank the finished loop (RM(last) x base) unless root motion is off, reset, attach again.
void BankForward(Lump* lump, const qvAnimation* clip, bool apply, bool resetApply) {
    // The placement must come before the reset, which detaches the clip. Callers attach it again
    // afterwards to capture the new base.
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (apply && !RootMotionOff(skinned)) PlaceAtFrame(lump, clip, LastFrame(clip));
    if (resetApply) qv_Animation_ResetRootMotion(lump, true, false);
}

}  // namespace

void QV::Lump::MakeSkinned(Lump* lump) {
    if (!lump || !lump->object || lump->object->AsSkinnedModel()) return;
    Model* model = lump->object->AsModel();
    if (!model) return;
    auto* skinned = new SkinnedModel();
    // The mesh is linked while the lump still holds the model as its object; SetObject then puts
    // the skinned model in its place.
    qv_SkinnedModel_SetMesh(skinned, model);
    lump->SetObject(skinned);
    skinned->Release();
}

void QV::Lump::AttachSkinnedModel(Lump* lump, Model* model) {
    if (!lump) return;
    auto* skinned = new SkinnedModel();
    lump->SetObject(skinned);
    // Gives up the reference held since construction. The lump's own reference keeps the object
    // alive, which the next line relies on.
    skinned->Release();
    qv_SkinnedModel_SetMesh(skinned, model);
}

QV::Lump* QV::Lump::CreateSkinned(const char* text, Model* model) {
    Lump* lump = new Lump(text);
    AttachSkinnedModel(lump, model);
    return lump;
}

// Makes the clip current and, with capture, takes the lump's present placement as the base for its
// root motion. Without capture the base and the frame numbers stay, so only the clip changes and
// the overlay goes.
void qv_Animation_Attach(Lump* lump, const qvAnimation* clip, bool capture, bool upright) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return;
    skinned->overlayAnimation = nullptr;
    // Has to run before the clip is replaced, since the reset reads the outgoing clip from the
    // model. It may also move the lump, so the base is captured after it.
    if (skinned->animation && capture) qv_Animation_ResetRootMotion(lump, true, false);
    skinned->animation = clip;
    if (capture && !RootMotionOff(skinned)) {
        skinned->baseTransform = lump->localMatrix;
        if (upright) qv_M33_MakeUpright(&skinned->baseTransform);
    }
}

// Chooses the base so that frame 0 puts the lump exactly where it stands now. If frame 0's motion
// is a shift of (0, 0, 2) and the lump is at (5, 0, 0) unrotated, the base is at (5, 0, -2) and
// frame 0 lands on (5, 0, 0) again. The outgoing clip is not reset and the overlay stays.
void qv_Animation_AttachAtStart(Lump* lump, const qvAnimation* clip, bool upright) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return;
    skinned->animation = clip;
    if (RootMotionOff(skinned)) return;
    qvM34 first;
    const bool motion = qv_Animation_GetRootMotionMatrix(clip, 0, &first);
    qvM34 base = motion ? Product(Inverse(first), lump->localMatrix) : lump->localMatrix;
    if (upright) {
        qv_M33_MakeUpright(&base);
        // Making the base upright changes its rotation, so its translation is worked out anew:
        // frame 0's position is turned by the upright base and taken off the lump's position.
        // Without this the lump would shift at frame 0.
        qvV3 along{0.0f, 0.0f, 0.0f};
        if (motion) qv_V3_MulM34RotationTo(&along, clip->rootMotionPositions[0], base);
        base.m[3][0] = lump->localMatrix.m[3][0] - along.x;
        base.m[3][1] = lump->localMatrix.m[3][1] - along.y;
        base.m[3][2] = lump->localMatrix.m[3][2] - along.z;
    }
    skinned->baseTransform = base;
}

// Attaches for backward playback, which enters the clip at its last frame, so the base is set back
// by the clip's whole motion.
void qv_Animation_AttachReversed(Lump* lump, const qvAnimation* clip, bool capture, bool upright) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return;
    skinned->overlayAnimation = nullptr;
    if (skinned->animation && capture) qv_Animation_ResetRootMotion(lump, true, false);
    skinned->animation = clip;
    if (!capture || RootMotionOff(skinned)) return;
    qvM34 first, last;
    if (qv_Animation_GetRootMotionMatrix(clip, 0, &first) && qv_Animation_GetRootMotionMatrix(clip, LastFrame(clip), &last)) {
        if (upright) {
            qv_M33_MakeUpright(&first);
            qv_M33_MakeUpright(&last);
        }
        // Placing the last frame on this base gives RM(first) x local, the inverse cancelling
        // RM(last). With motion from z 0 to z 3 and the lump at z 10, the base is at z 7: the last
        // frame shows the lump at 10 and frame 0 at 7.
        skinned->baseTransform = Product(Product(Inverse(last), first), lump->localMatrix);
    } else {
        skinned->baseTransform = lump->localMatrix;
    }
    if (upright) qv_M33_MakeUpright(&skinned->baseTransform);
}

// Rewinds and detaches the clip, and with apply takes frame 0's motion out of the lump's matrix,
// leaving a placement that can serve as the next base. The clip is the one attached to the model,
// so with none attached the matrix is untouched.
SkinnedModel* qv_Animation_ResetRootMotion(Lump* lump, bool apply, bool keepPosition) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return nullptr;
    skinned->frame = 0;
    skinned->overlayFrame = 0;
    skinned->frameFraction = 0.0f;
    const qvAnimation* clip = skinned->animation;
    if (apply && clip && !RootMotionOff(skinned)) {
        qvM34& local = lump->localMatrix;
        if (!(clip->flags & kQvAnimFlag_KeepRotationOnReset) && !clip->rootMotionRotations.empty()) {
            qvM33 undo;
            qvQuat inverse;
            // The conjugate of a unit quaternion is its inverse. The product is formed on a 3x3
            // copy, so the matrix's translation row stays as it was.
            qv_Quat_Conjugate(&inverse, clip->rootMotionRotations[0]);
            qv_M33_FromQuat(&undo, inverse);
            qvM33 rotation;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) rotation.m[r][c] = local.m[r][c];
            }
            qv_M33_PostMul(&rotation, undo);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) local.m[r][c] = rotation.m[r][c];
            }
        }
        if (!clip->rootMotionPositions.empty()) {
            if (!keepPosition) {
                qvV3 along;
                // Uses the local rotation as just corrected above, so this step has to follow the
                // rotation step.
                qv_V3_MulM34RotationTo(&along, clip->rootMotionPositions[0], local);
                local.m[3][0] -= along.x;
                local.m[3][2] -= along.z;
            }
            // The height comes from the base, not from the motion: a clip that ends 0.3 above its
            // base drops back to the base height. This holds with keepPosition too, which
            // preserves x and z.
            local.m[3][1] = skinned->baseTransform.m[3][1];
        }
        // The matrix was edited in place and not through SetMatrix, so the change has to be
        // announced here.
        lump->MarkMatrixDirty();
    }
    // Happens even without apply. Until a clip is attached again, the time setters find no current
    // clip and set no frame.
    skinned->animation = nullptr;
    return skinned;
}

void qv_Animation_Detach(Lump* lump) {
    if (SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump)) skinned->animation = nullptr;
}

void qv_Animation_SetBaseTransform(Lump* lump, const qvM34& matrix) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return;
    skinned->baseTransform = matrix;
    // With a clip attached the lump stays put until root motion is next applied; without one it
    // moves at once.
    if (!skinned->animation) lump->SetMatrix(matrix);
}

// Takes whole loops off the time and returns the frame. Only times past the end are wrapped. The
// rate must not be 0, and with applyRootMotion the lump must carry a skinned model.
int qv_Animation_WrapTime(const qvAnimation* clip, Lump* lump, float* time, bool applyRootMotion) {
    QV_ASSERT_MSG(clip, "qv_Animation_WrapTime needs its clip");
    // A loop here is longer than the clip's duration by the tolerance. For 51 frames at 25 per
    // second, 4.5 s loses two loops and ends just under 0.5 s.
    const float loop = (static_cast<float>(LastFrame(clip)) + kQvPlaybackWrapTolerance) / static_cast<float>(clip->framesPerSecond);
    while (PastEnd(clip, *time)) {
        *time -= loop;
        if (applyRootMotion) {
            BankForward(lump, clip, true, true);
            qv_Animation_Attach(lump, clip, true, true);
        }
    }
    return static_cast<int>(static_cast<float>(clip->framesPerSecond) * *time + kQvPlaybackRoundingBias);
}

void qv_Animation_DisableRootMotion(Lump* lump) {
    if (SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump)) skinned->skinFlags.fetch_or(kQvSkin_RootMotionOff);
}

// Samples the pose at once, where the time setters record a frame and leave the pose pending. It
// does not attach the clip or check that it is the current one.
void qv_Animation_ApplyFrame(Lump* lump, const qvAnimation* clip, int frame, bool applyRootMotion) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return;
    if (!skinned->pose.empty()) qv_Animation_SampleFrame(clip, lump, skinned->mesh, frame, skinned->pose.data());
    if (applyRootMotion) PlaceAtFrame(lump, clip, frame);
    skinned->frame = static_cast<std::int16_t>(frame);
    skinned->frameFraction = 0.0f;
    skinned->skinFlags.fetch_or(kQvSkin_PosePending);
}

// Expects the clip to be attached already, though a wrap attaches it by itself. The returned time
// is the wrapped one, which the caller should carry into its next step.
float qv_Animation_SetTime(Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !clip || clip->framesPerSecond == 0) return 0.0f;
    // A single frame has duration 0, so the wrapping loops below could not make progress; such
    // clips are handled here and the time is returned unchanged.
    if (clip->frameCount < 2) {
        qv_Animation_ApplyFrame(lump, clip, 0, applyRootMotion);
        return time;
    }
    while (PastEnd(clip, time)) {
        // Here the loop is the exact duration: with 51 frames at 25 per second, 4.5 s becomes 2.5
        // and then 0.5.
        time -= clip->duration;
        if (applyRootMotion) BankForward(lump, clip, true, true);
        qv_Animation_Attach(lump, clip, applyRootMotion, applyRootMotion);
    }
    while (time < -kQvPlaybackWrapTolerance) {
        time += clip->duration;
        if (applyRootMotion) {
            // Backward playback leaves the clip at frame 0, so that placement is banked before the
            // clip is entered again from its end. A time of -0.5 s in a 2 s clip becomes 1.5 s.
            if (!RootMotionOff(skinned)) PlaceAtFrame(lump, clip, 0);
            qv_Animation_ResetRootMotion(lump, true, false);
        }
        qv_Animation_AttachReversed(lump, clip, applyRootMotion, applyRootMotion);
    }
    // The fields set below apply to whichever clip is attached, so a time for another clip is
    // refused with 0.
    if (skinned->animation != clip) return 0.0f;
    int frame = 0;
    float fraction = 0.0f;
    FrameOf(clip, time, &frame, &fraction);
    skinned->frame = static_cast<std::int16_t>(frame);
    if (fraction < kQvPlaybackSnapDown) {
        if (applyRootMotion) PlaceAtFrame(lump, clip, frame);
        skinned->frameFraction = 0.0f;
        skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    } else {
        if (applyRootMotion) qv_Animation_ApplyRootMotionLerp(lump, clip, fraction, frame);
        skinned->frameFraction = fraction;
        skinned->skinFlags.fetch_or(kQvSkin_PosePending | kQvSkin_LinearBlend);
    }
    return time;
}

float qv_Animation_SetTimeSlerp(Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion, bool loop) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !clip || clip->framesPerSecond == 0) return 0.0f;
    float used = time;
    if (loop) {
        while (PastEnd(clip, time)) {
            time -= clip->duration;
            if (applyRootMotion && !RootMotionOff(skinned)) PlaceAtFrame(lump, clip, LastFrame(clip));
            // The reset detaches the clip even when root motion is not applied, so the attach that
            // follows is needed in both cases.
            qv_Animation_ResetRootMotion(lump, applyRootMotion, false);
            qv_Animation_Attach(lump, clip, applyRootMotion, applyRootMotion);
        }
        while (time < -kQvPlaybackWrapTolerance) {
            time += clip->duration;
            if (applyRootMotion) {
                if (!RootMotionOff(skinned)) PlaceAtFrame(lump, clip, 0);
                qv_Animation_ResetRootMotion(lump, true, false);
            }
            qv_Animation_Attach(lump, clip, applyRootMotion, applyRootMotion);
        }
        used = time;
    } else {
        // Without looping only the time used for the frame is clamped; the return value stays as
        // passed. At 2.4 s a 2 s clip shows its end and 2.4 comes back, which tells the caller
        // that the clip has run out.
        used = time < 0.0f ? 0.0f : (time > clip->duration ? clip->duration : time);
    }
    // A clip that is not current would set a frame for another clip's evaluation.
    if (skinned->animation != clip) return 0.0f;
    int frame = 0;
    float fraction = 0.0f;
    FrameOf(clip, used, &frame, &fraction);
    skinned->frame = static_cast<std::int16_t>(frame);
    skinned->overlayAnimation = nullptr;
    if (fraction < kQvPlaybackSnapDown) {
        if (applyRootMotion) PlaceAtFrame(lump, clip, frame);
        skinned->frameFraction = 0.0f;
    } else {
        if (applyRootMotion) qv_Animation_ApplyRootMotionSlerp(lump, clip, fraction, frame);
        skinned->frameFraction = fraction;
    }
    // The spherical blend: a linear-blend mark left by earlier playback must not apply to this pose.
    skinned->skinFlags.fetch_and(~kQvSkin_LinearBlend);
    skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    return time;
}

namespace {

float SetTimeWithOverlay(Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion, const qvAnimation* overlay,
                         int overlayFrame, float weight, const qvM34* target, bool heightOnly) {
    // The time is set first because a wrap attaches the clip again, and that clears the overlay
    // stored below.
    const float used = qv_Animation_SetTime(lump, clip, time, applyRootMotion);
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return used;
    skinned->overlayAnimation = overlay;
    skinned->overlayFrame = static_cast<std::int16_t>(overlayFrame);
    skinned->overlayWeight = weight;
    if (target && applyRootMotion) {
        qvM34& local = lump->localMatrix;
        qvQuat from, to;
        qv_Quat_FromMatrix(&from, local);
        qv_Quat_FromMatrix(&to, *target);
        // The translation is saved before the matrix is rebuilt from the blended rotation, since
        // the lines below mix from the old values. At weight 0.25 a height of 1 and a target of 3
        // give 1.5.
        const qvV3 translation{local.m[3][0], local.m[3][1], local.m[3][2]};
        qv_M34_FromQuat(&local, qv_Pose_BlendNormalised(from, to, weight), false);
        local.m[3][1] = translation.y + (target->m[3][1] - translation.y) * weight;
        if (!heightOnly) {
            local.m[3][0] = translation.x + (target->m[3][0] - translation.x) * weight;
            local.m[3][2] = translation.z + (target->m[3][2] - translation.z) * weight;
        }
        lump->MarkMatrixDirty();
    }
    return used;
}

}  // namespace

float qv_Animation_SetTimeWithOverlay(Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion, const qvAnimation* overlay,
                                      int overlayFrame, float weight, const qvM34* target) {
    return SetTimeWithOverlay(lump, clip, time, applyRootMotion, overlay, overlayFrame, weight, target, false);
}

float qv_Animation_SetTimeWithOverlayHeight(Lump* lump, const qvAnimation* clip, float time, bool applyRootMotion,
                                            const qvAnimation* overlay, int overlayFrame, float weight, const qvM34* target) {
    return SetTimeWithOverlay(lump, clip, time, applyRootMotion, overlay, overlayFrame, weight, target, true);
}

// Ends forward playback: the lump is placed at the last frame, then the reset takes frame 0's
// motion out and detaches. The reset uses the attached clip, so the clip passed should be that
// one. Without apply the lump does not move.
void qv_Animation_FinishAtEnd(Lump* lump, const qvAnimation* clip, bool apply) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !clip) return;
    if (apply && !RootMotionOff(skinned)) PlaceAtFrame(lump, clip, LastFrame(clip));
    qv_Animation_ResetRootMotion(lump, apply, false);
}

// The counterpart for backward playback, which ends at frame 0, so that frame is placed before the
// reset.
void qv_Animation_FinishAtStart(Lump* lump, const qvAnimation* clip) {
    SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !clip) return;
    if (!RootMotionOff(skinned)) PlaceAtFrame(lump, clip, 0);
    qv_Animation_ResetRootMotion(lump, true, false);
}
