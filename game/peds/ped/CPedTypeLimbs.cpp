// The runtime ped type's rag-doll pieces: the limb templates' copies jointed to a body and given back to
// the shared lump pool.
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpPool.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/pedtypes/CPedTypeDefinition.h"

namespace {

void DropSpatialEntry(QV::Lump* lump) {
    if (lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) {
        qv_OctreeItem_Remove(lump->octreeItem);
        lump->octreeItem = nullptr;
    }
}

// The children of a piece on its way back: pieces of the piece group leave the scene with it (their tag
// bits answered), anything else hung on it stays behind, detached.
unsigned LetGoOfChildren(QV::Lump* piece) {
    unsigned bits = 0;
    QV::Lump* child = piece->firstChild;
    while (child) {
        QV::Lump* next = child->nextSibling;
        if ((child->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup) {
            DropSpatialEntry(child);
            const int tag = PedLump_GetTag(child);
            if (tag >= 0 && tag < 32) bits |= 1u << tag;
        } else {
            child->Detach();
            child->MarkMatrixDirty();
        }
        child = next;
    }
    return bits;
}

// Detached and queued for the pool; only detached when there is no shared pool.
QV::Lump* Queue(QV::Lump* piece) {
    qvLumpPool* pool = qv_LumpPool_GetShared();
    QV::Lump* previous = pool ? pool->deferred : nullptr;
    if (!qv_LumpPool_DeferRelease(piece)) piece->Detach();
    return previous;
}

// A rotation of angle degrees about the unit axis through point, as a local matrix (rows are the images of
// the axes, the last row the translation).
qvM34 TurnAbout(const qvV3& point, const qvV3& axis, float degrees) {
    const float a = degrees * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const qvV3& k = axis;
    const auto turn = [&](const qvV3& v) {
        const qvV3 cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
        const float dot = k.x * v.x + k.y * v.y + k.z * v.z;
        return qvV3{v.x * c + cross.x * s + k.x * dot * t, v.y * c + cross.y * s + k.y * dot * t,
                    v.z * c + cross.z * s + k.z * dot * t};
    };
    qvM34 m{};
    const qvV3 x = turn({1, 0, 0}), y = turn({0, 1, 0}), z = turn({0, 0, 1}), p = turn(point);
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
    m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
    m.m[3][0] = point.x - p.x, m.m[3][1] = point.y - p.y, m.m[3][2] = point.z - p.z;
    return m;
}

// An arm hangs from its shoulder: the piece is turned down by the arm angle about the axis across the arm
// and the downward direction (a template lies in the bind pose, arms out).
void HangArm(QV::Lump* piece, const QV::Lump* templ, float armAngle) {
    const qvShape* shape = templ->physicsObject ? templ->physicsObject->shape : nullptr;
    const qvForm* form = shape ? shape->forms : nullptr;
    if (!form || form->type != QV_FORM_TICTAC) return;
    const qvV3 a = form->tictac.end0, b = form->tictac.end1;
    const qvV3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    // d x (0, -1, 0): turning d about it by a positive angle brings it down.
    qvV3 axis{d.z, 0.0f, -d.x};
    const float length = std::sqrt(axis.x * axis.x + axis.z * axis.z);
    if (length < 1e-6f) return;
    axis = {axis.x / length, 0.0f, axis.z / length};
    piece->SetMatrix(TurnAbout(a, axis, armAngle));
}

}  // namespace

int PedLump_GetTag(const QV::Lump* lump) { return lump ? static_cast<int>((lump->ownerType >> 8) & 0xFFu) : -1; }

bool PedLump_HasPieces(const QV::Lump* body) { return body && (body->flags & CPedType::kLumpHasPiecesFlag); }

QV::Lump* PedLumpPool_Release(QV::Lump* piece) {
    if (!piece) return nullptr;
    LetGoOfChildren(piece);
    DropSpatialEntry(piece);
    return Queue(piece);
}

unsigned PedLumpPool_ReleasePiece(QV::Lump* body, int tag) {
    if (!body) return 0;
    QV::Lump* piece = body->firstChild;
    while (piece && PedLump_GetTag(piece) != tag) piece = piece->nextSibling;
    if (!piece || tag < 0 || tag >= 32) return 0;
    if (piece->physicsObject && !qv_AR_IsPlayingBack()) qv_DynPool_Deactivate(piece);
    DropSpatialEntry(piece);
    const unsigned bits = (1u << tag) | LetGoOfChildren(piece);
    Queue(piece);
    return bits;
}

bool CPedType::PiecesPoolHasRoom() {
    const int pool = GetPedPiecesPool();
    return pool > 0 && qv_DynPool_GetCapacity(pool) - qv_DynPool_GetInUse(pool) >= kRagDollFreeEntries;
}

void CPedType::AttachLimbPieces(QV::Lump* body, std::uint64_t limbs, void* owner, bool resetPose, unsigned which) {
    if (!body || !m_bodyForm) return;
    CPedBodyForm& form = *m_bodyForm;
    if (PedLump_HasPieces(body)) {
        form.ApplyBodyPhysics(body);
        return;
    }
    const bool backwards = qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() < 0.0f;
    if (!backwards && !PiecesPoolHasRoom()) return;
    qvLumpPool* pool = qv_LumpPool_GetShared();
    if (!pool) return;
    body->flags |= kLumpHasPiecesFlag;
    struct Limb {
        int limb;
        int slot;
        unsigned wholeBit;  // 0: always the whole template
    };
    const Limb order[5] = {{CPedBodyForm::kLeftLeg, 6, 0x10u},
                           {CPedBodyForm::kRightLeg, 7, 0x100u},
                           {CPedBodyForm::kHead, 8, 0u},
                           {CPedBodyForm::kLeftArm, 4, 0u},
                           {CPedBodyForm::kRightArm, 5, 0u}};
    const std::uint32_t bodyId = body->uid & ~0x6FFu;
    bool attached = false;
    for (const Limb& l : order) {
        const std::uint8_t bone = form.SlotBone(l.slot);
        qvDynAccessoryType* limbType = form.GetLimbType(l.limb);
        QV::Lump* templ = limbType ? limbType->templateLump : nullptr;
        if (!templ || bone >= 64 || !(limbs & (std::uint64_t{1} << bone))) continue;
        const bool whole = l.wholeBit == 0 || (which & l.wholeBit);
        QV::Lump* piece = whole ? qv_LumpPool_CloneTree(pool, templ) : qv_LumpPool_CloneLump(pool, templ);
        if (!piece) continue;
        for (QV::Lump* p = piece; p; p = p->NextInSubtree(piece)) {
            // Pool lumps come unnamed: the piece takes its template's name, a leg's lower piece the leg's
            // with "+shin".
            if (p == piece) {
                p->SetName(templ->GetName());
            } else if (p->parent == piece) {
                p->SetName((std::string(templ->GetName() ? templ->GetName() : "") + "+" + CPedBodyForm::kShinName).c_str());
            }
            p->owner = body->owner;
            p->ownerType = (p->ownerType & ~0xFFu) | CPedBodyForm::kLimbGroup;
            p->dynamicsInstance = owner;
            p->uid = static_cast<std::uint32_t>(PedLump_GetTag(p)) | kPieceIdBit | bodyId;
        }
        if (l.limb == CPedBodyForm::kLeftArm || l.limb == CPedBodyForm::kRightArm) HangArm(piece, templ, form.GetArmAngle());
        body->AppendChild(piece);
        attached = true;
    }
    // The pieces come to life with the body, jointed to it as their templates are.
    if (attached) {
        body->poolFlags |= kQvPoolWithChildren;
        if (body->physicsObject) qv_DynPool_ActivateChildren(body);
    }
    // left out(content): with resetPose and no replay playing back, the body's skinned pose reset (the skin
    // services name a pose reset but no description says what it resets).
    form.ApplyBodyPhysics(body);
    // left out(dynamics): unless a replay plays back, the body's dynamics state reset; with resetPose every
    // jointed body below it flagged and advanced once (during a replay the pose speed set to 0 instead): no
    // description of the dynamics says what resetting a body's state or advancing a jointed body does.
    (void)resetPose;
}

unsigned CPedType::RemoveLimbPieces(QV::Lump* body) {
    if (!body) return 0;
    unsigned bits = 0;
    if (m_bodyForm) {
        struct Piece {
            int limb;
            int tag;
        };
        const Piece order[5] = {{CPedBodyForm::kRightArm, CPedBodyForm::kArmTag + 1},
                                {CPedBodyForm::kLeftArm, CPedBodyForm::kArmTag},
                                {CPedBodyForm::kHead, CPedBodyForm::kHeadTag},
                                {CPedBodyForm::kRightLeg, CPedBodyForm::kThighTag + 1},
                                {CPedBodyForm::kLeftLeg, CPedBodyForm::kThighTag}};
        for (const Piece& p : order)
            if (m_bodyForm->GetLimbType(p.limb)) bits |= PedLumpPool_ReleasePiece(body, p.tag);
    }
    body->flags &= ~kLumpHasPiecesFlag;
    return bits;
}

// ---- Hiding and showing limbs -------------------------------------------------------------------------

namespace {

void ShowModel(QV::Lump* body, QV::Model* model) {
    QV::SkinnedModel* skinned = body && model ? qv_Lump_GetSkinnedModel(body) : nullptr;
    if (skinned) qv_SkinnedModel_SetMesh(skinned, model);
}

}  // namespace

std::uint64_t CPedType::LimbMaskOfTag(int tag, bool mapShins) const {
    if (!m_bodyForm || tag < CPedBodyForm::kShinTag || tag > CPedBodyForm::kHeadTag) return 0;
    const bool makeNoLegs = m_definition && m_definition->MakeNoLegs;
    if (mapShins && !makeNoLegs && (tag == CPedBodyForm::kShinTag || tag == CPedBodyForm::kShinTag + 1))
        tag += CPedBodyForm::kThighTag - CPedBodyForm::kShinTag;
    const std::uint8_t bone = m_bodyForm->SlotBone(tag);
    return bone == CPedBodyForm::kNoBone ? 0 : m_bodyForm->SubtreeMask(bone);
}

void CPedType::HideLimb(QV::Lump* body, int tag, std::uint64_t& mask) const {
    const std::uint64_t limb = LimbMaskOfTag(tag, false);
    if (!limb || (mask & limb) != limb) return;
    const std::uint64_t reduced = mask & ~limb;
    QV::Model* model = m_bodyForm->FindPartModel(reduced);
    if (!model) return;
    ShowModel(body, model);
    mask = reduced;
}

void CPedType::ShowLimb(QV::Lump* body, int tag, std::uint64_t& mask) const {
    const std::uint64_t limb = LimbMaskOfTag(tag, true);
    if (!limb || (mask & limb) == limb) return;
    mask |= limb;
    ShowModel(body, m_bodyForm->FindPartModel(mask));
}
