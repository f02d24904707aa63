// CGameStats: its life, the three ways of recording, the profile listener, the ticker and the helpers.
#include "game/profile/CGameStats.h"

#include <strings.h>

#include <thread>

#include "engine/maths/random/qv_Random.h"
#include "engine/startup/qv_Startup.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/profile/CProfile.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/PlayerProfileStats.h"

namespace {

PlayerProfile::CManager* ApplicationProfileManager() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetProfileManager() : nullptr;
}

}  // namespace

CGameStats* GameStats_Get() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGameStats() : nullptr;
}

CGameStats::CGameStats() : CGameStats(ApplicationProfileManager()) {}

CGameStats::CGameStats(PlayerProfile::CManager* manager) : CProfileListeners(manager) {}

CGameStats::~CGameStats() {
    // Scripts must not reach the manager once it is gone.
    GameUI_ClearLuaGlobal(kLuaGlobalName);
    m_pendingStats.clear();
    DeleteAchievements();
    m_tickerCandidates.clear();
    m_challenges.clear();
    m_challengeCategories.clear();
    m_statTable.clear();
}

// ---- Look-ups -------------------------------------------------------------------------------------------

StatObject* CGameStats::FindStat(std::int32_t id) {
    // The pointer refers to a map node, so it stays valid while other entries are added and ends
    // when its own entry is erased or the table is cleared.
    const auto found = m_statTable.find(id);
    return found == m_statTable.end() ? nullptr : &found->second;
}

// insert().second is true only the first time an id is seen, so a repeated unknown id does not
// fill the log.
StatObject* CGameStats::FindRecordedStat(std::int32_t id) {
    StatObject* stat = FindStat(id);
    if (!stat && m_reportedUnknownIds.insert(id).second) qv_Log("RecordStat: unknown statistic id %d", id);
    return stat;
}

// Only the first argument may hold a '*', and whatever follows the star is ignored. With "won_*"
// the star is at 4: "won_mp" shares the first four characters and matches, "won" does not. A lone
// "*" matches every name.
bool CGameStats::StatNameMatches(const std::string& pattern, const std::string& name) {
    if (pattern == name) return true;
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) return false;
    return name.compare(0, star, pattern, 0, star) == 0 && name.size() >= star;
}

StatObject* CGameStats::FindStatByPattern(const std::string& name) {
    for (auto& [id, stat] : m_statTable) {
        if (StatNameMatches(stat.name, name)) return &stat;
    }
    return nullptr;
}

bool CGameStats::IsRaceOrMainThread() {
    if (ICurrentRace::Get()) return true;
    return std::this_thread::get_id() == qv_Engine_GetMainThreadId();
}

// ---- Recording ------------------------------------------------------------------------------------------

void CGameStats::RecordStat(std::int32_t id, std::int32_t amount) {
    if (GameStats_IsRecordingSuspended()) return;
    StatObject* stat = FindRecordedStat(id);
    QV::CDataObject* profile = GameStats_LocalProfileNode();
    if (!stat || !profile) return;
    const std::int32_t current = PlayerProfile_GetStatValue(*profile, stat->name);
    std::int32_t value = amount;
    // Stored 40 and amount 5: a cumulative statistic becomes 45, a best value stays 40. With
    // amount 41 the best value becomes 41.
    if (stat->cumulative) {
        value = current + amount;
    } else if (current >= value) {
        return;  // a best value is replaced only by a strictly larger one
    }
    // A result of 0 is neither stored nor passed on to challenges and achievements.
    if (value == 0) return;
    // The store comes first because the achievement check reads the value back by name instead of
    // receiving it.
    PlayerProfile_SetStatValue(*profile, stat->name, value);
    UpdateChallengesForStat(stat->name, value);
    CheckAchievementsForStat(stat->name, *stat);
}

