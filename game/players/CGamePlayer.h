// CGamePlayer: one participant of a race: the local human at this machine, a human at another machine
// of a network race, a computer racer, a cop, or a passive vehicle (a trailer, the detached half of a
// split car).
//
// It owns the participant's vehicle and driver, its recorded property set (credits, wrecks, race state,
// the rules' per-player values; registered under the player's number), its input action bindings and its
// per-frame book-keeping (the distance a local human drove, the count-down, the repair costs charged off
// the main thread). The rules see it as an IGameRulesPlayer, the AI as an IAITarget, the vehicle as its
// IVehicleOwner; the player manager makes, updates and deletes it.
//
// Life: made by the manager from a set-up record; LoadVehicle follows at once (a player whose vehicle does
// not load is deleted); ResetForRace at every race set-up; Update each frame; ClearRaceState at the race's
// clean-up. Players exist only during a race: the race (the vehicles' race slot) is asked for what only it
// knows, and the "no race" answers apply while the slot is empty.
//
// Threads: the main thread, except the repair costs queued from the vehicles' damage jobs (RepairCostQueue)
// and the credits display timer (atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/core/targets/IAITarget.h"
#include "game/players/PlayerActionBindings.h"
#include "game/players/PlayerSetup.h"
#include "game/players/RepairCostQueue.h"
#include "game/rules/RecordedProperties.h"
#include "game/vehicles/vehicle/shared/IVehicleOwner.h"

class CVehicle;
class CAIVehicleDriver;
class IVehicleDriver;
namespace PlayerProfile {
class CProfile;
}

// The vehicles' content root.
inline constexpr const char* kPlayerVehiclesRoot = "[Vehicles]\\";
// The root of the passive vehicles (trailers, split halves of a towing car).
inline constexpr const char* kPlayerTrailersRoot = "[Vehicles]\\Trailers\\";

class CGamePlayer : public IGameRulesPlayer, public IAITarget, public IVehicleOwner {
public:
    // The record is copied; the network player is the engine's record of this participant in a network
    // race (null otherwise). The property set is registered under the record's number.
    explicit CGamePlayer(const PlayerSetup& setup, void* networkPlayer = nullptr);
    CGamePlayer(const CGamePlayer&) = delete;
    CGamePlayer& operator=(const CGamePlayer&) = delete;
    // Deletes the vehicle, then the driver.
    ~CGamePlayer() override;

    // ---- Vehicle and driver ----
    // Creates the vehicle from root + vehicle name (its set-up file "vehicle_setup.cfg" must open), loads
    // it (as the second of a pair with towingVehicle, for split halves) and sets it up, then the driver by
    // kind and the action bindings. False, with "ERROR! Failed to load vehicle <set-up file>" logged and
    // nothing made, when the vehicle does not load.
    bool LoadVehicle(const char* root = kPlayerVehiclesRoot, CVehicle* towingVehicle = nullptr);
    // Race set-up: runs the vehicle's "setup" script (a network race's "mp_setup" when the folder has one),
    // resets the vehicle's race state, the credits (except during a network resynchronisation) and wrecks.
    void ResetForRace();
    // Race clean-up: the vehicle's per-race state; the bonus queues and kill lists wait for their issue.
    void ClearRaceState();
    // Hands the driver text of the set-up record to the vehicle (none when drivers are not shown).
    void RunDriverSetup();
    // Exchanges vehicles with the other player: each vehicle's owner follows, each driver drives its new
    // vehicle.
    void SwapVehicles(CGamePlayer& other);
    // Takes the vehicle and the driver out of the player (the manager deletes them in its order).
    std::unique_ptr<CVehicle> ReleaseVehicle();
    std::unique_ptr<IVehicleDriver> ReleaseDriver();

    // ---- Per frame ----
    // The frame update (see the steps in the source).
    void Update();
    // A local human's distance: km this frame at the body's speed; one "travelled_distance" unit per half
    // kilometre; subtracted while the game clock runs backwards.
    void RunDistanceStat();
    // The count-down of "count_down_time" (game event 7 once, as it passes its last second), then the
    // checkpoint progress; -1 when the player is not alive or the race has no checkpoints.
    int UpdateCheckpointProgress();
    void CountDownUpdate();
    // The map and minimap toggles of a player that has action bindings.
    void HandleToggles();
    // Pad rumble for a local human playing with a game pad, from the force of an impact.
    void RumbleOnImpact(float force);
    // The credits display timer: -1 at construction, 1.8 s after each credit change; the manager counts it
    // down by the frame time.
    float GetCreditsDisplayTimer() const { return m_creditsDisplayTimer.load(std::memory_order_relaxed); }
    void SetCreditsDisplayTimer(float seconds) { m_creditsDisplayTimer.store(seconds, std::memory_order_relaxed); }

