// Root motion: extraction from reference bones, blending two clips' root motion, editing, bind frames.
#include "engine/content/skin/qv_RootMotion.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Below these a direction or a travel has no usable length.
constexpr float kQvTravelMinLength = 1.1920929e-7f;
constexpr qvV3 kQvForward{0.0f, 0.0f, 1.0f};
constexpr qvV3 kQvUp{0.0f, 1.0f, 0.0f};
// Sizes every array in NamedBones and matches the three name parameters of the public functions.
constexpr int kQvMaxNamedBones = 3;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

qvV3 Turn(const qvV3& v, const qvQuat& q) {
    qvV3 out;
    qv_Quat_Rotate(&out, v, q);
    return out;
}

// Unit length, or (1, 0, 0) for a vector too short to have a direction.
qvV3 Direction(const qvV3& v) {
    // The squared length is tested before the root and the division, so a zero vector never
    // divides by zero. For example (3, 0, 4) has squared length 25 and gives (0.6, 0, 0.8).
    const float lengthSquared = qv_V3_LengthSquared(v);
    if (lengthSquared <= kQvSkinDirectionMinLengthSquared) return {1.0f, 0.0f, 0.0f};
    return Scale(v, 1.0f / std::sqrt(lengthSquared));
}

qvQuat Normalised(const qvQuat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length also ends in the identity, not only a
    // zero one.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// This equals the inverse only for a unit quaternion, which is what the callers here rely on when
// they undo a rotation.
qvQuat Conjugate(const qvQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

qvQuat Product(const qvQuat& a, const qvQuat& b) {
    qvQuat out;
    qv_Quat_Mul(&out, a, b);
    return out;
}

// Turns every root-motion rotation by q and every position by q about the first position.
void RotateAboutStart(qvAnimation* clip, const qvQuat& q) {
    // Copied, not referenced, because the loop overwrites entry 0 while later frames still need
    // the old start. q is read again for each frame, so it must not refer to an element of
    // rootMotionRotations.
    const qvV3 start = clip->rootMotionPositions[0];
    for (std::uint32_t i = 0; i < clip->frameCount; ++i) {
        clip->rootMotionRotations[i] = Product(q, clip->rootMotionRotations[i]);
        // Frame 0 has a zero offset and stays put. With start (1, 0, 0) and a quarter turn that
        // takes +Z to +X, a position (1, 0, 2) has offset (0, 0, 2), which becomes (2, 0, 0) and
        // lands on (3, 0, 0).
        clip->rootMotionPositions[i] = Add(start, Turn(Sub(clip->rootMotionPositions[i], start), q));
    }
}

// Composes motion and base in the same order as playback of a single clip, then marks the matrix
// dirty once the new value is in place.
void Place(QV::Lump* lump, const qvQuat& rotation, const qvV3& position, const qvM34& base) {
    qvM34 motion;
    qv_M34_FromQuat(&motion, rotation, false);
    motion.m[3][0] = position.x;
    motion.m[3][1] = position.y;
    motion.m[3][2] = position.z;
    qv_M34_Mul(&lump->localMatrix, motion, base);
    lump->MarkMatrixDirty();
}

// Blends from A's frame f towards a target built on B's first frame. Both clips need root motion,
// otherwise the lump keeps its matrix; t = 0 gives A's own motion and t = 1 the target.
void BlendRootMotion(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frame, float t, bool spherical) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    if (!skinned || !(a && a->HasRootMotion()) || !(b && b->HasRootMotion()) || frame < 0) return;
    const std::size_t f = static_cast<std::uint32_t>(frame) % a->frameCount;
    qvQuat targetRotation = b->rootMotionRotations[0];
    qvV3 targetPosition = b->rootMotionPositions[0];
    const bool off = (skinned->skinFlags.load() & kQvSkin_RootMotionOff) != 0;
    // The travel is continued except in the linear blend with kQvSkin_RootMotionOff set, where the
    // target stays B's first frame as stored.
    if (spherical || !off) {
        targetRotation = Product(Product(a->rootMotionRotations[f], Conjugate(a->rootMotionRotations[0])), b->rootMotionRotations[0]);
        // A's travel since its first frame is added to B's start. If A goes from z = 0 to z = 5
        // and B starts at z = 2, the target is z = 7, and t = 0.5 places the lump at z = 6. The
        // rotation above is carried over in the same way.
        targetPosition = Add(b->rootMotionPositions[0], Sub(a->rootMotionPositions[f], a->rootMotionPositions[0]));
    }
    qvQuat rotation;
    if (spherical) {
        qv_Quat_Slerp(&rotation, a->rootMotionRotations[f], targetRotation, t, 0);
    } else {
        rotation = qv_Pose_BlendNormalised(a->rootMotionRotations[f], targetRotation, t);
    }
    qvV3 position;
    qv_V3_Lerp(&position, a->rootMotionPositions[f], targetPosition, t);
    Place(lump, rotation, position, skinned->baseTransform);
}

// Up to three bones found by name, evenly weighted, with the model-space direction and up turned into each
// bone's bind frame (and the caller's points, when given, kept with the bones found).
struct NamedBones {
    // Entries 0 to count - 1 are filled in all the arrays, packed in the order of the names that
    // were found.
    int count = 0;
    int found[kQvMaxNamedBones] = {};
    float weights[kQvMaxNamedBones] = {};
    qvV3 forward[kQvMaxNamedBones] = {};
    qvV3 up[kQvMaxNamedBones] = {};
    qvV3 points[kQvMaxNamedBones] = {};

    // Appends from count, so call it once on a fresh object. A name given twice takes two entries
    // and so counts with double weight. Returns false when no name was found.
    bool Find(const QV::Model* model, const qvV3& direction, const char* name1, const char* name2, const char* name3, const qvV3* given) {
        const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
        const char* names[kQvMaxNamedBones] = {name1, name2, name3};
        for (int i = 0; i < kQvMaxNamedBones; ++i) {
            const int bone = names[i] ? qv_Skeleton_FindBone(model, names[i]) : -1;
            // Null names, unknown names and indices outside the skeleton are passed over without
            // leaving a gap in the arrays.
            if (bone < 0 || !skeleton || static_cast<std::size_t>(bone) >= skeleton->bones.size()) continue;
            const QV::ModelSkeletonBone& record = skeleton->bones[static_cast<std::size_t>(bone)];
            const qvQuat bind{record.rotation[0], record.rotation[1], record.rotation[2], record.rotation[3]};
            found[count] = bone;
            // Stored in the bone's own frame, the direction comes back unchanged when turned by
            // the bind rotation. Turned by a posed rotation instead, it shows how far the bone has
            // swung from its bind pose.
            qv_Quat_InvRotate(&forward[count], direction, bind);
            qv_Quat_InvRotate(&up[count], kQvUp, bind);
            // given is indexed by name, points by bone found: when only the second name exists,
            // points[0] takes given[1].
            points[count] = given ? given[i] : qvV3{0.0f, 0.0f, 0.0f};
            ++count;
        }
        // The weights wait for the final count so that they add up to 1: two bones found get 0.5
        // each.
        for (int i = 0; i < count; ++i) weights[i] = 1.0f / static_cast<float>(count);
        return count > 0;
    }
};

}  // namespace

