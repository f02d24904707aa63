#include "game/powerups/managed/AccessoryInstanceManager.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

std::atomic<AccessoryInstanceManager*> g_current{nullptr};
// Up to this many places out of order a re-sort moves the instances one by one.
constexpr std::size_t kInsertionSortDescents = 8;

bool EarlierDue(const std::unique_ptr<CAccessoryManagedInstance>& a, const std::unique_ptr<CAccessoryManagedInstance>& b) {
    return a->GetDueTime() < b->GetDueTime();
}

}  // namespace

AccessoryInstanceManager::AccessoryInstanceManager() { QV::Lump::AddLifeCycleListener(this); }

AccessoryInstanceManager::~AccessoryInstanceManager() {
    QV::Lump::RemoveLifeCycleListener(this);
    Clear();
    for (QV::Lump* lump : m_movedLumps) qv_DynHistory_RemoveEventsOf(lump);
    if (GetCurrent() == this) SetCurrent(nullptr);
}

AccessoryInstanceManager* AccessoryInstanceManager::GetCurrent() { return g_current.load(std::memory_order_acquire); }
void AccessoryInstanceManager::SetCurrent(AccessoryInstanceManager* manager) {
    g_current.store(manager, std::memory_order_release);
}

void AccessoryInstanceManager::Add(std::unique_ptr<CAccessoryManagedInstance> instance) {
    if (!instance) return;
    // A second manager would free it twice and leave the first one's lump map naming a dead instance.
    QV_ASSERT_MSG(instance->GetManager() == nullptr, "an instance joins one manager once");
    instance->SetManager(this);
    m_byLump[instance->GetLump()] = instance.get();
    m_watched.insert(instance->GetLump());
    if (instance->GetFollowTarget()) m_watched.insert(instance->GetFollowTarget());
    m_instances.push_back(std::move(instance));
    Sort();
}

void AccessoryInstanceManager::Remove(std::size_t position) {
    if (position >= m_instances.size()) return;
    const CAccessoryManagedInstance* instance = m_instances[position].get();
    for (auto it = m_byLump.begin(); it != m_byLump.end();) {
        it = it->second == instance ? m_byLump.erase(it) : std::next(it);
    }
    m_instances.erase(m_instances.begin() + static_cast<std::ptrdiff_t>(position));
}

void AccessoryInstanceManager::RemoveCreatedAfter(std::int32_t time) {
    for (std::size_t i = m_instances.size(); i-- > 0;) {
        if (m_instances[i]->GetCreationTime() > time) Remove(i);
    }
}

void AccessoryInstanceManager::Update() {
    const std::int32_t start = qv_Time_GetMechanicsMs();
    const float stepSeconds = qv_Time_GetMechanicsStep();
    std::vector<std::pair<CAccessoryManagedInstance*, std::weak_ptr<int>>> snapshot;
    snapshot.reserve(m_instances.size());
    for (const auto& instance : m_instances) snapshot.emplace_back(instance.get(), instance->GetAliveToken());

    m_updating = true;
    for (const auto& [instance, alive] : snapshot) {
        if (alive.expired()) continue;  // removed by an earlier instance's step
        if (instance->GetDueTime() >= qv_Time_GetMechanicsMs()) instance->Update(stepSeconds);
    }
    m_updating = false;
    if (m_sortPending) SortNow();

    // Due instances leave; with a dynamics history they stay for the grace of 60 steps past their due time.
    const bool history = ManagedInstance_RecordsHistory();
    const std::int64_t grace = static_cast<std::int64_t>(kGraceSteps) * qv_Time_GetMechanicsStepMs();
    for (std::size_t i = m_instances.size(); i-- > 0;) {
        const std::int32_t due = m_instances[i]->GetDueTime();
        if (due >= qv_Time_GetMechanicsMs()) continue;
        const std::int64_t limit = due == kQvManagedNever ? kQvManagedNever : static_cast<std::int64_t>(due) + grace;
        if (history && start < limit) continue;
        Remove(i);
    }
}

CAccessoryManagedInstance* AccessoryInstanceManager::Find(const QV::Lump* lump) const {
    const auto found = m_byLump.find(lump);
    return found == m_byLump.end() ? nullptr : found->second;
}

void AccessoryInstanceManager::BreakFuse(const QV::Lump* lump) {
    if (CAccessoryManagedInstance* instance = Find(lump)) ManagedInstance_BreakFuse(instance);
}

void AccessoryInstanceManager::Sort() {
    if (m_updating) {
        m_sortPending = true;
        return;
    }
    SortNow();
}

void AccessoryInstanceManager::SortNow() {
    m_sortPending = false;
    // Most re-sorts follow one changed due time (a broken fuse, a rest notice, an added instance): the
    // vector is then out of order in one or two places, and an insertion pass puts it right in time linear
    // in how far the instance moves. Many changes at once take the full stable sort.
    std::size_t descents = 0;
    for (std::size_t i = 1; i < m_instances.size(); ++i) {
        if (EarlierDue(m_instances[i], m_instances[i - 1])) ++descents;
    }
    if (descents == 0) return;
    if (descents > kInsertionSortDescents) {
        std::stable_sort(m_instances.begin(), m_instances.end(), EarlierDue);
        return;
    }
    for (std::size_t i = 1; i < m_instances.size(); ++i) {
        if (!EarlierDue(m_instances[i], m_instances[i - 1])) continue;
        std::unique_ptr<CAccessoryManagedInstance> moving = std::move(m_instances[i]);
        std::size_t j = i;
        for (; j > 0 && EarlierDue(moving, m_instances[j - 1]); --j) m_instances[j] = std::move(m_instances[j - 1]);
        m_instances[j] = std::move(moving);
    }
}

void AccessoryInstanceManager::Clear() {
    m_byLump.clear();
    m_instances.clear();
    // The moved lumps stay watched: their undo events must still leave with them.
    m_watched.clear();
    m_watched.insert(m_movedLumps.begin(), m_movedLumps.end());
}

bool AccessoryInstanceManager::IsSorted() const { return std::is_sorted(m_instances.begin(), m_instances.end(), EarlierDue); }

void AccessoryInstanceManager::OnLumpDestroyed(QV::Lump* lump) {
    if (!m_watched.erase(lump)) return;
    if (m_movedLumps.erase(lump)) qv_DynHistory_RemoveEventsOf(lump);
    // An instance never outlives its lump, and follows no target that is gone.
    for (std::size_t i = m_instances.size(); i-- > 0;) {
        CAccessoryManagedInstance* instance = m_instances[i].get();
        if (instance->GetFollowTarget() == lump) instance->SetFollowTarget(nullptr, 0.0f);
        if (instance->GetLump() == lump) Remove(i);
    }
}