    // ---- Queries ----
    const PlayerSetup& GetSetup() const { return m_setup; }
    int GetKind() const { return m_setup.type; }
    bool IsHuman() const { return m_setup.type == kVehiclePlayer_LocalHuman || m_setup.type == kVehiclePlayer_RemoteHuman; }
    bool IsAlive() const { return m_alive; }
    const std::u16string& GetDisplayNameText() const { return m_displayName; }
    const std::string& GetVehicleFolder() const { return m_vehicleFolder; }
    IVehicleDriver* GetVehicleDriver() const { return m_driver.get(); }
    // The engine's network player of this participant (null outside a network race).
    void* GetNetworkPlayer() const { return m_networkPlayer; }
    RecordedPropertySet& GetProperties() { return m_properties; }
    const RecordedPropertySet& GetProperties() const { return m_properties; }
    PlayerActionBindings& GetActionBindings() { return m_bindings; }
    RepairCostQueue& GetQueuedRepairCosts() { return m_repairCosts; }
    // "credits" (0 when absent), whether they reach the amount, "map_hidden".
    std::int32_t GetCredits() const;
    bool HasCredits(std::int32_t amount) const { return GetCredits() >= amount; }
    bool IsMapHidden() const;
    std::int32_t GetEndGameMessage() const { return m_endGameMessage; }
    std::int32_t GetTimeoutStamp() const { return m_timeoutStamp; }
    float GetDistanceDriven() const { return m_distanceDriven; }
    bool IsHalfKilometreLatched() const { return m_halfKilometreLatch; }
    const std::string& GetStatusPane() const { return m_rulesTextA; }
    const std::string& GetStatusPaneAnimation() const { return m_rulesTextB; }
    // The vehicle is wrecked (the vehicle's own test); false without a vehicle.
    bool IsVehicleWrecked() const;
    // The vehicle body's world position; false (out untouched) without a body.
    bool GetVehiclePosition(qvV3* out) const;
    // The player's profile (null: none).
    PlayerProfile::CProfile* GetProfile() const;
    // The computer driver (null for every other driver).
    CAIVehicleDriver* GetAIDriver() const;

