// Shared by the statistics tests: the application as the statistics see it (profile manager, UI host,
// content flags, the statistics manager), a platform statistics service that records every call, a
// progression host that records what the challenges ask of it, a small localisation table, and a fixture
// that puts them together with a fresh local profile and a built manager.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/core/content/CContent.h"
#include "game/core/core_test_support.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/IProgressionHost.h"
#include "game/profile/PlayerProfileStats.h"

namespace qv_stats_test {

using QV::PlatformDependentServices::ServicesProvider;
using QV::PlatformDependentServices::StatisticsService;

// ASCII texts narrowed for comparisons.
inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Adds the content pointer to the shared test application. The pointer is borrowed and stays null
// until the fixture sets it.
class StatsApplication : public core_test::TestApplication {
public:
    using TestApplication::TestApplication;
    CContent* GetContent() override { return content; }

    CContent* content = nullptr;
};

// Records every call the statistics make of the platform.
class RecordingStatsService : public StatisticsService {
public:
    RecordingStatsService(ServicesProvider* provider, const QV::CDataObject& node) : StatisticsService(provider, node) {}
    void Update() override {}
    // Appends without looking for duplicates, so a test can see how often the manager registers
    // the same achievement across builds.
    void RegisterAchievement(const std::string& name, int id) override { achievements.emplace_back(name, id); }
    // Reports success each time and keeps repeated requests, which lets tests count how often an
    // unlock was asked for.
    bool UnlockAchievement(int id) override {
        unlocks.push_back(id);
        return true;
    }
    void RegisterStat(const std::string& name, int id) override { stats.emplace_back(name, id); }
    bool SetStat(int id, int value) override {
        sets.emplace_back(id, value);
        return true;
    }
    // Counts the request but leaves the recorded unlocks as they are; tests empty that list
    // themselves.
    bool ClearAllAchievements() override {
        ++clears;
        return true;
    }

    std::vector<std::pair<std::string, int>> achievements;
    std::vector<std::pair<std::string, int>> stats;
    std::vector<int> unlocks;
    // Pairs of id and value in the order of the calls.
    std::vector<std::pair<int, int>> sets;
    int clears = 0;
};

// Fills the statistics slot with the recording service and keeps a way to reach it from the tests.
class StatsServices : public core_test::TestServicesProvider {
public:
    StatsServices() : TestServicesProvider(true, "english") {
        BuildSlot<StatisticsService>(1, "statistics_service", [this](ServicesProvider* provider, const QV::CDataObject& node) {
            auto made = std::make_unique<RecordingStatsService>(provider, node);
            // The raw pointer is taken before ownership moves out with the return. It is for
            // looking only: the service belongs to the provider, so the pointer must not be
            // deleted here or used after the provider is gone.
            service = made.get();
            return made;
        });
    }
    RecordingStatsService* service = nullptr;
};

// What the challenges and the table ask of the layers above.
class RecordingHost : public IProgressionHost {
public:
    struct Reward {
        std::string vehicle;
        // Holds a paint name in skins and a rim set name in rimSets.
        std::string item;
        bool silent;
        // Compares all three fields, so a silent and an announced grant of the same item count as
        // different. std::find and the vector comparisons in the tests rely on this.
        bool operator==(const Reward&) const = default;
    };
    struct Ticker {
        int kind;
        int id;
        std::u16string text;
    };
    // Registers itself as the global progression host, so one instance at a time is the rule: a
    // second would take over the calls, and destroying either would leave no host registered.
    RecordingHost() { PlayerProfile_SetProgressionHost(this); }
    ~RecordingHost() override { PlayerProfile_SetProgressionHost(nullptr); }
    void ReloadSettingsFromProfile() override {}
    void ReinitialiseInput() override {}
    std::int32_t CountSlotCars(int) override { return 0; }
    std::int32_t CountCars() override { return showroomCars; }
    std::int32_t CountCollectibles() override { return 0; }
    // Returns the same preset count whatever the filter is, and records the arguments so a test
    // can check which query was made.
    std::int32_t CountFilteredCars(std::uint32_t flags, std::int32_t minState) override {
        filters.emplace_back(flags, minState);
        return unlockedCars;
    }
    void UnlockSkin(const std::string& vehicle, const std::string& paint, bool silent) override {
        skins.push_back({vehicle, paint, silent});
    }
    void UnlockRim(const std::string& vehicle, const std::string& rims, bool silent) override {
        rimSets.push_back({vehicle, rims, silent});
    }
    void QueueTickerMessage(std::int32_t kind, std::int32_t id, const std::u16string& text) override {
        tickers.push_back({kind, id, text});
    }
    bool IsRaceCurrent() override { return raceCurrent; }
    void AnnounceOnFirstPlayer(const std::u16string& text, std::int32_t kind) override {
        announcements.emplace_back(text, kind);
    }
    // Knows a single race. For any other combination it returns false and leaves the output
    // untouched.
    bool GetRaceDisplayText(const std::string& environment, const std::string& level, const std::string& race,
                            std::u16string* out) override {
        if (environment != "Rustport_City" || level != "outskirts" || race != "race01") return false;
        *out = u"Outskirts Sprint";
        return true;
    }
    // Empties the rewards and messages only. The filters, the car counts and raceCurrent keep
    // their values, so a test that needs those reset must do it itself.
    void ClearRecords() {
        skins.clear();
        rimSets.clear();
        tickers.clear();
        announcements.clear();
    }

