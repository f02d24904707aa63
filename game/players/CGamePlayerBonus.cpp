// CGamePlayer: the bonus paths and their chance check, the delayed bonuses, the impact award and the
// values of a pedestrian kill's event.
#include "game/players/CGamePlayer.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"
#include "game/players/PlayerCredits.h"
#include "game/profile/CProfile.h"
#include "game/profile/CSaveSlot.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/MotionCode.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/rules/events/GameEvent.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// The kind of a combo text, and of the pedestrian bonuses that wait.
constexpr int kQvComboKind = 12;
constexpr int kQvDelayedPedBonusKind = 11;
// The impact award's check for a double wreck.
constexpr const char* kQvWastedThemText = "UI_IG_BONUS_YOU_WASTED_EM_UCASE";
constexpr const char* kQvBothWreckedText = "UI_IG_BONUS_BOTH_BUGGERED_UCASE";
constexpr int kQvBothWreckedKind = 10;
// The balancing entries of the awards.
constexpr const char* kQvImpactBalancing = "car_impact_active";
constexpr const char* kQvPedKilledBalancing = "ped_killed";
constexpr const char* kQvDefaultPedKilledBalancing = "default_ped_killed";
// The motion code's speed is kept in tens of miles an hour.
constexpr int kQvMotionSpeedUnit = 10;

// With no race the field reads as 0, so whatever is multiplied by it comes to nothing instead of
// failing.
float Balancing(const char* table, const char* field) {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetBalancingField(table, field) : 0.0f;
}

}  // namespace

// ---- Bonus paths ------------------------------------------------------------------------------------------

BonusEntry CGamePlayer::MakeBonusEntry(const std::u16string& text, int kind) const {
    // No chance check happens here, so callers ask IsBonusAllowed first. The narrow copy is made
    // by the same conversion that IsBonusAllowed uses for its tracking name.
    BonusEntry entry;
    entry.kind = kind;
    entry.text = text;
    entry.narrow = qv_WStringToString(text);
    return entry;
}

// This is more than a query: each call draws a random number and may mark the bonus as tracked in
// the active save slot. Ask once per bonus, since a second call rolls again and may see the mark
// the first one left.
bool CGamePlayer::IsBonusAllowed(const std::u16string& text) {
    const CGameParameters* parameters = GameParameters_Current();
    PlayerProfile::CProfile* profile = GetProfile();
    PlayerProfile::CSaveSlot* slot = profile ? profile->GetActiveSlot() : nullptr;
    const std::string narrow = qv_WStringToString(text);
    const bool tracked = slot && slot->IsBonusTracked(narrow);
    bool track = false;
    float chance = 0.0f;
    const bool listed = parameters && parameters->TryGetPercentageChance(text, &chance);
    // A null pointer stands for "no chance listed" or "no save slot", which differs from a chance
    // of 0 or a bonus not yet tracked.
    const bool allowed = PlayerCredits_BonusAllowed(listed ? &chance : nullptr, slot ? &tracked : nullptr,
                                                    static_cast<int>(qv_RandomRaw()), &track);
    // The slot is used unchecked here, so track has to stay false whenever a null tracked pointer
    // was passed above.
    if (track) slot->SetBonusTracked(narrow);
    return allowed;
}

// A refused bonus is neither shown nor added to the recent queue, so it leaves the kill multiplier
// alone too.
void CGamePlayer::AnnounceBonusNow(const std::u16string& text, int kind) {
    if (!IsBonusAllowed(text)) return;
    // Shown now: the recent queue keeps it, silent, for the kill events' multiplier until it is released.
    m_recentBonuses.Add(MakeBonusEntry(text, BonusEntry::kSilent));
    AnnounceText(text, kind);
}

// The chance is rolled when the bonus is queued, not when it is shown. Until then
// AwardPendingImpact can still find it by its text and take it out.
void CGamePlayer::QueueBonus(const std::u16string& text, int kind) {
    if (IsBonusAllowed(text)) m_pendingBonuses.Add(MakeBonusEntry(text, kind));
}

// Combo texts enter neither queue, so they have no effect on the multiplier of later kills.
void CGamePlayer::AnnounceComboText(const std::u16string& text) {
    if (IsBonusAllowed(text)) AnnounceText(text, kQvComboKind);
}

void CGamePlayer::AnnounceBonusIfAllowed(const std::u16string& text, int kind) {
    if (IsBonusAllowed(text)) AnnounceText(text, kind);
}