// For each frame, the reference bones are measured in the sampled pose, a position and heading are
// formed from them, and the clip's root translation and tracks are rewritten relative to that.
// Applying the stored root motion to the rewritten frame gives the old pose back. The weights
// should add up to 1: the directions are normalised afterwards, but the position is not.
bool qv_Animation_ExtractRootMotion(qvAnimation* clip, const QV::Model* model, bool keepHeight, const qvRootMotionBones& bones) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!clip || !skeleton || skeleton->bones.empty() || skeleton->bones.size() > static_cast<std::size_t>(kQvPoseMaxBones)) return false;
    const std::size_t boneCount = skeleton->bones.size();
    for (int k = 0; k < bones.count; ++k) {
        // All indices are checked before the first write, so a refused call leaves the clip,
        // including its earlier root motion, unchanged.
        if (bones.bones[k] < 0 || static_cast<std::size_t>(bones.bones[k]) >= boneCount) return false;
    }
    const bool oriented = bones.forward || bones.up;
    // Earlier root motion is replaced (the arrays are the clip's own, so nothing is lost track of).
    clip->rootMotionPositions.assign(clip->frameCount, qvV3{0.0f, 0.0f, 0.0f});
    clip->rootMotionRotations.assign(clip->frameCount, qvQuat{0.0f, 0.0f, 0.0f, 1.0f});
    std::vector<qvBonePose> pose(boneCount);
    // Gives every entry a valid rotation and position before the first sample is taken.
    qv_Skeleton_GetBindPose(model, pose.data());
    for (std::uint32_t f = 0; f < clip->frameCount; ++f) {
        // Sampling must come before this frame's translation and tracks are rewritten below, since
        // it reads them. No lump is passed, so the result does not depend on the corrections or
        // offset modifier of any one lump.
        qv_Animation_SampleFrame(clip, nullptr, model, static_cast<int>(f), pose.data());
        qvV3 p{0.0f, 0.0f, 0.0f};
        qvV3 forward{0.0f, 0.0f, 0.0f};
        qvV3 up{0.0f, 0.0f, 0.0f};
        for (int k = 0; k < bones.count; ++k) {
            const qvBonePose& bone = pose[static_cast<std::size_t>(bones.bones[k])];
            const float w = bones.weights[k];
            // The point lies in the bone's own frame, so it is turned by the posed rotation before
            // it is added to the bone's position.
            const qvV3 at = bones.points ? Add(bone.position, Turn(bones.points[k], bone.rotation)) : bone.position;
            p = Add(p, Scale(at, w));
            if (bones.forward) forward = Add(forward, Scale(Turn(bones.forward[k], bone.rotation), w));
            if (bones.up) up = Add(up, Scale(Turn(bones.up[k], bone.rotation), w));
        }
        // The height taken out here stays with the bones. A root at (2, 1, 5) used as its own
        // reference gives p = (2, 0, 5) and leaves the translation (0, 1, 0).
        if (!keepHeight) p.y = 0.0f;
        const qvV3 relative = Sub(clip->rootTranslations[f], p);
        qvQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
        if (oriented) {
            // Either direction may be missing and then takes the model's axis. Up is kept exactly
            // and forward is bent to be square to it: up (0, 1, 0) with forward (0, 0.6, 0.8)
            // gives x = (1, 0, 0) and z = (0, 0, 1).
            const qvV3 u = Direction(bones.up ? up : kQvUp);
            const qvV3 fwd = Direction(bones.forward ? forward : kQvForward);
            // When forward runs parallel to up the product is zero, and Direction supplies (1, 0,
            // 0) instead.
            const qvV3 x = Direction(qv_V3_CrossOf(u, fwd));
            const qvV3 z = Direction(qv_V3_CrossOf(x, u));
            const qvM33 rows{{{x.x, x.y, x.z}, {u.x, u.y, u.z}, {z.x, z.y, z.z}}};
            qv_Quat_FromMatrix(&rotation, rows);
            qvV3 back;
            // The translation relative to p is expressed in the heading's frame; turning it by the
            // heading and adding p restores the old root position.
            qv_Quat_InvRotate(&back, relative, rotation);
            clip->rootTranslations[f] = back;
            const qvQuat undo = Conjugate(rotation);
            qvQuat* tracks = clip->Frame(f);
            // Every track is corrected, not just the root's, because bone rotations are absolute
            // and do not inherit a change from their parent. Normalising removes the length error
            // of the product.
            for (std::uint32_t k = 0; k < clip->trackCount; ++k) tracks[k] = Normalised(Product(undo, tracks[k]));
        } else {
            clip->rootTranslations[f] = relative;
        }
        clip->rootMotionRotations[f] = rotation;
        clip->rootMotionPositions[f] = p;
    }
    return true;
}

