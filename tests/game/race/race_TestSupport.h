// The application as the race's tests see it: the session log, the loading pace, the messages posted, the
// application flags the race frame reads and the settings store.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"

class CContent;
class CGameUI;

namespace race_test_support {

// Game setup data with game rules' parameters of its own (the front end's sit above the race).
class RulesSetupData : public GameSetupData {
public:
    // The search comes first so that a second request with create set returns the existing
    // property with its value. An unknown name gives null unless create is set.
    CZorvProperty* FindRulesParameter(const char* name, bool create) override {
        const auto found = rules.find(name);
        if (found != rules.end()) return found->second.get();
        if (!create) return nullptr;
        return (rules[name] = std::make_unique<CZorvProperty>()).get();
    }
    // Held by pointer, so a property handed out keeps its address while others are added.
    std::map<std::string, std::unique_ptr<CZorvProperty>> rules;
};

// The application: the lines logged, each loading-pace switch, a settings store and game setup data of
// its own.
class RaceApplication : public IGameApplication {
public:
    RaceApplication() { IGameApplication::SetInstance(this); }
    // Clears the instance outright instead of restoring an earlier one, so two of these must not
    // overlap.
    ~RaceApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char* text, bool, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    CConfig* GetConfig() override { return config; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int id) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(id);
    }
    // Repeated values are kept too, so a test can check the exact sequence of switches.
    void SetLoadingMode(bool on) override { loading.push_back(on); }
    void SetInGame(bool on) override { inGame = on; }
    bool IsInGame() const override { return inGame; }
    CZorvProperties* GetSettings() override { return &settings; }
    GameSetupData* GetGameSetup() override { return &setup; }
    CContent* GetContent() override { return content; }
    CGameUI* GetGameUI() override { return gameUI; }
    void SetDrawWorld(bool on) override { drawWorld = on; }
    bool IsDrawWorld() const override { return drawWorld; }
    bool IsPauseRequested() const override { return pauseRequested; }
    bool IsGameThreading() const override { return gameThreading; }
    bool IsWindowActive() const override { return windowActive; }
    void CheckPersistentModels() override { ++persistentModelChecks; }
    CGraphics* GetGraphics() const override { return graphics; }
    CGameStats* GetGameStats() override { return gameStats; }
    IAutomatedTasks* GetAutomatedTasks() const override { return automatedTasks; }
    PlayerProfile::CManager* GetProfileManager() override { return profileManager; }
    VersionDisplay* GetVersionDisplay() override { return versionDisplay; }

    // Guards lines and messages; the other fields are accessed without it.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<bool> loading;
    std::vector<int> messages;
    std::atomic<bool> drawWorld{false};
    bool pauseRequested = false;
    bool gameThreading = false;
    bool windowActive = true;
    int persistentModelChecks = 0;
    bool inGame = false;
    CGameStats* gameStats = nullptr;
    IAutomatedTasks* automatedTasks = nullptr;
    PlayerProfile::CManager* profileManager = nullptr;
    CZorvProperties settings;
    RulesSetupData setup;
    CContent* content = nullptr;
    CConfig* config = nullptr;
    CGameUI* gameUI = nullptr;
    CGraphics* graphics = nullptr;
    VersionDisplay* versionDisplay = nullptr;
};

// The game's statistics with the first local profile, in the application for the scope's life.
struct InstalledStats {
    // The statistics table is built, from an empty data object, before the application can hand
    // the statistics out.
    explicit InstalledStats(RaceApplication& application)
        : application(application), profile(profiles.Fetch({0, u"", 1})->GetPlayerNode()), stats(&profiles) {
        stats.BuildStatTable(QV::CDataObject());
        application.gameStats = &stats;
        application.profileManager = &profiles;
    }
    // Runs before the members are destroyed, so the application never points at dead statistics or
    // profiles.
    ~InstalledStats() {
        application.gameStats = nullptr;
        application.profileManager = nullptr;
    }
    // A copy's destructor would clear the application's pointers while the first object was still
    // in use.
    InstalledStats(const InstalledStats&) = delete;
    InstalledStats& operator=(const InstalledStats&) = delete;

    RaceApplication& application;
    // Declared before profile and stats because members are initialised in declaration order and
    // both draw on it.
    PlayerProfile::CPDManager profiles;
    QV::CDataObject& profile;
    CGameStats stats;
};

}  // namespace race_test_support
