// CGamePlayer: one participant of a race: the local human at this machine, a human at another machine
// of a network race, a computer racer, a cop, or a passive vehicle (a trailer, the detached half of a
// split car).
//
// It owns the participant's vehicle and driver, its recorded property set (credits, wrecks, race state,
// the rules' per-player values; registered under the player's number), its input action bindings and its
// per-frame book-keeping (the distance a local human drove, the count-down, the repair costs charged off
// the main thread). The rules see it as an IGameRulesPlayer, the AI as an IAITarget, the vehicle as its
// IVehicleOwner, the AI manager as an IAIPlayer (its AI record is the player's); the player manager
// makes, updates and deletes it.
//
// Life: made by the manager from a set-up record; LoadVehicle follows at once (a player whose vehicle does
// not load is deleted); ResetForRace at every race set-up; Update each frame; ClearRaceState at the race's
// clean-up. Players exist only during a race: the race (the vehicles' race slot) is asked for what only it
// knows, and the "no race" answers apply while the slot is empty.
//
// Threads: the main thread, except the credit operations that the vehicles' damage jobs reach (repair
// charges, damage credit): every credit change and read goes under the player's credit lock, the repair
// costs charged off the main thread wait in RepairCostQueue for the next frame's announcement, and the
// credits display timer is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/ai/manager/AIPlayerRecord.h"
#include "game/ai/manager/IAIPlayer.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/core/targets/IAITarget.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/players/CPendingBoni.h"
#include "game/players/WatchedActions.h"
#include "game/players/PlayerKillBonuses.h"
#include "game/players/CGamePlayerSetup.h"
#include "game/players/RepairCostQueue.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/vehicles/car/IVehicleOwner.h"

class CPed;
class CVehicle;
class CAIVehicleDriver;
class IVehicleDriver;
struct PlayerAnnouncement;
namespace PlayerProfile {
class CProfile;
}

// The vehicles' content root.
inline constexpr const char* kPlayerVehiclesRoot = "[Vehicles]\\";
// The root of the passive vehicles (trailers, split halves of a towing car).
inline constexpr const char* kPlayerTrailersRoot = "[Vehicles]\\Trailers\\";

class CGamePlayer : public IGameRulesPlayer, public IAITarget, public IVehicleOwner, public IAIPlayer, public IPedKiller {
public:
    // The record is copied; the network player is the engine's record of this participant in a network
    // race (null otherwise). The property set is registered under the record's number.
    explicit CGamePlayer(const CGamePlayerSetup& setup, void* networkPlayer = nullptr);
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

    // ---- Credits and costs (CGamePlayerCredits.cpp) ----
    // Awards and costs are rounded to whole fifties (PlayerCredits_Round) and announced; a cost the player
    // cannot pay is refused unless allowNegative. Nothing changes for a player whose race is completed (an
    // award is still announced), nor, for a cost, while an action replay plays back.
    bool SpendCredits(std::int32_t amount, int kind, bool allowNegative);
    // A cost every machine of a network race applies: queued as the vehicle's input event 5 with the
    // negated cost; outside a network race SpendCredits.
    bool SpendCreditsNetworked(std::int32_t amount, int kind, bool force);
    // Without rounding or announcement; a positive amount counts as earned.
    bool AddCredits(std::int32_t amount, bool allowNegative);
    // A positive amount is an award, a negative one a generic cost that may make the balance negative.
    void AdjustCredits(std::int32_t amount);
    // "FreeRepairs" is 1 or more.
    bool HasFreeRepairs() const override;
    void AnnounceFreeRepair() override;
    // "UI_IG_NOT_ENOUGH_CREDITS_TO_REPAIR_UCASE", at most once per 4000 ms.
    void ShowNotEnoughCredits();
    // 1000 credits (queued as input event 5 in a network race).
    std::int32_t AwardCheatCredits();
    // A human's time award: game event 11 and its announcement.
    void AwardTime(float seconds) override;
    // Damage done above Award_MinDamageForCredits x scale counts towards the next impact award.
    void AddImpactDamage(float damage, float scale);
    // This player's vehicle was wrecked, by the culprit's player or by nobody.
    void OnWrecked(float time, CGamePlayer* culprit, std::int32_t data);
    bool PurchasePowerup(const char* powerupType, bool force);
    bool CanTakeMorePowerup(const char* name) const;
    void InvalidatePowerupSelection() override;
    // A collectible found: recorded with the race's collectibles and announced.
    void OnCollectible(const std::string& name) override;
    void NoteCollectedPowerup(const std::string& name) override;
    std::int32_t GetCreditsEarned() const;
    // The respawn charge the race's balancing gave at the last race set-up.
    std::int32_t GetRespawnCost() const { return m_respawnCost; }