// Only forward is given, so up stays the model's Y and the extracted rotation is a turn about the
// vertical; the root's pitch and roll remain in the tracks. The arrays passed are addresses of
// locals, valid because the extraction reads them only during the call.
bool qv_Animation_ExtractRootMotionFromRoot(qvAnimation* clip, const QV::Model* model) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton) return false;
    const int root = skeleton->rootBone;
    const float weight = 1.0f;
    const qvV3 point{0.0f, 0.0f, 0.0f};
    qvRootMotionBones bones;
    bones.count = 1;
    bones.bones = &root;
    bones.weights = &weight;
    bones.points = &point;
    bones.forward = &kQvForward;
    return qv_Animation_ExtractRootMotion(clip, model, false, bones);
}

int qv_Animation_ExtractRootMotionFromBones(qvAnimation* clip, const QV::Model* model, const qvV3& direction, const char* name1,
                                           const char* name2, const char* name3, const qvV3* points) {
    NamedBones named;
    if (!named.Find(model, direction, name1, name2, name3, points)) return 30;
    qvRootMotionBones bones;
    bones.count = named.count;
    bones.bones = named.found;
    bones.weights = named.weights;
    // Null is passed on when the caller gave no points, so that the bones' positions are used.
    bones.points = points ? named.points : nullptr;
    bones.forward = named.forward;
    bones.up = named.up;
    qv_Animation_ExtractRootMotion(clip, model, true, bones);
    return 0;
}