// The key is localised before the check, so the chance lookup and the tracking go by the localised
// text and not by the key.
void CGamePlayer::AnnounceBonus(const char* text_key, int kind) { AnnounceBonusNow(VehicleText_Localise(text_key), kind); }

void CGamePlayer::QueueBonus(const char* text_key, int kind) { QueueBonus(VehicleText_Localise(text_key), kind); }

float CGamePlayer::GetSpecificMultiplier(const CPendingBoni& queue) const {
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return 1.0f;
    return PlayerCredits_MultiplierProduct(&parameters->Bonus_SpecificMultiplier, queue.GetTexts(),
                                           parameters->Bonus_MultiplierDefault, parameters->Bonus_Multiplier_Max);
}

// The recent queue is read but not emptied. Update calls this for each killed pedestrian before it
// updates that queue, so kills handled in one frame share a multiplier, which includes pedestrian
// bonuses that UpdateDelayedBonuses announced earlier in the same frame.
CGamePlayer::KillAward CGamePlayer::MakeKillAward(float typeCreditValue) const {
    KillAward award;
    bool divideByZero = false;
    award.credits = PlayerCredits_KillCredits(typeCreditValue, GetSpecificMultiplier(m_recentBonuses),
                                              Balancing(kQvPedKilledBalancing, "credits"),
                                              Balancing(kQvDefaultPedKilledBalancing, "credits"), &divideByZero);
    if (divideByZero) {
        qv_Log("ERROR: game balancing \"%s\" has no credits: player %d's kill is worth 0 credits", kQvDefaultPedKilledBalancing,
               GetId());
    }
    // The time comes straight from the balancing; neither the pedestrian's type nor the multiplier
    // changes it.
    award.time = PlayerCredits_Truncate(Balancing(kQvPedKilledBalancing, "time"));
    return award;
}

// ---- Delayed bonuses --------------------------------------------------------------------------------------

namespace {

// The victim is left for the caller to fill in. The tag stays a text key and is localised only
// when the bonus is paid.
DelayedBonus MakeDelayedBonus(const char* tag, int kind, std::int32_t credits, int mode, float threshold) {
    DelayedBonus bonus;
    bonus.mode = mode;
    bonus.kind = kind;
    bonus.tag = tag ? tag : "";
    bonus.threshold = threshold;
    bonus.created = qv_Time_GetFrameTimeMs();
    bonus.credits = credits;
    return bonus;
}

}  // namespace

// The victim must not be null: an entry without a vehicle is handled as a pedestrian's bonus.
void CGamePlayer::QueueDelayedVehicleBonus(CVehicle* victim, const char* tag, int kind, std::int32_t credits, int mode,
                                           float threshold) {
    m_delayedBonuses.push_back(MakeDelayedBonus(tag, kind, credits, mode, threshold));
    m_delayedBonuses.back().vehicle = victim;
}

void CGamePlayer::QueueDelayedPedBonus(CPed* victim, const char* tag, std::int32_t credits, int mode, float threshold) {
    m_delayedBonuses.push_back(MakeDelayedBonus(tag, kQvDelayedPedBonusKind, credits, mode, threshold));
    m_delayedBonuses.back().ped = victim;
}

bool CGamePlayer::DelayedBonusHolds(const DelayedBonus& bonus) const {
    MotionCode code = 0;
    if (bonus.vehicle) {
        MotionCode_FromVehicle(&code, bonus.vehicle, nullptr);
    } else {
        // A pedestrian that has gone (or lost its body) has no summary to read: the bonus fails.
        QV::Lump* lump = CPedManager::IsListedPed(bonus.ped) ? bonus.ped->GetLump() : nullptr;
        if (!lump) return false;
        MotionCode_FromLump(&code, lump, nullptr);
    }
    const std::uint8_t now = MotionCode_Byte(code, 2);
    switch (bonus.mode) {
        // One of the three motions is enough, so a victim may pass from spinning to rolling
        // without losing the bonus.
        case DelayedBonus::kRotation: return (now & (kMotion_SpinningNow | kMotion_RollingNow | kMotion_TumblingNow)) != 0;
        case DelayedBonus::kSpeed:
            return static_cast<float>(MotionCode_GetCurrentSpeed(code)) >= bonus.threshold;
        case DelayedBonus::kFalling: return (now & kMotion_FallingNow) != 0;
        // Other modes set no condition on the motion and only wait out the time, though a
        // pedestrian must still have its body.
        default: return true;
    }
}

