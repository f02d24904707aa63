// Shared by the player tests: real vehicles loaded from small car folders written into a temporary
// folder (the current folder while a test runs, so "[Vehicles]\<car>" names them), in the dynamics
// fixture; and doubles of the faces the players reach upwards: the race, the application, the drivers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/core/IAutomatedTasks.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/core/IGameApplication.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayer.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/players/PlayerDrivers.h"
#include "game/vehicles/vehicle_TestSupport.h"
#include "support/temp_folder.h"

namespace qv_players_test {

// A race that records the player game events and tutorial events it is given.
class PlayersRace : public qv_vehicle_test::TestRace {
public:
    void PushPlayerGameEvent(int type, IVehicleOwner* player) override { events.push_back({type, player}); }
    CVehicle* GetTutorialVehicle() const override { return tutorialVehicle; }
    void QueueTutorialEvent(int type, CVehicle* vehicle) override { tutorialEvents.push_back({type, vehicle}); }
    bool IsRecoveringDesync() const override { return resynchronising; }
    bool HasGameEvents() const override { return gameEvents; }
    float GetBalancingField(const char* table, const char* field) const override {
        const auto found = balancing.find(std::string(table) + "." + field);
        return found == balancing.end() ? 0.0f : found->second;
    }
    bool gameEvents = false;
    std::map<std::string, float> balancing;  // "<table>.<field>"
    struct Event {
        int type;
        IVehicleOwner* player;
    };
    struct TutorialEvent {
        int type;
        CVehicle* vehicle;
    };
    std::vector<Event> events;
    std::vector<TutorialEvent> tutorialEvents;
    CVehicle* tutorialVehicle = nullptr;
    bool resynchronising = false;
};

// The application: the game set-up and the session log.
class PlayersApplication : public IGameApplication {
public:
    void SessionLog(const char* text, bool, bool) override { sessionLog.push_back(text ? text : ""); }
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return true; }
    void PostMessage(int) override {}
    GameSetupData* GetGameSetup() override { return &setup; }
    CZorvProperties* GetSettings() override { return settings; }
    PlayerProfile::CManager* GetProfileManager() override { return profiles; }
    CGameStats* GetGameStats() override { return gameStats; }
    CGameUI* GetGameUI() override { return gameUI; }
    IAutomatedTasks* GetAutomatedTasks() const override { return automatedTasks; }
    bool GetLocalProfile(int player, LocalProfileTrees* out) override {
        if (player != 0 || !profileSlot) return false;
        out->slot = profileSlot;
        return true;
    }
    GameSetupData setup;
    CZorvProperties* settings = nullptr;
    PlayerProfile::CManager* profiles = nullptr;
    CGameStats* gameStats = nullptr;
    IAutomatedTasks* automatedTasks = nullptr;
    QV::CDataObject* profileSlot = nullptr;
    CGameUI* gameUI = nullptr;
    std::vector<std::string> sessionLog;
};

// The current game rules as the players reach them: the players they were asked to set up, and whether a
// repair may go into debt. It installs itself for its life.
class RulesDouble : public ICurrentGameRules {
public:
    explicit RulesDouble(bool negative = true) : negative(negative) { ICurrentGameRules::Set(this); }
    ~RulesDouble() override { ICurrentGameRules::Set(nullptr); }
    void SetUpPlayer(CGameRulesPlayerState* player) override { setUp.push_back(player); }
    CGameRulesPlayerState* FindPlayer(std::int32_t) override { return nullptr; }
    std::int32_t GetTimerMs() override { return -1; }
    void SetTimerMs(std::int32_t) override {}
    void SetTimerActive(bool) override {}
    void GetGameRaceOption(const char*, QV::CDataObject*) override {}
    bool GetRespawnPowerups() override { return false; }
    bool CanGoNegativeToRepair() override { return negative; }
    void RemoveSpecialObject(QV::Lump*) override {}
    bool negative;
    std::vector<CGameRulesPlayerState*> setUp;
};

