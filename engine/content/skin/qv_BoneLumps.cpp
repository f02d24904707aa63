// Bone lumps: the attachment table, finding and binding the lumps, driving bones from them, placing them
// at the pose, and the replay of bind records.
#include "engine/content/skin/qv_BoneLumps.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/skin/qv_BoneLumpsState.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/records/qv_ProcessState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reverse mode of the bind records: undone by playing them backwards.
constexpr int kQvBoneLumpsReverseMode = 1;

qvQuat Mul(const qvQuat& a, const qvQuat& b) {
    qvQuat r;
    qv_Quat_Mul(&r, a, b);
    return r;
}

// The rotation undone (the conjugate of a unit quaternion).
qvQuat Undone(const qvQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

qvQuat BindTurn(const QV::ModelSkeletonBone& bone) { return {bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]}; }

QV::ModelSkeleton* MutableSkeleton(QV::Model* model) { return model && model->geometry ? model->geometry->skeleton.get() : nullptr; }

// The first entry of the table whose tag is the lump's bone tag, or -1.
int EntryForTag(const QV::BoneAttachmentTable& table, std::int16_t tag) {
    for (int i = 0; i < table.count && i < QV::kBoneAttachmentSlots; ++i) {
        if (tag == static_cast<std::int16_t>(table.tags[i])) return i;
    }
    return -1;
}

// The skinned lump's instance and its skeleton's table, when both exist.
struct Bound {
    QV::SkinnedModel* skinned = nullptr;
    const QV::ModelSkeleton* skeleton = nullptr;
    const QV::BoneAttachmentTable* table = nullptr;

    static Bound Of(QV::Lump* skinnedLump) {
        Bound b;
        b.skinned = skinnedLump ? qv_Lump_GetSkinnedModel(skinnedLump) : nullptr;
        b.skeleton = b.skinned ? b.skinned->Skeleton() : nullptr;
        b.table = b.skeleton && b.skeleton->attachments ? &*b.skeleton->attachments : nullptr;
        return b;
    }
};

// Whether the address is a lump of the skinned lump's subtree (the skinned lump excluded). Only addresses
// are compared: a recorded lump may be gone by the time its record plays back.
bool InSubtree(QV::Lump* skinnedLump, std::uintptr_t address) {
    for (QV::Lump* each = skinnedLump->NextInSubtree(skinnedLump); each;
         each = each->NextInSubtree(skinnedLump)) {
        if (reinterpret_cast<std::uintptr_t>(each) == address) return true;
    }
    return false;
}

// Places every bone below `top`, depth-first, from its parent with its offset, turning its rotation by c.
void CarrySubtree(const QV::ModelSkeleton& skeleton, int top, const qvQuat& c, qvBonePose* pose, const qvQuat* source,
                  std::uint32_t sourceCount, const qvV3* offsets) {
    const int count = static_cast<int>(skeleton.bones.size());
    int bone = skeleton.bones[static_cast<std::size_t>(top)].firstChild;
    for (int placed = 0; bone >= 0 && bone < count && bone != top && placed < count; ++placed) {
        const QV::ModelSkeletonBone& record = skeleton.bones[static_cast<std::size_t>(bone)];
        const qvQuat own = source && static_cast<std::uint32_t>(bone) < sourceCount ? source[bone] : pose[bone].rotation;
        pose[bone].rotation = Mul(c, own);
        if (record.parent >= 0 && record.parent < count) {
            const qvBonePose& up = pose[record.parent];
            qvV3 turned;
            qv_Quat_Rotate(&turned, offsets[bone], up.rotation);
            pose[bone].position = {up.position.x + turned.x, up.position.y + turned.y, up.position.z + turned.z};
        }
        if (record.firstChild >= 0) {
            bone = record.firstChild;
            continue;
        }
        int at = bone;
        bone = -1;
        for (int climbed = 0; at >= 0 && at < count && at != top && climbed < count; ++climbed) {
            const QV::ModelSkeletonBone& step = skeleton.bones[static_cast<std::size_t>(at)];
            if (step.nextSibling >= 0) {
                bone = step.nextSibling;
                break;
            }
            at = step.parent;
        }
    }
}

}  // namespace

