// The runtime ped type's torn-off limbs: a piece leaving its body when its weld breaks, every piece torn
// off at once, the pieces given back, and the replay of both.
//
// A limb that leaves the body takes a skinned model of its own (the part model of its bones) while the body
// shows the part model of what is left; the body's mask holder says which bones it still has. Scene edits
// go through the race's frame-end edits while a race runs, so that models and parents change only between
// frames.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpPool.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_BoneLumps.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedSync.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

// A torn-off limb raises a hurt-ped event at the body for this long (seconds).
constexpr std::int32_t kLimbLossEvent = 6;
constexpr float kLimbLossEventSeconds = 2.0f;
// The effect channel kind of a three-float value.
constexpr std::int32_t kVectorChannel = 2;
// The spurts read their starting velocity through the binding while they live: the values sit in a ring
// that is reused only after this many further spurts, long after a spurt's short life.
constexpr std::size_t kSpurtVelocitySlots = 32;
// The race state in which the race frees its objects: frame-end edits would come too late.
constexpr int kRaceStateFree = 17;

bool IsPedBody(const QV::Lump* lump) { return lump && (lump->ownerType & 0xFFu) == CPedBodyForm::kBodyGroup; }

void DetachAgain(CPed& ped, QV::Lump* limb, std::uint64_t limbMask);
void ReattachAgain(CPed& ped, QV::Lump* limb, std::uint64_t limbMask);

}  // namespace

namespace CPedSync {

// A limb torn off, undone by a rollback: the limb given back. The body's record is checked for life; the
// body dynamics takes the record along when it goes.
class DetachLimb final : public qvIDynConfigEvent {
public:
    DetachLimb(const void* owner, PedAppData* record, QV::Lump* limb, std::uint64_t mask)
        : m_owner(owner), m_record(record), m_limb(limb), m_mask(mask) {}
    void Apply() override {
        if (PedAppData_IsLive(m_record) && m_record->ped) ReattachAgain(*m_record->ped, m_limb, m_mask);
    }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }

private:
    const void* m_owner;
    PedAppData* m_record;
    QV::Lump* m_limb;
    std::uint64_t m_mask;
};

// A limb given back, undone by a rollback: the limb torn off again (CPedType::DetachLimbAgain); a limb that
// had no body of its own gets its matrix and its lower piece's back.
class ReattachLimb final : public qvIDynConfigEvent {
public:
    ReattachLimb(const void* owner, PedAppData* record, QV::Lump* body, QV::Lump* limb, CPedType* type, std::uint64_t* mask)
        : m_owner(owner), m_record(record), m_body(body), m_limb(limb), m_type(type), m_mask(mask),
          m_time(qv_Time_GetMechanicsMs() - qv_Time_GetMechanicsStepMs()) {
        // left out(physics): the limb's joint taken into the record and given back on undo: a pooled piece's
        // body only borrows its template's joint, which unjoining lets go, so the piece has no joint of its
        // own to hand over; a limb with a body comes back jointed by the pool.
        if (!limb->physicsObject) {
            m_matrices = true;
            m_limbMatrix = limb->localMatrix;
            for (QV::Lump* c = limb->firstChild; c; c = c->nextSibling) {
                if ((c->ownerType & 0xFFu) != CPedBodyForm::kLimbGroup) continue;
                m_child = c;
                m_childMatrix = c->localMatrix;
                break;
            }
        }
    }
    void Apply() override {
        if (!PedAppData_IsLive(m_record) || !m_record->ped || !m_type) return;
        if (!m_type->DetachLimbAgain(m_limb, m_body, m_mask, this)) return;
        if (!m_matrices) return;
        m_limb->SetMatrix(m_limbMatrix);
        if (m_child && m_child->parent == m_limb) m_child->SetMatrix(m_childMatrix);
    }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_owner; }
    std::int32_t GetTime() const { return m_time; }

private:
    const void* m_owner;
    PedAppData* m_record;
    QV::Lump* m_body;
    QV::Lump* m_limb;
    CPedType* m_type;
    std::uint64_t* m_mask;
    std::int32_t m_time;
    bool m_matrices = false;
    qvM34 m_limbMatrix{};
    QV::Lump* m_child = nullptr;
    qvM34 m_childMatrix{};
};

}  // namespace CPedSync