int qv_Skeleton_GetBoneFrame(qvM34* out, const QV::Model* model, const qvV3& direction, const char* name1, const char* name2,
                             const char* name3, qvV3* offsets) {
    // Unlike the extraction, this reads only the bind pose and changes neither model nor clip.
    NamedBones named;
    if (!named.Find(model, direction, name1, name2, name3, nullptr)) return 30;
    if (offsets) {
        // Each bone's offset reaches the middle of the body part it moves, in its bind frame.
        for (int i = 0; i < named.count; ++i) {
            qvBox region;
            qv_Skeleton_GetBonesBox(&region, model, 1, &named.found[i], kQvBoneFrameRegionWeight);
            // The skeleton needs no null check here, because Find reports a bone only when there
            // is one.
            const QV::ModelSkeletonBone& record = qv_Model_GetSkeleton(model)->bones[static_cast<std::size_t>(named.found[i])];
            // The middle of the box less the bone's bind position: a box from x = 2 to x = 6 and a
            // bone at x = 1 give 3. Turning it into the bind frame lets the build below turn it
            // back, so the translation becomes the average of the box centres.
            const qvV3 centre{(region.min.x + region.max.x) * 0.5f - record.position.x, (region.min.y + region.max.y) * 0.5f - record.position.y,
                              (region.min.z + region.max.z) * 0.5f - record.position.z};
            const qvQuat bind{record.rotation[0], record.rotation[1], record.rotation[2], record.rotation[3]};
            qv_Quat_InvRotate(&offsets[i], centre, bind);
        }
    }
    // offsets may still be null here, in which case the bones' own positions are averaged. When
    // given, its entries follow the bones found, not the names.
    qv_Skeleton_BuildBindFrame(out, model, named.count, named.found, named.weights, offsets, named.forward, named.up);
    return 0;
}

void qv_Animation_BlendRootMotionLerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frame, float t) {
    BlendRootMotion(lump, a, b, frame, t, false);
}

void qv_Animation_BlendRootMotionSlerp(QV::Lump* lump, const qvAnimation* a, const qvAnimation* b, int frame, float t) {
    BlendRootMotion(lump, a, b, frame, t, true);
}

void qv_Animation_TranslateRootMotion(qvAnimation* clip, const qvV3& v) {
    if (!(clip && clip->HasRootMotion())) return;
    for (qvV3& p : clip->rootMotionPositions) p = Add(p, v);
}

void qv_Animation_MoveRootMotionStart(qvAnimation* clip, const qvV3& p) {
    if (!(clip && clip->HasRootMotion())) return;
    // Taken by value, since the loop changes entry 0 first and the later frames need the same
    // shift.
    const qvV3 start = clip->rootMotionPositions[0];
    for (qvV3& position : clip->rootMotionPositions) position = Add(position, Sub(p, start));
    // Exactly on p, whatever the rounding of the sum.
    clip->rootMotionPositions[0] = p;
}

void qv_Animation_MoveRootMotionStartFlat(qvAnimation* clip, const qvV3& p) {
    if (!(clip && clip->HasRootMotion())) return;
    const qvV3 start = clip->rootMotionPositions[0];
    for (qvV3& position : clip->rootMotionPositions) {
        // Heights are left alone in every frame, so only the ground track moves.
        position.x += p.x - start.x;
        position.z += p.z - start.z;
    }
    clip->rootMotionPositions[0].x = p.x;
    clip->rootMotionPositions[0].z = p.z;
}

bool qv_Animation_GetRootMotionTravel(const qvAnimation* clip, qvV3* out) {
    // The vector is required even for a clip that turns out to have no root motion; on false it is
    // left unwritten.
    QV_ASSERT_MSG(out, "qv_Animation_GetRootMotionTravel needs its vector");
    if (!(clip && clip->HasRootMotion())) return false;
    *out = Sub(clip->rootMotionPositions[clip->frameCount - 1], clip->rootMotionPositions[0]);
    return true;
}

void qv_Animation_AddRootVelocity(qvAnimation* clip, const qvV3& v) {
    // A zero frame rate would divide by zero below, so such a clip is left as it is.
    if (!(clip && clip->HasRootMotion()) || clip->framesPerSecond == 0) return;
    clip->rootVelocity = v;
    const float perFrame = 1.0f / static_cast<float>(clip->framesPerSecond);
    for (std::uint32_t i = 0; i < clip->frameCount; ++i) {
        // The shift grows with the frame index and is zero at frame 0: at 30 frames per second and
        // a velocity of 3 along z, frame 15 moves by 1.5.
        clip->rootMotionPositions[i] = Add(clip->rootMotionPositions[i], Scale(v, perFrame * static_cast<float>(i)));
    }
}

