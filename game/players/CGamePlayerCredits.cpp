// CGamePlayer: credits, costs, repairs and awards, and the announcements they make.
#include "game/players/CGamePlayer.h"

#include <climits>
#include <cstdint>

#include "engine/startup/qv_Startup.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringUtil.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/players/PlayerCredits.h"
#include "game/players/PlayerServices.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/rules/events/GameEvent.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"
#include "game/tuning/CGameParameters.h"

namespace {

// How long the credits display stays highlighted after a change.
constexpr float kQvCreditsDisplaySeconds = 1.8f;
// The "not enough credits" message shows at most once in this many milliseconds.
constexpr float kQvNotEnoughCreditsBlockMs = 4000.0f;
// What the cheat gives.
constexpr std::int32_t kQvCheatCredits = 1000;
// The vehicle's input event of a credit change, and its payload's size.
constexpr int kQvCreditInputEvent = 5;
constexpr int kQvCreditPayloadBytes = 4;

constexpr const char* kNotEnoughCreditsText = "UI_IG_NOT_ENOUGH_CREDITS_TO_REPAIR_UCASE";
constexpr int kNotEnoughCreditsKind = 0;
constexpr const char* kFreeRepairText = "UI_IG_REPAIRED_FOR_FREE_UCASE";
constexpr int kFreeRepairKind = 7;
constexpr const char* kTimeAwardText = "UI_IG_ANNOUNCE_TIME_AWARD_UCASE";
constexpr int kTimeAwardKind = 6;
constexpr const char* kTimeAwardTag = "time_tickup";
constexpr int kCollectibleKind = 31;
// The longest towing chain a vehicle may be part of: a walk past it has met a loop.
constexpr int kQvMaxTowHops = 16;

const std::uint32_t& CreditsKey() {
    static const std::uint32_t key = RecordedProperties_Key("credits");
    return key;
}

std::u16string Widen(const char* text) {
    std::u16string wide;
    for (const char* c = text ? text : ""; *c; ++c) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return wide;
}

// The action replay plays its recording back: what it shows changes no credits.
bool RecordedTiming() { return qv_Time_IsReplayPlaying(); }

}  // namespace

// ---- Announcements --------------------------------------------------------------------------------------

void CGamePlayer::AnnounceText(const std::u16string& text, int kind) {
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->Announce(*this, {text, kind, false, 0, {}});
}

void CGamePlayer::AnnounceTag(const char* text, int kind, bool hasArgument, std::int32_t argument, const char* tag) {
    IPlayerAnnouncer* announcer = Players_GetAnnouncer();
    if (!announcer) return;
    announcer->Announce(*this, {Widen(text), kind, hasArgument, argument, tag ? tag : ""});
}

void CGamePlayer::AnnounceCost(int kind, std::int32_t cost) {
    const CostAnnouncement announcement = PlayerCredits_CostAnnouncement(kind);
    AnnounceTag(announcement.text, announcement.kind, true, cost, kCreditsSpentTag);
}

void CGamePlayer::Announce(const std::u16string& text, int kind) { AnnounceText(text, kind); }

// ---- Credits --------------------------------------------------------------------------------------------

std::int32_t CGamePlayer::GetCredits() const {
    qvLockGuard hold(m_creditLock);
    return GetProperties().GetS32(CreditsKey(), 0);
}

std::int32_t CGamePlayer::GetCreditsEarned() const {
    qvLockGuard hold(m_creditLock);
    return m_creditsEarned;
}

bool CGamePlayer::ChangeCredits(std::int32_t amount, bool allowNegative) {
    qvLockGuard hold(m_creditLock);
    if (GetProperties().GetBool(RaceCompletedKey(), false)) return false;
    if (!PlayerCredits_Add(GetProperties(), amount, allowNegative)) return false;
    if (amount > 0) m_creditsEarned = static_cast<std::int32_t>(std::min<std::int64_t>(
                        static_cast<std::int64_t>(m_creditsEarned) + amount, INT32_MAX));
    return true;
}

