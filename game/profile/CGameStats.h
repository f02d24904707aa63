// CGameStats: the game's statistics manager. The game setup info owns the one object and every component
// reaches it through the application (IGameApplication::GetGameStats).
//
// It owns the statistics table (69 StatObject records by id), the achievement objects filed under the
// statistic that drives them, the challenges by id with their category names, the ticker candidates and
// the records held back in a network session. Values live only in the local profile's "stats"; from
// there a recorded change reaches the challenges and achievements at once, and the platform's statistics
// service when the profile is about to be stored (OnProfileSaving, the only moment values reach it).
//
// Recording is suspended, and every record operation returns at once, while the game's data are
// modified or the game runs in mod mode. Without a local profile nothing is recorded either.
//
// Building (BuildStatTable) runs in a fixed order: challenges, achievements, the table, then the
// achievements and challenges brought up to date with the stored values (the challenges silently). A
// rebuild replaces everything: the achievements and category names are cleared first, so a rebuilt
// manager asks the platform once per passing check.
//
// Deferred records (network sessions): a record is held for kDeferMs of mechanics time and files a
// configuration event in the dynamics history; a rewind past its filing undoes the event, which cancels
// the record (the re-simulation records it again). Records that survive are committed by FlushDueStats.
//
// Scripts reach the manager as the global "stats" of the menus' Lua state, an object of the class
// "CGameStats" (BindLua, run by BuildStatTable; CGameStatsLua.cpp). Each method reads its arguments off
// the call's stack and leaves exactly its results: a call with '.' instead of ':' raises the null-object
// error, one with arguments left over the result-count error.
//
// Threads: the main thread (game logic and the menus' Lua calls); no lock of its own. The row makers take
// the menus' Lua lock while they build a table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/profile/CAchievementObject.h"
#include "game/profile/CChallenge.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/StatObject.h"

namespace QV {
class CDataObject;
}

// A record held back until its due time (mechanics milliseconds).
struct PendingStat {
    std::int32_t sequence = 0;
    std::string name;
    std::int32_t amount = 0;
    std::int32_t dueTime = 0;
};

class CGameStats : public QV::CLuaClass<CGameStats>, public PlayerProfile::CProfileListeners {
public:
    static constexpr const char* kLuaClassName = "CGameStats";
    static constexpr const char* kLuaGlobalName = "stats";
    // The one manager is the application's; scripts never make another.
    static constexpr bool kLuaConstructible = false;
    // The twelve methods, in their fixed order (a closure carries its row's index).
    static const QV::LuaClassMethod<CGameStats> kLuaMethods[];

    // How long a record made in a network session is held back: the depth of the dynamics history.
    static constexpr std::int32_t kDeferMs = 3000;

    // Joins the application's profile manager (none: no profile notifications).
    CGameStats();
    explicit CGameStats(PlayerProfile::CManager* manager);
    ~CGameStats() override;

    // ---- Building ----
    // Everything the manager owns, from the set-up's data object (its "number_of_initial_cars").
    void BuildStatTable(const QV::CDataObject& data);
    void BuildChallenges(const QV::CDataObject& data);
    void BuildAchievements();
    void SyncAchievements();
    void SyncChallenges();
    void DeleteAchievements();

    // ---- Recording ----
    void RecordStat(std::int32_t id, std::int32_t amount);
    void RecordStatByName(const std::string& name, std::int32_t amount, bool force);
    void SetStatText(const std::string& name, const std::string& text);
    // Stores value (not 0) under the statistic's name, replacing what was stored; nothing for an id the
    // table lacks or while recording is suspended.
    void SetProfileStat(std::int32_t id, std::int32_t value);

    // ---- Deferred recording ----
    void RecordStatDeferred(const std::string& name, std::int32_t amount);
    void FlushDueStats();
    void FlushAllStats();
    void CancelDeferredStat(std::int32_t sequence);
    const std::vector<PendingStat>& GetPendingStats() const { return m_pendingStats; }

    // ---- Achievements ----
    void CheckStatAchievements(const std::string& name);
    void CheckAchievementsForStat(const std::string& name, StatObject& stat);
    void NotifyChallengeAchievements(const std::string& name, const CChallenge& challenge, std::int32_t level);
    std::size_t GetAchievementCount() const { return m_achievements.size(); }

    // ---- Challenges ----
    void UpdateChallengesForStat(const std::string& name, std::int32_t value);
    void UpdateChallengesForStatId(const std::string& name, std::int32_t value, std::int32_t statId);
    void UpdateChallengesFromStatList(StatObject& stat, std::int32_t statId, const std::string& name);
    const std::map<std::int32_t, CChallenge>& GetChallenges() const { return m_challenges; }
    CChallenge* FindChallenge(std::int32_t id);
    const std::vector<std::u16string>& GetChallengeCategories() const { return m_challengeCategories; }
    // The shared texts of the challenge views: level labels 1 to 6, and the complete and incomplete texts.
    const std::vector<std::u16string>& GetLevelLabels() const { return m_levelLabels; }
    const std::u16string& GetCompleteText() const { return m_completeText; }
    const std::u16string& GetIncompleteText() const { return m_incompleteText; }

