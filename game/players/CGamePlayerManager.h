// CGamePlayerManager: every CGamePlayer of one race. One manager per race, made with the race and reached
// through it (the race publishes it to scripts as "PlayerManager").
//
// It builds the players from the game set-up, adds the cops, trailers and split halves the level and the
// vehicles ask for, loads their vehicles (each vehicle's archive preloaded meanwhile), runs their race set-up,
// updates them every frame, runs the commands its script methods and the cheats post, answers look-ups
// and deletes everything when the race ends.
//
// Ownership: the manager owns every player it made, in one owning list; the other lists only name them:
//   humans        local humans, in creation order
//   racers        humans, remote humans and computer racers (from the set-up), then test players
//   cops, trailers, split halves
//   all players   every player but the test players, in creation order: the frame walks this list
// A player deleted during the race leaves every list, and its vehicle leaves the switchable vehicles.
//
// Order within a race's set-up: the constructor; cop and passive requests while the level and the vehicles
// are set up; CreatePlayers; LoadVehicles; RunDriverSetups; SetupPlayersForRace. Each frame:
// ProcessCommands, UpdateVehicles, UpdateToggles, UpdatePlayers. Clean-up: ResetPlayersForCleanup; the end:
// DeleteAllPlayers (the destructor does it too).
//
// The manager owns the race's AI manager (CAIVehicleManager), made and deleted with it, and is its source of
// players (every player of the all-players list, the first human as the first local player, its own
// conditions); the players' race set-up sets the AI up, the clean-up clears it.
//
// Threads: the main thread. Script methods only post commands; the frame carries them out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/ai/manager/IAIPlayer.h"
#include "game/players/CGamePlayer.h"
#include "game/rules/CConditionManager.h"

class CAIVehicleManager;
class CVehicle;

// A command a script method or a cheat posted for the next frame.
struct PlayerCommand {
    enum Flag : std::uint32_t {
        kAddTestPlayer = 0x1,
        kSwitch = 0x2,
        kDeleteLastRacer = 0x4,
        kBash = 0x8,  // no step acts on it
        kBackwards = 0x40,
    };
    std::string vehicleName;
    int racerIndex = -1;
    std::uint32_t flags = 0;
};

// A cop the cop spawner asks for, made at the next player creation.
struct CopRequest {
    std::string vehicleName;
    qvV3 position{};
    qvV3 direction{};
};

// A passive vehicle to make at vehicle loading: a trailer of a vehicle (kind 0) or a spawned passive object
// (kind 1, with the spawner's placement).
struct PassiveRequest {
    enum Kind : int { kTrailer = 0, kSpawned = 1 };
    int kind = kTrailer;
    std::string name;
    std::string contentPath;  // the vehicles root, and the name
    qvM34 placement{};
    CVehicle* towing = nullptr;  // not owned
};

class CDebrisManager;
class INetworkGameLink;

class CGamePlayerManager : public QV::CLuaClass<CGamePlayerManager>, public CConditionManager, public IAIPlayerSource {
public:
    static constexpr const char* kLuaClassName = "__LUA_PlayerManager_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGamePlayerManager> kLuaMethods[];

    CGamePlayerManager();
    CGamePlayerManager(const CGamePlayerManager&) = delete;
    CGamePlayerManager& operator=(const CGamePlayerManager&) = delete;
    ~CGamePlayerManager() override;

    // ---- Set-up ----
    // One player per occupied slot of the game set-up, in order, then the requested cops.
    void CreatePlayers();
    // Every player's vehicle, then the trailers and the split halves; a player whose vehicle does not load
    // is deleted and the loading goes on with the next.
    void LoadVehicles();
    void RunDriverSetups();
    // Every player's vehicle lets go of its driver figures: they are peds of the race's ped types, so they
    // go before the ped manager that owns those types.
    void ReleaseDriverFigures();
    // The conditions cleared, each player's race set-up with the script global "car" naming its vehicle,
    // then "car" names the first human's vehicle.
    void SetupPlayersForRace();

    // ---- Per frame ----
    void ProcessCommands();
    void UpdateVehicles();
    void UpdateToggles();
    // Each player's frame update (the all-players list, in order).
    void UpdatePlayers();

    // ---- Requests ----
    void QueueTrailer(const char* name, CVehicle* vehicle);
    void QueueSpawnedPassive(const char* name, const qvM34& placement);
    void QueueCop(const char* name, const qvV3& position, const qvV3& direction);
    void PostCommand(const PlayerCommand& command) { m_commands.push_back(command); }
    // Cheats: with at least two racers, a switch of racer 0 to the next (previous) switchable vehicle.
    void SwitchToNextCar();
    void SwitchToPreviousCar();

    // ---- Clean-up ----
    void ResetPlayersForCleanup();
    // The run's debris manager (null: none): every player's vehicle watches its debris; the previous
    // manager's observers are dropped first.
    void SetDebrisManager(CDebrisManager* manager);
    CDebrisManager* GetDebrisManager() const { return m_debrisManager; }
    // Every player's vehicle, then its driver, then the player; every list emptied.
    void DeleteAllPlayers();

