// Bone queries and direct bone editing on skinned lumps, bone-matrix subtrees and the two-bone solver.
#include "engine/content/skin/qv_BoneEditing.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstddef>

namespace {

// A direction whose squared length is at most kQvSkinDirectionMinLengthSquared has none: (1, 0, 0) instead.
qvV3 NormalisedOrX(const qvV3& v) {
    // The length test comes before the division, so a vector too short to carry a direction is
    // never scaled by a huge or infinite factor.
    const float lengthSquared = qv_V3_LengthSquared(v);
    if (lengthSquared <= kQvSkinDirectionMinLengthSquared) return {1.0f, 0.0f, 0.0f};
    qvV3 out;
    qv_V3_ScaleTo(&out, v, 1.0f / std::sqrt(lengthSquared));
    return out;
}

// Matrices work on row vectors, so the translation sits in row 3, below the three rotation rows.
qvV3 TranslationOf(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

void SetTranslation(qvM34* m, const qvV3& t) {
    m->m[3][0] = t.x;
    m->m[3][1] = t.y;
    m->m[3][2] = t.z;
}

qvM34 PoseMatrix(const qvBonePose& pose) {
    qvM34 m{};
    // The rotation goes in first and the translation second, so row 3 ends up as the pose position
    // whatever the conversion left there.
    qv_M34_FromQuat(&m, pose.rotation, false);
    SetTranslation(&m, pose.position);
    return m;
}

// The rotation rows followed by r (row vectors: r applies after them).
void PostRotate(qvM34* m, const qvM33& r) {
    // The rows are copied out because the product needs all nine old values. Row 3 is not touched:
    // the bone turns in place, and a caller that wants it to swing around another point must move
    // the translation itself.
    qvM33 rows;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rows.m[i][j] = m->m[i][j];
    }
    qvM33 product;
    qv_M33_Mul(&product, rows, r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m->m[i][j] = product.m[i][j];
    }
}

// The rotation taking direction a onto direction b; the identity when either has no length.
qvM33 Swing(const qvV3& a, const qvV3& b) {
    qvM33 r{};
    if (qv_V3_LengthSquared(a) <= kQvSkinDirectionMinLengthSquared || qv_V3_LengthSquared(b) <= kQvSkinDirectionMinLengthSquared) {
        return *qv_M33_Identity();
    }
    qv_M33_FromTwoVectors(&r, a, b, false);
    return r;
}

// The instance and skeleton when the bone is one of both.
struct EditTarget {
    // Both pointers stay null unless every check in Of passes, which is why Valid can test one of
    // them alone.
    QV::SkinnedModel* skinned = nullptr;
    const QV::ModelSkeleton* skeleton = nullptr;

    static EditTarget Of(QV::Lump* lump, const QV::Model* model, int bone) {
        EditTarget e;
        QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
        // A model passed by the caller takes precedence over the instance's own mesh. The bone is
        // then checked against both the skeleton and the pose, since the two arrays belong to
        // different objects and may differ in length.
        const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model ? model : (skinned ? skinned->mesh : nullptr));
        if (!skinned || !skeleton || bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size() ||
            static_cast<std::size_t>(bone) >= skinned->pose.size()) {
            return e;
        }
        e.skinned = skinned;
        e.skeleton = skeleton;
        return e;
    }
    // Must be asked before DirectPosePending, which reads the instance without a null check.
    bool Valid() const { return skinned != nullptr; }
    // A pose set directly (cross-fades, edits) is waiting: nothing to evaluate, writes go to the pose only.
    bool DirectPosePending() const { return (skinned->skinFlags.load() & kQvSkin_PosePending) && skinned->frame < 0; }
};

// Points into the instance's own pose array and evaluates nothing, so readers see whatever was
// last evaluated or written there.
const qvBonePose* PoseEntry(QV::Lump* lump, int bone) {
    const QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    if (!skinned || bone < 0 || static_cast<std::size_t>(bone) >= skinned->pose.size()) return nullptr;
    return &skinned->pose[static_cast<std::size_t>(bone)];
}

}  // namespace

