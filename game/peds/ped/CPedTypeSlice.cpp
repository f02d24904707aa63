// The runtime ped type's cut at the waist: the body in two, its lower half an instance of the body form's
// lower-half type carrying the legs, the two blood spurts, and the replay of the cut both ways.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/pedtypes/CPedTypeDefinition.h"

namespace {

// The lower half's tag byte.
constexpr std::uint32_t kLowerHalfTag = 24;
// The owner kind of a lower half (and of props).
constexpr std::uint8_t kLowerHalfOwnerKind = 50;
// The body slot of the torso bone that divides the top from the bottom: the cut is made there.
constexpr int kCutSlot = 10;
constexpr std::int32_t kSliceVectorChannel = 2;
constexpr std::size_t kSliceSpurtSlots = 8;

bool IsLegTag(int tag) { return tag == 2 || tag == 3 || tag == 6 || tag == 7; }

// The leg pieces hanging from `from` move to `to`. A live piece's body goes back to its pool and is lent
// again under its new parent, jointed as its template is (a replay steps no bodies: it only re-parents).
void MoveLegPieces(QV::Lump* from, QV::Lump* to) {
    const bool playingBack = qv_AR_IsPlayingBack();
    bool lend = false;
    QV::Lump* piece = from->firstChild;
    while (piece) {
        QV::Lump* next = piece->nextSibling;
        if ((piece->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup && IsLegTag(PedLump_GetTag(piece))) {
            if (piece->physicsObject && !playingBack) {
                qv_DynPool_Deactivate(piece);
                lend = true;
            }
            to->AppendChild(piece);
        }
        piece = next;
    }
    if (lend && to->physicsObject) {
        to->poolFlags |= kQvPoolWithChildren;
        qv_DynPool_ActivateChildren(to);
    }
}

// The slice's two spurts read their starting velocity while they live (a small ring, reused long after).
const float* HoldSliceVelocity(const QV::Lump* lump) {
    static qvV3 velocities[kSliceSpurtSlots];
    static std::size_t next = 0;
    qvV3& v = velocities[next];
    next = (next + 1) % kSliceSpurtSlots;
    v = lump && lump->physicsObject ? lump->physicsObject->velocity : qvV3{0.0f, 0.0f, 0.0f};
    return &v.x;
}

struct SliceItemFields {
    QV::Lump* lower = nullptr;
    CPedType* type = nullptr;
};

}  // namespace

QV::Lump* CPedType::SliceBody(CPedDynamicsInstance& instance, std::uint64_t& mask, std::uint64_t& bottomMask,
                              QV::Lump* lower) {
    QV::Lump* body = instance.GetLump();
    if (!body || !m_bodyForm) return nullptr;
    // Without a pose the halves cannot be drawn from it: nothing is made (checked first, so that no lower
    // half is left without an owner).
    const QV::SkinnedModel* bodySkin = qv_Lump_GetSkinnedModel(body);
    if (!bodySkin || bodySkin->pose.empty()) return nullptr;
    const bool made = lower == nullptr;
    if (made) {
        qvDynAccessoryType* lowerType = m_bodyForm->GetLowerHalfType();
        // Not bound to the body's instance (which stays the body's): the lower half only names it as its
        // user data once it is alive.
        lower = lowerType ? lowerType->CreateInstanceAt(nullptr, nullptr) : nullptr;
        if (!lower) return nullptr;
        qv_DynPool_Activate(lower, nullptr);
        if (!lower->physicsObject) {
            delete lower;
            return nullptr;
        }
    }
    auto* record = static_cast<PedAppData*>(body->owner);
    PedAppData_Attach(record, lower);
    lower->ownerType = (lower->ownerType & ~0xFFFFFFu) | (kLowerHalfTag << 8) | kLowerHalfOwnerKind;
    lower->flags |= kLumpHasPiecesFlag;
    lower->dynamicsInstance = instance.AsPieceOwner();
    const bool playingBack = qv_AR_IsPlayingBack();
    qvPhysicsObject* half = lower->physicsObject;
    const qvPhysicsObject* whole = body->physicsObject;
    qvM34 placed{};
    body->GetWorldMatrix(&placed);
    if (!playingBack) {
        lower->SetMatrix(placed);
        if (half) {
            half->worldMatrix = placed;
            if (whole) {
                half->velocity = whole->velocity;
                half->omega = whole->omega;
            }
        }
    }
    if (half && whole) {
        half->mass = whole->mass;
        half->inertia = whole->inertia;
        half->centreOfMass = whole->centreOfMass;
        // It goes on as the body did, on the body's shape (shared by reference; the pool puts its entry's
        // own back when it lends the half again).
        if (whole->shape && half->shape != whole->shape) qv_Physics_SetShape(half, whole->shape);
    }
    MoveLegPieces(body, lower);
    QV::Lump::ResetBoneLumps(lower);
    QV::Lump::FindBoneLumps(lower);
    m_bodyForm->SplitModels(body, lower, mask, bottomMask);
    if (CPedProps* props = instance.GetPropsRecord()) props->MovePropsOnSplit(body, lower);
    if (QV::SkinnedModel* lowerSkin = qv_Lump_GetSkinnedModel(lower)) {
        // The lower half plays the body's animation from its first frame.
        lowerSkin->animation = bodySkin->animation;
        lowerSkin->frame = 0;
        lowerSkin->frameFraction = 0.0f;
    }
    lower->flags2 |= kLumpDetachedFlag;
    if (made) {
        if (QV::Lump* root = m_manager.GetPedRoot()) root->AppendChild(lower);
    }
    if (!playingBack) {
        RecordSlice(instance, lower);
        PlaySliceEffects(instance, body, lower);
    }
    return lower;
}

void CPedType::PlaySliceEffects(CPedDynamicsInstance& instance, QV::Lump* top, QV::Lump* lower) {
    if (!top || !lower || qv_AR_IsPlayingBack() || !m_bodyForm) return;
    PedBloodEffects::Spurt& spurt = instance.GetBloodEffectSet().GetSpurt(PedBloodEffects::kSplit);
    std::string first, second;
    spurt.torso.Next(first);
    spurt.limb.Next(second);
    // The cut: the dividing torso bone's place in the lower half's skeleton, else the lower half itself.
    qvM34 at{};
    lower->GetWorldMatrix(&at);
    const std::uint8_t bone = m_bodyForm->SlotBone(kCutSlot);
    if (qvM34 boneMatrix{}; QV::Lump::GetBoneMatrix(lower, bone, &boneMatrix)) {
        const qvV3 p{boneMatrix.m[3][0], boneMatrix.m[3][1], boneMatrix.m[3][2]};
        const qvV3 w{p.x * at.m[0][0] + p.y * at.m[1][0] + p.z * at.m[2][0] + at.m[3][0],
                     p.x * at.m[0][1] + p.y * at.m[1][1] + p.z * at.m[2][1] + at.m[3][1],
                     p.x * at.m[0][2] + p.y * at.m[1][2] + p.z * at.m[2][2] + at.m[3][2]};
        at.m[3][0] = w.x, at.m[3][1] = w.y, at.m[3][2] = w.z;
    }
    // A type that stands up is cut across its upright body; one that does not, across its length.
    const bool stoodUp = m_definition && m_definition->StoodUp;
    qvM34 frame{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.m[3][0], at.m[3][1], at.m[3][2]}}};
    if (!stoodUp) frame = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {at.m[3][0], at.m[3][1], at.m[3][2]}}};
    if (!first.empty()) {
        const QV::VFXChannelBinding binding{"emitter_velocity", HoldSliceVelocity(lower), kSliceVectorChannel};
        qv_VFX_SpawnEffect(first.c_str(), frame, -1.0f, lower, &binding, 1);
    }
    if (!second.empty()) {
        qvM34 turned = frame;
        for (int row = 1; row < 3; ++row)
            for (int c = 0; c < 3; ++c) turned.m[row][c] = -turned.m[row][c];
        const QV::VFXChannelBinding binding{"emitter_velocity", HoldSliceVelocity(top), kSliceVectorChannel};
        qv_VFX_SpawnEffect(second.c_str(), turned, -1.0f, top, &binding, 1);
    }
}