namespace {

// The skinned model of the lump shows the model: through the race's frame-end edits while a race runs.
void ShowPartModel(QV::Lump* lump, QV::Model* model) {
    QV::SkinnedModel* skinned = lump && model ? qv_Lump_GetSkinnedModel(lump) : nullptr;
    if (!skinned) return;
    if (ICurrentRace* race = ICurrentRace::Get()) {
        race->DeferBindSkinnedMesh(skinned, model);
        // left out(content): the body lump's mode value 5 (lumps keep no mode value, and nothing reads one).
        return;
    }
    qv_SkinnedModel_SetMesh(skinned, model);
}

// A skin of its own on the model for a piece leaving the body, in the body's current pose when the two
// skeletons agree.
void GiveOwnSkin(QV::Lump* piece, QV::Model* model, QV::Lump* body) {
    auto* skinned = new QV::SkinnedModel();
    qv_SkinnedModel_SetMesh(skinned, model);
    if (const QV::SkinnedModel* bodySkin = body ? qv_Lump_GetSkinnedModel(body) : nullptr;
        bodySkin && bodySkin->pose.size() == skinned->pose.size()) {
        skinned->pose = bodySkin->pose;
    }
    piece->SetObject(skinned);
    skinned->Release();  // the lump holds its own reference
}

void ReleaseOwnSkin(QV::Lump* piece, bool deferred) {
    if (!piece->GetObject()) return;
    if (ICurrentRace* race = deferred ? ICurrentRace::Get() : nullptr) {
        race->DeferSetLumpObject(piece);
        return;
    }
    piece->SetObject(nullptr);
}

void Reparent(QV::Lump* parent, QV::Lump* lump) {
    if (!parent) return;
    if (ICurrentRace* race = ICurrentRace::Get()) {
        race->DeferReparent(parent, lump);
        return;
    }
    parent->AttachChild(lump);
}

void DropSubtreeFromIndex(QV::Lump* root) {
    for (QV::Lump* l = root; l; l = l->NextInSubtree(root)) {
        if (l->octreeItem && !(l->flags & QV::Lump::HAS_OCTREE)) {
            qv_OctreeItem_Remove(l->octreeItem);
            l->octreeItem = nullptr;
        }
    }
}

// The piece is forgotten by the skin's attached-bone slots (the body's bones no longer follow it).
void ForgetBoneLumps(QV::Lump* body, const QV::Lump* piece) {
    QV::SkinnedModel* skinned = body ? qv_Lump_GetSkinnedModel(body) : nullptr;
    if (!skinned) return;
    for (QV::Lump*& slot : skinned->boneLumps)
        if (slot && QV::Lump::IsDescendantOf(slot, piece)) slot = nullptr;
}

void FindBoneLumpsAgain(QV::Lump* body) {
    QV::Lump::ResetBoneLumps(body);
    QV::Lump::FindBoneLumps(body);
}

qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

qvV3 Velocity(const QV::Lump* lump) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    return body ? body->velocity : qvV3{0.0f, 0.0f, 0.0f};
}

// The spurt's frame by the kind of limb: an arm's along its own axis, a leg's pointing down, the others'
// upright.
qvM34 SpurtFrame(const QV::Lump* at, int slot) {
    qvM34 world{};
    at->GetWorldMatrix(&world);
    qvM34 m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {world.m[3][0], world.m[3][1], world.m[3][2]}}};
    if (slot == PedBloodEffects::kArms) {
        m.m[0][0] = world.m[1][0], m.m[0][1] = world.m[1][1], m.m[0][2] = world.m[1][2];
        m.m[1][0] = world.m[0][0], m.m[1][1] = world.m[0][1], m.m[1][2] = world.m[0][2];
        m.m[2][0] = -world.m[2][0], m.m[2][1] = -world.m[2][1], m.m[2][2] = -world.m[2][2];
    } else if (slot == PedBloodEffects::kLegs) {
        m.m[1][1] = -1.0f;
        m.m[2][2] = -1.0f;
    }
    return m;
}

