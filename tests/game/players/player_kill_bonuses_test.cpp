// The style rules of pedestrian kills: the combo and strike run (gaps, the
// multiplier cap, strikes and who may join one), and the piledriver check.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/players/PlayerKillBonuses.h"

namespace player_kill_bonuses_test {

class Combo : public ::testing::Test {
protected:
    Combo() {
        parameters.maxComboTimeGap = 2.0f;
        parameters.maxComboMultiplier = 10;
        parameters.maxStrikeTimeGap = 1.0f;
        parameters.strikeCountRequired = 3;
        parameters.strikePedDistance = 5.0f;
    }
    ComboOutcome Kill(std::int32_t t, bool byVehicle = true, qvV3 at = {0, 0, 0}, bool detached = false) {
        return PlayerBonus_Combo(state, parameters, t, byVehicle, at, detached, false);
    }
    ComboParameters parameters;
    ComboState state;
};

TEST_F(Combo, AKillAtTheGapContinuesTheRunAndOnePastItStartsAgain) {
    const struct {
        std::int32_t first;
        std::int32_t second;
        std::int32_t count;
    } cases[] = {{1000, 3000, 2}, {1000, 3001, 1}, {INT32_MAX - 500, INT32_MIN + 499, 2}};
    for (const auto& c : cases) {
        state = ComboState{};
        Kill(c.first, false);
        EXPECT_EQ(Kill(c.second, false).comboCount, c.count) << c.first << " then " << c.second;
    }
}

TEST_F(Combo, TheCountStopsAtTheCapAndEveryKillThereIsRecorded) {
    parameters.strikeCountRequired = 0;  // no strikes in this run
    int recorded = 0;
    for (int i = 0; i < 12; ++i) {
        const ComboOutcome out = Kill(1000 + i * 100, false);
        EXPECT_EQ(out.comboCount, i < 10 ? i + 1 : 10);
        recorded += out.recordTimesTen;
        EXPECT_EQ(out.recordTimesTen, i >= 9) << "kill " << i + 1;
    }
    EXPECT_EQ(recorded, 3);
}

TEST_F(Combo, ThreeCloseVehicleKillsStrikeOnce) {
    EXPECT_FALSE(Kill(1000, true, {0, 0, 0}).strike);
    const ComboOutcome second = Kill(1500, true, {1, 0, 0});
    EXPECT_FALSE(second.strike);
    EXPECT_TRUE(second.comboText);
    EXPECT_TRUE(Kill(2000, true, {2, 0, 0}).strike);
    EXPECT_EQ(state.strikeCentre.y, ComboState::kNoStrikeHeight) << "the centre resets";
    const ComboOutcome fourth = Kill(2500, true, {2, 0, 0});
    EXPECT_FALSE(fourth.strike);
    EXPECT_EQ(fourth.comboCount, 4);

    // A pedestrian lifted off the ground never joins; without a vehicle there is no strike either.
    const struct {
        bool byVehicle;
        bool detachedThird;
    } noStrike[] = {{true, true}, {false, false}};
    for (const auto& c : noStrike) {
        state = ComboState{};
        Kill(1000, c.byVehicle);
        Kill(1500, c.byVehicle, {1, 0, 0});
        const ComboOutcome third = Kill(2000, c.byVehicle, {1, 0, 0}, c.detachedThird);
        EXPECT_FALSE(third.strike) << c.byVehicle << c.detachedThird;
        EXPECT_TRUE(third.comboText);
        EXPECT_EQ(third.comboCount, 3);
    }
}

TEST(PlayerKillBonuses, PiledriverByFlagsAndHitDirection) {
    const struct {
        std::uint8_t flags;
        qvV3 direction;
        bool vehicle;
        const char* text;
    } cases[] = {
        {0x10, {0, 0, -0.8f}, true, "UI_IG_BONUS_PILEDRIVER_TAIL_RAM_UCASE"},
        {0x10, {0, 0, -0.1f}, true, "UI_IG_BONUS_PILEDRIVER_TAIL_RAM_UCASE"},
        {0x12, {0, 0, -0.1f}, true, nullptr},
        {0x08, {0, 0, 0.8f}, true, "UI_IG_BONUS_PILEDRIVER_BONUS_UCASE"},
        {0x03, {-0.8f, 0, 0}, true, "UI_IG_BONUS_SMEAR_TEST_UCASE"},
        {0x10, {0, 0.71f, -0.8f}, true, nullptr},
        {0x10, {0, 0, -0.8f}, false, nullptr},
    };
    for (const auto& c : cases) {
        PedImpactFacts facts;
        facts.hasRecord = true;
        facts.attackerIsVehicle = c.vehicle;
        facts.attacker = c.flags;
        facts.hitDirection = c.direction;
        const char* text = PlayerBonus_Piledriver(facts);
        if (c.text) {
            ASSERT_NE(text, nullptr) << int(c.flags);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr) << int(c.flags);
        }
    }
    EXPECT_EQ(PlayerBonus_Piledriver(PedImpactFacts{}), nullptr) << "no record";
}

}  // namespace player_kill_bonuses_test
