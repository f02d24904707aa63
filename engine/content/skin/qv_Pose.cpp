// Pose evaluation: sampling, interpolation, blending, overlays and the lazy evaluation of a pending pose.
#include "engine/content/skin/qv_Pose.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_BoneLumps.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Below this length a normalised blend has no direction left (two opposite rotations met halfway).
constexpr float kQvBlendMinLength = 1e-12f;

// A skeleton evaluation can place: one top-level bone inside the bone list, and no more bones than the
// scratch holds.
bool Evaluable(const QV::ModelSkeleton* skeleton) {
    // The walks index stack arrays of kQvPoseMaxBones entries by bone without testing again, so
    // each sampling or solving function has to pass this check first.
    return skeleton && !skeleton->bones.empty() && skeleton->bones.size() <= static_cast<std::size_t>(kQvPoseMaxBones) &&
           skeleton->rootBone >= 0 && static_cast<std::size_t>(skeleton->rootBone) < skeleton->bones.size();
}


qvQuat BlendNormalised(const qvQuat& a, const qvQuat& b, float t) { return qv_Pose_BlendNormalised(a, b, t); }

qvQuat BlendSpherical(const qvQuat& a, const qvQuat& b, float t) {
    qvQuat r;
    qv_Quat_Slerp(&r, a, b, t, 0);
    return r;
}

using BlendFn = qvQuat (*)(const qvQuat& a, const qvQuat& b, float t);

// The frame index a clip shows for frame (wrapping past the end); -1 for a negative frame.
std::int64_t WrapFrame(const qvAnimation* clip, int frame) {
    // An empty clip is caught before the modulo. Frame 31 of a 30-frame clip gives 1. The 64-bit
    // result holds the whole unsigned range as well as -1.
    if (frame < 0 || clip->frameCount == 0) return -1;
    return static_cast<std::uint32_t>(frame) % clip->frameCount;
}

// The track that drives each skeleton bone: the bone itself when the clip shares the skeleton's bone
// map, else the remap table's entry. Null when the clip cannot drive this skeleton.
struct TrackMap {
    const std::uint8_t* remap = nullptr;
    bool direct = false;

    static TrackMap Of(const qvAnimation* clip, const QV::ModelSkeleton* skeleton) {
        TrackMap map;
        // With equal slots the bone index is the track index. Otherwise the remap table is read at
        // every bone index, so a bone map with fewer entries than the skeleton has bones is turned
        // down; both members then keep their defaults and Usable() is false.
        if (clip->boneMapSlot == skeleton->boneMapSlot) {
            map.direct = true;
        } else if (qv_Skeleton_GetBoneMapCount(skeleton->boneMapSlot) >= static_cast<int>(skeleton->bones.size())) {
            // The table has one entry per bone of the skeleton's map.
            map.remap = qv_Skeleton_GetBoneRemap(clip->boneMapSlot, skeleton->boneMapSlot);
        }
        return map;
    }
    bool Usable() const { return direct || remap; }
    // The track of bone b, or -1 when it has none in this clip.
    std::int64_t Track(std::size_t b, const qvAnimation* clip) const {
        // Call this only on a usable map, since remap is read without a null test. A track at or
        // past trackCount counts as none: entry 70 in a clip of 60 tracks gives -1, and so does
        // bone 60 of a larger skeleton mapped directly.
        const std::int64_t track = direct ? static_cast<std::int64_t>(b) : remap[b];
        return track < clip->trackCount ? track : -1;
    }
};