    // ---- Pedestrian kills and vehicle impacts (CGamePlayerPedKills.cpp) ----
    // A ped this player's vehicle killed: its "ped_kills"; a local human's statistics, the type's own
    // bonus, the combo and strike run and the style texts (the steps in the source); the ped joins the
    // killed list. Other players' kills count and stop there.
    void OnPedestrianKilled(CPed& ped, bool splatter) override;
    // The same over facts already gathered (ped: the delayed bonuses' victim and the killed list's entry).
    void OnPedestrianKilled(const PedKillFacts& facts, CPed* ped, bool splatter);
    // The pedestrians this player has killed in the race (its "ped_kills", 0 before the first).
    std::int32_t GetKillCount() const;
    // "UI_IG_BONUS_CRUSH_CLAMP_UCASE", shown now.
    void CheckCrushClamp() override;
    // The piledriver, tail-ram piledriver or smear text of the killed pedestrian's record, shown now.
    void CheckPiledriver(CPed& ped) override;
    void CheckPiledriver(const PedImpactFacts& facts);
    // The ped-hit flag raised with the colour of the struck pedestrian's blood (0xAARRGGBB), for the
    // player's camera to splash over the screen.
    void SetPedHitFlag(std::uint32_t bloodColour) override;
    // The ped-hit flag taken down: true, with the colour of the latest hit, when it was raised.
    bool TakePedHit(std::uint32_t* bloodColour);
    // The peds killed since the last frame update, in kill order.
    const std::vector<CPed*>& GetKilledPeds() const { return m_killedPeds; }
    // The bonus texts of this player's vehicle hitting another (the collision's victim), queued; the delayed
    // ones with value x the "car_impact_active" credits x the pending queue's multiplier product.
    void OnVehicleImpact(float impactValue, const CImpactDetails* victim, const VehicleCollisionRecord& record) override;
    void OnVehicleImpact(float impactValue, const VehicleImpactFacts& facts, CVehicle* attacker, CVehicle* victim);
    // A computer driver remembers the hit (nothing for every other driver).
    void QueueAIHitMemory(float value, float time) override;
    // The kill's place in this player's combo run, carried out: the strike's text, or the combo count's
    // text (and "number_of_x_10_combos" at the cap).
    ComboOutcome NotePedKillCombo(std::int32_t timeMs, bool byVehicle, const qvV3& position, bool detached, bool k0);
    const ComboState& GetComboState() const { return m_combo; }

    // ---- Bonuses (CGamePlayerBonus.cpp) ----
    // Each path makes an entry of the text and kind and drops it when the chance check refuses it.
    // Shown now, and kept in the recent queue for the kill events' multiplier.
    void AnnounceBonusNow(const std::u16string& text, int kind);
    // Shown later, one per frame.
    void QueueBonus(const std::u16string& text, int kind);
    // Shown now with kind 12.
    void AnnounceComboText(const std::u16string& text);
    void AnnounceBonusIfAllowed(const std::u16string& text, int kind);
    // The chance check (PlayerCredits_BonusAllowed over the profile's active slot); tracks the text in the
    // slot the first time.
    bool IsBonusAllowed(const std::u16string& text);
    void QueueDelayedVehicleBonus(CVehicle* victim, const char* tag, int kind, std::int32_t credits, int mode, float threshold);
    void QueueDelayedPedBonus(CPed* victim, const char* tag, std::int32_t credits, int mode, float threshold);
    // Gives or drops every delayed bonus whose time has come or whose condition ended (now: frame time, ms).
    void UpdateDelayedBonuses();
    void UpdateDelayedBonusesAt(std::int32_t now);
    // The multiplier product of a queue's texts (PlayerCredits_MultiplierProduct with the game parameters).
    float GetSpecificMultiplier(const CPendingBoni& queue) const;
    // A pedestrian kill's event values: its credits from the type's credit value and the recent queue,
    // and its time, from the race's balancing.
    struct KillAward {
        std::int32_t credits = 0;
        std::int32_t time = 0;
    };
    KillAward MakeKillAward(float typeCreditValue) const;
    // The rules' ped-kill event for this player and the ped, with the award when one is given (none while
    // no rules keep events).
    void PushPedKillEvent(CPed* ped, const KillAward* award);
    CPendingBoni& GetPendingBonuses() { return m_pendingBonuses; }
    CPendingBoni& GetRecentBonuses() { return m_recentBonuses; }
    const std::vector<DelayedBonus>& GetDelayedBonuses() const { return m_delayedBonuses; }
    // The impact award (the first step of the frame update).
    void AwardPendingImpact();
    float GetPendingImpactFactor() const;