std::int32_t CGamePlayer::AwardCredits(std::int32_t amount) {
    const std::int32_t rounded = PlayerCredits_Round(amount);
    // The award is shown even to a player whose race is over; only the balance stays as it is.
    AnnounceTag(kCreditsAwardText, kCreditsAwardKind, true, rounded, kCreditsEarnedTag);
    ChangeCredits(rounded, true);
    SetCreditsDisplayTimer(kQvCreditsDisplaySeconds);
    return rounded;
}

bool CGamePlayer::SpendCredits(std::int32_t amount, int kind, bool allowNegative) {
    if (amount <= 0 || RecordedTiming()) return true;
    NoteVehicleInteraction();
    const std::int32_t cost = PlayerCredits_Round(amount);
    if (!ChangeCredits(-cost, allowNegative)) return false;
    // A repair charged by a damage job is announced by the next frame on the main thread.
    if (kind == kCostRepair && !qv_Engine_IsMainThread()) {
        m_repairCosts.Push(cost);
    } else {
        AnnounceCost(kind, cost);
    }
    SetCreditsDisplayTimer(kQvCreditsDisplaySeconds);
    return true;
}

bool CGamePlayer::SpendCreditsNetworked(std::int32_t amount, int kind, bool force) {
    if (!m_networkRace) return SpendCredits(amount, kind, force);
    if (amount < 1 || RecordedTiming()) return true;
    const std::int32_t cost = PlayerCredits_Round(amount);
    if (GetCredits() < cost && !force) return false;
    // Every machine changes the credits when it applies the event.
    std::uint8_t payload[kQvCreditPayloadBytes];
    QV::LittleEndian::WriteU32(payload, static_cast<std::uint32_t>(-static_cast<std::int64_t>(cost)));
    if (m_vehicle) m_vehicle->QueueInputEvent(kQvCreditInputEvent, payload, kQvCreditPayloadBytes);
    AnnounceCost(kind, cost);
    SetCreditsDisplayTimer(kQvCreditsDisplaySeconds);
    return true;
}

bool CGamePlayer::AddCredits(std::int32_t amount, bool allowNegative) { return ChangeCredits(amount, allowNegative); }

void CGamePlayer::AddCredits(int amount) { ChangeCredits(amount, true); }

void CGamePlayer::AdjustCredits(std::int32_t amount) {
    if (amount > 0) {
        AwardCredits(amount);
        return;
    }
    // The most negative amount has no positive cost to round.
    if (amount == 0 || amount == INT32_MIN || RecordedTiming()) return;
    NoteVehicleInteraction();
    const std::int32_t cost = PlayerCredits_Round(-static_cast<std::int64_t>(amount));
    if (!ChangeCredits(-cost, true)) return;
    AnnounceCost(kCostGeneric, cost);
    SetCreditsDisplayTimer(kQvCreditsDisplaySeconds);
}

std::int32_t CGamePlayer::AwardCheatCredits() {
    if (!m_networkRace) return AwardCredits(kQvCheatCredits);
    AnnounceTag(kCreditsAwardText, kCreditsAwardKind, true, kQvCheatCredits, kCreditsEarnedTag);
    std::uint8_t payload[kQvCreditPayloadBytes];
    QV::LittleEndian::WriteU32(payload, static_cast<std::uint32_t>(kQvCheatCredits));
    if (m_vehicle) m_vehicle->QueueInputEvent(kQvCreditInputEvent, payload, kQvCreditPayloadBytes);
    SetCreditsDisplayTimer(kQvCreditsDisplaySeconds);
    return kQvCheatCredits;
}

// ---- Repairs --------------------------------------------------------------------------------------------

bool CGamePlayer::HasFreeRepairs() const {
    static const std::uint32_t key = RecordedProperties_Key("FreeRepairs");
    qvLockGuard hold(m_creditLock);
    return GetProperties().GetS32(key, 0) >= 1;
}

void CGamePlayer::AnnounceFreeRepair() {
    if (HasFreeRepairs()) AnnounceTag(kFreeRepairText, kFreeRepairKind, false, 0, nullptr);
}

