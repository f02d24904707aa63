// CChallenge: a multi-level goal over one statistic (pedestrians killed: levels at 25, 250, 1000, 4000
// and 6000). Each change of the statistic works out the highest level reached; a new level grants the
// vehicle paint skins and rim sets of the levels reached, shows the local player a notification while a
// race is current, queues a ticker message and tells the achievements. Progress is not stored: it is
// rebuilt from the local profile's statistics, silently, when the statistics manager initialises.
//
// Threads: the main thread (the row-value read holds the menus' Lua lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGameStats;
struct StatObject;
namespace QV {
class CLuaTable;
}

struct SkinReward {
    std::string vehicle;
    std::string paint;
    std::int32_t level = 0;  // granted from this level index on
};

struct RimReward {
    std::string vehicle;
    std::string rims;
    std::int32_t level = 0;
};

class CChallenge {
public:
    // Where the value comes from: the statistic's profile value, or the "value" of the first row of its
    // row maker.
    static constexpr std::int32_t kValueFromProfile = 1;
    static constexpr std::int32_t kValueFromRow = 2;
    // Announcement kinds of the notification: a reward was granted, or none.
    static constexpr std::int32_t kAnnounceReward = 39;
    static constexpr std::int32_t kAnnouncePlain = 38;
    // The ticker message's kind and id.
    static constexpr std::int32_t kTickerKind = 16;
    static constexpr std::int32_t kTickerId = 0;

    CChallenge() = default;
    // The name is held in upper case; with localise set the three texts are looked up now
    // ("FE_CHALLENGE_<NAME>_NAME", "_INFO", "_TICKER").
    CChallenge(std::int32_t category, std::string statName, std::int32_t statId, std::int32_t valueKind,
               std::vector<std::int32_t> targets, std::vector<SkinReward> skins, std::vector<RimReward> rims,
               bool localise, const std::string& name);

    // Applies a value: a new level (or any level when silent) grants the rewards up to it; not silent, a
    // new level also notifies, queues the ticker and tells the owner's achievements.
    void Update(std::int32_t value, bool silent);
    // Applies the statistic's current value silently.
    void SyncFromStat(StatObject& stat);
    void ShowHudNotification(bool skinGranted, bool rimGranted) const;
    // Fills the challenge's view for the front end: one row per level ({state, progress, text}), "text",
    // "ticker_message", "value" and "type" (0 with levels, 1 without). A progress past the last target is
    // brought back to it. Holds the menus' Lua lock; the table belongs to that state.
    void PushToLua(QV::CLuaTable& table);

    // The statistics manager whose achievements hear of new levels (null: none).
    void SetOwner(CGameStats* owner) { m_owner = owner; }

    const std::string& GetName() const { return m_name; }
    const std::u16string& GetDisplayName() const { return m_displayName; }
    const std::u16string& GetInfoText() const { return m_infoText; }
    const std::u16string& GetTickerText() const { return m_tickerText; }
    std::int32_t GetProgress() const { return m_progress; }
    std::int32_t GetLevel() const { return m_level; }
    const std::vector<std::int32_t>& GetTargets() const { return m_targets; }
    std::int32_t GetCategory() const { return m_category; }
    const std::vector<SkinReward>& GetSkinRewards() const { return m_skins; }
    const std::vector<RimReward>& GetRimRewards() const { return m_rims; }
    const std::string& GetStatName() const { return m_statName; }
    std::int32_t GetStatId() const { return m_statId; }
    std::int32_t GetValueKind() const { return m_valueKind; }

private:
    // Requests every reward of the level or below; answers which kinds were granted.
    void GrantRewards(bool silent, bool* skinGranted, bool* rimGranted) const;
    void UpdateWithoutTargets(std::int32_t value, bool silent);

    std::string m_name;
    std::u16string m_displayName;
    std::u16string m_infoText;
    std::u16string m_tickerText;
    std::int32_t m_progress = 0;
    std::int32_t m_level = -1;
    std::vector<std::int32_t> m_targets;
    std::int32_t m_category = 0;
    std::vector<SkinReward> m_skins;
    std::vector<RimReward> m_rims;
    std::string m_statName;
    std::int32_t m_statId = -1;
    std::int32_t m_valueKind = kValueFromProfile;
    CGameStats* m_owner = nullptr;
};

// The view of a challenge with levels: each level's row, the target shown ("value" and the ticker's "%0")
// and the progress shown, which never passes the last target.
struct ChallengeViewRow {
    // 0 the level is completed, 1 it is the one in progress, 2 it is not reached yet.
    std::int32_t state = 2;
    // State 1 only: the fraction of the way from the previous target to this one (32-bit floats).
    float progress = 0.0f;
};
struct ChallengeView {
    std::vector<ChallengeViewRow> rows;
    std::int32_t currentTarget = -1;
    std::int32_t progress = 0;
};
inline constexpr std::int32_t kChallengeRowCompleted = 0;
inline constexpr std::int32_t kChallengeRowInProgress = 1;
inline constexpr std::int32_t kChallengeRowAhead = 2;
// The view of the targets at the progress (the targets are not empty).
ChallengeView Challenge_BuildView(const std::vector<std::int32_t>& targets, std::int32_t progress);

// The highest level index whose target the value reaches, -1 below the first.
std::int32_t Challenge_LevelFor(const std::vector<std::int32_t>& targets, std::int32_t value);