// Reads the pose as it stands, even when a clip frame is still waiting to be evaluated. On false,
// out keeps its old contents.
bool QV::Lump::GetBoneMatrix(Lump* lump, int bone, qvM34* out) {
    QV_ASSERT_MSG(out, "GetBoneMatrix needs its matrix");
    const qvBonePose* pose = PoseEntry(lump, bone);
    if (!pose) return false;
    *out = PoseMatrix(*pose);
    return true;
}

bool QV::Lump::GetBoneMatrixEvaluated(Lump* lump, const Model* model, int bone, qvM34* out) {
    const SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    // Only an instance showing a clip frame is brought up to date. With a negative frame the
    // stored pose is read directly.
    if (skinned && skinned->frame >= 0) qv_Animation_ApplyPendingPose(lump, model);
    return GetBoneMatrix(lump, bone, out);
}

bool QV::Lump::GetBonePose(Lump* lump, int bone, qvBonePose* out) {
    QV_ASSERT_MSG(out, "GetBonePose needs its bone pose");
    const qvBonePose* pose = PoseEntry(lump, bone);
    if (!pose) return false;
    *out = *pose;
    return true;
}

bool QV::Lump::GetBoneRotation(Lump* lump, int bone, qvQuat* out) {
    QV_ASSERT_MSG(out, "GetBoneRotation needs its quat");
    const qvBonePose* pose = PoseEntry(lump, bone);
    if (!pose) return false;
    *out = pose->rotation;
    return true;
}

void qv_Skeleton_SetBoneMatrix(QV::Lump* lump, QV::Model* model, int bone, const qvM34& matrix) {
    const EditTarget e = EditTarget::Of(lump, model, bone);
    if (!e.Valid()) return;
    qvBonePose& entry = e.skinned->pose[static_cast<std::size_t>(bone)];
    // Settled before anything is evaluated or written, because the answer decides both whether to
    // evaluate now and whether the palette is written below.
    const bool direct = e.DirectPosePending();
    // Evaluation has to come before the write: a clip pose evaluated afterwards would replace the
    // edited bone.
    if (!direct) qv_Animation_ApplyPendingPose(lump, model);
    qv_Quat_FromMatrix(&entry.rotation, matrix);
    entry.position = TranslationOf(matrix);
    // The palette may be absent or cover fewer bones than the pose. The edit is then kept in the
    // pose entry alone.
    if (direct || !e.skinned->palette || bone >= e.skinned->paletteCount) return;
    const QV::SkinnedModelModifier* modifier = e.skinned->modifier;
    // The choice is made per bone: a modifier whose list is shorter than the skeleton covers its
    // own bones, and the rest fall back to the skeleton's inverse bind.
    const qvM34& inverseBind = modifier && static_cast<std::size_t>(bone) < modifier->inverseBinds.size()
                                   ? modifier->inverseBinds[static_cast<std::size_t>(bone)]
                                   : e.skeleton->bones[static_cast<std::size_t>(bone)].inverseBind;
    // The palette is one flat float array, so bone n starts n x kSkinPaletteEntryFloats floats in.
    qv_SkinPalette_WriteEntry(e.skinned->palette.get() + static_cast<std::size_t>(bone) * QV::kSkinPaletteEntryFloats, inverseBind,
                              matrix);
}