    // ---- Ticker ----
    // The candidates become every statistic with a ticker maker, in id order.
    void CollectTickerStats();
    // One candidate's sentence (empty when its value is 1 or less, or there is none); the candidate leaves
    // the list either way.
    std::u16string NextTickerText();
    std::vector<std::int32_t> GetTickerCandidateIds() const;

    // ---- The table ----
    const std::map<std::int32_t, StatObject>& GetStatTable() const { return m_statTable; }
    // The statistic of the id, null when the table lacks it.
    StatObject* FindStat(std::int32_t id);
    // The first statistic, in id order, whose name (as a pattern) matches the name; null when none.
    StatObject* FindStatByPattern(const std::string& name);

    // ---- The race's credit graph ----
    struct GraphSample {
        float time;           // game seconds
        std::int32_t value;   // the player's credits
        std::int32_t peds;    // the race's "event_kills" then
    };
    struct GraphEvent {
        float time;
        std::int32_t type;
        std::int32_t value;  // the last sample's value when it happened
    };
    // Empties the graph (every race set-up).
    void ResetGraph();
    // A sample of the player's credits and the race's kills, at most one a second unless forced; nothing
    // during a replay's playback.
    void SampleGraph(std::int32_t credits, bool force);
    // An event on the time line (0 and 1 the vehicles', 2 a strike of kills, others the event log's);
    // nothing during playback or before the first sample.
    void AddGraphEvent(std::int32_t type);
    // Pushes the tot-up screen's graph table, scaled to the drawing area (y negative, upwards), with the
    // race's pedestrian count as the kills' full height; false, nothing pushed, without samples.
    bool PushGraphTotup(lua_State* L, std::int32_t width, std::int32_t height, std::int32_t pedTotal) const;
    const std::vector<GraphSample>& GetGraphSamples() const { return m_graphSamples; }
    const std::vector<GraphEvent>& GetGraphEvents() const { return m_graphEvents; }

    // ---- Lua ----
    // Registers the class "CGameStats" in the menus' Lua state and sets the global "stats" to this
    // manager; nothing without a UI host.
    void BindLua();
    // The closure every method shares: the row from its upvalue, the object from argument 1, the row's
    // method, then the result-count check.
    static int LuaMethodDispatch(lua_State* L) { return MethodThunk(L); }
    int add_favourite_stat(IStack& stack);
    int add_stat(IStack& stack);
    int add_stat_for_player(IStack& stack);
    int get_stats(IStack& stack);
    int get_stat(IStack& stack);
    int get_challenges(IStack& stack);
    int get_challenge(IStack& stack);
    int get_challenge_using_skin(IStack& stack);
    int get_challenge_using_rim(IStack& stack);
    int clear_stats_from_server(IStack& stack);
    int dump_all_ticker_text(IStack& stack);
    int check_achievement(IStack& stack);

    // ---- Profile listener ----
    void OnProfileLoaded(const char* key) override;
    void OnProfileSaving(const char* key) override;

    // ---- Helpers ----
    // Equal names, or a pattern "prefix*" and a name that begins with the prefix.
    static bool StatNameMatches(const std::string& pattern, const std::string& name);
    // A race is current, or the caller is the thread that started the engine.
    static bool IsRaceOrMainThread();

private:
    void BuildStats();
    // Looks an id up; an unknown id is logged once.
    StatObject* FindRecordedStat(std::int32_t id);

    std::map<std::int32_t, StatObject> m_statTable;
    std::vector<std::u16string> m_challengeCategories;
    std::map<std::int32_t, CChallenge> m_challenges;
    std::vector<std::int32_t> m_tickerCandidates;  // ids of table entries
    std::multimap<std::string, std::unique_ptr<CAchievementObject>> m_achievements;
    std::vector<PendingStat> m_pendingStats;
    std::int32_t m_pendingSequence = 0;
    std::vector<std::u16string> m_levelLabels;
    std::u16string m_completeText;
    std::u16string m_incompleteText;
    std::set<std::int32_t> m_reportedUnknownIds;
    float m_lastGraphSampleTime = 0.0f;
    std::vector<GraphSample> m_graphSamples;
    std::vector<GraphEvent> m_graphEvents;
};

// The application's statistics manager, or null (no application, or no game setup info yet).
CGameStats* GameStats_Get();