std::int16_t qv_Lump_GetBoneTag(const QV::Lump* lump) { return static_cast<std::int16_t>((lump->ownerType >> 8) & 0xFFFFu); }

void qv_Skeleton_EnsureAttachments(QV::ModelSkeleton* skeleton) {
    if (skeleton && !skeleton->attachments) skeleton->attachments.emplace();
}

bool qv_Skeleton_AddAttachment(QV::ModelSkeleton* skeleton, int bone, int tag, const qvM34& a, const qvM34& b) {
    if (!skeleton || !skeleton->attachments) return false;
    if (bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size()) return false;
    QV::BoneAttachmentTable& table = *skeleton->attachments;
    // The table has room for the 8 lumps an instance can hold; a ninth bone stays with the clip.
    if (table.count >= QV::kBoneAttachmentSlots) return false;
    const int entry = table.count++;
    table.tags[entry] = static_cast<std::uint8_t>(tag);
    table.bones[entry] = static_cast<std::uint8_t>(bone);
    qv_Quat_FromMatrix(&table.lumpRelative[entry], a);
    qv_Quat_FromMatrix(&table.childRelative[entry], b);
    skeleton->bones[static_cast<std::size_t>(bone)].attachment = static_cast<std::uint8_t>(entry);
    return true;
}

bool qv_Skeleton_AddAttachmentFromMatrix(QV::Model* model, int bone, int tag, const qvM34& lumpMatrix) {
    qvBoneLumpsState& lumps = qv_Content_BoneLumpsState();
    if (!lumps.bindType && qv_AR_IsInitialised()) {
        lumps.bindType = qv_AR_RegisterSessionType(kQvBoneLumpsRecordBytes, nullptr, nullptr, qv_BoneLumps_ReplayBind,
                                                   0, kQvBoneLumpsReverseMode, nullptr, "POOL_(UN)BIND_OBJECT",
                                                   kQvBoneLumpsSearchWindowMs);
    }
    QV::ModelSkeleton* skeleton = MutableSkeleton(model);
    if (!skeleton || bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size()) return false;
    qv_Skeleton_EnsureAttachments(skeleton);
    const QV::ModelSkeletonBone& record = skeleton->bones[static_cast<std::size_t>(bone)];
    if (record.attachment < skeleton->attachments->count) return false;
    // A: the bind rotation seen from the lump (lump x A = bind); B: the first child's seen from the bone.
    qvQuat lump;
    qv_Quat_FromMatrix(&lump, lumpMatrix);
    const qvQuat bind = BindTurn(record);
    const qvQuat a = Mul(Undone(lump), bind);
    qvQuat b{0.0f, 0.0f, 0.0f, 1.0f};
    if (record.firstChild >= 0 && static_cast<std::size_t>(record.firstChild) < skeleton->bones.size()) {
        b = Mul(Undone(bind), BindTurn(skeleton->bones[static_cast<std::size_t>(record.firstChild)]));
    }
    qvM34 ma{};
    qvM34 mb{};
    qv_M34_FromQuat(&ma, a, true);
    qv_M34_FromQuat(&mb, b, true);
    return qv_Skeleton_AddAttachment(skeleton, bone, tag, ma, mb);
}

bool qv_Skeleton_AddAttachmentByName(QV::Model* model, const char* boneName, int tag, const qvM34& lumpMatrix) {
    const int bone = qv_Skeleton_FindBone(model, boneName);
    return bone >= 0 && qv_Skeleton_AddAttachmentFromMatrix(model, bone, tag, lumpMatrix);
}

