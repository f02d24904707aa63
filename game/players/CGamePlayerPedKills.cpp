/*
 * Turns pedestrian kills and vehicle impacts into a player's bonus texts, statistics, delayed
 * credits and kill events. Each path gathers plain facts from the game objects, hands them with
 * the current tuning values to the PlayerBonus rules, then carries out the awards that come back.
 * Some awards are announced or queued at once, others wait in a delayed queue with the credits
 * worked out here. A local human's killed pedestrians are also kept in a list for a later frame
 * update, while other players' kill events are pushed immediately. A pedestrian hit is passed
 * separately, through a single atomic word.
 */
#include "game/players/CGamePlayer.h"

#include <cmath>
#include <string>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/peds/ped/CPed.h"
#include "game/profile/CGameStats.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/tuning/CGameParameters.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

constexpr int kBonusKindNow = 11;
constexpr int kStatPedsKilled = 8;
constexpr std::uint8_t kK1Stitch = 0x01;
constexpr const char* kImpactBalancing = "car_impact_active";

// The key is looked up once, on first use; the count's writer and GetKillCount must share it to
// address the same property.
const std::uint32_t& PedKillsKey() {
    static const std::uint32_t key = RecordedProperties_Key("ped_kills");
    return key;
}

// Without current game parameters the struct's own defaults stand, so the bonus rules still get a
// usable set. The two similar functions below fall back the same way.
PedKillParameters PedKillParametersNow() {
    PedKillParameters p;
    if (const CGameParameters* g = GameParameters_Current()) {
        p.cleanShotSpeed = g->Bonus_PedCleanShotSpeedThreshold;
        p.longLaunchBeforeSpeed = g->Bonus_LongLaunch_BeforeSpeed;
        p.longLaunchAfterSpeed = g->Bonus_LongLaunch_AfterSpeed;
        p.fallToDeathDistance = g->Ped_FallToDeathBonusDistance;
        p.hideNSeekPercent = g->Ped_HideNSeekPercent;
        p.runRabbitDuration = g->Ped_RunRabbitRun_Duration;
    }
    return p;
}

VehicleImpactParameters VehicleImpactParametersNow() {
    VehicleImpactParameters p;
    if (const CGameParameters* g = GameParameters_Current()) {
        p.midAirBeforeSpeed = g->Bonus_MidAir_BeforeSpeed;
        p.sideSwipeBeforeSpeed = g->Bonus_SideSwipe_BeforeSpeed;
        p.sideSwipeAfterSpeed = g->Bonus_SideSwipe_AfterSpeed;
        p.headbangerCulpritSpeed = g->Bonus_Headbanger_CulpritSpeed;
        p.headbangerVictimSpeed = g->Bonus_Headbanger_VictimSpeed;
        p.headOnSpeed = g->Bonus_HeadOn_Speed;
        p.headOnCos = g->HeadOnCosAngle;
        p.tailRamCulpritSpeed = g->Bonus_TailRam_CulpritSpeed;
        p.tailRamVictimMinSpeed = g->Bonus_TailRam_VictimMinSpeed;
        p.tailRamSpeedDifferential = g->Bonus_TailRam_SpeedDifferential;
        p.tailRamCos = g->TailRamCosAngle;
    }
    return p;
}

// OnVehicleImpact reads row 2 as the forward axis and row 3 as the position.
qvV3 Row(const qvM34& m, int row) { return qvV3{m.m[row][0], m.m[row][1], m.m[row][2]}; }

qvV3 UnitOrZero(const qvV3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated test also catches a NaN length, which "length <= 0" would let through to the
    // division.
    if (!(length > 0.0f)) return qvV3{0.0f, 0.0f, 0.0f};
    return qvV3{v.x / length, v.y / length, v.z / length};
}

ComboParameters ComboParametersNow() {
    ComboParameters p;
    if (const CGameParameters* g = GameParameters_Current()) {
        p.maxComboTimeGap = g->Bonus_MaxComboTimeGap;
        p.maxComboMultiplier = g->Bonus_MaxComboMultiplier;
        p.maxStrikeTimeGap = g->Bonus_MaxStrikeTimeGap;
        p.strikeCountRequired = g->Bonus_StrikeCountRequired;
        p.strikePedDistance = g->Bonus_StrikePedDistance;
    }
    return p;
}

}  // namespace

void CGamePlayer::CheckCrushClamp() { AnnounceBonus("UI_IG_BONUS_CRUSH_CLAMP_UCASE", kBonusKindNow); }

// Takes only the impact part of the facts and, unlike OnPedestrianKilled, leaves the pedestrian's
// fall measurement alone.
void CGamePlayer::CheckPiledriver(CPed& ped) { CheckPiledriver(PedKill_GatherFacts(ped).impact); }

void CGamePlayer::CheckPiledriver(const PedImpactFacts& facts) {
    if (const char* text = PlayerBonus_Piledriver(facts)) AnnounceBonus(text, kBonusKindNow);
}

