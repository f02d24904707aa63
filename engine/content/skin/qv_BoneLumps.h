// Bone lumps: bones of a skinned figure driven by other lumps (the jointed bodies of a rag-doll).
//
// The skeleton's attachment table (QV::BoneAttachmentTable, at most 8 entries) names the bones and the
// lump tag each is found by; the skinned model's boneLumps slot i holds the lump of entry i while
// kQvSkin_BoneLumpsBound is set. Pose evaluation then takes each driven bone's rotation from its lump,
// keeps the bone's first child at its bind-time angle to it and carries the rest of the subtree along
// (qv_Skeleton_ApplyBoneLump); QV::Lump::PlaceBoneLumps does the reverse and puts the lumps where the pose
// has their bones. A lump's bone tag is bits 8-23 of its ownerType, read as a signed 16-bit value.
//
// Rotations are quaternion products: in q1 x q2, q2 applies first.
//
// Replay: binding and unbinding travel as "POOL_(UN)BIND_OBJECT" records whose payload is the 8 slot
// pointers, bit 0 of the first marking a bind. The record type is registered by the first attachment added
// from a lump matrix (main thread, at load time) and forgotten by qv_BoneLumps_ResetState, which engine
// start-up and shut-down call around the recorder's own set-up and shut-down.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvARSessionType;
struct qvARBlendContext;

// The payload of a bind record: the 8 slot pointers (64 bytes on this build).
inline constexpr std::uint32_t kQvBoneLumpsRecordBytes = sizeof(void*) * 8;
// How far back a reverse step looks for earlier bind records (ms).
inline constexpr std::int32_t kQvBoneLumpsSearchWindowMs = 500000;

// A lump's bone tag.
std::int16_t qv_Lump_GetBoneTag(const QV::Lump* lump);

// Creates an empty table when the skeleton has none.
void qv_Skeleton_EnsureAttachments(QV::ModelSkeleton* skeleton);
// Appends an entry (tag, bone, rotation A from matrix a, rotation B from matrix b) and points the bone at
// it. False, changing nothing, without a table, for a bone the skeleton lacks, or when all 8 entries are
// taken.
bool qv_Skeleton_AddAttachment(QV::ModelSkeleton* skeleton, int bone, int tag, const qvM34& a, const qvM34& b);
// Registers the bind record type on first use, creates the table when needed and appends an entry for the
// bone unless it has one: A is the bone's bind rotation relative to the lump matrix's rotation, B its first
// child's bind rotation relative to it (the identity without a child). False when nothing was added.
bool qv_Skeleton_AddAttachmentFromMatrix(QV::Model* model, int bone, int tag, const qvM34& lumpMatrix);
// The same for the bone found by name (qv_Skeleton_FindBone); false when there is no such bone.
bool qv_Skeleton_AddAttachmentByName(QV::Model* model, const char* boneName, int tag, const qvM34& lumpMatrix);

// Called by the pose walk for a bone with an attachment entry while the bone lumps are bound: with a live,
// active lump in the bone's slot the bone's rotation comes from it and its subtree is straightened.
// inverseRotation undoes the skinned lump's world rotation (for world-absolute lumps); sourceRotations
// (rotationCount of them, or null) are the clip's rotations when the walk copies them. Returns 1 when the
// walk must go on into the bone's children, 0 when they are placed already.
int qv_Skeleton_ApplyBoneLump(QV::Lump* skinnedLump, const QV::BoneAttachmentTable& table, int bone, const QV::ModelSkeleton& skeleton,
                              qvBonePose* pose, const qvQuat& inverseRotation, const qvQuat* sourceRotations,
                              std::uint32_t rotationCount, const qvV3* offsets);

// Playback of a bind record on the skinned lump (object). A bind played forwards fills the slots (a slot
// whose lump is no longer in the skinned lump's subtree stays empty) and sets kQvSkin_BoneLumpsBound; an
// unbind, or a bind played backwards, evaluates the pending pose, then empties the slots and clears it.
void qv_BoneLumps_ReplayBind(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object, float direction);
// The registered bind record type, or null.
qvARSessionType* qv_BoneLumps_GetBindType();
// Forgets the record type (the recorder frees its types when it shuts down).
void qv_BoneLumps_ResetState();
