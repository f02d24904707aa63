// GameSetupData: what the next race is made of, as the race, the players and the level loader read it:
// the participant and opponent lists, the environment and game type, the race options, the car list.
//
// The front end's game setup info (CGameSetupInfo) is this data with its behaviour (loading from the
// profile, the settings change handler, the car lot); the lower game libraries reach the data through
// IGameApplication::GetGameSetup without depending on the front end.
//
// Every field has a value from construction: the participant slots and race options are copied into
// every game player and read by the race, so none may be left undefined.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CZorvProperty;

// Participant slot kinds.
inline constexpr std::int32_t kQvSlotFree = 0;
inline constexpr std::int32_t kQvSlotHuman = 1;
inline constexpr std::int32_t kQvSlotComputer = 3;
// Slots the game player manager makes for players it creates itself.
inline constexpr std::int32_t kQvSlotManaged = 5;

// Powerups modes (the "powerups" setting's "off", "respawn", "no_respawn").
inline constexpr std::int32_t kQvPowerupsOff = 0;
inline constexpr std::int32_t kQvPowerupsRespawn = 1;
inline constexpr std::int32_t kQvPowerupsNoRespawn = 2;

// Where the menus return after a race (the "menu_return" setting).
inline constexpr std::int32_t kQvMenuReturnDev = -2;
inline constexpr std::int32_t kQvMenuReturnDevNetwork = -1;
inline constexpr std::int32_t kQvMenuReturnCareer = 0;
inline constexpr std::int32_t kQvMenuReturnArcade = 1;
inline constexpr std::int32_t kQvMenuReturnLan = 2;
inline constexpr std::int32_t kQvMenuReturnOnline = 3;
inline constexpr std::int32_t kQvMenuReturnTutorial = 4;

// A computer opponent the front end turns into a participant slot: the car and its skin.
struct GameSetupOpponent {
    std::string carName;
    std::string paintJob;
};

// One participant of the race. A value: copies share nothing. The game players keep their own copy (their
// set-up record, CGamePlayerSetup).
struct GameSetupSlot {
    static constexpr int kTrailingFields = 5;

    std::int32_t type = kQvSlotFree;
    std::u16string name;
    std::u16string shortName;
    std::string narrowName;
    std::int32_t playerNumber = 0;
    std::int32_t localOrder = 0;
    std::string car;
    std::string paintJob = "default";
    std::string wheel;
    std::string driver;
    // Numbers the front end does not set; kept with the slot for the game player made from it.
    std::int32_t trailing[kTrailingFields] = {};
    // Where the cop spawner placed a cop, and its heading; zero for every other player.
    qvV3 spawnPosition{};
    qvV3 spawnDirection{};
};

// One car found in the vehicle folders.
struct GameSetupCarEntry {
    std::string name;       // the folder name in upper case
    std::string path;       // "Vehicles\<folder>"
    std::string modelPath;  // "[Vehicles]\<folder>\car.cnt"
};

// The race options, written by the settings change handler from the menus' choices.
struct GameSetupRaceOptions {
    bool peds = false;
    bool splines = false;
    bool cops = false;
    std::int32_t powerupsMode = kQvPowerupsOff;
    bool carsOnMap = false;
    bool repairs = false;
    std::uint32_t startingCredit = 0;
    bool sky = false;
    std::int32_t menuReturn = kQvMenuReturnCareer;
};

// One sample of a race's kills, taken at most once a game second while it is raced: the first player's
// kill count beside the race's "event_kills" then.
struct GameSetupKillSample {
    float time = 0.0f;  // game seconds
    std::int32_t kills = 0;
    std::int32_t eventKills = 0;
};

// An entry of the wreck timeline: the local player was wrecked (1) or wrecked someone (0) at that time.
inline constexpr std::int32_t kGameSetupTimelineKill = 0;
inline constexpr std::int32_t kGameSetupTimelineWreck = 1;
struct GameSetupTimelineEntry {
    float time = 0.0f;  // game seconds
    std::int32_t value = 0;
};

class GameSetupData {
public:
    GameSetupData() = default;
    virtual ~GameSetupData() = default;
    GameSetupData(const GameSetupData&) = delete;
    GameSetupData& operator=(const GameSetupData&) = delete;

    // Pairs the n-th car name with the n-th paint job; names beyond the last paint job are dropped.
    // Null lists clear the opponents and answer false.
    bool SetOpponents(const std::vector<std::string>* carNames, const std::vector<std::string>* paintJobs);
    // The steal-worthy set holds the name in lower case; false for a null name.
    bool IsStealworthyCar(const char* carName) const;
    // Replaces the steal-worthy set (names are lower-cased).
    void SetStealworthyCars(const std::vector<std::string>& carNames);
    // Sets the "environment" / "game_type" setting and the field.
    void SetEnvironment(const char* environment);
    void SetGameType(const char* gameType);
    // The game rules' parameter of that name, made (empty) when absent and `create` is set; null when
    // there is none. The rules parameters are the front end's: plain data has none.
    virtual CZorvProperty* FindRulesParameter(const char* name, bool create) {
        (void)name, (void)create;
        return nullptr;
    }
    // The game rules' parameters in name order, each with its value as text; plain data has none.
    virtual std::vector<std::pair<std::string, std::string>> ListRulesParameters() const { return {}; }

    std::int32_t maxAiTriad[3] = {1, 1, 1};  // armour, power, offensive
    std::string currentCarPath;
    std::vector<GameSetupOpponent> opponents;
    std::vector<GameSetupSlot> participants;
    std::string environment;
    std::string gameType;
    GameSetupRaceOptions raceOptions;
    std::string vehicleGroup;
    std::vector<GameSetupCarEntry> carList;
    std::uint32_t scriptChecksum = 0;
    std::set<std::string> stealworthyCars;
    std::size_t carLotFeed = 0;  // index into carList of the next car for the car lot
    std::vector<GameSetupKillSample> killHistory;  // in the order the race took them
    std::vector<GameSetupTimelineEntry> wreckTimeline;  // in the order the wrecks happened
};
