/*
 * Looks up the platform name for a game number in one of two maps and makes the SDK call with that
 * name. A change has two steps, the SDK call under qv_Gog_Guarded and then StartStore, so true
 * means the call did not throw and a store request went out. Reads ask the SDK interface directly
 * and start no request; the states of the session's retrieve and store actions tell callers
 * whether the figures have arrived or a transfer is running.
 */
#include "engine/services/qv_GogStatisticsService.h"

#include "engine/services/qv_GogSession.h"

namespace QV::PlatformDependentServices {

namespace {

// The session's store request, started after a change; whether it started.
bool StartStore() {
    // Null before the session starts, which counts as not started.
    ListenerAchievementsStore* store = qv_Gog_GetAchievementsStore();
    return store && store->Start(nullptr, 0);
}

}  // namespace

CGogStatisticsService::~CGogStatisticsService() {
    m_achievements.clear();
    m_statistics.clear();
}

void CGogStatisticsService::RegisterAchievementWithValue(const std::string& name, int id, int value) {
    RegisterAchievement(name, id);
    // The entry exists by now, new or old, so operator[] adds nothing. Registering "7" as 7 with
    // value 10, then "8" as 7 with 20, keeps the name "7" but leaves 20.
    m_achievements[id].SetDataB(value);
}

void CGogStatisticsService::RegisterAchievement(const std::string& name, int id) { m_achievements.try_emplace(id, id, name); }

void CGogStatisticsService::RegisterStat(const std::string& name, int id) { m_statistics.try_emplace(id, id, name); }

std::string CGogStatisticsService::GetStatName(int id) const {
    auto found = m_statistics.find(id);
    return found == m_statistics.end() ? std::string() : found->second.GetName();
}

std::string CGogStatisticsService::GetAchievementName(int id) const {
    auto found = m_achievements.find(id);
    if (found == m_achievements.end()) return std::string();
    std::string name = found->second.GetName();
    // An unknown number has already returned, so its empty name isn't padded to "000". "12" gets
    // one zero, "1234" stays as it is.
    if (name.size() < 3) name.insert(0, 3 - name.size(), '0');
    return name;
}

template <class Change>
bool CGogStatisticsService::ChangeAchievement(int id, Change change) {
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!qv_Gog_IsSignedIn() || !stats) return false;
    const std::string name = GetAchievementName(id);
    // The change itself returns nothing; true here means only that it did not throw.
    const bool sent = qv_Gog_Guarded(false, [&] {
        change(*stats, name.c_str());
        return true;
    });
    return sent && StartStore();
}

bool CGogStatisticsService::UnlockAchievement(int id) {
    return ChangeAchievement(id, [](galaxy::api::IStats& stats, const char* name) { stats.SetAchievement(name); });
}

bool CGogStatisticsService::ClearAchievement(int id) {
    return ChangeAchievement(id, [](galaxy::api::IStats& stats, const char* name) { stats.ClearAchievement(name); });
}

bool CGogStatisticsService::IsAchievementUnlocked(int id) {
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!qv_Gog_IsSignedIn() || !stats) return false;
    const std::string name = GetAchievementName(id);
    return qv_Gog_Guarded(false, [&] {
        bool unlocked = false;
        std::uint32_t when = 0;
        stats->GetAchievement(name.c_str(), unlocked, when);
        return unlocked;
    });
}

bool CGogStatisticsService::IsStatsBusy() {
    const ListenerAchievementsStore* store = qv_Gog_GetAchievementsStore();
    const ListenerAchievementsRetrieve* retrieve = qv_Gog_GetAchievementsRetrieve();
    // A missing action counts as not busy, so this is false before the session starts.
    return (store && store->GetState() == IAction::kPending) || (retrieve && retrieve->GetState() == IAction::kPending);
}

bool CGogStatisticsService::AreStatsRetrieved() {
    const ListenerAchievementsRetrieve* retrieve = qv_Gog_GetAchievementsRetrieve();
    // A retrieve started again leaves the succeeded state, so this turns false until that one
    // succeeds.
    return retrieve && retrieve->GetState() == IAction::kSucceeded;
}

bool CGogStatisticsService::SetStat(int id, int value) {
    // No sign-in test here, as the session's wrapper makes its own and gives false.
    if (!qv_Gog_SetStatInt(GetStatName(id).c_str(), value)) return false;
    return StartStore();
}

int CGogStatisticsService::GetStat(int id) {
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!qv_Gog_IsSignedIn() || !stats) return 0;
    const std::string name = GetStatName(id);
    // A result of 0 can be the stored value or a failed call.
    return qv_Gog_Guarded(0, [&] { return static_cast<int>(stats->GetStatInt(name.c_str())); });
}

bool CGogStatisticsService::ClearAllAchievements() {
    galaxy::api::IStats* stats = qv_Gog_GetStats();
    if (!qv_Gog_IsSignedIn() || !stats) return true;
    bool all = true;
    for (const auto& entry : m_achievements) {
        const CGogAchievementDetails& details = entry.second;
        const bool cleared = qv_Gog_Guarded(false, [&] {
            stats->ClearAchievement(details.GetName().c_str());
            return true;
        });
        // The clear has run before this test, so one failure doesn't stop the remaining
        // achievements.
        all = all && cleared;
    }
    return all;
}

const IAchievementAndStatDetails* CGogStatisticsService::FindAchievement(int id) const {
    auto found = m_achievements.find(id);
    // Points into the map's own node, which later registrations don't move; it stays valid until
    // the service is destroyed.
    return found == m_achievements.end() ? nullptr : &found->second;
}

const IAchievementAndStatDetails* CGogStatisticsService::FindStat(int id) const {
    auto found = m_statistics.find(id);
    return found == m_statistics.end() ? nullptr : &found->second;
}

}  // namespace QV::PlatformDependentServices
