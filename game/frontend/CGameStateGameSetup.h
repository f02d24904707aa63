// CGameStateGameSetup: the game state that runs the front end: the menus and the choice of what to race.
//
// The application keeps one current game state; while the front end is current the main loop runs its
// Update once per paced frame and hands it the deferred messages the application does not consume. On
// creation the state prepares the scripting side of the front end (the game-rules list and scripts, the
// Lua object "setup"); each Update is one front-end frame; message 6 (the front end is entered) preloads
// the menu textures, message 11 applies the display settings the options menu chose. A script ends the
// front end through setup:end_setup(): the next Update writes what the race needs into the game setup
// info and posts the deferred message that makes the application replace this state.
//
// Threads: main thread only; the menus' Lua state is used under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/core/IMessageHandler.h"
#include "game/frontend/CGameSetupInterface.h"
#include "game/frontend/carlot/CarLotLink.h"

class CLuaOpponent;
class CInput;
class CLuaVehicleUIManager;
namespace QV {
class CLua;
}

// One game-rules script: its name (lower case, no extension) and a second text left empty.
struct GameRulesEntry {
    std::string name;
    std::string description;
};

// What the options menu asks of the display (message 11).
struct DisplayModeRequest {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool fullScreen = false;
    std::string aspectRatio;
    bool vsync = false;
    std::int32_t refreshNumerator = 0;
    std::int32_t refreshDenominator = 0;
};

class ServerListManager;
class CGameStateGameSetup : public IMessageHandler {
public:
    // The advance requests end_setup makes.
    static constexpr std::int32_t kAdvanceNone = 0;
    static constexpr std::int32_t kAdvanceRestart = 1;
    static constexpr std::int32_t kAdvanceToRace = 2;
    // Where the game-rules scripts live, and which names the scan takes.
    static constexpr const char* kGameRulesFolder = "Data_Core\\Content\\scripts\\game_rules";
    static constexpr const char* kGameRulesPattern = "*.l??";

    // firstRun: the front end opens after start-up or a first-run request. input: the game's input
    // actions (null: no input step). uiLua: the menus' Lua state ("setup" and the rules scripts live
    // there; null: none).
    explicit CGameStateGameSetup(bool firstRun, CInput* input = nullptr, QV::CLua* uiLua = nullptr);
    ~CGameStateGameSetup() override;
    CGameStateGameSetup(const CGameStateGameSetup&) = delete;
    CGameStateGameSetup& operator=(const CGameStateGameSetup&) = delete;

    // One front-end frame.
    void Update() override;
    // 6: preload the menu textures; 11: apply the display settings; every other id is ignored.
    void HandleMessage(int id) override;

    // Acts on the advance request (start of every Update).
    void AdvanceToGame();
    // Rebuilds the opponent list from the car lot's developer cars whose car file is present, and makes them
    // the game setup info's opponents.
    void PopulateOpponents();
    const std::vector<std::unique_ptr<CLuaOpponent>>& GetOpponents() const { return m_opponents; }
    // Replaces the game setup info's participant slots: the local players, then the opponents.
    static void BuildPlayerSlots();
    // The front end's favourites in the game statistics (route, car, game mode, difficulty, and in a network
    // session the route of the game type); in a network session this machine's players' ratings reset.
    static void RecordFavourites();
    // The display settings the options menu chose, read from the shared settings.
    static DisplayModeRequest ReadDisplayRequest();

    // Lists the game-rules scripts of the folder (plain entries matching the pattern): each name without
    // its four-character extension, in lower case, once, in the order the search returns them.
    static std::vector<GameRulesEntry> ScanGameRules(const char* folder, const char* pattern);

    void SetAdvanceRequest(std::int32_t request) { m_advanceRequest = request; }
    std::int32_t GetAdvanceRequest() const { return m_advanceRequest; }
    const std::vector<GameRulesEntry>& GetGameRules() const { return m_gameRules; }
    const std::vector<std::string>& GetCameraModes() const { return m_cameraModes; }
    CGameSetupInterface& GetInterface() { return m_interface; }
    QV::CLua* GetUiLua() const { return m_uiLua; }

private:
    // Flips whether the build number is shown when its action is pressed (once the game load enabled it).
    static void ToggleVersionDisplay();
    void LoadRulesScripts();
    void PublishInterface();
    void SetStartSettings(bool firstRun);

    CGameSetupInterface m_interface{this};
    std::vector<GameRulesEntry> m_gameRules;
    std::vector<std::string> m_cameraModes;
    std::int32_t m_advanceRequest = kAdvanceNone;
    CInput* m_input;
    QV::CLua* m_uiLua;
    // What the garage asks of the car lot (none without a lot), made before the garage and gone after it.
    std::unique_ptr<CarLotLink> m_garageCarLot;
    // The garage's vehicle previews ("garage_cars"), for the life of the front end.
    std::unique_ptr<CLuaVehicleUIManager> m_garage;
    std::vector<std::unique_ptr<CLuaOpponent>> m_opponents;  // the lobby's records; rebuilt, never shrunk else
    std::unique_ptr<ServerListManager> m_serverList;  // "server_manager" while the front end runs
};

// Picks the menu images worth acquiring ahead of use: the content entries under folder matching pattern
// (subfolders included) larger than minimumSize whose names do not contain exclude, largest first, while
// their running total stays below budget, and acquires each from the menu image list (a name holding '*'
// as a pattern). Returns the names picked, in that order.
std::vector<std::string> PreloadFilesOverSize(const char* folder, const char* pattern, const char* exclude,
                                              std::uint32_t minimumSize, std::uint32_t budget);