void CPedType::RecordSlice(CPedDynamicsInstance& instance, QV::Lump* lower) {
    qvARSessionType* type = GetSessionType(kSessionSlice);
    QV::Lump* body = instance.GetLump();
    if (!type || !body || !body->owner || !qv_AR_IsRecording() || qv_AR_IsPlayingBack()) return;
    std::uint8_t payload[kSliceItemBytes] = {};
    CPedType* self = this;
    std::memcpy(payload + 0, &lower, sizeof lower);
    std::memcpy(payload + 8, &self, sizeof self);
    // The item's object is the body's owner record, checked for life when it plays.
    qv_AR_RecordEvent(type, body->owner, payload);
}

void CPedType::PlaySlice(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* record = static_cast<PedAppData*>(object);
    if (!payload || !PedAppData_IsLive(record) || !record->ped) return;
    CPedDynamicsInstance* instance = record->ped->GetDynamics();
    SliceItemFields item;
    std::memcpy(&item.lower, payload, sizeof item.lower);
    // The recorded lower half is only compared until it is found to be the ped's own.
    if (!instance || !item.lower || instance->GetLowerHalf() != item.lower) return;
    QV::Lump* lower = item.lower;
    QV::Lump* body = instance->GetLump();
    CPedType& type = *instance->GetPedType();
    CPedBodyForm* form = type.GetBodyForm();
    if (!body || !form) return;
    if (direction > 0.0f) {
        if (lower->parent) return;  // already cut
        type.SliceBody(*instance, *instance->GetBodyMask(), instance->GetLowerHalfMask(), lower);
        if (QV::Lump* root = type.GetManager().GetPedRoot()) root->AppendChild(lower);
        return;
    }
    if (!lower->parent) return;  // already whole
    std::uint64_t& mask = *instance->GetBodyMask();
    mask |= instance->GetLowerHalfMask();
    if (QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(body)) {
        if (QV::Model* model = form->FindPartModel(mask)) qv_SkinnedModel_SetMesh(skin, model);
    }
    lower->Detach();
    MoveLegPieces(lower, body);
}