void SolveWalk(QV::Lump* lump, const QV::ModelSkeleton& skeleton, int root, qvBonePose* pose, const qvV3* offsets,
               const qvQuat* rotations, std::uint32_t rotationCount) {
    const QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    // Without a skinned model the mask is 0 and no bone lumps apply, so the walk just copies
    // rotations, if given, and places the bones.
    const std::uint32_t mask = skinned ? skinned->modifiedBoneMask : 0;
    const qvQuat offset = skinned ? skinned->boneRotationOffset : qvQuat{0.0f, 0.0f, 0.0f, 1.0f};
    // Bound bone lumps drive their bones; world-absolute ones are seen from the skinned lump's world turn.
    const QV::BoneAttachmentTable* table = skinned && (skinned->skinFlags.load() & kQvSkin_BoneLumpsBound) && skeleton.attachments
                                               ? &*skeleton.attachments
                                               : nullptr;
    qvQuat inverseTurn{0.0f, 0.0f, 0.0f, 1.0f};
    // The inverse turn is the same for the whole walk, so it is worked out once, and only when
    // some lump may need it. The conjugate serves as the inverse because a rotation's quaternion
    // has unit length.
    if (table) {
        qvM34 world;
        QV::Lump::GetRelativeMatrix(&world, lump, nullptr);
        qv_Quat_FromMatrix(&inverseTurn, world);
        qv_Quat_ConjugateInPlace(&inverseTurn);
    }
    const auto& bones = skeleton.bones;
    const int count = static_cast<int>(bones.size());
    // The walk starts below the root and does not write the root itself: its rotation and position
    // must already be in the pose, and a mask bit set for it has no effect here.
    int bone = bones[static_cast<std::size_t>(root)].firstChild;
    // Each bone is placed after its parent, so one pass over the first-child / next-sibling links does.
    // Bounded by the bone count, so that links that loop (a damaged skeleton) cannot hold the walk.
    for (int placed = 0; bone >= 0 && bone < count && bone != root && placed < count; ++placed) {
        const QV::ModelSkeletonBone& record = bones[static_cast<std::size_t>(bone)];
        qvBonePose& here = pose[bone];
        // The clip's rotation must land before the offset below, or it would wipe the offset out.
        // Bones at or past rotationCount keep the rotation the pose already holds.
        if (rotations && static_cast<std::uint32_t>(bone) < rotationCount) here.rotation = rotations[bone];
        // Bones 32 apart share a mask bit: bit 3 selects bones 3, 35 and 67. The offset is
        // multiplied into the stored rotation, so a second walk over the same pose adds it again
        // unless the rotations are written afresh or the mask is cleared, as
        // qv_Animation_ApplyOverlay does.
        if (mask & (1u << (static_cast<unsigned>(bone) % 32u))) qv_Quat_PreMulInPlace(&here.rotation, offset);
        const int parent = record.parent;
        if (parent >= 0 && parent < count) {
            // Rotations are relative to the figure, not to the parent, so the parent's rotation
            // turns the offset but is not multiplied into the child's. With an unturned parent at
            // (0, 10, 0) and an offset of (0, 2, 0) the bone lands at (0, 12, 0).
            const qvBonePose& up = pose[parent];
            qvV3 turned;
            qv_Quat_Rotate(&turned, offsets[bone], up.rotation);
            here.position = {up.position.x + turned.x, up.position.y + turned.y, up.position.z + turned.z};
        }
        // A bone driven by its lump has placed its subtree already.
        const bool childrenPlaced = table && record.attachment < table->count &&
                                    qv_Skeleton_ApplyBoneLump(lump, *table, bone, skeleton, pose, inverseTurn, rotations, rotationCount, offsets) == 0;
        // Going down after qv_Skeleton_ApplyBoneLump returned 0 would place the children a second
        // time and undo its work.
        if (record.firstChild >= 0 && !childrenPlaced) {
            bone = record.firstChild;
            continue;
        }
        // With no child to visit, the walk climbs until a bone has a next sibling. If root 0 has
        // children 1 and 4, and 1 has the single child 2, then after 2 it climbs to 1 and goes on
        // to 4; after 4 it reaches the root and bone stays -1, which ends the outer loop. Stopping
        // at the root also keeps the root's own siblings out.
        int at = bone;
        bone = -1;
        for (int climbed = 0; at >= 0 && at < count && at != root && climbed < count; ++climbed) {
            const QV::ModelSkeletonBone& step = bones[static_cast<std::size_t>(at)];
            if (step.nextSibling >= 0) {
                bone = step.nextSibling;
                break;
            }
            at = step.parent;
        }
    }
}

