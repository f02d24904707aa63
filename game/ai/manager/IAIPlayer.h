// IAIPlayer and IAIPlayerSource: the players as the AI manager sees them. The players sit above the AI
// (game/players), so the AI owns these faces and the game player and its manager implement them.
//
// A player answers its kind (1 local human, 2 remote human, 3 AI opponent, 4 police, 5 trailer, others
// AI), its id, its vehicle and AI driver (null for a human), the AI record it keeps for the manager, the
// target that stands for it, and what the rules ask of its AI: two behaviour commands and its race
// position (its recorded properties). The source answers the race's players in creation order, the first
// local player and the race's conditions.
//
// Threads: the game update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/vehicles/car/IVehicleOwner.h"

class CAIVehicleDriver;
class CConditionManager;
class CVehicle;
class IAITarget;
struct AIBehaviourCommand;
struct AIPlayerRecord;

class IAIPlayer {
public:
    virtual int GetPlayerKind() const = 0;
    virtual std::int32_t GetId() const = 0;
    virtual CVehicle* GetVehicle() = 0;
    virtual CAIVehicleDriver* GetAIDriver() const = 0;
    virtual AIPlayerRecord& GetAIRecord() = 0;
    virtual IAITarget* GetAITarget() = 0;
    // The rules' behaviour command 1 or 2 ("ai_behaviour1_..." / "ai_behaviour2_..."): type 0, position 0
    // and player -1 where missing.
    virtual AIBehaviourCommand GetAIBehaviour(int which) const = 0;
    // The player's "position" in the race, -1 when it has none.
    virtual std::int32_t GetRacePosition() const = 0;

protected:
    ~IAIPlayer() = default;
};

class IAIPlayerSource {
public:
    // The race's players (every player of the manager's all-players list), in creation order.
    virtual std::size_t GetAIPlayerCount() const = 0;
    virtual IAIPlayer* GetAIPlayer(std::size_t index) const = 0;
    // The first local player, or null when there is none.
    virtual IAIPlayer* GetFirstLocalPlayer() const = 0;
    // The race-wide conditions ("FROZEN", "CONCUSSED", "SPASTIC" ...), or null.
    virtual const CConditionManager* GetAIConditions() const = 0;

protected:
    ~IAIPlayerSource() = default;
};

// Kinds 3 to 5 are driven by the AI; every other kind counts as a human.
inline bool AIPlayer_IsAIDriven(int kind) { return kind >= kVehiclePlayer_Computer && kind <= kVehiclePlayer_Passive; }
inline bool AIPlayer_IsHuman(int kind) { return !AIPlayer_IsAIDriven(kind); }