    // ---- Announcements (for this player, through the race's announcer) ----
    void AnnounceText(const std::u16string& text, int kind);
    void AnnounceTag(const char* text, int kind, bool hasArgument, std::int32_t argument, const char* tag);

    // ---- Per frame ----
    // The frame update (see the steps in the source).
    void Update();
    // A local human's distance: km this frame at the body's speed; one "travelled_distance" unit per half
    // kilometre; subtracted while the game clock runs backwards.
    void RunDistanceStat();
    // The count-down of "count_down_time" (game event 7 once, as it passes its last second), then the
    // checkpoint progress; -1 when the player is not alive or the race has no checkpoints.
    int UpdateCheckpointProgress();
    // The checkpoint-progress switch (on at creation): while it is off the player reports no crossing.
    void SetCheckpointProgressEnabled(bool on) { m_checkpointProgressEnabled = on; }
    bool IsCheckpointProgressEnabled() const { return m_checkpointProgressEnabled; }
    // How the player's race ended: 0 still racing, 2 out of time, 3 to 12 the rules' race-end reasons.
    std::int32_t GetFinishState() const { return m_finishState; }
    void SetFinishState(std::int32_t state) { m_finishState = state; }
    void CountDownUpdate();
    // The map and minimap toggles of a player that has action bindings.
    void HandleToggles();
    // Pad rumble for a local human playing with a game pad, from the force of an impact.
    void RumbleOnImpact(float force) override;
    // The credits display timer: -1 at construction, 1.8 s after each credit change; the manager counts it
    // down by the frame time.
    float GetCreditsDisplayTimer() const { return m_creditsDisplayTimer.load(std::memory_order_relaxed); }
    void SetCreditsDisplayTimer(float seconds) { m_creditsDisplayTimer.store(seconds, std::memory_order_relaxed); }

    // ---- Queries ----
    const CGamePlayerSetup& GetSetup() const { return m_setup; }
    int GetKind() const { return m_setup.type; }
    bool IsHuman() const { return m_setup.type == kVehiclePlayer_LocalHuman || m_setup.type == kVehiclePlayer_RemoteHuman; }
    bool IsAlive() const { return m_alive; }
    const std::u16string& GetDisplayNameText() const { return m_displayName; }
    const std::string& GetVehicleFolder() const { return m_vehicleFolder; }
    IVehicleDriver* GetVehicleDriver() const { return m_driver.get(); }
    // The engine's network player of this participant (null outside a network race).
    void* GetNetworkPlayer() const { return m_networkPlayer; }
    // The network player left and its record is going.
    void ClearNetworkPlayer() { m_networkPlayer = nullptr; }
    // The rules' side of the player: its id, itself, and its recorded property set.
    CGameRulesPlayerState& GetRulesPlayerState() { return m_rulesState; }
    RecordedPropertySet& GetProperties() { return m_rulesState.GetProperties(); }
    const RecordedPropertySet& GetProperties() const { return m_rulesState.GetProperties(); }
    WatchedActions& GetWatchedActions() { return m_watched; }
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
    CAIVehicleDriver* GetAIDriver() const override;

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
    // The wreck lines and the recovery count-down go to the installed announcer (nothing without one).
    void AnnounceWreck(IVehicleOwner* attacker) override;
    int GetCountDown() const override;
    void SetCountDown(int value, int kind) override;
    void ShowCountDown(int kind) override;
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
    // ---- IAIPlayer (kind, id, vehicle and AI driver as above) ----
    AIPlayerRecord& GetAIRecord() override { return m_aiRecord; }
    IAITarget* GetAITarget() override { return this; }
    // The rules' "ai_behaviour<1|2>_type", "_position_x", "_position_y", "_position_z" and "_player_id".
    AIBehaviourCommand GetAIBehaviour(int which) const override;
    // "position", -1 when absent.
    std::int32_t GetRacePosition() const override;
    // The lap the player is on: one past the laps the rules have counted in its "laps", 0 when they count
    // none (a race without rules).
    std::int32_t GetCurrentLap() const;
    // ---- IVehicleOwner ----
    // A repair's charge; the second value (the vehicles' "reason") is whether a player who cannot pay it
    // all pays what it has. Passive vehicles charge their tower's player.
    bool ChargeForRepair(int cost, int takeWhatIsLeft) override;
    void AnnounceBonus(const char* text_key, int kind) override;
    void QueueBonus(const char* text_key, int kind) override;
    void Announce(const std::u16string& text, int kind) override;
    // The vehicle's input event 5: a credit change every machine applies, already checked where it was made.
    void AddCredits(int amount) override;
    bool CanAfford(int price) const override { return HasCredits(price); }
    bool ChargeCredits(int amount, int kind) override { return SpendCredits(amount, kind, false); }
    // The vehicle code checked the damage against its threshold already.
    void AddDamageDealt(float amount) override;
    void RecordWreckStatistics(IVehicleOwner* attacker, int credits, float time) override;
    // The game's statistic of the number (the vehicle code records only for a local human).
    void RecordStat(int stat, int amount) override;
    int GetPlayerKind() const override { return m_setup.type; }
    int GetSlotIndex() const override { return m_setup.playerNumber - 1; }
    IVehicleDriver* GetDriver() const override { return m_driver.get(); }
    CGameRulesPlayerState* GetRulesState() const override { return const_cast<CGameRulesPlayerState*>(&m_rulesState); }
    int GetPlayerId() const override { return m_setup.playerNumber; }
    // (AwardCredits serves this face too.)
    int GetLocalIndex() const override;
    const QV::NetworkPlayer* GetNetworkPlayerRecord() const override {
        return static_cast<const QV::NetworkPlayer*>(m_networkPlayer);
    }
    int GetRumbleSlot() const override;
    // A computer driver remembers the collision with the other vehicle's player, with its blame.
    void NoteAICollision(IVehicleOwner* other, float blame) override;
    // A computer driver is stunned by the crash's strength.
    void ConcussDriver(float strength) override;