// What the players announced, in order.
class RecordingAnnouncer : public IPlayerAnnouncer {
public:
    struct Heard {
        CGamePlayer* player;
        std::string text;
        int kind;
        bool hasArgument;
        int argument;
        std::string tag;
    };
    void SetCountDown(CGamePlayer& /*player*/, std::int32_t seconds, std::int32_t kind) override {
        std::lock_guard<std::mutex> hold(lock);
        countDowns.push_back({seconds, kind});
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> countDowns;  // (seconds, kind), in order
    std::int32_t GetHudIndex(const CGamePlayer* /*player*/) const override { return hudIndex; }
    std::int32_t hudIndex = 0;  // the HUD index every player is given
    void Announce(CGamePlayer& player, const PlayerAnnouncement& announcement) override {
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back({&player, std::string(announcement.text.begin(), announcement.text.end()), announcement.kind,
                         announcement.hasArgument, announcement.argument, announcement.tag});
    }
    // The texts heard, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Heard& h : heard) texts.push_back(h.text);
        return texts;
    }
    std::mutex lock;
    std::vector<Heard> heard;
};

// A driver that keeps what it is told.
class RecordingDriver : public qv_vehicle_test::NullDriver {
public:
    explicit RecordingDriver(const PlayerDriverRequest& made) : request(made), vehicle(made.vehicle) {}
    CVehicle* GetVehicle() override { return vehicle; }
    void SetVehicle(CVehicle* now) override { vehicle = now; }
    void OnVehiclePlaced() override { ++placed; }
    void SetStartPlacement(const qvV3& at, const qvV3& heading) override {
        startPosition = at;
        startHeading = heading;
    }
    PlayerDriverRequest request;
    CVehicle* vehicle;
    int placed = 0;
    qvV3 startPosition{};
    qvV3 startHeading{};
};

inline std::unique_ptr<IVehicleDriver> MakeRecordingDriver(const PlayerDriverRequest& request) {
    return std::make_unique<RecordingDriver>(request);
}

class PlayersTest : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_File_Init();
        qv_Substance_Init();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        Vehicles_SetRace(&race);
        IGameApplication::SetInstance(&application);
        Players_SetDriverFactory(&MakeRecordingDriver);
    }
    void TearDown() override {
        Players_SetDriverFactory(nullptr);
        IGameApplication::SetInstance(nullptr);
        Vehicles_SetRace(nullptr);
        std::filesystem::current_path(previous);
        VehicleTest::TearDown();
        qv_Substance_Shutdown();
    }

    // A car folder "<root>/<car>" with a set-up file and a model of a root and two parts (as "car" for the
    // loader and "car.cnt" for the folder test).
    void WriteCar(const std::string& car, const std::string& root = "[Vehicles]", const std::string& setup = "// car\n") {
        const std::filesystem::path folder = std::filesystem::path(root) / car;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "vehicle_setup.cfg", std::ios::binary) << setup;
        QV::Lump model("car");
        model.AppendChild(new QV::Lump("body"));
        model.AppendChild(new QV::Lump("driver"));
        ASSERT_EQ(model.SaveFile("car", 0, 0), 0);
        std::filesystem::copy_file("car.CNT", folder / "car.cnt", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename("car.CNT", folder / "car");
    }
    // A set-up slot of the kind with the car.
    static GameSetupSlot Slot(int kind, const std::u16string& name, int number, const std::string& car) {
        GameSetupSlot slot;
        slot.type = kind;
        slot.name = name;
        slot.shortName = u"short " + name;
        slot.narrowName = std::string(name.begin(), name.end());
        slot.playerNumber = number;
        slot.localOrder = kind == kVehiclePlayer_LocalHuman ? 0 : -1;
        slot.car = car;
        return slot;
    }

    qv_test::TempFolder dir;
    std::filesystem::path previous;
    PlayersRace race;
    PlayersApplication application;
};

}  // namespace qv_players_test