// The rotations of one frame (or between two) into the pose for every bone the clip drives, and the
// root position; false when the clip cannot drive the skeleton.
bool SampleInto(const qvAnimation* clip, const QV::ModelSkeleton& skeleton, std::int64_t f0, std::int64_t f1, float t, BlendFn blend,
                qvBonePose* pose) {
    const TrackMap map = TrackMap::Of(clip, &skeleton);
    if (!map.Usable()) return false;
    // The frame numbers are used as given, so callers must have wrapped or checked them against
    // frameCount.
    const qvQuat* a = clip->Frame(static_cast<std::uint32_t>(f0));
    const qvQuat* b = clip->Frame(static_cast<std::uint32_t>(f1));
    for (std::size_t bone = 0; bone < skeleton.bones.size(); ++bone) {
        const std::int64_t track = map.Track(bone, clip);
        // A bone without a track keeps the rotation the pose held before, so the pose should hold
        // something sensible on entry.
        if (track < 0) continue;
        // A null blend copies frame f0 exactly, and t then plays no part in the rotations.
        pose[bone].rotation = blend ? blend(a[track], b[track], t) : a[track];
    }
    const std::size_t root = static_cast<std::size_t>(skeleton.rootBone);
    // The root is the one bone whose position comes from the clip; the others are placed by the
    // walk afterwards. With f0 equal to f1 this is simply that frame's translation.
    qv_V3_Lerp(&pose[root].position, clip->rootTranslations[static_cast<std::size_t>(f0)], clip->rootTranslations[static_cast<std::size_t>(f1)], t);
    return true;
}

void SampleBetween(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, float t, BlendFn blend, qvBonePose* pose) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!clip || !Evaluable(skeleton) || frame < 0) return;
    const auto last = static_cast<std::int64_t>(clip->frameCount) - 1;
    // Frames do not wrap here, unlike in qv_Animation_SampleFrame. With 30 frames, frame 28 at t
    // 0.5 mixes 28 and 29, and frame 29 at t 0 uses 29 twice; frame 29 at t 0.5 and frame 30 both
    // leave the pose alone. An empty clip has last at -1 and is turned away too.
    if (frame > last || (frame == last && t != 0.0f)) return;
    const std::int64_t next = frame == last ? frame : frame + 1;
    if (!SampleInto(clip, *skeleton, frame, next, t, blend, pose)) return;
    qvV3 offsets[kQvPoseMaxBones];
    // Offsets stored per frame are taken from the earlier frame and not interpolated. The solve
    // reads the rotations SampleInto has just written, so it has to come second.
    qv_Skeleton_SolvePose(lump, model, skeleton->rootBone, pose, qv_Animation_GetTrackOffsets(clip, lump, frame, model, offsets));
}

void Blend(const qvAnimation* clipA, QV::Lump* lump, const QV::Model* model, const qvAnimation* clipB, int frameA, int frameB, float t,
           bool spherical, qvBonePose* pose) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!clipA || !clipB || !Evaluable(skeleton)) return;
    // Each clip wraps by its own length, so the two may have different frame counts.
    const std::int64_t fa = WrapFrame(clipA, frameA);
    const std::int64_t fb = WrapFrame(clipB, frameB);
    if (fa < 0 || fb < 0) return;
    const TrackMap mapA = TrackMap::Of(clipA, skeleton);
    const TrackMap mapB = TrackMap::Of(clipB, skeleton);
    if (!mapA.Usable() || !mapB.Usable()) return;
    const qvQuat* a = clipA->Frame(static_cast<std::uint32_t>(fa));
    const qvQuat* b = clipB->Frame(static_cast<std::uint32_t>(fb));
    const BlendFn blend = spherical ? BlendSpherical : BlendNormalised;
    for (std::size_t bone = 0; bone < skeleton->bones.size(); ++bone) {
        const std::int64_t ta = mapA.Track(bone, clipA);
        const std::int64_t tb = mapB.Track(bone, clipB);
        // A bone needs a track in both clips. One driven by a single clip keeps its previous
        // rotation instead of taking that clip's.
        if (ta < 0 || tb < 0) continue;
        pose[bone].rotation = blend(a[ta], b[tb], t);
    }
    const std::size_t root = static_cast<std::size_t>(skeleton->rootBone);
    const qvV3& rootA = clipA->rootTranslations[static_cast<std::size_t>(fa)];
    // The two forms differ for the root as well. With the root at height 10 in clip A and 20 in
    // clip B, t 0.5 gives 15 in the linear form, while the spherical form stays at 10 for any t.
    if (spherical) {
        pose[root].position = rootA;
    } else {
        qv_V3_Lerp(&pose[root].position, rootA, clipB->rootTranslations[static_cast<std::size_t>(fb)], t);
    }
    qvV3 offsets[kQvPoseMaxBones];
    // Bone offsets come from clip A alone, so even at t 1 the figure has clip A's proportions
    // wherever that clip carries offsets.
    qv_Skeleton_SolvePose(lump, model, skeleton->rootBone, pose, qv_Animation_GetTrackOffsets(clipA, lump, frameA, model, offsets));
}