void qv_Skeleton_SetBoneFromBindRelative(QV::Lump* lump, QV::Model* model, int bone, const qvM34& transform) {
    const EditTarget e = EditTarget::Of(lump, model, bone);
    if (!e.Valid()) return;
    qvBonePose& entry = e.skinned->pose[static_cast<std::size_t>(bone)];
    qvQuat rotation;
    qv_Quat_FromMatrix(&rotation, transform);
    const qvV3 position = TranslationOf(transform);
    if (e.DirectPosePending()) {
        entry = {rotation, position};
        return;
    }
    // As in qv_Skeleton_SetBoneMatrix, a waiting clip pose is evaluated first so that it cannot
    // overwrite this entry later.
    if (e.skinned->frame >= 0) qv_Animation_ApplyPendingPose(lump, model);
    const QV::ModelSkeletonBone& record = e.skeleton->bones[static_cast<std::size_t>(bone)];
    // Negating x, y and z inverts a unit quaternion, so the bind rotation has to be normalised.
    const qvQuat bindInverse{-record.rotation[0], -record.rotation[1], -record.rotation[2], record.rotation[3]};
    // The inverse bind's translation: the bind position taken back through the bind rotation.
    qvV3 inverseTranslation;
    qv_Quat_Rotate(&inverseTranslation, record.position, bindInverse);
    qv_V3_Scale(&inverseTranslation, -1.0f);
    qv_Quat_Mul(&entry.rotation, rotation, bindInverse);
    qvV3 turned;
    qv_Quat_Rotate(&turned, inverseTranslation, rotation);
    // With no rotations, a bone bound at (0, 2, 0) and a transform at (0, 5, 0) give (0, -2, 0) +
    // (0, 5, 0) = (0, 3, 0). A transform equal to the bind itself gives no rotation and position
    // zero.
    qv_V3_AddTo(&entry.position, position, turned);
}

void QV::Lump::TransformBoneSubtree(Lump* lump, Model* model, int bone, const qvM34& matrix) {
    const EditTarget e = EditTarget::Of(lump, model, bone);
    if (!e.Valid()) return;
    const QV::Model* mesh = model ? model : e.skinned->mesh;
    // Poses are in model space, not relative to the parent, so moving the top bone would not carry
    // its children. Each bone of the subtree gets the same matrix, which turns about the model's
    // origin rather than about the bone.
    for (int b = bone; b >= 0; b = qv_Skeleton_NextInSubtree(mesh, b, bone)) {
        if (static_cast<std::size_t>(b) >= e.skinned->pose.size()) break;
        qvM34 moved;
        qv_M34_Mul(&moved, PoseMatrix(e.skinned->pose[static_cast<std::size_t>(b)]), matrix);
        qv_Skeleton_SetBoneMatrix(lump, model, b, moved);
    }
}

void qv_Skeleton_BlendSubtreeToBind(QV::Lump* lump, QV::Model* model, int bone, float t) {
    const EditTarget e = EditTarget::Of(lump, model, bone);
    if (!e.Valid()) return;
    const QV::Model* mesh = model ? model : e.skinned->mesh;
    const auto& bones = e.skeleton->bones;
    // The walk must reach a parent before its children, because each child is placed from the
    // parent entry this loop has already rewritten.
    for (int b = bone; b >= 0; b = qv_Skeleton_NextInSubtree(mesh, b, bone)) {
        if (static_cast<std::size_t>(b) >= e.skinned->pose.size()) break;
        const qvBonePose& current = e.skinned->pose[static_cast<std::size_t>(b)];
        const QV::ModelSkeletonBone& record = bones[static_cast<std::size_t>(b)];
        const qvQuat bindRotation{record.rotation[0], record.rotation[1], record.rotation[2], record.rotation[3]};
        qvM33 r;
        qvM33 rb;
        qv_M33_FromQuat(&r, current.rotation);
        qv_M33_FromQuat(&rb, bindRotation);
        // The bone turned about its Y column until that column matches the bind pose's.
        const qvM33 w = Swing({rb.m[0][1], rb.m[1][1], rb.m[2][1]}, {r.m[0][1], r.m[1][1], r.m[2][1]});
        qvM33 target;
        qv_M33_Mul(&target, r, w);
        qvQuat targetRotation;
        qv_Quat_FromMatrix(&targetRotation, target);
        qvBonePose next{};
        // t affects the rotation only. At 0 each bone keeps its rotation, yet the bones below the
        // top are still moved to their bind offsets.
        qv_Quat_Slerp(&next.rotation, current.rotation, targetRotation, t, 0);
        // This stands for the top bone, which stays where it is, and for a bone without a valid
        // parent.
        next.position = current.position;
        if (b != bone && record.parent >= 0 && static_cast<std::size_t>(record.parent) < bones.size()) {
            // Below the top: the bind-time offset from the parent, carried by the parent's new placement.
            const QV::ModelSkeletonBone& up = bones[static_cast<std::size_t>(record.parent)];
            // Undoing the parent's bind rotation expresses the offset in the parent's own axes, so
            // that its current rotation can then be applied. With no rotations, a parent bound at
            // (0, 10, 0) and a child at (0, 14, 0) give (0, 4, 0); if the parent is now at (1, 10,
            // 0), the child goes to (1, 14, 0).
            const qvQuat upBindInverse{-up.rotation[0], -up.rotation[1], -up.rotation[2], up.rotation[3]};
            qvV3 offset;
            qv_V3_SubTo(&offset, record.position, up.position);
            qv_Quat_RotateInPlace(&offset, upBindInverse);
            const qvBonePose& parent = e.skinned->pose[static_cast<std::size_t>(record.parent)];
            qvV3 turned;
            qv_Quat_Rotate(&turned, offset, parent.rotation);
            qv_V3_AddTo(&next.position, parent.position, turned);
        }
        qv_Skeleton_SetBoneMatrix(lump, model, b, PoseMatrix(next));
    }
}

