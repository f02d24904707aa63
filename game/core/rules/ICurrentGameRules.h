// ICurrentGameRules: the game rules of the race that runs now, as the libraries below the race reach them
// (the players, the powerups, the cheats), through one process-wide pointer.
//
// The rules object (game/race) sets the pointer when it is made and clears it when it goes; outside a race,
// and in a race before its rules exist, it is null and each caller takes its own "no rules" branch.
//
// Threads: the pointer is an atomic; the operations run on the game-update thread (the rules' Lua context
// is locked for each of them).
#pragma once

#include <cstdint>

class CGameRulesPlayerState;
namespace QV {
class CDataObject;
class Lump;
}  // namespace QV

class ICurrentGameRules {
public:
    virtual ~ICurrentGameRules() = default;

    // The current game rules, or null.
    static ICurrentGameRules* Get();
    // Installs the rules (null removes them).
    static void Set(ICurrentGameRules* rules);

    // A player joined during the race: the rules module sets it up (null: the module is told of none).
    virtual void SetUpPlayer(CGameRulesPlayerState* player) = 0;
    // The rules state of the race player with the id (the racers, then the cops), or null when the race
    // has no such player (any more). Script objects and recorded references keep players by id and find
    // them again here on every use, since a player may be deleted during a race.
    virtual CGameRulesPlayerState* FindPlayer(std::int32_t playerId) = 0;
    // The race timer in milliseconds, -1 when the rules keep none.
    virtual std::int32_t GetTimerMs() = 0;
    // Sets the running race timer (nothing when the rules keep none).
    virtual void SetTimerMs(std::int32_t ms) = 0;
    // Starts (true) or stops the race timer.
    virtual void SetTimerActive(bool active) = 0;
    // The module's race option of that name into the node (unchanged when the module has none).
    virtual void GetGameRaceOption(const char* name, QV::CDataObject* node) = 0;
    // Whether picked-up powerups come back (false unless the module says).
    virtual bool GetRespawnPowerups() = 0;
    // Whether a repair may take a player's credits below zero (true unless the module says otherwise).
    virtual bool CanGoNegativeToRepair() = 0;
    // The lump leaves the special objects that the HUD points at for the rules.
    virtual void RemoveSpecialObject(QV::Lump* lump) = 0;
};