// A skeleton too large to evaluate is named once per instance.
void ReportRefused(QV::SkinnedModel* skinned, const QV::ModelSkeleton* skeleton) {
    // The flag is set on the first report and keeps a figure that is asked for a pose again and
    // again from filling the log.
    if (!skeleton || skinned->evaluationRefused) return;
    skinned->evaluationRefused = true;
    qv_Log("skinned model %s: %zu bones, more than the %d a pose can be evaluated for",
           skinned->mesh && skinned->mesh->name ? skinned->mesh->name : "(unnamed)", skeleton->bones.size(), kQvPoseMaxBones);
}

}  // namespace

qvQuat qv_Pose_BlendNormalised(const qvQuat& a, const qvQuat& b, float t) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so a negative dot product flips b's weight to blend the
    // short way round. For a (0, 0, 0, 1), b (0, 0, 0, -1) and t 0.5 the weights are 0.5 and -0.5
    // and w sums to 1; without the flip the sum would be zero.
    const float tb = dot < 0.0f ? -t : t;
    const float ta = 1.0f - t;
    const qvQuat r{a.x * ta + b.x * tb, a.y * ta + b.y * tb, a.z * ta + b.z * tb, a.w * ta + b.w * tb};
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    // Written as a negated comparison so that a NaN length also returns a. For unit inputs and t
    // from 0 to 1 the length does not fall below about 0.707, so this branch is for degenerate
    // input.
    if (!(length >= kQvBlendMinLength)) return a;
    const float inverse = 1.0f / length;
    return {r.x * inverse, r.y * inverse, r.z * inverse, r.w * inverse};
}

const qvV3* qv_Animation_GetTrackOffsets(const qvAnimation* clip, QV::Lump* lump, int frame, const QV::Model* model, qvV3* scratch) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton) return scratch;
    // scratch needs room for this many entries. The result points into scratch, so it is valid
    // only as long as the caller's array.
    const std::size_t bones = std::min(skeleton->bones.size(), static_cast<std::size_t>(kQvPoseMaxBones));
    const qvV3* source = nullptr;
    if (clip && !clip->trackOffsets.empty()) {
        const std::size_t tracks = clip->trackCount;
        // One offset per track for the whole clip; this flag wins when both are set. A list too
        // short for its flag leaves source null, and the offsets then come from the modifier or
        // the skeleton as if the clip had none.
        if (clip->flags & kQvAnimFlag_TrackOffsets) {
            if (clip->trackOffsets.size() >= tracks) source = clip->trackOffsets.data();
        } else if (clip->flags & kQvAnimFlag_FrameOffsets) {
            const std::int64_t f = WrapFrame(clip, frame);
            // Frame f's block starts at f * tracks. With 60 tracks, frame 2 uses entries 120 to
            // 179, so the list must hold at least 180.
            if (f >= 0 && clip->trackOffsets.size() >= (static_cast<std::size_t>(f) + 1) * tracks) {
                source = clip->trackOffsets.data() + static_cast<std::size_t>(f) * tracks;
            }
        }
    }
    if (source) {
        const TrackMap map = TrackMap::Of(clip, skeleton);
        for (std::size_t b = 0; b < bones; ++b) {
            // The offsets are stored by track and wanted by bone. A bone the clip does not drive
            // gets the skeleton's own offset; the modifier is not consulted on this path.
            const std::int64_t track = map.Usable() ? map.Track(b, clip) : -1;
            scratch[b] = track >= 0 ? source[track] : skeleton->bones[b].offset;
        }
        return scratch;
    }
    const QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::SkinnedModelModifier* modifier = skinned ? skinned->modifier : nullptr;
    for (std::size_t b = 0; b < bones; ++b) {
        // A modifier's list may be shorter than the skeleton; the bones past its end use the
        // skeleton's offsets.
        scratch[b] = modifier && b < modifier->boneOffsets.size() ? modifier->boneOffsets[b] : skeleton->bones[b].offset;
    }
    return scratch;
}

