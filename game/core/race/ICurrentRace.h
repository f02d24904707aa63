// ICurrentRace: the race-wide questions and requests that game code of every library puts to the race
// that runs now, through one process-wide pointer.
//
// The race (game/race) sits above nearly every game library, and most of them need something of it: its
// phase, whether it is paused, its recorder stack, the camera grips, the scene edits that may not happen
// during the game update. The race sets the pointer first thing in its construction and clears it in its
// destruction; outside a race it is null, and every caller takes its own "no race" branch after a null
// check (nothing here may be asked of a race that is gone).
//
// Threads: the pointer is an atomic and may be read from any thread. The phase and the flags behind the
// queries are atomics too (the main thread asks IsPaused while the game-update job changes the phase);
// the deferred edits are appended during the game update and applied by the main thread at the end of
// the race frame, after the job has been waited for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/race/PickupCreationRecord.h"

class CGameCameraGrip;
class CVehicle;
class CLoadTimingTable;
class CPedManager;
struct RaceBalancingValues;
class IParameterChangeRecorder;
namespace QV {
class Lump;
class Model;
class SkinnedModel;
}  // namespace QV

class CDebrisManager;
class CGamePlayer;
class IInGameHud;
class IInteractiveTutorial;

// The race's coarse ped-culling budget: how many peds stay active and how far. A negative value has not
// been looked up yet (the ped code then looks it up once from the game parameters' coarse-culling tables).
struct RacePedCullValues {
    float distance = -1.0f;
    std::int32_t count = -1;
};

class ICurrentRace {
public:
    virtual ~ICurrentRace() = default;

    // The race that runs now, or null.
    static ICurrentRace* Get();
    // Installs the race (null removes it).
    static void Set(ICurrentRace* race);

    // ---- Phase and flags ----
    // The phase of the race's state machine (0xFFFF before its first event).
    virtual int GetRaceState() const = 0;
    // Paused: the paused action replay, the pause menu or the picture-in-screen pause.
    virtual bool IsPaused() const = 0;
    // In one of the two set-up phases.
    virtual bool IsSettingUp() const = 0;
    virtual bool IsInPauseMenu() const = 0;
    // Racing, and the rules have started the race.
    virtual bool IsRacingStarted() const = 0;
    virtual bool IsPeriodFinished() const = 0;
    virtual bool IsCareerRace() const = 0;
    // Made for a minimal level (one local player, no powerups, decals or scrape sounds).
    virtual bool IsMinimal() const = 0;
    // Made inside a network session.
    virtual bool IsInNetworkSession() const = 0;
    // The timing table of the race's load; null for a race that keeps none.
    virtual CLoadTimingTable* GetLoadTimingTable() const { return nullptr; }

    // ---- Requests ----
    // Feeds the event to the race's state machine at once.
    virtual void PostRaceEvent(std::uint16_t event) = 0;
    // The race-started flag: the rules set it when their script starts the race.
    virtual void SetRaceStarted(bool on) = 0;
    // Ends the win phase's wait at the next game update.
    virtual void ClearWinWait() = 0;
    // The pending phase change: quit (7), return to the lobby (20) always replace it; restart (8) only
    // when none is pending, answering 8, else 0xFFFF.
    virtual void RequestQuit() = 0;
    virtual void RequestReturnToLobby() = 0;
    virtual std::uint16_t RequestRestart() = 0;
    // Shows the menus' emergency-exit screen with the code, flag, title and body.
    virtual void EmergencyExit(std::int32_t code, bool flag, const char16_t* title, const char16_t* body) = 0;

    // ---- What the race holds ----
    // The top of the parameter-change recorder stack (null when empty); a push of null empties the stack.
    virtual IParameterChangeRecorder* GetTopParameterChangeRecorder() const = 0;
    // Whether a pickup about to be created is left out (a collectible already found, an upgrade token that
    // lost its roll, or either outside single play); a left-out pickup's record is taken over (record
    // empty afterwards). A race without collectibles leaves everything in.
    virtual bool ShouldSuppressPickup(std::unique_ptr<PickupCreationRecord>& record) {
        (void)record;
        return false;
    }
    // A player picked up the collectible (its name upper-cased): the race's collectibles keep it, and the
    // player's profile with them. A race without collectibles keeps nothing.
    virtual void OnCollectiblePicked(const std::string& name, CGamePlayer& player) {
        (void)name, (void)player;
    }
    virtual void PushParameterChangeRecorder(IParameterChangeRecorder* recorder) = 0;
    // The first listed player's vehicle whose network object id is `id`, else null.
    virtual CVehicle* FindVehicleByNetworkId(std::int32_t id) const = 0;
    // The camera grip of a viewport (null outside the list) and the number of grips.
    virtual CGameCameraGrip* GetCameraGrip(int index) const = 0;
    virtual int GetViewCount() const = 0;
    // The damage, repair, AI and TRIAD values the race cached from the game balancing for this run.
    virtual const RaceBalancingValues& GetBalancingValues() const = 0;
    // The race's coarse ped-culling cache (null for a race that keeps none).
    virtual RacePedCullValues* GetPedCullCache() { return nullptr; }
    // The race's ped manager (null for a race without peds).
    virtual CPedManager* GetPedManager() const { return nullptr; }
    // The run's debris manager (game/rules), null between runs.
    virtual CDebrisManager* GetDebrisManager() const { return nullptr; }
    // The race's interactive tutorial; null without one.
    virtual IInteractiveTutorial* GetInteractiveTutorial() const { return nullptr; }
    // The race's HUD controller (null: none, as without a local player car) and its first player (null
    // before the players are made).
    virtual IInGameHud* GetHud() const { return nullptr; }
    virtual CGamePlayer* GetFirstPlayer() const { return nullptr; }
    // The first player's vehicle (null without a first player, or while it has none).
    virtual CVehicle* GetFirstPlayerVehicle() const { return nullptr; }

    // ---- Scene edits deferred to the end of the race frame ----
    // The lump's attached object is released (attached null).
    virtual void DeferSetLumpObject(QV::Lump* lump) = 0;
    // The skinned model takes its mesh from the source model.
    virtual void DeferBindSkinnedMesh(QV::SkinnedModel* model, QV::Model* source) = 0;
    // The lump becomes the first child of the new parent.
    virtual void DeferReparent(QV::Lump* parent, QV::Lump* lump) = 0;

    // ---- The frame-clock freeze shared with the vehicle, driver and sound code ----
    // A counter above zero means a frozen clock; the code then reads the frozen time.
    virtual std::int32_t GetFrameClockFreezeCount() const = 0;
    virtual float GetFrozenFrameTime() const = 0;
    // Takes one freeze: the first one freezes the engine's frame clock and keeps the frozen time.
    virtual void HoldFrameClockFreeze(float frozenTime) = 0;
    // Releases one freeze: the last one unfreezes the engine's frame clock and resets the frozen time.
    virtual void ReleaseFrameClockFreeze() = 0;
};