void qv_Animation_RotateRootMotion(qvAnimation* clip, const qvQuat& q) {
    if (!(clip && clip->HasRootMotion())) return;
    RotateAboutStart(clip, q);
}

void qv_Animation_SetRootMotionStartRotation(qvAnimation* clip, const qvM34& matrix) {
    if (!(clip && clip->HasRootMotion())) return;
    qvQuat wanted;
    qv_Quat_FromMatrix(&wanted, matrix);
    // Undoes the first rotation, then applies the wanted one. RotateAboutStart multiplies this
    // onto frame 0, where the first rotation cancels and the wanted one is left; the other frames
    // keep their rotation relative to it.
    RotateAboutStart(clip, Product(wanted, Conjugate(clip->rootMotionRotations[0])));
}

void qv_Animation_FaceRootMotionStart(qvAnimation* clip, const qvV3& direction) {
    if (!(clip && clip->HasRootMotion())) return;
    const qvQuat& q = clip->rootMotionRotations[0];
    // This is +Z turned by q, with the height dropped. For a quarter turn about Y, q = (0, 0.7071,
    // 0, 0.7071), it gives (1, 0, 0). If the figure faces straight up or down, Direction falls
    // back to (1, 0, 0).
    const qvV3 heading = Direction({2.0f * (q.x * q.z + q.w * q.y), 0.0f, 1.0f - 2.0f * (q.x * q.x + q.y * q.y)});
    qvQuat turn;
    qv_Quat_FromTo(&turn, heading, direction);
    RotateAboutStart(clip, turn);
}

void qv_Animation_FaceRootMotionTravel(qvAnimation* clip, const qvV3& direction) {
    if (!(clip && clip->HasRootMotion())) return;
    const qvV3 travel = Sub(clip->rootMotionPositions[clip->frameCount - 1], clip->rootMotionPositions[0]);
    // Only the ground part of the travel sets the turn, so a climb does not tilt it.
    const qvV3 flat{travel.x, 0.0f, travel.z};
    const float length = qv_V3_Length(flat);
    // A clip with one frame, one that ends where it began or one that moves only vertically has no
    // direction to turn from and is left unchanged.
    if (length <= kQvTravelMinLength) return;
    qvQuat turn;
    qv_Quat_FromTo(&turn, Scale(flat, 1.0f / length), direction);
    RotateAboutStart(clip, turn);
}

// Root translations are scaled even when the clip has no root motion; the second loop then finds
// nothing to do. Both are scaled about the origin by the same factor, so the bones stay in step
// with the travel. Rotations are not touched.
void qv_Animation_ScaleTranslations(qvAnimation* clip, float s) {
    if (!clip) return;
    for (qvV3& t : clip->rootTranslations) t = Scale(t, s);
    for (qvV3& p : clip->rootMotionPositions) p = Scale(p, s);
}

void qv_Skeleton_BuildBindFrame(qvM34* out, const QV::Model* model, int count, const int* bones, const float* weights,
                                const qvV3* offsets, const qvV3* forward, const qvV3* up) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // The identity is set first, so it is the result when the model has no skeleton.
    qv_M34_SetIdentity(out);
    if (!skeleton) return;
    qvV3 t{0.0f, 0.0f, 0.0f}, f{0.0f, 0.0f, 0.0f}, u{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        // A bone outside the skeleton adds nothing, and the remaining weights are not rescaled to
        // make up for it. forward and up must have an entry for each bone; only offsets may be
        // null.
        if (bones[k] < 0 || static_cast<std::size_t>(bones[k]) >= skeleton->bones.size()) continue;
        const QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(bones[k])];
        const qvQuat bind{bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]};
        const qvV3 at = offsets ? Add(bone.position, Turn(offsets[k], bind)) : bone.position;
        t = Add(t, Scale(at, weights[k]));
        f = Add(f, Scale(Turn(forward[k], bind), weights[k]));
        u = Add(u, Scale(Turn(up[k], bind), weights[k]));
    }
    const qvV3 fwd = Direction(f);
    const qvV3 y = Direction(u);
    // x is as long as the sine of the angle between up and forward, and z is equally long. With y
    // = (0, 1, 0) and forward (0, 0.6, 0.8), x is (0.8, 0, 0) and z is (0, 0, 0.8), so the rows
    // form a pure rotation only when the two directions are square.
    const qvV3 x = qv_V3_CrossOf(y, fwd);
    const qvV3 z = qv_V3_CrossOf(x, y);
    const qvV3 rows[4] = {x, y, z, t};
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
    }
}
