// The ped's network snapshots and its per-tick transform history: taking and replacing the snapshot,
// re-simulating from it after a rollback, and the ring of rounded body transforms that the re-run follows.
#include <algorithm>
#include <new>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedSync.h"

namespace {

// The dynamics layer's re-run of rewound ticks.
constexpr int kResimulationRerun = 1;

// Clamped to at least 1 because HistoryAt divides by it and the catch-up loop in
// ResimulateFromSnapshot steps by it; a zero would divide by zero there and never use up the
// remaining time.
std::int32_t TickMs() { return std::max<std::int32_t>(1, qv_Time_GetMechanicsStepMs()); }

}  // namespace

// ---- History entries ------------------------------------------------------------------------------------------

void PedHistoryEntry::ToMatrix(qvM34* out) const {
    QV_ASSERT_MSG(out, "ToMatrix needs its matrix");
    qvPackedQuat packed{};
    std::copy(rotation.begin(), rotation.end(), packed.v);
    qv_M34_FromPackedQuat(out, packed);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
}

void PedHistoryEntry::FromMatrix(const qvM34& m) {
    const qvPackedQuat packed = qv_M34_PackRotation(m);
    std::copy(std::begin(packed.v), std::end(packed.v), rotation.begin());
    position = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Times within one tick share a slot: with a 10 ms tick, 120 to 129 all give index 12 before the
// mask. The mask reaches every slot only if kHistorySize is a power of two. The slot may still
// hold an older lap of the ring, so compare its time before trusting it.
CPed::HistoryEntry& CPed::HistoryAt(std::int32_t time) {
    const auto index = static_cast<std::uint32_t>(time / TickMs()) & static_cast<std::uint32_t>(kHistorySize - 1);
    return m_history[index];
}

const CPed::HistoryEntry& CPed::GetHistoryEntry(std::int32_t time) const { return const_cast<CPed*>(this)->HistoryAt(time); }

// RecordHistory stores m_previousTransform, so a changed transform has to pass through here first
// or the entry gets the older one.
void CPed::TakeTransform() {
    if (!m_transformChanged) return;
    m_previousTransform = m_transform;
    m_transformChanged = false;
}

// The first visit to a tick stores the transform; a later visit, as in a re-run, finds the time
// already there and puts the body back on the stored one. Without a snapshot nothing is recorded.
void CPed::RecordHistory(std::int32_t time) {
    if (!m_snapshot) return;
    HistoryEntry& entry = HistoryAt(time);
    if (entry.time != time) {
        entry.FromMatrix(m_previousTransform);
        entry.time = time;
        m_historyNewest = time;
        if (m_historyOldest == 0) m_historyOldest = time;
    } else if (time < m_historyOldest) {
        return;
    }
    // Read back from the entry even when it was just written, so the first run and a re-run go on
    // from the same packed rotation.
    qvM34 m{};
    entry.ToMatrix(&m);
    if (m_lump) {
        m_lump->SetMatrix(m);
        m_lump->MarkMatrixDirty();
    }
    m_transform = m;
    m_transformChanged = true;
    // Both transforms hold the rounded matrix at once.
    TakeTransform();
}

// The entry at the given time itself stays. Later ones get -1, which no longer matches their tick,
// so RecordHistory writes them afresh.
void CPed::InvalidateHistoryAfter(std::int32_t time) {
    m_historyNewest = time;
    for (HistoryEntry& entry : m_history)
        if (entry.time > time) entry.time = -1;
}

// ---- Snapshots ------------------------------------------------------------------------------------------------

std::unique_ptr<CPedSnapshot> CPed::SwapSnapshot(std::unique_ptr<CPedSnapshot> snapshot) {
    std::swap(m_snapshot, snapshot);
    return snapshot;
}

// With no flags and a snapshot young enough this replaces nothing, and it makes no first snapshot
// either; SnapshotStepStart does that.
void CPed::UpdateSnapshot(std::uint32_t flags, std::int32_t time) {
    // A rollback's own changes (a state written back) take no snapshot: the rollback is swapping them.
    if (!m_networkRace || qv_DynHistory_IsUndoing()) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (m_snapshot && now - m_snapshot->GetTime() > kPedSnapshotMaxAgeMs) flags |= kPedSnapshotOutOfDate;
    if (flags != 0) {
        if (m_snapshot) {
            // The flags go on the outgoing snapshot before its ownership moves into the history
            // record.
            m_snapshot->SetFlags(flags);
            m_snapshot->MarkReplaced();
            // A record that cannot be made drops the outgoing snapshot; the ped goes on with the new one.
            if (auto* record = new (std::nothrow) CPedSync::SnapShot(std::move(m_snapshot))) qv_DynConfigEvent_Add(record, time);
            m_snapshot.reset();
        }
        m_snapshot.reset(new (std::nothrow) CPedSnapshot(*this, flags));
    }
    if (now == qv_Physics_GetResimulationStartTime()) m_snapshotState = 1;
}

void CPed::SnapshotStepStart() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (!m_snapshot) {
        m_snapshot.reset(new (std::nothrow) CPedSnapshot(*this, 0));
        if (m_snapshot) m_snapshot->SetTime(now);
    }
    // State 2 means the restore has been done, so later steps of the same re-run skip it; an
    // ordinary step sets 1 and arms it again.
    if (qv_Physics_GetResimulationMode() == kResimulationRerun) {
        if (m_snapshotState < 2) {
            m_forceSnapshot = false;
            ResimulateFromSnapshot();
        }
    } else {
        m_snapshotState = 1;
    }
    // Comes after the restore, so a restore made on the start tick itself is left armed for the
    // next step.
    if (now == qv_Physics_GetResimulationStartTime()) m_snapshotState = 1;
}

