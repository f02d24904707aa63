/*
 * Puts ped state back after a rollback of the dynamics layer: PedSync_File hands records to the
 * history, and each Apply here writes back what its record holds. Records point at live objects
 * without owning them, so a record has to leave the history before its object is freed. Most
 * capture old values when constructed and so must be built before the change; LowLevelStateChange
 * makes the change in its own constructor.
 */
#include "game/peds/ped/PedSync.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedSnapshot.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/PedEvents.h"

bool PedSync_InNetworkRace() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

// Takes over the record: the caller must not touch it afterwards, as it may already be deleted.
void PedSync_File(qvIDynConfigEvent* record) {
    if (!record) return;
    // The changes a rollback makes while it applies records are not recorded again.
    if (qv_DynHistory_IsUndoing()) {
        // Release deletes the record. A LowLevelStateChange dropped here has already written its
        // new state, and that state stays.
        record->Release();
        return;
    }
    qv_DynConfigEvent_Add(record, qv_Time_GetMechanicsMs());
}

namespace CPedSync {

DoNotCalmDown::DoNotCalmDown(CPed* ped) : m_ped(ped), m_old(ped->GetDoNotCalmDown()) {}

void DoNotCalmDown::Apply() { m_ped->SetDoNotCalmDown(m_old); }

// The initialisers read the old state and time before the body overwrites them.
LowLevelStateChange::LowLevelStateChange(CPed* ped, std::int32_t newState)
    : m_oldState(ped->GetLowLevelState()), m_oldTime(ped->GetLowLevelStateTime()), m_ped(ped) {
    QV_ASSERT_MSG(ped, "LowLevelStateChange needs its ped");
    // One clock reading serves both the stored time and the snapshot, so the two agree.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    ped->m_lowLevelState = newState;
    ped->m_lowLevelStateTime = now;
    ped->UpdateSnapshot(kPedSnapshotStateChange, now);
}

SnapShot::SnapShot(std::unique_ptr<CPedSnapshot> snapshot) : m_snapshot(std::move(snapshot)) {}

SnapShot::~SnapShot() = default;

const void* SnapShot::GetOwner() const { return m_snapshot ? m_snapshot->GetPed() : nullptr; }

void SnapShot::Apply() {
    // Fetched first, because the move below empties m_snapshot.
    CPed* ped = m_snapshot ? m_snapshot->GetPed() : nullptr;
    if (!ped) return;
    ped->SetSnapshotState(0);
    m_snapshot = ped->SwapSnapshot(std::move(m_snapshot));
}

void LowLevelStateChange::Apply() { m_ped->SetLowLevelState(m_oldState, m_oldTime); }

void PedKill::Apply() { m_ped->UndoKill(m_eventId); }

// A recorded 1.2 comes back as 1.0.
void PedAppDataSetDamageAmount::Apply() { m_record->targetDamage = std::clamp(m_old, 0.0f, 1.0f); }

void CPedEvent::Apply() { PedEvents_Remove(*m_events, m_type, m_id); }

// A stop recorded without a target leaves the highlight off.
void PedChaseEvent::Apply() {
    if (m_stop) m_manager->SetHighlightTarget(m_target != nullptr, m_target);
    else m_manager->SetHighlightTarget(false, nullptr);
}

// Without a lump the record stays empty and Apply does nothing; without a skin only the matrix can
// be restored.
SaveAnimBones::SaveAnimBones(const void* owner, QV::Lump* lump, bool restoreMatrix)
    : m_owner(owner), m_lump(lump), m_restoreMatrix(restoreMatrix) {
    if (!lump) return;
    m_local = lump->localMatrix;
    const QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(lump);
    if (!skin) return;
    m_rotations.reserve(skin->pose.size());
    for (const qvBonePose& bone : skin->pose) m_rotations.push_back(bone.rotation);
    const QV::ModelSkeleton* skeleton = skin->Skeleton();
    // With no skeleton the index equals the bone count, so the range check below fails and m_root
    // stays zero. A negative root bone turns into a huge index and fails the same way.
    const std::size_t root = skeleton ? static_cast<std::size_t>(skeleton->rootBone) : skin->pose.size();
    if (root < skin->pose.size()) m_root = skin->pose[root].position;
}

void SaveAnimBones::Apply() {
    if (!m_lump) return;
    if (QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(m_lump); skin && skin->pose.size() == m_rotations.size()) {
        for (std::size_t i = 0; i < m_rotations.size(); ++i) skin->pose[i].rotation = m_rotations[i];
        const QV::ModelSkeleton* skeleton = skin->Skeleton();
        const std::size_t root = skeleton ? static_cast<std::size_t>(skeleton->rootBone) : skin->pose.size();
        if (root < skin->pose.size()) skin->pose[root].position = m_root;
        // The pose was written directly, so the palette is marked stale; the other flag bits are
        // kept.
        skin->skinFlags.fetch_or(kQvSkin_PaletteDirty);
    }
    if (m_restoreMatrix) {
        m_lump->SetMatrix(m_local);
        m_lump->MarkMatrixDirty();
    }
}

void ReplayNetworkDeadFrame::Apply() {
    if (m_owner) m_owner->RestoreDeadFrame(m_pending, m_rotations, m_root);
}

// The flag word is cleared even when nothing is detached.
void LumpClonedAttached::Apply() {
    if (m_detach != 0 && m_lump) m_lump->Detach();
    if (m_flags) *m_flags = 0;
}

void CPedSplineSave::Apply() {
    if (m_owner) m_owner->RestoreCurve(m_start, m_startTangent, m_end, m_endTangent);
}

void BloodSplat::Apply() {
    if (m_blood) m_blood->RemoveSplatRecord(m_splat);
}

void CreateBloodPool::Apply() {
    if (m_blood) m_blood->RemovePoolRecord(m_pool, m_position);
}

// RestorePool takes the size before the times, unlike the record's constructor, which takes it
// last.
void DestroyBloodPool::Apply() {
    if (m_blood) m_blood->RestorePool(m_position, m_size, m_start, m_end, m_progress);
}

void CreateBloodSplatter::Apply() {
    if (m_blood) m_blood->RemoveSplatterRecord(m_splatter);
}

}  // namespace CPedSync
