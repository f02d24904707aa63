// CGameSetupInfo: the game setup info, the game's one holder of what the next race is made of and of the
// settings the menus edit. The data sits in GameSetupData (game/core), where the race reads it; this
// class adds what the front end does with it: the tuning parameter objects read from scripts at start-up
// with their script checksum, and the car list read from the vehicle folders and handed to the car lot.
//
// The application makes one at start-up ("Create game setup info.") and deletes it at shut-down.
//
// Threads: main thread only (the first load runs in a start-up step under the menus' Lua lock).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "game/core/settings/GameSetupData.h"
#include "game/frontend/RulesParametersModule.h"
#include "game/hud/ticker/CLuaTickerManager.h"

class CGameParameters;
class CGameUI;
class CRecoveryParameters;
class CSlickStuntParameters;
class CActionReplayConfig;
class CLuaCarLotManager;
class CLuaCollectibles;
class CGameStats;
class CZorvProperty;
struct LocalProfileTrees;

// The folder macro of the vehicle content folders, and the scene file that makes a folder a car.
inline constexpr const char* kQvVehiclesFolder = "[Vehicles]";
inline constexpr const char* kQvCarFile = "car.cnt";

class CGameSetupInfo : public GameSetupData, public IPropertyChangeListener {
public:
    // The game rules' own parameters, published to the menus as the module "game_rules_parameters".
    using RulesParameters = RulesParameterMap;

    CGameSetupInfo();
    ~CGameSetupInfo() override;

    // Fills the settings store from local player 0's profile, the configuration and fixed start values;
    // writes only (a changed property reaches OnPropertyChanged later). firstTime also builds the
    // parameter objects and the rules parameters, makes this the UI host's property change listener and
    // publishes the rules parameters to the menus as "game_rules_parameters";
    // feedCarLot hands the car list to the car lot.
    void LoadFromProfile(bool firstTime, bool feedCarLot);
    // Writes a changed setting back where it belongs (profile, configuration, fields) and applies it.
    void OnPropertyChanged(CZorvProperty* property) override;
    // "player1_paint_job" = the paint job of the player's current car.
    void RefreshPaintJob();
    RulesParameters* GetRulesParameters() const { return m_rulesParameters.get(); }
    // The rules parameter of that name (made when absent and `create` is set); null before the first
    // load made the parameters.
    CZorvProperty* FindRulesParameter(const char* name, bool create) override;
    std::vector<std::pair<std::string, std::string>> ListRulesParameters() const override;

    // Builds the script-filled parameter objects (game, then recovery) and stores the checksum of the
    // script files parsed meanwhile. Once: later calls keep the objects and the checksum.
    void CreateParameterObjects();
    CGameParameters* GetGameParameters() const { return m_gameParameters.get(); }
    CRecoveryParameters* GetRecoveryParameters() const { return m_recoveryParameters.get(); }
    CActionReplayConfig* GetActionReplayConfig() const { return m_actionReplayConfig.get(); }

    // ---- The car list ----
    // rescan: read the list again from the sub-folders of "[Vehicles]" that hold "car.cnt" (skipping
    // "WHEELS" and "TRAILERS") and have the car lot publish itself to the menus' Lua state; feedCarLot:
    // rebuild the car lot from the whole list at once.
    void ScanCarList(bool rescan, bool feedCarLot);
    // The next car to feed is the first of the list.
    void ResetCarLotFeed();
    // Hands the next car to the car lot; true once the whole list has been handed over.
    bool FeedNextCarToCarLot();
    // Records how many cars the car lot holds unlocked.
    void RecordUnlockedCarStat();
    // Builds the statistics manager from the car list ("number_of_initial_cars") and records the unlocked
    // cars; at start-up and whenever the set-up is rebuilt.
    void InitialiseGameStats();
    // The statistics manager, made with this object and deleted with it.
    CGameStats* GetGameStats() const { return m_gameStats.get(); }
    // The car lot, made with this object and deleted with it.
    CLuaCarLotManager* GetCarLot() const { return m_carLot.get(); }
    // Made by the first load, in the menus' Lua state; null before.
    CLuaCollectibles* GetCollectibles() const { return m_collectibles.get(); }
    // The ticker, made with this object; the first load gives it its hints and its Lua object.
    CLuaTickerManager* GetTicker() const { return m_ticker.get(); }

private:
    void LoadOptions(const LocalProfileTrees& player1, const LocalProfileTrees* player2);
    void LoadSlot(const LocalProfileTrees& player1);
    void LoadFixedValues();
    void LoadDisplayValues(const LocalProfileTrees* player1);
    // The change handler's parts; each answers true when it knew the key.
    bool ApplyVolumeChange(CZorvProperty& property);
    bool ApplyProfileChange(CZorvProperty& property);
    bool ApplySlotChange(CZorvProperty& property);
    bool ApplyRaceChange(CZorvProperty& property);
    bool ApplyDisplayChange(CZorvProperty& property);

    std::unique_ptr<CGameParameters> m_gameParameters;
    std::unique_ptr<CRecoveryParameters> m_recoveryParameters;
    std::unique_ptr<CSlickStuntParameters> m_slickStuntParameters;
    std::unique_ptr<CActionReplayConfig> m_actionReplayConfig;
    std::unique_ptr<RulesParameters> m_rulesParameters;
    std::unique_ptr<CLuaCarLotManager> m_carLot;
    std::unique_ptr<CLuaCollectibles> m_collectibles;
    std::unique_ptr<CGameStats> m_gameStats;
    std::unique_ptr<CLuaTickerManager> m_ticker;
    bool m_reportedNoProfile = false;
    CGameUI* m_listeningTo = nullptr;  // the UI host this listens to, until destruction
    int m_rulesModule = LUA_NOREF;     // the published "game_rules_parameters" in that host's menus
};

// The car lot of the application's game setup info, or null (no application, or its setup data is no
// setup info).
CLuaCarLotManager* GameSetupInfo_GetCarLot();
// The ticker of the application's game setup info, or null.
CLuaTickerManager* GameSetupInfo_GetTicker();