void StartSpurt(const std::string& name, QV::Lump* at, int slot) {
    static qvV3 velocities[kSpurtVelocitySlots];
    static std::size_t next = 0;
    if (name.empty() || !at) return;
    qvV3& velocity = velocities[next];
    next = (next + 1) % kSpurtVelocitySlots;
    velocity = Velocity(at);
    const QV::VFXChannelBinding binding{"emitter_velocity", &velocity.x, kVectorChannel};
    qv_VFX_SpawnEffect(name.c_str(), SpurtFrame(at, slot), -1.0f, at, &binding, 1);
}

void PlaySpurts(CPedDynamicsInstance* dynamics, QV::Lump* body, QV::Lump* limb, int tag) {
    const int slot = PedBloodEffects::SlotForPart(tag);
    if (!dynamics || slot == PedBloodEffects::kNone) return;
    PedBloodEffects::Spurt& spurt = dynamics->GetBloodEffectSet().GetSpurt(slot);
    std::string name;
    if (spurt.torso.Next(name)) StartSpurt(name, body, slot);
    if (spurt.limb.Next(name)) StartSpurt(name, limb, slot);
}

CPedDynamicsInstance* DynamicsOf(const QV::Lump* body) {
    CPed* ped = Lump_GetPed(body);
    return ped ? ped->GetDynamics() : nullptr;
}

struct LimbItem {
    std::uint64_t mask = 0;
    PedAppData* record = nullptr;
    CPedType* type = nullptr;
    std::int32_t holder = 0;
};

void WriteLimbItem(std::uint8_t (&payload)[CPedType::kLimbItemBytes], const LimbItem& item) {
    std::memset(payload, 0, sizeof payload);
    std::memcpy(payload + 0, &item.mask, 8);
    std::memcpy(payload + 8, &item.record, sizeof item.record);
    std::memcpy(payload + 16, &item.type, sizeof item.type);
    std::memcpy(payload + 24, &item.holder, 4);
}

LimbItem ReadLimbItem(const void* payload) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    LimbItem item;
    std::memcpy(&item.mask, bytes + 0, 8);
    std::memcpy(&item.record, bytes + 8, sizeof item.record);
    std::memcpy(&item.type, bytes + 16, sizeof item.type);
    std::memcpy(&item.holder, bytes + 24, 4);
    return item;
}

void RecordLimbItem(int session, QV::Lump* limb, const LimbItem& item) {
    qvARSessionType* type = CPedType::GetSessionType(session);
    if (!type || !limb || !qv_AR_IsRecording() || qv_AR_IsPlayingBack()) return;
    std::uint8_t payload[CPedType::kLimbItemBytes];
    WriteLimbItem(payload, item);
    qv_AR_RecordEvent(type, limb, payload);
}

bool IsChildOf(const QV::Lump* parent, const void* lump) {
    for (const QV::Lump* c = parent ? parent->firstChild : nullptr; c; c = c->nextSibling)
        if (c == lump) return true;
    return false;
}

bool IsLostLimbOf(const CPedDynamicsInstance& dynamics, const void* lump) {
    for (const QV::Lump* l : dynamics.GetLostLimbs())
        if (l == lump) return true;
    return false;
}

// The limb template a loose piece of the tag is copied from.
int TemplateLimbOfTag(int tag) {
    switch (tag) {
        case 2:
        case 6: return CPedBodyForm::kLeftLeg;
        case 3:
        case 7: return CPedBodyForm::kRightLeg;
        case 4: return CPedBodyForm::kLeftArm;
        case 5: return CPedBodyForm::kRightArm;
        case 8: return CPedBodyForm::kHead;
        default: return -1;
    }
}

qvM34 PoseMatrix(const qvBonePose& pose) {
    qvM34 m{};
    qv_M34_FromQuat(&m, pose.rotation, false);
    m.m[3][0] = pose.position.x, m.m[3][1] = pose.position.y, m.m[3][2] = pose.position.z;
    return m;
}

}  // namespace

const QV::Lump* CPedType::LimbTemplateOfTag(int tag) const {
    const int limb = TemplateLimbOfTag(tag);
    const qvDynAccessoryType* limbType = limb >= 0 && m_bodyForm ? m_bodyForm->GetLimbType(limb) : nullptr;
    return limbType ? limbType->templateLump : nullptr;
}

