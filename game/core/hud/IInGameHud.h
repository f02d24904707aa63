// IInGameHud: how the race drives its in-game HUD controller, which sits above it (game/hud). The race
// makes one through the installed factory when it has a local player car, keeps it for its life, and
// calls it from its set-up and per-frame steps; the application installs the factory at start-up. Without
// a factory (a test of the race alone) the race has no HUD.
//
// Threads: made, set up and destroyed on the main thread; Update runs in the race's game update.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CGamePlayer;
class CGamePlayerManager;
class CPedCounter;

class IInGameHud {
public:
    virtual ~IInGameHud() = default;
    // One announcer per local player of the list, in list order, with HUD indices from 1.
    virtual void CreateAnnouncers(const std::vector<CGamePlayer*>& players) = 0;
    // An announcement (text already localised; value null for none) for a local player, or for every local
    // player when player is null; soundName null for none.
    virtual void Announce(const char16_t* text, std::int32_t kind, const std::int32_t* value, const CGamePlayer* player,
                          const char* soundName) = 0;
    // A run's set-up: the elements made again (without those the rules hide), then every announcer's display
    // reset, "race_time_number[n]" 0 and the displayed credits at the player's credits.
    virtual void CreateElements() = 0;
    // The per-frame pass: announcement queues, the elements, counters, the elapsed time.
    virtual void Update() = 0;
    // The action replay panel's per-frame pass (in the replay states, after Update).
    virtual void UpdateReplayElements() = 0;
    // Deletes every element (leaving the race, a network resynchronisation).
    virtual void DestroyElements() = 0;
    // Every announcer's display reset: what waits gets its display time and nothing stays on show (the
    // replay's frames, and leaving the replay).
    virtual void ResetAnnouncements() = 0;
    // Every announcer's waiting announcements dropped and nothing left on show (a restart, the race let go,
    // a network resynchronisation).
    virtual void ClearAnnouncements() = 0;
    // A local player's driving values for this frame: the speed in the player's unit, revs and gear.
    virtual void SetDrivingValues(const CGamePlayer* player, float speed, float revs, std::int32_t gear) = 0;
    // A local player's laps line for this frame: the rules' score line, or null for the localised laps
    // label and the player's lap; and the player's race position (-1: none).
    virtual void SetLapsText(const CGamePlayer* player, const char16_t* text) = 0;
    virtual void SetRacePosition(const CGamePlayer* player, std::int32_t position) = 0;
    // A local player's lap for this frame (what the localised laps label shows).
    virtual void SetLap(const CGamePlayer* player, std::int32_t lap) = 0;
    // Moves the player's displayed credits one step of the given size towards credits, never past them.
    virtual void UpdateCredits(std::int32_t credits, const CGamePlayer* player, float step) = 0;
    // The race's pedestrian counter the frame publishes (null: none); the race sets it before each Update.
    virtual void SetPedCounter(const CPedCounter* counter) = 0;
    // Pushes the menus' "hud.main" when the game has exactly one local player car.
    virtual void PushHudMenu() = 0;
    virtual void SetHudActive(bool active) = 0;
    virtual bool IsHudActive() const = 0;
    // The race's running time, published as "elapsed_time" (negative: 0).
    virtual void SetElapsedMs(std::int32_t ms) = 0;
    // The player with that HUD index, or null; the HUD index of a player (0: it has no announcer).
    virtual CGamePlayer* FindPlayerByHudIndex(std::int32_t index) const = 0;
    virtual std::int32_t GetHudIndex(const CGamePlayer* player) const = 0;
    // The race count-down (kind 24) and the recovery count-down (25, or 26 after a suicide) of a local
    // player, in whole seconds (-1: none).
    virtual void SetRaceCountDown(std::int32_t seconds, const CGamePlayer* player) = 0;
    virtual void SetRecoveryCountDown(std::int32_t seconds, const CGamePlayer* player, bool afterSuicide) = 0;
};

using InGameHudFactory = std::unique_ptr<IInGameHud> (*)(CGamePlayerManager* players);
void InGameHud_SetFactory(InGameHudFactory factory);
// A new controller from the installed factory; null without one.
std::unique_ptr<IInGameHud> InGameHud_Create(CGamePlayerManager* players);