    // ---- Look-ups ----
    // The racer whose vehicle body is nearest the point (the first of equals); null without one, when
    // *outDistanceSquared is -1.
    CGamePlayer* GetNearestRacer(const qvV3& point, float* outDistanceSquared) const;
    // In the all-players list, the player after (before) the one of that number, wrapping; null when no
    // player has it.
    CGamePlayer* GetNextPlayer(int number) const;
    CGamePlayer* GetPreviousPlayer(int number) const;
    // The racers but the given one whose vehicle is not wrecked; with no player given, that count less one
    // (not below 0).
    int CountIntactRacers(const CGamePlayer* exceptPlayer) const;
    void SetDamageTarget(int value);
    // Appends each racer's vehicle unless the racer is a computer player.
    void ListLiveVehicles(std::vector<CVehicle*>* list) const;

    const std::vector<CGamePlayer*>& GetHumans() const { return m_humans; }
    const std::vector<CGamePlayer*>& GetRacers() const { return m_racers; }
    const std::vector<CGamePlayer*>& GetCops() const { return m_cops; }
    const std::vector<CGamePlayer*>& GetTrailers() const { return m_trailers; }
    const std::vector<CGamePlayer*>& GetSplitHalves() const { return m_splitHalves; }
    const std::vector<CGamePlayer*>& GetAllPlayers() const { return m_allPlayers; }
    const std::vector<CVehicle*>& GetSwitchableVehicles() const { return m_switchable; }
    int GetSwitchPosition() const { return m_switchPosition; }
    const std::vector<PlayerCommand>& GetCommands() const { return m_commands; }
    const std::vector<CopRequest>& GetCopRequests() const { return m_copRequests; }
    const std::vector<PassiveRequest>& GetPassiveRequests() const { return m_passiveRequests; }
    bool IsAIDebugOn() const { return m_aiDebug; }
    // The race's AI manager (made with the manager).
    CAIVehicleManager* GetAIManager() const { return m_aiManager.get(); }

    // ---- IAIPlayerSource ----
    std::size_t GetAIPlayerCount() const override { return m_allPlayers.size(); }
    IAIPlayer* GetAIPlayer(std::size_t index) const override {
        QV_ASSERT_MSG(index < m_allPlayers.size(), "an AI player is asked for by its place among the manager's players");
        return m_allPlayers[index];
    }
    IAIPlayer* GetFirstLocalPlayer() const override { return m_humans.empty() ? nullptr : m_humans.front(); }
    const CConditionManager* GetAIConditions() const override { return this; }

    // ---- "PlayerManager" (script methods) ----
    QV_CONDITION_LUA_FORWARDERS
    int LuaAdd(IStack& stack);
    int LuaSwitch(IStack& stack);
    int LuaDelete(IStack& stack);
    int LuaBash(IStack& stack);
    int LuaAddAndSwitch(IStack& stack);
    int LuaAddSwitchAndDelete(IStack& stack);
    int LuaListAvailable(IStack& stack);
    int LuaListLoaded(IStack& stack);

private:
    // Makes a player the manager owns; null for a set-up the manager refuses.
    CGamePlayer* MakePlayer(const CGamePlayerSetup& setup);
    // Makes the session's players; the highest player number among them (0 for none).
    int CreateNetworkPlayers(INetworkGameLink& network);
    // Deletes the player (its vehicle, then its driver) after taking it out of every list.
    void DiscardPlayer(CGamePlayer* player);
    void LoadPlayerVehicle(CGamePlayer* player, int* nextNumber);
    void AddSplitHalf(CGamePlayer& source, int number);
    void LoadPassives(int* nextNumber);
    // In a network race: the player's network player becomes its vehicle's network owner.
    static void HandNetworkPlayerToVehicle(CGamePlayer* player);
    void CollectSwitchableVehicles();
    void DeleteLastRacer();
    void AddTestPlayer(const std::string& vehicleName);
    void Switch(int racerIndex, bool backwards);
    // The player that owns the vehicle, or null.
    CGamePlayer* OwnerOf(const CVehicle* vehicle) const;

    std::vector<std::unique_ptr<CGamePlayer>> m_owned;
    std::vector<CGamePlayer*> m_humans;
    std::vector<CGamePlayer*> m_racers;
    std::vector<CGamePlayer*> m_cops;
    std::vector<CGamePlayer*> m_trailers;
    std::vector<CGamePlayer*> m_splitHalves;
    std::vector<CGamePlayer*> m_allPlayers;
    CDebrisManager* m_debrisManager = nullptr;  // the race's, borrowed
    std::vector<PlayerCommand> m_commands;
    std::vector<CopRequest> m_copRequests;
    std::vector<PassiveRequest> m_passiveRequests;
    bool m_aiDebug = false;
    int m_aiDebugAction = 0;
    int m_aiControlAction = 0;
    std::vector<CVehicle*> m_switchable;  // not owned: each is its player's
    std::unique_ptr<CAIVehicleManager> m_aiManager;
    int m_switchPosition = 0;
};