    // ---- IGameRulesProperties (forwarded to the current race; a property change is not the player's) ----
    std::int32_t GetListedPlayerCount() override;
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) override;
    CPed* GetPed(std::int32_t index) override;
    void OnPropertyChanged(std::int32_t ignored, const std::uint32_t* key) override;
    // ---- IGameRulesPlayer ----
    CVehicle* GetVehicle() override { return m_vehicle.get(); }
    // The rules' result of the race for this player (a value of the script's "end_game_message"; 0 after
    // the race set-up).
    void SetEndGameMessage(std::int32_t message) override { m_endGameMessage = message; }
    // Announcements, for the local human only: the localised text of the id with its value, second value
    // and tag text; an already localised text; the localised text of an id; a time award (nothing for less
    // than a whole second).
    void HudMessageWithValue(const char* textId, std::int32_t value, std::int32_t second, const char* text) override;
    void HudMessageLocalised(const char16_t* text, std::int32_t value) override;
    void HudMessage(const char* textId, std::int32_t value) override;
    void HudAwardTime(float seconds) override;
    // The credits awarded (see IVehicleOwner).
    std::int32_t AwardCredits(std::int32_t credits) override;
    // Places the vehicle at the matrix (null: the start grid's first slot) raised by heightOffset; restart
    // also tells the attachments "respawn" and charges a human outside a network race the respawn cost.
    void Respawn(const qvM34* matrix, float heightOffset, bool restart) override;
    // The vehicle's box, at the matrix raised by the second value, meets no other player's vehicle and
    // nothing of the world.
    bool IsPositionClear(const qvM34& matrix, float heightOffset) override;
    // The vehicle's full restore, and its trailer's.
    void InstantRepair() override;
    // The player's number (1-based), the key by which the race and the profile address it.
    std::int32_t GetId() const override { return m_setup.playerNumber; }
    bool IsAI(bool includeCops) const override;
    bool IsCop() const override { return m_setup.type == kVehiclePlayer_Police; }
    bool IsPassive() const override { return m_setup.type == kVehiclePlayer_Passive; }
    bool IsLocalHuman() const override { return m_setup.type == kVehiclePlayer_LocalHuman; }
    // No set-up record carries the flag: every player counts for "all_players_have_completed".
    bool HasSetupFlag() const override { return false; }
    // The set-up name, and the name shown (a human's shortened, the others' display name).
    const std::u16string& GetPlayerName() const override { return m_setup.name; }
    const std::u16string& GetShortPlayerName() const override { return m_displayName; }
    // The count-down ends now ("count_down_time" goes); the local human's announcer shows the value.
    void ForceEndCountDown(std::int32_t value) override;
    void AnnouncerSay(const char* text, std::int32_t value) override;
    void AnnouncerForce(const char* text, std::int32_t value) override;
    // The race's checkpoint at the index takes the display state (the local human only).
    void SetCheckpointState(std::int32_t index, std::int32_t state) override;
    // "race_completed" (false when absent), and its write.
    bool IsRaceCompleted() const override;
    void SetRaceCompleted(bool completed);
    void DropAllPowerups(bool all) override;
    // The two texts the rules store on the player.
    void SetStatusPanePendingAnimation(const char* pane, const char* animation) override;
    void NoteVehicleInteraction() override;
    // The active save slot's "driver_gender" of local player 0 (true without a profile).
    bool IsBoy() const override;

    // ---- What else the rules and the race ask of a player ----
    bool GetNetworkPlayerFlag() const;
    // The time-out stamp: the mechanics time in ms plus the seconds.
    void SetTimeout(float seconds);
    // The count-down value on this player's announcer, and its fade.
    void ShowCountDown(float value);
    using IVehicleOwner::ShowCountDown;
    void HideCountDown();
    // A sound of the game audio's player emitter (the local human only, not while the replay steps); the
    // Alone form clears the emitter first.
    void PlaySound(const char* name, int slot);
    void PlaySoundAlone(const char* name, int slot);
    // The local human's win: the menus' win screen and the career's totals.
    void CelebrateWin();
    // ---- IAITarget ----
    void GetTargetPosition(qvV3* out) override { GetVehiclePosition(out); }
    // ---- IVehicleOwner ----
    int GetPlayerKind() const override { return m_setup.type; }
    int GetSlotIndex() const override { return m_setup.playerNumber - 1; }
    IVehicleDriver* GetDriver() const override { return m_driver.get(); }
    int GetPlayerId() const override { return m_setup.playerNumber; }
    // (AwardCredits serves this face too.)
    int GetLocalIndex() const override;
    int GetRumbleSlot() const override;
    // A computer driver remembers the collision with the other vehicle's player, with its blame.
    void NoteAICollision(IVehicleOwner* other, float blame) override;
    // A computer driver is stunned by the crash's strength.
    void ConcussDriver(float strength) override;

    // The longest display name, and the text that ends a shortened one, when no game parameters exist.
    static constexpr std::uint32_t kDefaultMaxNameLength = 19;

private:
    void MakeDriver();
    void BindActions();

    bool m_alive = true;
    PlayerSetup m_setup;
    void* m_networkPlayer;  // the engine's network player record; not owned
    std::u16string m_displayName;
    std::string m_vehicleFolder;
    std::unique_ptr<IVehicleDriver> m_driver;  // declared before the vehicle: the vehicle goes first
    std::unique_ptr<CVehicle> m_vehicle;
    float m_pendingImpactFactor = 0.0f;
    std::int32_t m_creditsEarned = 0;
    std::int32_t m_lastPedKillTime = 0;
    std::int32_t m_comboStartTime = 0;
    std::int32_t m_comboCount = 1;
    std::int32_t m_reservedB = -1;
    std::int32_t m_endGameMessage = 0;
    RecordedPropertySet m_properties;
    bool m_networkRace = false;
    std::int32_t m_timeoutStamp = 0;
    PlayerActionBindings m_bindings;
    int m_modifierAction = 0;
    std::atomic<float> m_creditsDisplayTimer{-1.0f};
    float m_repairMessageBlockTimer = -1.0f;  // ms until the "not enough credits" message may show again
    std::string m_rulesTextA;
    std::string m_rulesTextB;
    RepairCostQueue m_repairCosts;
    float m_distanceDriven = 0.0f;  // km
    bool m_halfKilometreLatch = false;
};

// The 1-based local (screen) index of the player on this machine, 0 when it is on no local screen.
int GamePlayer_GetLocalIndex(const CGamePlayer* player);
// The pad rumble of an impact's force: force / 8 up to 1, none (0) at 0.3 and below. Played on the low motor
// for 0.04 s.
float GamePlayer_RumbleStrength(float force);
// The display name the set-up record gives: a human's name, cut to maxLength - length(ending) characters
// followed by ending when it is longer than maxLength; the display name of every other kind.
std::u16string GamePlayer_DisplayName(const PlayerSetup& setup, std::uint32_t maxLength, const std::u16string& ending);