void QV::Lump::FindBoneLumps(Lump* skinnedLump) {
    const Bound b = Bound::Of(skinnedLump);
    if (!b.skinned || (b.skinned->skinFlags.load() & kQvSkin_BoneLumpsBound)) return;
    for (Lump*& slot : b.skinned->boneLumps) slot = nullptr;
    b.skinned->skinFlags.fetch_or(kQvSkin_BoneLumpsBound);
    if (!b.table) return;
    for (const ModelSkeletonBone& bone : b.skeleton->bones) {
        const int entry = bone.attachment;
        if (entry >= b.table->count || entry >= kSkinBoneLumpSlots) continue;
        const auto tag = static_cast<std::int16_t>(b.table->tags[entry]);
        for (Lump* each = skinnedLump->NextInSubtree(skinnedLump); each;
             each = each->NextInSubtree(skinnedLump)) {
            if (qv_Lump_GetBoneTag(each) == tag) {
                b.skinned->boneLumps[entry] = each;
                break;
            }
        }
    }
}

void QV::Lump::ResetBoneLumps(Lump* skinnedLump) {
    if (SkinnedModel* skinned = skinnedLump ? qv_Lump_GetSkinnedModel(skinnedLump) : nullptr) {
        skinned->skinFlags.fetch_and(~kQvSkin_BoneLumpsBound);
    }
}

void QV::Lump::BindBoneLump(Lump* skinnedLump, Lump* lump) {
    const Bound b = Bound::Of(skinnedLump);
    if (!b.table || !lump) return;
    const int entry = EntryForTag(*b.table, qv_Lump_GetBoneTag(lump));
    if (entry >= 0 && entry < kSkinBoneLumpSlots) b.skinned->boneLumps[entry] = lump;
}

void QV::Lump::UnbindBoneLump(Lump* skinnedLump, Lump* lump) {
    SkinnedModel* skinned = skinnedLump ? qv_Lump_GetSkinnedModel(skinnedLump) : nullptr;
    if (!skinned || !lump) return;
    for (Lump*& slot : skinned->boneLumps) {
        if (slot == lump) {
            slot = nullptr;
            return;
        }
    }
}

void QV::Lump::PlaceBoneLumps(Lump* skinnedLump) {
    const Bound b = Bound::Of(skinnedLump);
    if (!b.table) return;
    b.skinned->skinFlags.fetch_or(kQvSkin_PosePending);
    qvM34 world;
    GetRelativeMatrix(&world, skinnedLump, nullptr);
    qvQuat turn;
    qv_Quat_FromMatrix(&turn, world);
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    for (Lump* each = skinnedLump->NextInSubtree(skinnedLump); each;
         each = each->NextInSubtree(skinnedLump)) {
        const int entry = EntryForTag(*b.table, qv_Lump_GetBoneTag(each));
        if (entry < 0) continue;
        const std::size_t bone = b.table->bones[entry];
        if (bone >= b.skinned->pose.size()) continue;
        // World-absolute first (keeping where it is), then the rotation the pose gives it.
        each->MakeWorldAbsolute();
        const qvQuat rotation = Mul(Mul(turn, b.skinned->pose[bone].rotation), Undone(b.table->lumpRelative[entry]));
        qvM34 matrix = each->localMatrix;
        qv_M34_FromQuat(&matrix, rotation, false);
        if (each->physicsObject && hooks.placeOnParentJoint) hooks.placeOnParentJoint(each, &matrix);
        each->localMatrix = matrix;
        each->MarkMatrixDirty();
    }
}