void qv_Skeleton_SolvePose(QV::Lump* lump, const QV::Model* model, int root, qvBonePose* pose, const qvV3* offsets) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // Any bone of the skeleton may be the root here, in which case only the bones below it are
    // placed.
    if (!Evaluable(skeleton) || root < 0 || static_cast<std::size_t>(root) >= skeleton->bones.size()) return;
    SolveWalk(lump, *skeleton, root, pose, offsets, nullptr, 0);
}

void qv_Skeleton_CopyAndSolvePose(QV::Lump* lump, const QV::Model* model, int root, qvBonePose* pose, const qvV3* offsets,
                                  const qvQuat* rotations, std::uint32_t rotationCount) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!Evaluable(skeleton) || root < 0 || static_cast<std::size_t>(root) >= skeleton->bones.size()) return;
    // The rotation of the root itself is not copied, so the caller sets it beforehand, as
    // qv_Animation_SampleFrame does.
    SolveWalk(lump, *skeleton, root, pose, offsets, rotations, rotationCount);
}

void qv_Animation_SampleFrame(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, qvBonePose* pose) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!clip || !Evaluable(skeleton)) return;
    const std::int64_t f = WrapFrame(clip, frame);
    if (f < 0) return;
    const int root = skeleton->rootBone;
    qvV3 offsets[kQvPoseMaxBones];
    const qvV3* placed = qv_Animation_GetTrackOffsets(clip, lump, static_cast<int>(f), model, offsets);
    const qvQuat* rotations = clip->Frame(static_cast<std::uint32_t>(f));
    // With a shared bone map the tracks line up with the bones, so the walk can copy each rotation
    // as it places the bone, in a single pass. The root's position and rotation are set here
    // because the walk starts at its children.
    if (clip->boneMapSlot == skeleton->boneMapSlot) {
        pose[root].position = clip->rootTranslations[static_cast<std::size_t>(f)];
        if (static_cast<std::uint32_t>(root) < clip->trackCount) pose[root].rotation = rotations[root];
        qv_Skeleton_CopyAndSolvePose(lump, model, root, pose, placed, rotations, clip->trackCount);
        return;
    }
    // With a different bone map the rotations, the root's included, are first spread over the
    // bones through the remap table, and the walk then places what it finds in the pose.
    if (!SampleInto(clip, *skeleton, f, f, 0.0f, nullptr, pose)) return;
    qv_Skeleton_SolvePose(lump, model, root, pose, placed);
}

void qv_Animation_SampleLerp(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, float t, qvBonePose* pose) {
    SampleBetween(clip, lump, model, frame, t, BlendNormalised, pose);
}

void qv_Animation_SampleSlerp(const qvAnimation* clip, QV::Lump* lump, const QV::Model* model, int frame, float t, qvBonePose* pose) {
    SampleBetween(clip, lump, model, frame, t, BlendSpherical, pose);
}

void qv_Animation_BlendLerp(const qvAnimation* a, QV::Lump* lump, const QV::Model* model, const qvAnimation* b, int frameA, int frameB,
                            float t, qvBonePose* pose) {
    Blend(a, lump, model, b, frameA, frameB, t, false, pose);
}

void qv_Animation_BlendSlerp(const qvAnimation* a, QV::Lump* lump, const QV::Model* model, const qvAnimation* b, int frameA, int frameB,
                             float t, qvBonePose* pose) {
    Blend(a, lump, model, b, frameA, frameB, t, true, pose);
}

