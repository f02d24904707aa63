#include "game/players/CGamePlayer.h"

#include <string>

#include "game/profile/CGameStats.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

constexpr int kBonusKindNow = 11;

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

void CGamePlayer::CheckPiledriver(const PedImpactFacts& facts) {
    if (const char* text = PlayerBonus_Piledriver(facts)) AnnounceBonus(text, kBonusKindNow);
}

ComboOutcome CGamePlayer::NotePedKillCombo(std::int32_t timeMs, bool byVehicle, const qvV3& position, bool detached,
                                           bool k0) {
    const ComboOutcome out = PlayerBonus_Combo(m_combo, ComboParametersNow(), timeMs, byVehicle, position, detached, k0);
    if (out.strike) {
        AnnounceBonus(kBonusStrike, kBonusKindNow);
        // left out(game/audio): the "strike" sound on the game audio's effects emitter (not during playback).
        // left out(game/profile): the race credit graph's strike event (CGameStats::AddGraphEvent).
    } else if (out.comboText) {
        const std::string count = std::to_string(out.comboCount);
        AnnounceComboText(std::u16string(count.begin(), count.end()));
        if (out.recordTimesTen) {
            if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName(kStatTimesTenCombos, 1, false);
        }
    }
    return out;
}