QV::Lump* CPedType::CreateLimbPiece(int tag, bool withChildren) {
    const QV::Lump* templ = LimbTemplateOfTag(tag);
    qvLumpPool* pool = qv_LumpPool_GetShared();
    const std::uint64_t limbMask = LimbMaskOfTag(tag, false);
    QV::Model* model = limbMask ? m_bodyForm->FindPartModel(limbMask) : nullptr;
    if (!templ || !pool || !model) return nullptr;
    QV::Lump* piece = withChildren ? qv_LumpPool_CloneTree(pool, templ) : qv_LumpPool_CloneLump(pool, templ);
    if (!piece) return nullptr;
    GiveOwnSkin(piece, model, nullptr);
    RerootPose(piece, BoneOfTag(tag));
    piece->flags2 |= kLumpDetachedFlag;
    return piece;
}

int CPedType::BoneOfTag(int tag) const {
    const std::uint8_t bone = m_bodyForm && tag >= 0 ? m_bodyForm->SlotBone(tag) : CPedBodyForm::kNoBone;
    return bone == CPedBodyForm::kNoBone ? -1 : bone;
}

bool CPedType::RerootPose(QV::Lump* piece, int bone) const {
    QV::SkinnedModel* skinned = piece ? qv_Lump_GetSkinnedModel(piece) : nullptr;
    if (!skinned || !skinned->mesh) return false;
    qvM34 bind{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    if (bone >= 0) qv_Skeleton_GetBindMatrix(skinned->mesh, bone, &bind);
    qvM34 unbind{};
    qv_M34_InvertOrthonormal(&unbind, bind);
    qvM34 move{};
    const qvM34 frame = m_bodyForm ? m_bodyForm->GetReferenceFrame() : qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    qv_M34_Mul(&move, unbind, frame);
    std::vector<qvBonePose> bindPose;
    qv_Skeleton_CopyBindPose(skinned->Skeleton(), &bindPose);
    if (bindPose.size() == skinned->pose.size()) {
        for (std::size_t i = 0; i < bindPose.size(); ++i) {
            qvM34 moved{};
            qv_M34_Mul(&moved, PoseMatrix(bindPose[i]), move);
            qvBonePose& pose = skinned->pose[i];
            qv_Quat_FromM34(&pose.rotation, moved);
            pose.position = {moved.m[3][0], moved.m[3][1], moved.m[3][2]};
        }
        skinned->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    }
    if (piece->flags & kLumpHasPiecesFlag) {
        for (QV::Lump* l = piece->NextInSubtree(piece); l; l = l->NextInSubtree(piece)) {
            if (qv_Lump_GetBoneTag(l) < 0) continue;
            skinned->baseTransform = l->localMatrix;
            break;
        }
        FindBoneLumpsAgain(piece);
    }
    return true;
}

float CPedType::TemplateWeldWeakness(const QV::Lump* piece) const {
    if (!piece || !m_bodyForm) return 0.0f;
    int limb = -1;
    bool lower = false;
    switch (PedLump_GetTag(piece)) {
        case 2: limb = CPedBodyForm::kLeftLeg, lower = true; break;
        case 3: limb = CPedBodyForm::kRightLeg, lower = true; break;
        case 4: limb = CPedBodyForm::kLeftArm; break;
        case 5: limb = CPedBodyForm::kRightArm; break;
        case 6: limb = CPedBodyForm::kLeftLeg; break;
        case 7: limb = CPedBodyForm::kRightLeg; break;
        case 8: limb = CPedBodyForm::kHead; break;
        default: return 0.0f;
    }
    const qvDynAccessoryType* type = m_bodyForm->GetLimbType(limb);
    const QV::Lump* templ = type ? type->templateLump : nullptr;
    if (templ && lower) templ = templ->firstChild;
    const qvPhysicsObject* body = templ ? templ->physicsObject : nullptr;
    const qvJointWeakness* weakness = body && body->joint ? body->joint->weakness : nullptr;
    return weakness ? weakness->linear.limit : 0.0f;
}

QV::Lump* CPedType::DetachLimb(QV::Lump* limb, QV::Lump* body, std::uint64_t* mask, const void* hit) {
    (void)hit;
    qvPhysicsObject* limbBody = limb ? limb->physicsObject : nullptr;
    if (!limbBody || !limbBody->joint || !limbBody->parentLump || !body || !m_bodyForm) return nullptr;
    if (!IsPedBody(body)) body = body->parent;
    if (!body) return nullptr;
    const int tag = PedLump_GetTag(limb);
    const bool makeNoLegs = m_definition && m_definition->MakeNoLegs;
    // Such a type's upper leg stays without a model of its own: its shin carries the leg's look.
    const bool keepModel = makeNoLegs && (tag == CPedBodyForm::kThighTag || tag == CPedBodyForm::kThighTag + 1);
    const std::uint64_t limbMask = LimbMaskOfTag(tag, true);
    if (!limbMask) return nullptr;
    CPed* ped = Lump_GetPed(body);
    if (mask) {
        if ((*mask & limbMask) == 0) return nullptr;
        *mask &= ~limbMask;
        QV::Model* rest = m_bodyForm->FindPartModel(*mask);
        if (!rest) return nullptr;
        if (ped) {
            ped->EnsureAttached();
            if (m_definition && m_definition->LoseLimbSoStayScared) {
                PedSync_Raise<CPedSync::DoNotCalmDown>(ped);
                ped->SetDoNotCalmDown(true);
            }
        }
        ShowPartModel(body, rest);
    }
    if (!keepModel) {
        QV::Model* own = m_bodyForm->FindPartModel(limbMask);
        if (!own) {
            if (mask) {
                *mask |= limbMask;
                ShowPartModel(body, m_bodyForm->FindPartModel(*mask));
            }
            return nullptr;
        }
        GiveOwnSkin(limb, own, body);
    }

    // Free of the body, in the same collision group as before.
    QV::Lump* child = limb->firstChild;
    qvPhysicsObject* childBody = child && child->physicsObject && child->physicsObject->parentLump == limb
                                     ? child->physicsObject
                                     : nullptr;
    const std::uint32_t group = limbBody->groupMasks[0];
    const std::uint32_t childGroup = childBody ? childBody->groupMasks[0] : 0;
    qv_Physics_Unjoin(limb);
    limbBody->groupMasks[0] = group;
    if (childBody) childBody->groupMasks[0] = childGroup;
    // left out(dynamics): the hit details stored for the weld applied to the limb (joints keep none, and
    // nothing in the dynamics says what would store them).
    limb->Detach();
    if (qv_Physics_IsStepRunning()) limbBody->stateFlags2 |= kQvState2WokenInStep;
    const qvPhysicsObject* torso = body->physicsObject;
    limbBody->delegate = torso && torso->delegate ? torso->delegate : qv_Physics_DefaultDelegate();
    limb->uid = static_cast<std::uint32_t>(tag) | kPieceIdBit | (body->uid & kDetachedIdKeepMask);

    // The props on the limb's bones go with it once the step is over.
    if (ped) m_manager.QueuePropChange(static_cast<PedAppData*>(ped->GetAppData()), limbMask, limb);
    Reparent(body->parent, limb);
    // left out(content): the limb lump's mode value 5 (lumps keep no mode value, and nothing reads one).
    if (!keepModel) RerootPose(limb, BoneOfTag(tag));
    limb->flags2 |= kLumpDetachedFlag;
    if (keepModel) qv_Physics_SendOutOfWorld(limb);

    CPedDynamicsInstance* dynamics = DynamicsOf(body);
    PlaySpurts(dynamics, body, limb, tag);
    qvM34 placed{};
    body->GetWorldMatrix(&placed);
    PedEvents_Add(m_manager.GetEvents(), kLimbLossEvent, Translation(placed), 0, kLimbLossEventSeconds,
                  qv_Time_GetMechanicsSeconds());
    LimbItem item;
    item.mask = limbMask;
    item.record = static_cast<PedAppData*>(ped ? ped->GetAppData() : nullptr);
    item.type = this;
    RecordLimbItem(kSessionDetachLimb, limb, item);
    if (ped && dynamics && PedSync_InNetworkRace())
        PedSync_File(new (std::nothrow) CPedSync::DetachLimb(dynamics, item.record, limb, limbMask));
    return limb;
}

QV::Lump* CPedType::DetachLimbAgain(QV::Lump* limb, QV::Lump* body, std::uint64_t* mask, const CPedSync::ReattachLimb* event) {
    (void)event;  // the record keeps what goes back after the tear-off (the matrices)
    if (!limb || !body || !m_bodyForm) return nullptr;
    const int tag = PedLump_GetTag(limb);
    const std::uint64_t limbMask = LimbMaskOfTag(tag, true);
    if (!limbMask) return nullptr;
    if (mask) {
        if ((*mask & limbMask) == 0) return nullptr;
        *mask &= ~limbMask;
        QV::Model* rest = m_bodyForm->FindPartModel(*mask);
        if (!rest) return nullptr;
        ShowPartModel(body, rest);
    }
    QV::Model* own = m_bodyForm->FindPartModel(limbMask);
    if (!own) {
        if (mask) {
            *mask |= limbMask;
            ShowPartModel(body, m_bodyForm->FindPartModel(*mask));
        }
        return nullptr;
    }
    GiveOwnSkin(limb, own, body);
    limb->flags2 |= kLumpDetachedFlag;
    limb->Detach();
    limb->uid = static_cast<std::uint32_t>(tag) | kPieceIdBit | (body->uid & kDetachedIdKeepMask);
    Reparent(body->parent, limb);
    // left out(content): the limb lump's mode value 5 (lumps keep no mode value, and nothing reads one).
    RerootPose(limb, BoneOfTag(tag));
    if (CPedDynamicsInstance* dynamics = DynamicsOf(body)) dynamics->AddLostLimb(limb);
    return limb;
}

void CPedType::DetachAllLimbs(QV::Lump* body, std::vector<QV::Lump*>& out) {
    if (!body) return;
    const bool makeNoLegs = m_definition && m_definition->MakeNoLegs;
    QV::Lump* child = body->firstChild;
    while (child) {
        QV::Lump* next = child->nextSibling;
        if (child->physicsObject) {
            QV::Lump* lower = child->firstChild;
            if (makeNoLegs && lower && lower->physicsObject && lower->physicsObject->parentLump == child) {
                if (QV::Lump* piece = DetachLimb(lower, child, nullptr, nullptr)) out.push_back(piece);
            }
            if (QV::Lump* piece = DetachLimb(child, body, nullptr, nullptr)) out.push_back(piece);
        }
        child = next;
    }
    // left out(dynamics): the attached record of the root body's hierarchy cleared (index -1) and the
    // process-wide dirty flag raised (no description of the dynamics gives a hierarchy such a record).
}

void CPedType::ReattachLimbs(QV::Lump* body, std::vector<QV::Lump*>& pieces, std::uint64_t* mask) {
    if (!body) {
        pieces.clear();
        return;
    }
    CPed* ped = Lump_GetPed(body);
    for (QV::Lump* piece : pieces) {
        if (!piece) continue;
        // A limb back on its body is no debris any more.
        if (CDebrisManager* debris = ICurrentRace::Get() ? ICurrentRace::Get()->GetDebrisManager() : nullptr)
            debris->RemoveByKey(reinterpret_cast<DebrisKey>(piece));
        for (QV::Lump* c = piece->firstChild; c; c = c->nextSibling) QV::Lump::NotifyObject(c);
        LimbItem item;
        item.mask = LimbMaskOfTag(PedLump_GetTag(piece), true);
        item.record = static_cast<PedAppData*>(ped ? ped->GetAppData() : nullptr);
        item.type = this;
        item.holder = 0;
        // Filed in every race: a rollback tears the limb off again.
        if (CPedDynamicsInstance* dynamics = ped ? ped->GetDynamics() : nullptr)
            PedSync_File(new (std::nothrow) CPedSync::ReattachLimb(dynamics, item.record, body, piece, this, mask));
        if (piece->physicsObject) qv_DynPool_Deactivate(piece);
        RecordLimbItem(kSessionReattachLimb, piece, item);
        DropSubtreeFromIndex(piece);
        ICurrentRace* race = ICurrentRace::Get();
        ReleaseOwnSkin(piece, race && race->GetRaceState() != kRaceStateFree);
        piece->flags2 &= static_cast<std::uint16_t>(~(kLumpDetachedFlag | CPed::kLumpHiddenFlag));
        if (piece != body && piece->parent != body) body->AttachChild(piece);
    }
    for (QV::Lump* c = body->firstChild; c; c = c->nextSibling) QV::Lump::NotifyObject(c);
    pieces.clear();
}

// ---- Replay ----------------------------------------------------------------------------------------------

namespace {

// Tears the limb off again (the item played the way it was recorded): the body shows what is left, the
// limb hangs from the ped root with a skin of its own among the body's lost limbs.
void DetachAgain(CPed& ped, QV::Lump* limb, std::uint64_t limbMask) {
    QV::Lump* body = ped.GetLump();
    CPedDynamicsInstance* dynamics = ped.GetDynamics();
    CPedType* type = dynamics ? dynamics->GetPedType() : nullptr;
    CPedBodyForm* form = type ? type->GetBodyForm() : nullptr;
    if (!body || !form || !IsChildOf(body, limb)) return;
    std::uint64_t& mask = *dynamics->GetBodyMask();
    mask &= ~limbMask;
    ShowPartModel(body, form->FindPartModel(mask));
    limb->Detach();
    limb->flags2 |= CPedType::kLumpDetachedFlag;
    if (QV::Lump* root = type->GetManager().GetPedRoot()) root->AppendChild(limb);
    ForgetBoneLumps(body, limb);
    if (limb->physicsObject) qv_Physics_Unjoin(limb);
    dynamics->AddLostLimb(limb);
    const int tag = PedLump_GetTag(limb);
    const CPedTypeDefinition* definition = type->GetDefinition();
    const bool keepModel = definition && definition->MakeNoLegs &&
                           (tag == CPedBodyForm::kThighTag || tag == CPedBodyForm::kThighTag + 1);
    if (!keepModel) {
        if (QV::Model* own = form->FindPartModel(limbMask)) GiveOwnSkin(limb, own, body);
    }
    type->GetManager().QueuePropChange(static_cast<PedAppData*>(ped.GetAppData()), limbMask, limb);
    if (!keepModel) type->RerootPose(limb, type->BoneOfTag(tag));
}

// Gives the limb back (the item played against the way it was recorded).
void ReattachAgain(CPed& ped, QV::Lump* limb, std::uint64_t limbMask) {
    QV::Lump* body = ped.GetLump();
    CPedDynamicsInstance* dynamics = ped.GetDynamics();
    CPedType* type = dynamics ? dynamics->GetPedType() : nullptr;
    CPedBodyForm* form = type ? type->GetBodyForm() : nullptr;
    if (!body || !form || !IsLostLimbOf(*dynamics, limb)) return;
    std::uint64_t& mask = *dynamics->GetBodyMask();
    mask |= limbMask;
    ShowPartModel(body, form->FindPartModel(mask));
    body->AttachChild(limb);
    dynamics->ForgetLostLimb(limb);
    if (qvPhysicsObject* piece = limb->physicsObject) {
        piece->delegate = qv_Physics_DefaultDelegate();
        // The piece's free body goes back to its pool; a live rag-doll lends it again with its template's
        // joint (a replay steps no bodies).
        if (!qv_AR_IsPlayingBack()) qv_DynPool_Deactivate(limb);
    }
    FindBoneLumpsAgain(body);
    ReleaseOwnSkin(limb, false);
    limb->flags2 &= static_cast<std::uint16_t>(~CPedType::kLumpDetachedFlag);
    if (CPedProps* props = dynamics->GetPropsRecord())
        props->ReattachProps(static_cast<std::uint32_t>(limbMask), static_cast<std::uint32_t>(limbMask >> 32));
}

void PlayLimbItem(const void* payload, void* object, bool detach) {
    if (!payload || !object) return;
    const LimbItem item = ReadLimbItem(payload);
    if (!PedAppData_IsLive(item.record) || !item.record->ped) return;
    CPed& ped = *item.record->ped;
    // The limb is only compared until it is found where the item expects it.
    auto* limb = static_cast<QV::Lump*>(object);
    if (detach) DetachAgain(ped, limb, item.mask);
    else ReattachAgain(ped, limb, item.mask);
}

}  // namespace

void CPedType::PlayDetachLimb(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                              float direction) {
    PlayLimbItem(payload, object, direction > 0.0f);
}

void CPedType::PlayReattachLimb(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object,
                                float direction) {
    PlayLimbItem(payload, object, !(direction > 0.0f));
}