void CPed::ReplaceAnimationQueue(const CAnimationQueue& source) {
    if (auto* queue = dynamic_cast<CAnimationQueue*>(m_animationQueue.get())) *queue = source;
}

// Assigns into the existing brain instead of swapping the pointer, so its address stays the same.
void CPed::ReplaceBrain(const CPedBrainRandomWalk& source) {
    if (m_brain && m_brain.get() != &source) *m_brain = source;
}

void CPed::ReplaceAnimationManager(const CAnimationManager& source) {
    if (m_animationManager && m_animationManager.get() != &source) *m_animationManager = source;
}

void CPed::ReplaceLowLevelAnimation(const CLowLevelAnimation& source, const PedDeadFrame* bones) {
    if (!m_lowLevel) return;
    m_lowLevel->CopyStateFrom(source);
    if (bones && m_lowLevel->DrivesBones()) m_lowLevel->RestoreBones(*bones);
}

// Restores the ped, then steps its low-level animation from the snapshot's time up to now. Returns
// the milliseconds between the two, or 0 when there is no usable snapshot.
int CPed::ResimulateFromSnapshot() {
    if (!m_snapshot) return 0;
    const CPedSnapshot& snapshot = *m_snapshot;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t span = std::max<std::int32_t>(0, now - snapshot.GetTime());
    // Set before the completeness check, so an unusable snapshot is not tried again on each step
    // of the re-run.
    m_snapshotState = 2;
    // A snapshot missing a component copy cannot give the ped back whole: it rests until it is removed
    // rather than stepping with a component the restore could not fill.
    if (!snapshot.IsComplete() || !m_lowLevel || !m_brain || !m_animationManager || !m_animationQueue) {
        if (!m_dormant) GoDormant();
        return 0;
    }
    // Read before RestoreTo, which may overwrite the state it depends on.
    const bool downBefore = IsDown();
    snapshot.RestoreTo(*this);
    ReplaceAnimationQueue(*snapshot.GetQueue());
    ReplaceBrain(*snapshot.GetBrain());
    ReplaceAnimationManager(*snapshot.GetAnimationManager());
    ReplaceLowLevelAnimation(*snapshot.GetLowLevelAnimation(), snapshot.GetBones());
    // Entries up to now survive, and the loop below follows them.
    InvalidateHistoryAfter(now);
    if (snapshot.GetLowLevelState() > kPedLowLevelKnockedDown && !downBefore) return span;
    std::uint32_t events = 0;
    if (span > 0 && !IsDown()) {
        if (IsAliveState() && m_lump)
            if (auto* skin = dynamic_cast<QV::SkinnedModel*>(m_lump->GetObject())) qv_Animation_ApplyPendingPose(m_lump, skin->mesh);
        const std::int32_t tick = TickMs();
        std::int32_t t = snapshot.GetTime();
        std::int32_t remaining = span;
        for (;;) {
            if (m_manager) m_manager->RefreshPedAtTime(this, t);
            TakeTransform();
            RecordHistory(t);
            // The last step takes what is left: a span of 25 with a tick of 10 runs 10, 10 and 5,
            // recording history at offsets 0, 10 and 20.
            const std::int32_t step = std::min(remaining, tick);
            m_lowLevel->Step(&m_components, m_lowLevelState, 0, 0, step, &events, m_pushed);
            t += step;
            remaining -= step;
            if (remaining <= 0) break;
        }
    } else {
        // A ped that is down, or a zero span, gets a single step of 0 ms, yet the full span is
        // still returned.
        TakeTransform();
        RecordHistory(snapshot.GetTime());
        m_lowLevel->Step(&m_components, m_lowLevelState, 0, 0, 0, &events, m_pushed);
    }
    return span;
}