    // Preset answers for the queries above; a test changes them before the call or build that
    // reads them.
    std::int32_t showroomCars = 7;
    std::int32_t unlockedCars = 0;
    bool raceCurrent = false;
    std::vector<std::pair<std::uint32_t, std::int32_t>> filters;
    std::vector<Reward> skins;
    std::vector<Reward> rimSets;
    std::vector<Ticker> tickers;
    std::vector<std::pair<std::u16string, int>> announcements;
};

// The tags the assertions read.
inline void FillStrings(QV::StringTable& strings) {
    // Each pair is tag first, then text, with %0 as the place for the value. The short time tags
    // differ from the long ones only in case, so an assertion can tell which tag was used.
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"TIME_DAYS", u"%0d"},
        {u"TIME_DAYS_SHORT", u"%0D"},
        {u"TIME_HOURS", u"%0h"},
        {u"TIME_HOURS_SHORT", u"%0H"},
        {u"TIME_MINUTES", u"%0m"},
        {u"TIME_MINUTES_SHORT", u"%0M"},
        {u"TIME_SECONDS", u"%0s"},
        {u"TIME_SECONDS_SHORT", u"%0S"},
        {u"DISTANCE_MILES", u"%0 miles"},
        {u"DISTANCE_MILES_UCASE", u"%0 MILES"},
        {u"DISTANCE_KM", u"%0 km"},
        {u"DISTANCE_KM_UCASE", u"%0 KM"},
        {u"FE_STAT_PEDS_KILLED", u"Peds killed"},
        {u"FE_STAT_PEDS_KILLED_TICKER", u"%0 peds"},
        {u"FE_STAT_FAVOURITE_VEHICLE_TICKER", u"Your favourite: %0"},
        {u"FE_STAT_WON_MP", u"Won online"},
        {u"FE_STAT_WON_MP_TICKER", u"%0 online wins"},
        {u"FE_STATS_FAVOURITE_UNKNOWN", u"No favourite yet"},
        {u"UI_FE_UNKNOWN_UCASE", u"UNKNOWN"},
        {u"FE_VEHICLE_HATCHET_UCASE", u"HATCHET"},
        {u"FE_VEHICLE_DOZER_UCASE", u"DOZER"},
        {u"PUP_NITRO", u"Nitro"},
        {u"FE_CHALLENGE_SLAUGHTERHOUSE_NAME", u"Slaughterhouse"},
        {u"FE_CHALLENGE_SLAUGHTERHOUSE_TICKER", u"Slaughterhouse level %0!"},
        {u"FE_CHALLENGES_LEVEL", u"Level %0"},
        {u"UI_IG_RIM_UNLOCKED_UCASE", u"RIMS UNLOCKED"},
        {u"UI_IG_SKIN_UNLOCKED_UCASE", u"SKIN UNLOCKED"},
        {u"UI_IG_SKIN_AND_RIM_UNLOCKED_UCASE", u"SKIN AND RIMS UNLOCKED"},
    };
    // SetString takes the text before the tag, the reverse of the order in the table. Both are
    // plain strings, so swapping them would still compile.
    for (const auto& [tag, text] : texts) strings.SetString(text, tag);
}

// A fresh local profile, the menus started, a recording platform and host, and a built manager.
class StatsTest : public ::testing::Test {
protected:
    // The order matters: the settings are read from the UI after the menus have started, the
    // profile is fetched before the statistics manager is made, and the build comes last because
    // it reads and writes that profile.
    StatsTest() {
        FillStrings(strings);
        application.profileManager = &manager;
        application.content = &content;
        core_test::StartMenus(ui, application);
        application.settings = ui.GetProperties();
        manager.Fetch({0, u"Player1Gog", 256});
        stats = std::make_unique<CGameStats>(&manager);
        application.gameStats = stats.get();
        Build();
    }
    // The application outlives the manager, which is the last member and so the first destroyed.
    // Resetting the borrowed pointer here keeps it from dangling in between.
    ~StatsTest() override { application.gameStats = nullptr; }

    // May be called repeatedly on the same manager. Without an argument it passes an empty data
    // object, so data-driven targets take their defaults.
    void Build(const QV::CDataObject& data = QV::CDataObject()) { stats->BuildStatTable(data); }
    // Looks the profile up on each call, and relies on the one fetched in the constructor being
    // active at index 0.
    QV::CDataObject& Player() { return manager.FindActiveProfile(0)->GetPlayerNode(); }
    std::int32_t Value(const std::string& name) { return PlayerProfile_GetStatValue(Player(), name); }
    // Writes to the profile node directly, so no challenge or achievement reacts until a record, a
    // check or a build follows.
    void Store(const std::string& name, std::int32_t value) { PlayerProfile_SetStatValue(Player(), name, value); }
    // Returns the live list by reference, so clearing it through this call empties the recorder
    // itself.
    std::vector<int>& Unlocks() { return services.service->unlocks; }

    // Members are destroyed in reverse order, so each one may rely on those above it: the
    // application takes the address of config, and the statistics manager holds a pointer to the
    // profile manager. Keep stats last.
    core_test::WorkingFolder folder;
    CConfig config;
    StatsApplication application{&config};
    QV::StringTable strings;
    StatsServices services;
    RecordingHost host;
    CContent content;
    CGameUI ui;
    PlayerProfile::CPDManager manager;
    std::unique_ptr<CGameStats> stats;
};

}  // namespace qv_stats_test