int qv_Skeleton_ApplyBoneLump(QV::Lump* skinnedLump, const QV::BoneAttachmentTable& table, int bone, const QV::ModelSkeleton& skeleton,
                              qvBonePose* pose, const qvQuat& inverseRotation, const qvQuat* sourceRotations,
                              std::uint32_t rotationCount, const qvV3* offsets) {
    const QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(skinnedLump);
    const int count = static_cast<int>(skeleton.bones.size());
    if (!skinned || bone < 0 || bone >= count) return 1;
    const QV::ModelSkeletonBone& record = skeleton.bones[static_cast<std::size_t>(bone)];
    const int entry = record.attachment;
    if (entry >= table.count || entry >= QV::kSkinBoneLumpSlots) return 1;
    const QV::Lump* driver = skinned->boneLumps[entry];
    if (!driver || !(driver->flags & QV::Lump::ACTIVE)) return 1;
    qvQuat lump;
    qv_Quat_FromMatrix(&lump, driver->localMatrix);
    const qvQuat& a = table.lumpRelative[entry];
    qvQuat rotation;
    if (driver->flags & QV::Lump::WORLD_ABSOLUTE) {
        rotation = Mul(Mul(inverseRotation, lump), a);
    } else if (driver->parent == skinnedLump) {
        rotation = Mul(lump, a);
    } else {
        // Under another bone's lump: the lump's turn is taken relative to the parent bone's.
        const qvQuat parent = record.parent >= 0 && record.parent < count ? pose[record.parent].rotation : qvQuat{0.0f, 0.0f, 0.0f, 1.0f};
        rotation = Mul(Mul(Mul(parent, Undone(a)), lump), a);
    }
    pose[bone].rotation = rotation;
    const int child = record.firstChild;
    if (child < 0 || child >= count) return 0;
    // A first child with a lump of its own is driven by the walk.
    const int childEntry = skeleton.bones[static_cast<std::size_t>(child)].attachment;
    if (childEntry < table.count && childEntry < QV::kSkinBoneLumpSlots && skinned->boneLumps[childEntry]) return 1;
    const qvQuat childRotation =
        sourceRotations && static_cast<std::uint32_t>(child) < rotationCount ? sourceRotations[child] : pose[child].rotation;
    // The correction that keeps the first child at its bind-time angle to the bone; the rest of the
    // subtree keeps its animated shape relative to that child.
    const qvQuat correction = Mul(Mul(rotation, table.childRelative[entry]), Undone(childRotation));
    CarrySubtree(skeleton, bone, correction, pose, sourceRotations, rotationCount, offsets);
    return 0;
}

void qv_BoneLumps_ReplayBind(qvARSessionType* /*type*/, const void* payload, const qvARBlendContext* /*blend*/, void* object,
                             float direction) {
    auto* skinnedLump = static_cast<QV::Lump*>(object);
    QV::SkinnedModel* skinned = skinnedLump && payload ? qv_Lump_GetSkinnedModel(skinnedLump) : nullptr;
    if (!skinned) return;
    std::uintptr_t words[QV::kSkinBoneLumpSlots];
    std::memcpy(words, payload, sizeof(words));
    const bool bindRecord = (words[0] & 1u) != 0;
    const bool backwards = direction < 0.0f;
    // A bind played forwards binds; an unbind played forwards, or a bind played backwards, unbinds.
    if (bindRecord == backwards) {
        qv_Animation_ApplyPendingPose(skinnedLump, nullptr);
        for (QV::Lump*& slot : skinned->boneLumps) slot = nullptr;
        skinned->skinFlags.fetch_and(~kQvSkin_BoneLumpsBound);
        return;
    }
    words[0] &= ~static_cast<std::uintptr_t>(1u);
    for (int i = 0; i < QV::kSkinBoneLumpSlots; ++i) {
        // A lump that left the figure (or was destroyed) since the record was made is not taken back.
        skinned->boneLumps[i] = words[i] && InSubtree(skinnedLump, words[i]) ? reinterpret_cast<QV::Lump*>(words[i]) : nullptr;
    }
    skinned->skinFlags.fetch_or(kQvSkin_BoneLumpsBound);
}

qvARSessionType* qv_BoneLumps_GetBindType() { return qv_Content_BoneLumpsState().bindType; }

void qv_BoneLumps_ResetState() { qv_ProcessState_Reset(qv_Content_BoneLumpsState()); }