void CGamePlayer::ShowNotEnoughCredits() {
    if (m_repairMessageBlockTimer > 0.0f) return;
    m_repairMessageBlockTimer = kQvNotEnoughCreditsBlockMs;
    AnnounceTag(kNotEnoughCreditsText, kNotEnoughCreditsKind, false, 0, nullptr);
}

bool CGamePlayer::ChargeForRepair(int cost, int takeWhatIsLeft) {
    // A passive vehicle's repair is paid by the player whose vehicle tows it, or by nobody.
    CGamePlayer* payer = this;
    for (int hops = 0; payer->IsPassive(); ++hops) {
        CVehicle* vehicle = payer->m_vehicle.get();
        CVehicle* tower = vehicle ? vehicle->TowingVehicle() : nullptr;
        auto* owner = tower && tower != vehicle ? dynamic_cast<CGamePlayer*>(tower->GetOwner()) : nullptr;
        // A chain longer than any towing chain can be is a loop: nobody pays.
        if (!owner || hops >= kQvMaxTowHops) return true;
        payer = owner;
    }
    // left out(game/vehicles): the damage system's hold, under which repairs are free while it applies
    // damage: the damage's descriptions give it no such hold; the dynamics' hold while they re-simulate is
    // there.
    if (Damage_IsResimulating() || payer->HasFreeRepairs()) return true;
    const std::int32_t credits = payer->GetCredits();
    // Some games let a player run into debt for a repair.
    ICurrentGameRules* rules = ICurrentGameRules::Get();
    const bool canPay = (cost == 0 ? credits > 0 : credits >= cost) || (rules && rules->CanGoNegativeToRepair());
    if (canPay) {
        payer->SpendCredits(cost, kCostRepair, true);
        return true;
    }
    if (takeWhatIsLeft) payer->SpendCredits(credits, kCostRepair, true);
    payer->ShowNotEnoughCredits();
    if (m_driver && IsLocalHuman()) m_driver->CancelRepairRequest();
    // left out(game/vehicles): the vehicle's repair-in-progress flag is cleared: the vehicles' descriptions
    // give a vehicle no such flag (its repair runs whole when it is paid for).
    return false;
}

// ---- Awards ---------------------------------------------------------------------------------------------

void CGamePlayer::AwardTime(float seconds) {
    const auto whole = static_cast<std::int32_t>(seconds);
    if (!IsHuman() || whole == 0) return;
    IVehicleRace* race = Vehicles_GetRace();
    if (!race || !race->HasGameEvents()) return;
    if (GameEvent* event = GameEvents_Push(kGameEvent_AwardTime)) {
        event->player = GetRulesState();
        event->awardTime = whole;
    }
    if (m_vehicle && race->GetTutorialVehicle() == m_vehicle.get()) race->QueueTutorialEvent(kGameEvent_AwardTime, m_vehicle.get());
    AnnounceTag(kTimeAwardText, kTimeAwardKind, true, whole, kTimeAwardTag);
}

void CGamePlayer::AddImpactDamage(float damage, float scale) {
    const CGameParameters* parameters = GameParameters_Current();
    const float minimum = parameters ? parameters->Award_MinDamageForCredits : 0.0f;
    if (!(damage > minimum * scale)) return;
    AddDamageDealt(damage);
}

void CGamePlayer::AddDamageDealt(float amount) {
    qvLockGuard hold(m_creditLock);
    m_pendingImpactFactor += amount;
}

float CGamePlayer::GetPendingImpactFactor() const {
    qvLockGuard hold(m_creditLock);
    return m_pendingImpactFactor;
}

void CGamePlayer::RecordWreckStatistics(IVehicleOwner* attacker, int credits, float time) {
    OnWrecked(time, dynamic_cast<CGamePlayer*>(attacker), credits);
}