void qv_BoneMatrices_TranslateSubtree(const QV::Model* model, int bone, qvM34* matrices, const qvV3& v) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // Only the bone index is checked. The caller's array carries no length here and must hold a
    // matrix for every bone of the skeleton.
    if (!skeleton || !matrices || bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size()) return;
    for (int b = bone; b >= 0; b = qv_Skeleton_NextInSubtree(model, b, bone)) {
        qvM34& m = matrices[b];
        SetTranslation(&m, {m.m[3][0] + v.x, m.m[3][1] + v.y, m.m[3][2] + v.z});
    }
}

void qv_BoneMatrices_TransformSubtree(const QV::Model* model, int bone, qvM34* matrices, const qvM34& m) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton || !matrices || bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size()) return;
    // Only the rotation of m is taken; its translation has no effect.
    qvM33 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[i][j];
    }
    // About the bone's own position: t' = t x R + (p - p x R).
    const qvV3 p = TranslationOf(matrices[bone]);
    // The shift is worked out once, before the loop changes the top bone's matrix. For p = (1, 0,
    // 0) and a half turn about Z, p x R is (-1, 0, 0) and the shift (2, 0, 0): the top bone
    // returns to x = 1, and a bone at x = 3 goes to -3 + 2 = -1.
    qvV3 pTurned;
    qv_V3_MulM34RotationTo(&pTurned, p, m);
    qvV3 shift;
    qv_V3_SubTo(&shift, p, pTurned);
    for (int b = bone; b >= 0; b = qv_Skeleton_NextInSubtree(model, b, bone)) {
        qvM34& each = matrices[b];
        qvV3 t;
        qv_V3_MulM34RotationTo(&t, TranslationOf(each), m);
        PostRotate(&each, r);
        qv_V3_Add(&t, shift);
        SetTranslation(&each, t);
    }
}