// The credit graph marks a strike of kills as its event 2.
constexpr std::int32_t kQvGraphEventStrike = 2;

// Feeds one kill into the run kept in m_combo, which the rule updates, and returns the outcome
// because the style texts need its combo count.
ComboOutcome CGamePlayer::NotePedKillCombo(std::int32_t timeMs, bool byVehicle, const qvV3& position, bool detached,
                                           bool k0) {
    const ComboOutcome out = PlayerBonus_Combo(m_combo, ComboParametersNow(), timeMs, byVehicle, position, detached, k0);
    // A strike takes precedence: if an outcome carries both, the combo text and its times-ten
    // statistic are passed over.
    if (out.strike) {
        AnnounceBonus(kBonusStrike, kBonusKindNow);
        // Replay playback silences only the sound; the text and the graph event still go ahead.
        if (!qv_AR_IsPlayingBack())
            if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundInSlot("strike", -1);
        if (CGameStats* stats = GameStats_Get()) stats->AddGraphEvent(kQvGraphEventStrike);
    } else if (out.comboText) {
        const std::string count = std::to_string(out.comboCount);
        // The count holds only ASCII digits, so widening it character by character gives valid
        // UTF-16.
        AnnounceComboText(std::u16string(count.begin(), count.end()));
        if (out.recordTimesTen) {
            if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kStatTimesTenCombos, 1, false);
        }
    }
    return out;
}

// A null award leaves the event's award fields as GameEvents_Push set them. When no event can be
// had, the interaction is not noted either.
void CGamePlayer::PushPedKillEvent(CPed* ped, const KillAward* award) {
    GameEvent* event = GameEvents_Push(kGameEvent_PedKill);
    if (!event) return;
    event->player = GetRulesState();
    event->ped = ped;
    if (award) {
        event->awardCredits = award->credits;
        event->awardTime = award->time;
    }
    if (IGameRulesPlayer* player = event->player ? event->player->GetPlayer() : nullptr) player->NoteVehicleInteraction();
}

void CGamePlayer::OnPedestrianKilled(CPed& ped, bool splatter) {
    // Gather the facts before the fall measurement is taken below, since taking it disarms a
    // pending one.
    const PedKillFacts facts = PedKill_GatherFacts(ped);
    // The kill takes the fall measurement: a pending one is disarmed.
    if (CPedDynamicsInstance* body = ped.GetDynamics()) body->TakeFallMeasurement(ped.IsHidden());
    OnPedestrianKilled(facts, &ped, splatter);
}

void CGamePlayer::OnPedestrianKilled(const PedKillFacts& facts, CPed* ped, bool splatter) {
    // 1. The rules count every player's kills.
    IVehicleRace* race = Vehicles_GetRace();
    if (race && race->HasGameEvents()) {
        // The count is kept per player in the recorded properties, and only while the race has
        // game events. It comes before the local-human test so that every kind of player is
        // counted.
        RecordedPropertySet& properties = GetProperties();
        RecordedProperties_SetS32(properties, PedKillsKey(), properties.GetS32(PedKillsKey(), 0) + 1);
    }
    // 2-3. Only the local human's kills earn texts; the others' kill events go out at once.
    if (!IsLocalHuman()) {
        PushPedKillEvent(ped, nullptr);
        return;
    }
    // 4. Statistics and the kill's time.
    const PedImpactFacts& impact = facts.impact;
    RecordStat(kStatPedsKilled, 1);
    GameSetup_WriteS32(SettingKeys::event_kills(), GameSetup_ReadS32(SettingKeys::event_kills()) + 1);
    // The recorded hit time is preferred to the current frame time, so combo gaps are measured
    // between hits where a record exists.
    const std::int32_t t = impact.hasRecord ? impact.hitTimeMs : qv_Time_GetFrameTimeMs();
    // 5. The type's own bonus, with its chance.
    if (!facts.killBonus.empty()) {
        const std::uint32_t draw = qv_RandomRaw() & 0x7FFFu;
        // The draw runs from 0 to 32767 and the chance is a percentage. At 50, 1638350 must exceed
        // draw * 100, so draws 0 to 16383 win, half of them. A chance of 0 never wins.
        if (static_cast<double>(facts.killBonusChance) * 32767.0 > static_cast<double>(draw) * 100.0) {
            AnnounceBonus(qv_WStringToString(facts.killBonus).c_str(), kBonusKindNow);
        }
    }
    // 6.
    if (impact.k1 & kK1Stitch) AnnounceBonus("UI_IG_BONUS_STITCH_THAT_UCASE", kBonusKindNow);
    // 7. The combo and strike run.
    const ComboOutcome combo = NotePedKillCombo(t, impact.attackerIsVehicle, facts.position, facts.detachedFromGround,
                                                impact.k0 != 0);
    // 8-15. The style texts; the delayed ones pay the recent queue's multiplier times the type's value.
    const PedKillStyle style = PlayerBonus_PedKillStyle(facts, PedKillParametersNow(), combo.comboCount, splatter);
    // Worked out once, so every delayed award of this kill carries the same amount. The cast drops
    // the fraction: 37.5 becomes 37.
    const auto credits = static_cast<std::int32_t>(GetSpecificMultiplier(m_recentBonuses) * facts.creditValue);
    for (const BonusAward& award : style.awards) {
        if (award.delayed) {
            QueueDelayedPedBonus(ped, award.tag, credits, award.mode, award.threshold);
        } else {
            AnnounceBonus(award.tag, award.kind);
        }
    }
    if (style.collateral) {
        if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kStatCollateral, 1, false);
    }
    if (style.piledriver) CheckPiledriver(impact);
    // 16. Its kill event and credits follow in the next frame update.
    if (ped) m_killedPeds.push_back(ped);
}

