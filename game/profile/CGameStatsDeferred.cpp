// CGameStats: statistics held back in a network session until a rewind can no longer undo them.
#include "game/profile/CGameStats.h"

#include <algorithm>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CRecordStatEvent.h"

void CRecordStatEvent::Apply() {
    IGameApplication* application = IGameApplication::GetInstance();
    if (CGameStats* stats = application ? application->GetGameStats() : nullptr) stats->CancelDeferredStat(m_sequence);
}

void CGameStats::RecordStatDeferred(const std::string& name, std::int32_t amount) {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    ++m_pendingSequence;
    m_pendingStats.push_back({m_pendingSequence, name, amount, now + kDeferMs});
    qv_DynConfigEvent_Add(new CRecordStatEvent(m_pendingSequence), now);
}

void CGameStats::FlushDueStats() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The due records leave the list before they are committed, so a commit that reaches back into the
    // manager sees the list as it stays.
    std::vector<PendingStat> due;
    auto keep = std::stable_partition(m_pendingStats.begin(), m_pendingStats.end(),
                                      [now](const PendingStat& stat) { return stat.dueTime > now; });
    due.assign(keep, m_pendingStats.end());
    m_pendingStats.erase(keep, m_pendingStats.end());
    for (const PendingStat& stat : due) RecordStatByName(stat.name, stat.amount, false);
}

void CGameStats::FlushAllStats() {
    std::vector<PendingStat> all;
    all.swap(m_pendingStats);
    for (const PendingStat& stat : all) RecordStatByName(stat.name, stat.amount, false);
}

void CGameStats::CancelDeferredStat(std::int32_t sequence) {
    std::erase_if(m_pendingStats, [sequence](const PendingStat& stat) { return stat.sequence == sequence; });
}
