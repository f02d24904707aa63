#include "game/players/PlayerKillBonuses.h"

#include <cmath>

namespace {

constexpr float kAxisCos = 0.707f;

std::int32_t GapMs(std::int32_t now, std::int32_t before) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(before));
}

}  // namespace

const char* PlayerBonus_Piledriver(const PedImpactFacts& facts) {
    if (!facts.hasRecord) return nullptr;
    const std::uint8_t f = MotionCode_Byte(facts.attacker, 0);
    const qvV3 d = facts.attackerIsVehicle ? facts.hitDirection : qvV3{0.0f, 0.0f, 0.0f};
    const bool level = std::fabs(d.y) < kAxisCos;
    const bool sideBits = (f & 0x06) != 0;
    if ((f & 0x10) && level && (d.z < -kAxisCos || (!sideBits && d.z < 0.0f))) return "UI_IG_BONUS_PILEDRIVER_TAIL_RAM_UCASE";
    if ((f & 0x08) && level && (d.z > kAxisCos || (!sideBits && d.z > 0.0f))) return "UI_IG_BONUS_PILEDRIVER_BONUS_UCASE";
    if ((f & 0x01) && level && (((f & 0x02) && d.x < -kAxisCos) || ((f & 0x04) && d.x > kAxisCos)))
        return "UI_IG_BONUS_SMEAR_TEST_UCASE";
    return nullptr;
}

ComboOutcome PlayerBonus_Combo(ComboState& state, const ComboParameters& parameters, std::int32_t timeMs,
                               bool byVehicle, const qvV3& position, bool detached, bool k0) {
    ComboOutcome out;
    const std::int32_t gap = GapMs(timeMs, state.previousMs);
    if (state.hasPrevious && gap <= static_cast<std::int32_t>(parameters.maxComboTimeGap * 1000.0f)) {
        out.continued = true;
        if (state.comboCount < parameters.maxComboMultiplier) ++state.comboCount;
        const qvV3 p{position.x, detached ? position.y + ComboState::kNoStrikeHeight : position.y, position.z};
        bool joined = false;
        if (!state.strikeStarted) {
            state.strikeStarted = true;
            state.strikeCentre = p;
            state.strikeCount = 1;
            joined = true;
        } else {
            const float dx = p.x - state.strikeCentre.x, dy = p.y - state.strikeCentre.y, dz = p.z - state.strikeCentre.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= parameters.strikePedDistance) {
                ++state.strikeCount;
                const float n = static_cast<float>(state.strikeCount);
                state.strikeCentre.x += (p.x - state.strikeCentre.x) / n;
                state.strikeCentre.y += (p.y - state.strikeCentre.y) / n;
                state.strikeCentre.z += (p.z - state.strikeCentre.z) / n;
                joined = true;
            } else {
                state.strikeCentre = qvV3{0.0f, ComboState::kNoStrikeHeight, 0.0f};
                state.strikeCount = 0;
            }
        }
        if (gap <= static_cast<std::int32_t>(parameters.maxStrikeTimeGap * 1000.0f) &&
            state.comboCount == parameters.strikeCountRequired && byVehicle && joined && !k0) {
            out.strike = true;
            state.strikeStarted = false;
            state.strikeCentre = qvV3{0.0f, ComboState::kNoStrikeHeight, 0.0f};
            state.strikeCount = 0;
        } else {
            out.comboText = true;
            out.recordTimesTen = state.comboCount == parameters.maxComboMultiplier;
        }
    } else {
        state.comboCount = 1;
        state.comboStartMs = byVehicle ? timeMs : 0;
    }
    out.comboCount = state.comboCount;
    state.hasPrevious = true;
    state.previousMs = timeMs;
    return out;
}
