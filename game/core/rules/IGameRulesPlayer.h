// IGameRulesPlayer: a race player as the game rules see it, implemented by the game player (CGamePlayer).
//
// The rules script reaches each player through its "game_rules_player" object, whose methods forward here;
// the race, the rankings and the HUD highlights ask the same questions. A player is also the owner of its
// own recorded property set, so it is an IGameRulesProperties too (it hands the first three operations to
// the race and ignores the property-changed notice).
//
// The HUD, announcer and checkpoint-state operations act only for the local human player and do nothing
// for the others.
//
// Threads: the game-update thread (the rules run inside the game update).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/rules/IGameRules.h"

class CVehicle;

class IGameRulesPlayer : public IGameRulesProperties {
public:
    // The player's vehicle, or null.
    virtual CVehicle* GetVehicle() = 0;
    // The result screen's message (a value of the script's "end_game_message").
    virtual void SetEndGameMessage(std::int32_t message) = 0;
    // The localised text of the id with its values (the second, and a text, for the texts that take them).
    virtual void HudMessageWithValue(const char* textId, std::int32_t value, std::int32_t second,
                                     const char* text) = 0;
    virtual void HudMessageLocalised(const char16_t* text, std::int32_t value) = 0;
    virtual void HudMessage(const char* textId, std::int32_t value) = 0;
    virtual void HudAwardTime(float seconds) = 0;
    // The credits awarded (the player's account may round or refuse them). It is the same operation as the
    // vehicle owner's AwardCredits, which the game player implements once for both.
    virtual std::int32_t AwardCredits(std::int32_t credits) = 0;
    // Places the vehicle at the matrix raised by heightOffset (where the race chooses without one); restart
    // also restarts it.
    virtual void Respawn(const qvM34* matrix, float heightOffset, bool restart) = 0;
    virtual bool IsPositionClear(const qvM34& matrix, float radius) = 0;
    virtual void InstantRepair() = 0;
    virtual std::int32_t GetId() const = 0;
    // An AI player; with includeCops the police count as AI too.
    virtual bool IsAI(bool includeCops) const = 0;
    virtual bool IsCop() const = 0;
    virtual bool IsPassive() const = 0;
    virtual bool IsLocalHuman() const = 0;
    // The set-up flag that takes the player out of "all_players_have_completed".
    virtual bool HasSetupFlag() const = 0;
    virtual const std::u16string& GetPlayerName() const = 0;
    virtual const std::u16string& GetShortPlayerName() const = 0;
    virtual void ForceEndCountDown(std::int32_t value) = 0;
    virtual void AnnouncerSay(const char* text, std::int32_t value) = 0;
    virtual void AnnouncerForce(const char* text, std::int32_t value) = 0;
    // A checkpoint's display state (index from 0; a value of the script's "checkpointstate").
    virtual void SetCheckpointState(std::int32_t index, std::int32_t state) = 0;
    // Its rules property "race_completed".
    virtual bool IsRaceCompleted() const = 0;
    virtual void DropAllPowerups(bool all) = 0;
    virtual void SetStatusPanePendingAnimation(const char* pane, const char* animation) = 0;
    // Notes an interaction on the player's vehicle (it keeps the vehicle simulated near others).
    virtual void NoteVehicleInteraction() = 0;
    // The profile's driver is a boy.
    virtual bool IsBoy() const = 0;
};