    // The longest display name, and the text that ends a shortened one, when no game parameters exist.
    static constexpr std::uint32_t kDefaultMaxNameLength = 19;

private:
    ComboState m_combo;
    void MakeDriver();
    void BindActions();
    void AnnounceCost(int kind, std::int32_t cost);
    static const std::uint32_t& RaceCompletedKey();
    // Adds to "credits" under the credit lock; false when refused (race completed, or a negative result
    // not allowed).
    bool ChangeCredits(std::int32_t amount, bool allowNegative);
    BonusEntry MakeBonusEntry(const std::u16string& text, int kind) const;
    // Whether the delayed bonus's condition still holds (it keeps waiting).
    bool DelayedBonusHolds(const DelayedBonus& bonus) const;

    bool m_alive = true;
    bool m_checkpointProgressEnabled = true;
    std::int32_t m_finishState = 0;
    CGamePlayerSetup m_setup;
    void* m_networkPlayer;  // the engine's network player record; not owned
    std::u16string m_displayName;
    std::string m_vehicleFolder;
    std::unique_ptr<IVehicleDriver> m_driver;  // declared before the vehicle: the vehicle goes first
    std::unique_ptr<CVehicle> m_vehicle;
    mutable qvMutex m_creditLock;  // every credit change and read, and these two
    float m_pendingImpactFactor QV_GUARDED_BY(m_creditLock) = 0.0f;
    std::int32_t m_creditsEarned QV_GUARDED_BY(m_creditLock) = 0;
    std::int32_t m_respawnCost = 0;
    CPendingBoni m_pendingBonuses{*this};
    CPendingBoni m_recentBonuses{*this};
    std::vector<DelayedBonus> m_delayedBonuses;
    std::vector<CPed*> m_killedPeds;  // not owned: peds live until the race's clean-up
    std::int32_t m_lastPedKillTime = 0;
    std::int32_t m_comboStartTime = 0;
    std::int32_t m_comboCount = 1;
    std::int32_t m_reservedB = -1;
    std::int32_t m_endGameMessage = 0;
    CGameRulesPlayerState m_rulesState;
    bool m_networkRace = false;
    std::int32_t m_timeoutStamp = 0;
    WatchedActions m_watched;
    int m_modifierAction = 0;
    std::atomic<float> m_creditsDisplayTimer{-1.0f};
    // The ped-hit flag (bit 32) and the colour of the latest hit's blood (low 32 bits): raised by the peds'
    // collisions in the physics step, taken down by the race's frame.
    std::atomic<std::uint64_t> m_pedHit{0};
    float m_repairMessageBlockTimer = -1.0f;  // ms until the "not enough credits" message may show again
    std::string m_rulesTextA;
    std::string m_rulesTextB;
    RepairCostQueue m_repairCosts;
    AIPlayerRecord m_aiRecord;  // the AI manager's record of this player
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
std::u16string GamePlayer_DisplayName(const CGamePlayerSetup& setup, std::uint32_t maxLength,
                                      const std::u16string& ending);
