// The body's lost limbs as debris of the race: a limb that came to rest is filed in the race's debris list
// (keyed by its lump) and the list decides when it goes; the replay of a removal brings a limb back from
// the record the list kept of it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

CDebrisManager* RaceDebris() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetDebrisManager() : nullptr;
}

void DropSpatialEntry(QV::Lump* lump) {
    if (lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) {
        qv_OctreeItem_Remove(lump->octreeItem);
        lump->octreeItem = nullptr;
    }
}

// The stop mode that ends an effect's emitters at once.
constexpr int kStopAtOnce = 1;

// A running effect hung on the lump (as its object) stops at once.
void StopEffectOn(QV::Lump* lump) {
    QV::LumpObject* object = lump->GetObject();
    QV::VFXInstance* effect = object ? object->AsVFXInstance() : nullptr;
    if (!effect) return;
    const int state = effect->state.load();
    if (state == QV::VFXInstance::kPlaying || state == QV::VFXInstance::kStartPending || effect->HasEmitters())
        effect->Stop(kStopAtOnce);
}

// The process-wide record SaveDebris answers (the list copies it at once, on the game-update thread).
std::uint8_t g_debrisRecord[CPedDynamicsInstance::kDebrisRecordBytes];

}  // namespace

void CPedDynamicsInstance::FileDebris(QV::Lump* piece) {
    CDebrisManager* debris = RaceDebris();
    if (!piece || !debris) return;
    debris->Add(kDebrisStrength, this, reinterpret_cast<DebrisKey>(piece));
}

void CPedDynamicsInstance::RecycleDebris(QV::Lump* piece) {
    if (!piece || piece->physicsObject || !m_ped || !m_ped->GetPed()) return;
    OnObjectDestroyed(piece);
    PedLumpPool_Release(piece);
}

bool CPedDynamicsInstance::DisposeDebris(QV::Lump* piece) {
    if (!piece || piece->physicsObject) return false;
    DropSpatialEntry(piece);
    piece->Detach();
    const bool playingBack = qv_AR_IsPlayingBack();
    for (QV::Lump* lump = piece; lump; lump = lump->NextInSubtree(piece)) {
        if (!playingBack) StopEffectOn(lump);
        if (lump != piece) DropSpatialEntry(lump);
    }
    return true;
}

const float* CPedDynamicsInstance::GetDebrisPosition(QV::Lump* piece) {
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    return piece ? piece->localMatrix.m[3] : kOrigin;
}

bool CPedDynamicsInstance::Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) {
    const std::uint8_t* record = nullptr;
    std::uint32_t bytes = 0;
    if (!SaveDebris(reinterpret_cast<QV::Lump*>(key), record, bytes)) return false;
    if (size) *size = bytes;
    if (data) *data = record;
    return true;
}

bool CPedDynamicsInstance::SaveDebris(QV::Lump* piece, const std::uint8_t*& data, std::uint32_t& size) {
    if (!piece) return false;
    std::memset(g_debrisRecord, 0, sizeof g_debrisRecord);
    const auto tag = static_cast<std::uint16_t>((piece->ownerType >> 8) & 0xFFFFu);
    std::uint16_t lastTag = 0;
    for (QV::Lump* l = piece->NextInSubtree(piece); l; l = l->NextInSubtree(piece))
        if ((l->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup) lastTag = static_cast<std::uint16_t>((l->ownerType >> 8) & 0xFFFFu);
    const qvPackedQuat rotation = qv_M34_PackRotation(piece->localMatrix);
    std::memcpy(g_debrisRecord + 0, &tag, 2);
    std::memcpy(g_debrisRecord + 2, &lastTag, 2);
    std::memcpy(g_debrisRecord + 8, &piece, sizeof piece);
    std::memcpy(g_debrisRecord + 16, rotation.v, 8);
    std::memcpy(g_debrisRecord + 24, piece->localMatrix.m[3], 12);
    data = g_debrisRecord;
    size = kDebrisRecordBytes;
    return true;
}

void CPedDynamicsInstance::ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) {
    RestoreDebris(reinterpret_cast<QV::Lump*>(key), data, size);
}

void CPedDynamicsInstance::RestoreDebris(QV::Lump* piece, const std::uint8_t* record, std::uint32_t size) {
    (void)piece;  // the record names what comes back; the key's lump may have gone back to its pool since
    if (!record || size < kDebrisRecordBytes) return;
    std::uint16_t tag = 0, lastTag = 0;
    QV::Lump* recorded = nullptr;
    qvPackedPlacement placement{};
    std::memcpy(&tag, record + 0, 2);
    std::memcpy(&lastTag, record + 2, 2);
    std::memcpy(&recorded, record + 8, sizeof recorded);
    std::memcpy(placement.rotation.v, record + 16, 8);
    std::memcpy(placement.translation, record + 24, 12);
    PedLockGuard guard;
    PedLock_Acquire(guard);
    CPedManager& manager = m_pedType.GetManager();
    CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    const int pieceTag = tag & 0xFF;
    QV::Lump* restored = nullptr;
    if (ped) {
        restored = m_pedType.CreateLimbPiece(pieceTag, lastTag != 0);
    } else if (recorded) {
        if (QV::Lump* root = manager.GetPedRoot()) root->AttachChild(recorded);
    }
    if (!restored) return;
    qvM34 placed{};
    qv_M34_Unpack(&placed, placement);
    restored->SetMatrix(placed);
    m_lostLimbs.push_back(restored);
    if (QV::Lump* parent = m_lump ? m_lump->parent : nullptr) parent->AttachChild(restored);
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    const std::uint64_t limbMask =
        form && pieceTag >= CPedBodyForm::kArmTag && pieceTag <= CPedBodyForm::kHeadTag ? form->LimbMask(pieceTag - CPedBodyForm::kArmTag) : 0;
    manager.QueuePropChange(static_cast<PedAppData*>(ped->GetAppData()), limbMask, restored);
    const QV::Lump* templ = m_pedType.LimbTemplateOfTag(pieceTag);
    if (templ && templ->octreeItem) qv_Lump_AddToOctreeAndInsert(restored, templ->octreeItem->bounds, nullptr);
    // left out(content): the piece lump's mode value 5 (lumps keep no mode value, and nothing reads one).
}

void CPedDynamicsInstance::RemoveDebris(QV::Lump* piece) {
    if (!piece) return;
    if (m_ped && m_ped->GetPed()) {
        // Only a limb this body still counts as lost: the key may name a lump the pool has lent again.
        const bool lost = std::find(m_lostLimbs.begin(), m_lostLimbs.end(), piece) != m_lostLimbs.end();
        if (!lost) return;
        OnObjectDestroyed(piece);
        PedLumpPool_Release(piece);
        return;
    }
    DropSpatialEntry(piece);
    piece->Detach();
}