void CGamePlayer::UpdateDelayedBonuses() { UpdateDelayedBonusesAt(qv_Time_GetFrameTimeMs()); }

// Time is tested before the condition, so a bonus whose time is up is paid without another look at
// the victim. With a minimum time of 500 and a bonus created at 10000, an update at 10500 still
// checks the condition and one at 10501 pays.
void CGamePlayer::UpdateDelayedBonusesAt(std::int32_t now) {
    const CGameParameters* parameters = GameParameters_Current();
    const float sustained = parameters ? parameters->Bonus_SustainedMinTime : 0.0f;
    for (std::size_t at = 0; at < m_delayedBonuses.size();) {
        // A copy is needed because the entry is erased before its values are used.
        const DelayedBonus bonus = m_delayedBonuses[at];
        if (static_cast<float>(now - bonus.created) > sustained) {
            m_delayedBonuses.erase(m_delayedBonuses.begin() + static_cast<std::ptrdiff_t>(at));
            // A bonus without a victim vehicle has a pedestrian victim.
            if (!bonus.vehicle) {
                // The credits do not depend on the announcement: they are paid even when the
                // chance check keeps the text from showing.
                AnnounceBonusNow(VehicleText_Localise(bonus.tag.c_str()), bonus.kind);
                if (bonus.credits > 0) AwardCredits(bonus.credits);
            } else {
                // Update runs AwardPendingImpact before the delayed bonuses, so that method first
                // sees this entry in the next frame.
                QueueBonus(VehicleText_Localise(bonus.tag.c_str()), bonus.kind);
                // In a network race the rules award a vehicle's bonus on every machine.
                if (!m_networkRace && bonus.credits > 0) AwardCredits(bonus.credits);
            }
            continue;
        }
        if (!DelayedBonusHolds(bonus)) {
            // The condition ended before its time: the bonus goes without a word.
            m_delayedBonuses.erase(m_delayedBonuses.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        ++at;
    }
}

// ---- The impact award -------------------------------------------------------------------------------------

void CGamePlayer::AwardPendingImpact() {
    float factor = 0.0f;
    {
        // Reading and clearing under one hold keeps damage that AddDamageDealt adds meanwhile for
        // the next call. The hold ends before AwardCredits, which reaches the same lock through
        // ChangeCredits.
        qvLockGuard hold(m_creditLock);
        factor = m_pendingImpactFactor;
        m_pendingImpactFactor = 0.0f;
    }
    // A waiting bonus is reason enough to go on, as the double wreck needs no impact damage.
    if (factor == 0.0f && m_pendingBonuses.IsEmpty()) return;
    // Wrecking another while being wrecked oneself is a bonus of its own, shown at once.
    const std::u16string wasted = VehicleText_Localise(kQvWastedThemText);
    if (m_pendingBonuses.Contains(wasted) && IsVehicleWrecked()) {
        // The single text is removed so that only the joint one appears; that one skips the chance
        // check.
        m_pendingBonuses.Remove(wasted);
        AnnounceText(VehicleText_Localise(kQvBothWreckedText), kQvBothWreckedKind);
    }
    if (factor == 0.0f) return;
    // The summed damage scales both credits and time: a factor of 2.5 with 30 credits in the
    // balancing gives 75.
    const std::int32_t award = PlayerCredits_Truncate(static_cast<double>(factor) * Balancing(kQvImpactBalancing, "credits"));
    const std::int32_t time = PlayerCredits_Truncate(static_cast<double>(factor) * Balancing(kQvImpactBalancing, "time"));
    // The event below carries the rounded amount AwardCredits returns, not the raw award.
    const std::int32_t awarded = award > 0 ? AwardCredits(award) : 0;
    IVehicleRace* race = Vehicles_GetRace();
    // The credits are already paid here; without game events only the reporting is skipped.
    if (!race || !race->HasGameEvents()) return;
    if (GameEvent* event = GameEvents_Push(kGameEvent_DoDamage)) {
        event->player = GetRulesState();
        event->awardTime = time;
        event->awardCredits = awarded;
    }
    // The test of m_vehicle comes first because a player without a vehicle would otherwise match a
    // race without a tutorial vehicle, null against null.
    if (m_vehicle && race->GetTutorialVehicle() == m_vehicle.get()) race->QueueTutorialEvent(kGameEvent_DoDamage, m_vehicle.get());
}