bool qv_Skeleton_SolveTwoBoneIK(qvM34* upper, qvM34* lower, float upperLength, float lowerLength, const qvV3& end, qvV3* target) {
    const qvV3 root = TranslationOf(*upper);
    qvV3 toTarget;
    qv_V3_SubTo(&toTarget, *target, root);
    float d = qv_V3_Length(toTarget);
    // Written as a negated comparison so that a NaN distance is refused too. Nothing has been
    // written yet, so the matrices and the target are unchanged.
    if (!(d > 0.0f)) return false;
    // 1. Swing the whole limb so that the end points at the target.
    qvV3 toEnd;
    qv_V3_SubTo(&toEnd, end, root);
    const qvM33 swing = Swing(toEnd, toTarget);
    PostRotate(upper, swing);
    PostRotate(lower, swing);
    qvV3 elbowOffset;
    qv_V3_SubTo(&elbowOffset, TranslationOf(*lower), root);
    // The same swing in the matrix type the vector functions take. Turning the bones' rows does
    // not move the elbow or the end, so both are carried round the root separately.
    qvM34 swingAbout{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) swingAbout.m[i][j] = swing.m[i][j];
    }
    qv_V3_MulM34RotationTo(&elbowOffset, elbowOffset, swingAbout);
    qvV3 elbow;
    qv_V3_AddTo(&elbow, root, elbowOffset);
    SetTranslation(lower, elbow);
    qvV3 swungEnd;
    qv_V3_MulM34RotationTo(&swungEnd, toEnd, swingAbout);
    qv_V3_Add(&swungEnd, root);
    // 2. Where along the root-target line the elbow goes, and how far off it.
    const float a = upperLength;
    const float b = lowerLength;
    // The law of cosines gives the cosine of the angle at the root. For lengths 3 and 4 and a
    // distance of 5, c = (25 + 9 - 16) / 30 = 0.6, so the elbow lies 1.8 along the line and 2.4
    // off it.
    const float c = (d * d + a * a - b * b) / (2.0f * a * d);
    float along = 0.0f;
    float off = 0.0f;
    // c passes 1 when the target is too far (lengths 3 and 4, distance 8: 57 / 48 = 1.1875) and
    // also when it is too near for unequal bones (lengths 5 and 2, distance 1: 2.2). Both cases
    // take the stretched branch.
    bool reachable = std::fabs(c) <= 1.0f;
    if (reachable) {
        along = c * a;
        // Near full stretch, rounding can make the difference slightly negative; the clamp keeps
        // the square root from returning NaN.
        off = std::sqrt(std::fmax(a * a - along * along, 0.0f));
    } else {
        // Out of reach: the limb stretches straight towards the target, which moves to its end.
        qv_V3_ScaleTo(&toTarget, toTarget, (a + b) / d);
        qv_V3_AddTo(target, root, toTarget);
        // toTarget now has length a + b, and d must match it because step 4 divides by d. For
        // lengths 3 and 4 the elbow lies 3 / 7 of the way along, with off still 0.
        d = a + b;
        along = a;
    }
    // 3. The bend plane.
    qvV3 normal = NormalisedOrX(qv_V3_CrossOf(elbowOffset, toTarget));
    // A straight limb has no plane of its own and takes the one across X; aimed along X itself, that
    // plane would bend the elbow along the limb (missing the target), so the one across Z is taken.
    if (qv_V3_LengthSquared(qv_V3_CrossOf(toTarget, normal)) <= kQvSkinDirectionMinLengthSquared) normal = {0.0f, 0.0f, 1.0f};
    // Crossing back with the line gives the part of the old elbow offset perpendicular to it, so a
    // bent limb keeps bending to the side it already bent to.
    const qvV3 bend = NormalisedOrX(qv_V3_CrossOf(toTarget, normal));
    // 4. The new elbow.
    qvV3 newElbow;
    qv_V3_AddScaledTo(&newElbow, root, toTarget, along / d);
    qv_V3_AddScaled(&newElbow, bend, off);
    // 5. Each bone turned onto its new direction.
    qvV3 newUpper;
    qv_V3_SubTo(&newUpper, newElbow, root);
    // The old directions used in this step are those after the swing of step 1, because the matrix
    // rows already contain that swing. Measuring from the original pose would apply it twice.
    PostRotate(upper, Swing(elbowOffset, newUpper));
    qvV3 oldLower;
    qv_V3_SubTo(&oldLower, swungEnd, elbow);
    qvV3 newLower;
    // In the stretched case the target has already been moved to the limb's end, so the lower bone
    // points along the same straight line.
    qv_V3_SubTo(&newLower, *target, newElbow);
    PostRotate(lower, Swing(oldLower, newLower));
    // Replaces the swung elbow stored in step 1. The upper matrix keeps its translation
    // throughout, so the root never moves.
    SetTranslation(lower, newElbow);
    return reachable;
}
