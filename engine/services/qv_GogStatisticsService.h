// QV::PlatformDependentServices::CGogStatisticsService: the game's achievement and statistic numbers on the
// platform client's statistics, in the provider's slot 1.
//
// Registrations map a number to its platform name (the first name of a number stays). An achievement's
// platform name is its registered name with "0"s put in front up to three characters ("7" is "007").
// Unlocks, clears and statistic writes go to the platform only while a user is signed in, and each change
// starts the session's store request, which does not start again while one is pending (that change then
// reports false, although the platform holds it and the next store carries it).
//
// Threads: main thread only.
#pragma once

#include <map>
#include <string>

#include "engine/services/qv_PlatformService.h"

namespace QV::PlatformDependentServices {

class CGogAchievementDetails final : public IAchievementAndStatDetails {
public:
    CGogAchievementDetails() = default;
    CGogAchievementDetails(int id, const std::string& name) : m_id(id), m_name(name) {}
    int GetId() const override { return m_id; }
    int GetDataA() const override { return m_dataA; }
    const std::string& GetName() const override { return m_name; }
    int GetDataB() const override { return m_dataB; }
    void SetId(int id) override { m_id = id; }
    void SetDataA(int value) override { m_dataA = value; }
    void SetName(const std::string& name) override { m_name = name; }
    void SetDataB(int value) override { m_dataB = value; }

private:
    int m_id = -1;
    std::string m_name;
    int m_dataA = 0;
    int m_dataB = -1;
};

class CGogStatisticsService final : public StatisticsService {
public:
    using StatisticsService::StatisticsService;
    ~CGogStatisticsService() override;

    void Update() override {}
    void RegisterAchievementWithValue(const std::string& name, int id, int value) override;
    void RegisterAchievement(const std::string& name, int id) override;
    bool UnlockAchievement(int id) override;
    bool SetAchievementValue(int, int) override { return true; }
    bool ClearAchievement(int id) override;
    bool IsAchievementUnlocked(int id) override;
    bool IsAchievementAwarded(int id) override { return IsAchievementUnlocked(id); }
    int GetAchievementCount() override { return static_cast<int>(m_achievements.size()); }
    bool IsStatsBusy() override;
    bool AreStatsRetrieved() override;
    void RegisterStat(const std::string& name, int id) override;
    bool SetStat(int id, int value) override;
    int GetStat(int id) override;
    bool ClearAllAchievements() override;
    const IAchievementAndStatDetails* FindAchievement(int id) const override;
    const IAchievementAndStatDetails* FindStat(int id) const override;

    // The statistic's registered name (empty for an unknown number).
    std::string GetStatName(int id) const;
    // The achievement's platform name, padded to three characters (empty for an unknown number).
    std::string GetAchievementName(int id) const;

private:
    // Sends one achievement change and starts the store.
    template <class Change>
    bool ChangeAchievement(int id, Change change);

    std::map<int, CGogAchievementDetails> m_achievements;
    std::map<int, CGogAchievementDetails> m_statistics;
};

}  // namespace QV::PlatformDependentServices