void CGameStats::RecordStatByName(const std::string& name, std::int32_t amount, bool force) {
    if (GameStats_IsRecordingSuspended()) return;
    QV::CDataObject* profile = GameStats_LocalProfileNode();
    if (!profile) return;
    bool first = true;
    for (auto& [id, stat] : m_statTable) {
        if (!StatNameMatches(stat.name, name)) continue;
        // Statistics that share a name share one profile entry: it is written once.
        if (first) {
            first = false;
            // Read and written under the caller's name, not the entry's, so that a wildcard entry
            // keeps a separate value for each full name.
            const std::int32_t current = PlayerProfile_GetStatValue(*profile, name);
            const std::int32_t value = stat.cumulative ? current + amount : amount;
            // force lets a smaller value replace a best one: stored 40 and amount 30 leaves 40
            // without it and stores 30 with it. 0 is never written.
            if (value != 0 && (stat.cumulative || value > current || force)) PlayerProfile_SetStatValue(*profile, name, value);
            CheckAchievementsForStat(name, stat);
        }
        // Read again for each match, so later entries see what the first one wrote; challenges get
        // this stored value, not the amount. A best value is passed on only if the amount equals
        // or beats it, or force is set.
        const std::int32_t stored = PlayerProfile_GetStatValue(*profile, name);
        if (amount >= stored || stat.cumulative || force) UpdateChallengesForStat(name, stored);
    }
}

void CGameStats::SetStatText(const std::string& name, const std::string& text) {
    if (GameStats_IsRecordingSuspended()) return;
    QV::CDataObject* profile = GameStats_LocalProfileNode();
    if (!profile) return;
    bool first = true;
    for (auto& [id, stat] : m_statTable) {
        if (stat.key != name) continue;
        if (first) {
            first = false;
            PlayerProfile_AddStatText(*profile, name, text);
        }
        // Runs after the text is added, since the challenge value is computed from the entry's
        // rows.
        UpdateChallengesFromStatList(stat, stat.id, stat.name);
        CheckAchievementsForStat(name, stat);
    }
}

void CGameStats::SetProfileStat(std::int32_t id, std::int32_t value) {
    if (GameStats_IsRecordingSuspended()) return;
    // Stores only: challenges and achievements are not told, and an unknown id passes without a
    // log line.
    StatObject* stat = FindStat(id);
    QV::CDataObject* profile = GameStats_LocalProfileNode();
    if (!stat || !profile || value == 0) return;
    PlayerProfile_SetStatValue(*profile, stat->name, value);
}

// ---- Profile listener -----------------------------------------------------------------------------------

void CGameStats::OnProfileLoaded(const char*) {}

void CGameStats::OnProfileSaving(const char* key) {
    PlayerProfile::CProfile* profile = GameStats_LocalProfile();
    if (!profile || !key || strcasecmp(profile->GetKey().c_str(), key) != 0) return;
    for (auto& [id, stat] : m_statTable)
        GameStats_SetPlatformStat(id, PlayerProfile_GetStatValue(profile->GetPlayerNode(), stat.name));
}

// ---- Ticker ---------------------------------------------------------------------------------------------

void CGameStats::CollectTickerStats() {
    // Starting afresh also brings back the candidates that NextTickerText has drawn.
    m_tickerCandidates.clear();
    for (const auto& [id, stat] : m_statTable) {
        if (stat.tickerMaker) m_tickerCandidates.push_back(id);
    }
}

std::vector<std::int32_t> CGameStats::GetTickerCandidateIds() const { return m_tickerCandidates; }

std::u16string CGameStats::NextTickerText() {
    if (m_tickerCandidates.empty()) return std::u16string();
    std::size_t index = 0;
    if (m_tickerCandidates.size() > 1) {
        // The engine's generator: low + span * r / 32768 for its next 15-bit output r.
        const std::uint64_t span = m_tickerCandidates.size();
        // Three candidates and r = 20000: 60000 / 32768 gives index 1. The largest r, 32767, gives
        // 2, so the index stays inside the list.
        index = static_cast<std::size_t>(span * qv_RandomRaw() / 32768u);
    }
    const std::int32_t id = m_tickerCandidates[index];
    // Removed before the checks below, so a candidate that yields no text is not drawn again until
    // the next collection.
    m_tickerCandidates.erase(m_tickerCandidates.begin() + static_cast<std::ptrdiff_t>(index));
    StatObject* stat = FindStat(id);
    if (!stat || !stat->tickerMaker) return std::u16string();
    if (GameStats_ReadStat(stat->key) <= 1) return std::u16string();
    return stat->tickerMaker(*stat);
}