void CGamePlayer::OnWrecked(float time, CGamePlayer* culprit, std::int32_t data) {
    // Game event 3: this player the victim, the whole time and the data (the wreck's credits), the culprit.
    GameEvent* event = GameEvents_Push(kGameEvent_PlayerWasted);
    if (event) {
        event->player = GetRulesState();
        event->awardTime = static_cast<std::int32_t>(time);
        event->awardCredits = data;
    }
    IVehicleRace* race = Vehicles_GetRace();
    CVehicle* tutorialVehicle = race ? race->GetTutorialVehicle() : nullptr;
    if (tutorialVehicle && tutorialVehicle == m_vehicle.get()) race->QueueTutorialEvent(kGameEvent_PlayerWasted, tutorialVehicle);
    if (!culprit) return;
    if (event) event->SetSecondPlayer(culprit->GetRulesState());
    static const std::uint32_t wrecks = RecordedProperties_Key("wrecks");
    RecordedProperties_SetS32(culprit->GetProperties(), wrecks, culprit->GetProperties().GetS32(wrecks, 0) + 1);
    if (culprit->IsLocalHuman()) GameSetup_WriteS32(SettingKeys::event_wrecks(), GameSetup_ReadS32(SettingKeys::event_wrecks()) + 1);
    if (tutorialVehicle && tutorialVehicle == culprit->GetVehicle()) {
        QV::CDataObject gameplay;
        gameplay.FindOrCreateChild("id")->SetInt(kGameEvent_PlayerWasted);
        gameplay.FindOrCreateChild("victim_id")->SetInt(GetId());
        race->AddTutorialGameplayEvent(gameplay);
    }
}

bool CGamePlayer::PurchasePowerup(const char* powerupType, bool force) {
    CPowerupType* type = powerupType ? Powerups_FindDefinition(powerupType) : nullptr;
    const std::int32_t cost = type ? type->GetPrice() : -1;
    return cost >= 0 && CanTakeMorePowerup(powerupType) && SpendCreditsNetworked(cost, kCostPowerup, force);
}

bool CGamePlayer::CanTakeMorePowerup(const char* name) const {
    const CVehicle* vehicle = m_vehicle.get();
    const auto* holder = vehicle ? dynamic_cast<const CCurrentPowerupInstances*>(vehicle->GetPowerupHolder()) : nullptr;
    const CPowerupTypeInstance* held = holder && name ? holder->FindByName(name) : nullptr;
    if (!held) return true;
    const CPowerupType* type = held->GetType();
    const std::int32_t cap = type->parameters.Cap;
    if (cap < 0) return true;
    // Counted kinds hold activations; the others a level (seconds left).
    const std::int32_t kind = type->GetKind();
    const float amount = (kind == kPowerupActivated || kind == kPowerupActivatedFused) ? static_cast<float>(held->activations)
                                                                                       : held->GetAmount();
    return amount < static_cast<float>(cap);
}

void CGamePlayer::InvalidatePowerupSelection() {
    // The power-up lists read these under the player's HUD index (1 for the first local player), not its
    // 0-based local index: under that index the first player's request reached no list. The flags are set
    // true and marked changed too, so a list that already shows one set still notices the new request.
    const IPlayerAnnouncer* announcer = Players_GetAnnouncer();
    const int n = announcer ? announcer->GetHudIndex(this) : 0;
    for (const char* name : {"force_invalidate_powerup_selection", "scrollable_list_invalidate_power_up"}) {
        if (CZorvProperty* property = GameSetup_GetProperty(Players_IndexedSettingKey(name, n))) {
            property->setBool(true);
            property->markChanged();
        }
    }
}

void CGamePlayer::OnCollectible(const std::string& name) {
    std::string upper = name;
    qv_String_ToUpper(upper);
    if (ICurrentRace* race = ICurrentRace::Get()) race->OnCollectiblePicked(upper, *this);
    std::string tag = upper;
    qv_String_ReplaceAll(tag, "COLLECTIBLE_", "FE_HIDDEN_TOTEMS_");
    AnnounceText(VehicleText_Localise(tag.c_str()), kCollectibleKind);
}

void CGamePlayer::NoteCollectedPowerup(const std::string& name) {
    if (!IsLocalHuman()) return;
    PlayerProfile::CProfile* profile = GetProfile();
    if (PlayerProfile::CSaveSlot* slot = profile ? profile->GetActiveSlot() : nullptr) slot->AddCollectedPowerup(name);
}
