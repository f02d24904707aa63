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
    int GetRulesResult() const { return m_rulesResult; }
    std::int32_t GetTimeoutStamp() const { return m_timeoutStamp; }
    float GetDistanceDriven() const { return m_distanceDriven; }
    bool IsHalfKilometreLatched() const { return m_halfKilometreLatch; }
    const std::string& GetRulesTextA() const { return m_rulesTextA; }
    const std::string& GetRulesTextB() const { return m_rulesTextB; }
    // The vehicle is wrecked (the vehicle's own test); false without a vehicle.
    bool IsVehicleWrecked() const;
    // The vehicle body's world position; false (out untouched) without a body.
    bool GetVehiclePosition(qvV3* out) const;
    // The player's profile (null: none).
    PlayerProfile::CProfile* GetProfile() const;
    // The computer driver (null for every other driver).
    IVehicleDriver* GetAIDriver() const;

    // ---- IGameRulesProperties (forwarded to the current race; a property change is not the player's) ----
    std::int32_t GetListedPlayerCount() override;
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t index) override;
    CPed* GetPed(std::int32_t index) override;
    void OnPropertyChanged(std::int32_t ignored, const std::uint32_t* key) override;
    // ---- IGameRulesPlayer ----
    CVehicle* GetVehicle() override { return m_vehicle.get(); }
    void SetRulesResult(int value) override { m_rulesResult = value; }
    void AnnounceWithTag(const RulesAnnouncement& announcement) override;
    void AnnounceText(const std::u16string& text, int kind) override;
    void AnnounceLocTag(const char* tag, int kind) override;
    void AnnounceTimeAward(float seconds) override;
    void AdjustCredits(int amount) override;
    void Reposition(const qvM34* placement, float height, bool respawn) override;
    bool IsPlacementClear(const qvM34& placement, float height) override;
    void FixVehicle() override;
    int GetNumber() const override { return m_setup.playerNumber; }
    bool IsAI(bool withCops) const override;
    bool IsCop() const override { return m_setup.type == kVehiclePlayer_Police; }
    bool IsPassive() const override { return m_setup.type == kVehiclePlayer_Passive; }
    bool IsLocalHuman() const override { return m_setup.type == kVehiclePlayer_LocalHuman; }
    bool GetNetworkPlayerFlag() const override;
    void SetTimeout(float seconds) override;
    void GetName(std::u16string* out) const override;
    void GetDisplayName(std::u16string* out) const override;
    void ShowCountDown(float value) override;
    using IVehicleOwner::ShowCountDown;
    void HideCountDown() override;
    void PlaySound(const char* name, int slot) override;
    void PlaySoundAlone(const char* name, int slot) override;
    void SetCheckpointDisplayState(int index, int state) override;
    void CelebrateWin() override;
    bool HasCompletedRace() const override;
    void SetRaceCompleted(bool completed) override;
    void DeactivatePowerups(bool persistentKinds) override;
    void SetRulesTexts(const std::string& a, const std::string& b) override;
    void NoteInteraction() override;
    bool GetDriverGender() override;
    // ---- IAITarget ----
    void GetTargetPosition(qvV3* out) override { GetVehiclePosition(out); }
    // ---- IVehicleOwner ----
    int GetPlayerKind() const override { return m_setup.type; }
    int GetSlotIndex() const override { return m_setup.playerNumber - 1; }
    IVehicleDriver* GetDriver() const override { return m_driver.get(); }
    int GetPlayerId() const override { return m_setup.playerNumber; }
    int GetLocalIndex() const override;
    int GetRumbleSlot() const override;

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
    int m_rulesResult = 0;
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