// The record is seen from the victim's side: "self" is the vehicle that was hit, "other" the one
// that hit it.
void CGamePlayer::OnVehicleImpact(float impactValue, const CImpactDetails* victimRecord, const VehicleCollisionRecord& record) {
    CVehicle* victim = record.selfVehicle;
    CVehicle* attacker = record.otherVehicle;
    if (!victim || !attacker || !victimRecord) return;
    VehicleImpactFacts facts;
    // left out(game/vehicles): the victim's protection record (no bonuses while it is set): the vehicles'
    // descriptions give a vehicle no protection record, so every impact may earn its bonus.
    facts.attacker = victimRecord->attackerMotion;
    facts.victim = victimRecord->targetMotion;
    qvM34 a{}, b{};
    attacker->GetMatrix(&a);
    victim->GetMatrix(&b);
    const qvV3 from = Row(a, 3), to = Row(b, 3);
    // Points from the attacker's position to the victim's, and is zero when the two coincide.
    facts.hitDirection = UnitOrZero(qvV3{to.x - from.x, to.y - from.y, to.z - from.z});
    facts.attackerForward = Row(a, 2);
    facts.victimForward = Row(b, 2);
    attacker->GetVelocity(&facts.attackerVelocity);
    victim->GetVelocity(&facts.victimVelocity);
    OnVehicleImpact(impactValue, facts, attacker, victim);
}

void CGamePlayer::OnVehicleImpact(float impactValue, const VehicleImpactFacts& facts, CVehicle* attacker, CVehicle* victim) {
    const std::vector<BonusAward> awards = PlayerBonus_VehicleImpact(facts, VehicleImpactParametersNow());
    if (awards.empty()) return;
    const IVehicleRace* race = Vehicles_GetRace();
    // Without a race the value is 0: delayed awards are still queued, but with no credits.
    const float value = impactValue * (race ? race->GetBalancingField(kImpactBalancing, "credits") : 0.0f);
    // The multiplier comes from the pending bonuses here, whereas pedestrian kills use the recent
    // ones.
    const auto credits = static_cast<std::int32_t>(GetSpecificMultiplier(m_pendingBonuses) * value);
    for (const BonusAward& award : awards) {
        if (award.delayed) {
            // Each award names the vehicle it watches, so one impact can queue bonuses on both.
            QueueDelayedVehicleBonus(award.forVictim ? victim : attacker, award.tag, award.kind, credits, award.mode,
                                     award.threshold);
        } else {
            QueueBonus(award.tag, award.kind);
        }
    }
}

void CGamePlayer::QueueAIHitMemory(float value, float time) {
    // Without a computer driver the hit is simply dropped.
    if (CAIVehicleDriver* driver = GetAIDriver()) driver->AddHitMemory(value, time);
}

std::int32_t CGamePlayer::GetKillCount() const { return GetProperties().GetS32(PedKillsKey(), 0); }

namespace {
// This bit sits just above the 32-bit colour, so a hit with colour 0 still differs from no hit.
constexpr std::uint64_t kPedHitRaised = std::uint64_t{1} << 32;
}  // namespace

void CGamePlayer::SetPedHitFlag(std::uint32_t bloodColour) {
    // Flag and colour go in one store, so a reader cannot see one without the other. A second hit
    // before the take replaces the first colour.
    m_pedHit.store(kPedHitRaised | bloodColour, std::memory_order_relaxed);
}

bool CGamePlayer::TakePedHit(std::uint32_t* bloodColour) {
    // The exchange reads and clears in one step, so each raised hit is reported once at most.
    const std::uint64_t hit = m_pedHit.exchange(0, std::memory_order_relaxed);
    if (!(hit & kPedHitRaised)) return false;
    // The narrowing cast drops the flag bit: 0x100FF0000 gives 0x00FF0000.
    if (bloodColour) *bloodColour = static_cast<std::uint32_t>(hit);
    return true;
}