void qv_Animation_ApplyOverlay(const qvAnimation* overlay, QV::Lump* lump, const QV::Model* model, qvBonePose* pose, int frame,
                               float weight) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!overlay || !Evaluable(skeleton)) return;
    const std::size_t bones = skeleton->bones.size();
    qvBonePose layer[kQvPoseMaxBones];
    // The layer starts as a copy of the pose, so a bone the overlay does not drive is blended with
    // itself and stays as it was. The same holds for all rotations when the overlay's frame is
    // negative and nothing is sampled.
    for (std::size_t b = 0; b < bones; ++b) layer[b] = pose[b];
    qv_Animation_SampleFrame(overlay, nullptr, model, frame, layer);
    // Only the layer's rotations and root position are used; its other bone positions are dropped,
    // because the solve below places the bones again from the blended rotations.
    for (std::size_t b = 0; b < bones; ++b) pose[b].rotation = BlendNormalised(pose[b].rotation, layer[b].rotation, weight);
    const std::size_t root = static_cast<std::size_t>(skeleton->rootBone);
    qv_V3_Lerp(&pose[root].position, pose[root].position, layer[root].position, weight);
    // The overlay's own placement, without the bone-rotation offset applied a second time.
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const std::uint32_t mask = skinned ? skinned->modifiedBoneMask : 0;
    // The mask must be put back after the solve, so a return added between the two would lose the
    // figure's bone offset for good.
    if (skinned) skinned->modifiedBoneMask = 0;
    qvV3 offsets[kQvPoseMaxBones];
    qv_Skeleton_SolvePose(lump, model, skeleton->rootBone, pose, qv_Animation_GetTrackOffsets(overlay, lump, frame, model, offsets));
    if (skinned) skinned->modifiedBoneMask = mask;
}

bool qv_Animation_ApplyPendingPose(QV::Lump* lump, const QV::Model* model) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned) return false;
    if (!model) model = skinned->mesh;
    // Exactly one caller takes a pending pose; the others find the flag already clear.
    std::uint32_t seen = skinned->skinFlags.load();
    // A failed exchange reloads seen, so the flag is tested again on each round and a change to
    // another flag in the meantime is not lost. A false result does not mean the pose is finished:
    // another thread may have taken it and still be working.
    do {
        if (!(seen & kQvSkin_PosePending)) return false;
    } while (!skinned->skinFlags.compare_exchange_weak(seen, seen & ~kQvSkin_PosePending));
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton) return false;
    // The pending flag is already cleared, so a refused pose is not tried again until something
    // raises the flag anew. The pose may hold more entries than the skeleton has bones, but not
    // fewer.
    if (!Evaluable(skeleton) || skinned->pose.size() < skeleton->bones.size()) {
        ReportRefused(skinned, skeleton);
        return false;
    }
    qvBonePose* pose = skinned->pose.data();
    const std::uint32_t flags = skinned->skinFlags.load();
    // A negative frame marks a pose written directly, such as a cross-fade: clip and overlay are
    // both passed over and only the palette is marked.
    if (skinned->frame >= 0) {
        if (!skinned->animation) {
            // No current clip: the pose stays as it was set, and an overlay still lies over it.
        } else if (skinned->frameFraction > 0.0f) {
            if (flags & kQvSkin_LinearBlend) {
                qv_Animation_SampleLerp(skinned->animation, lump, model, skinned->frame, skinned->frameFraction, pose);
            } else {
                qv_Animation_SampleSlerp(skinned->animation, lump, model, skinned->frame, skinned->frameFraction, pose);
            }
        } else {
            // A fraction of 0 needs no second frame and goes through the sampler that wraps, so a
            // frame number past the end still shows a frame of the clip.
            qv_Animation_SampleFrame(skinned->animation, lump, model, skinned->frame, pose);
        }
        if (skinned->overlayAnimation) {
            qv_Animation_ApplyOverlay(skinned->overlayAnimation, lump, model, pose, skinned->overlayFrame, skinned->overlayWeight);
        }
    }
    // Released after the pose is complete, so a reader that sees the flag sees the whole pose.
    skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty, std::memory_order_release);
    // True tells the caller that this very call took the pending pose and completed it.
    return true;
}

void qv_Skeleton_GetBindPose(const QV::Model* model, qvBonePose* pose) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton) return;
    // There is no kQvPoseMaxBones limit here: the caller's pose must have room for every bone of
    // the skeleton. Positions are copied as stored, without a walk.
    for (std::size_t b = 0; b < skeleton->bones.size(); ++b) {
        const QV::ModelSkeletonBone& bone = skeleton->bones[b];
        pose[b].rotation = {bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]};
        pose[b].position = bone.position;
    }
}
