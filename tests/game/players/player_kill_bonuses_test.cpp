// The style rules of pedestrian kills: the combo and strike run (gaps, the
// multiplier cap, strikes and who may join one), and the piledriver check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/players/PlayerKillBonuses.h"

namespace player_kill_bonuses_test {

// These tests feed hand-made facts about kills and collisions to the bonus rules and compare the
// answers with expected texts, counts and flags. The combo tests send kills one after another
// through a shared state, so the order and times of the calls decide the result. The tests for the
// other rules are tables: a row starts from a quiet set of facts, changes what it is about, and
// expects the awards that follow. Code packs motion bytes into the word the rules read, and Tags
// turns a list of awards into one short string, so a row checks their order as well as their
// presence.
class Combo : public ::testing::Test {
protected:
    // The gaps are in seconds while Kill takes its time in milliseconds: kills at 1000 and 3000
    // are exactly the 2.0 allowed for a combo. The strike gap is the shorter one, so a run can go
    // on as a combo after it has become too slow for a strike.
    Combo() {
        parameters.maxComboTimeGap = 2.0f;
        parameters.maxComboMultiplier = 10;
        parameters.maxStrikeTimeGap = 1.0f;
        parameters.strikeCountRequired = 3;
        parameters.strikePedDistance = 5.0f;
    }
    // Passes the fixture's state to the rule, which updates it, so a call depends on the kills
    // before it. The defaults describe an ordinary vehicle kill at the origin, and tests override
    // what they need. The last argument stays false in all of these tests.
    ComboOutcome Kill(std::int32_t t, bool byVehicle = true, qvV3 at = {0, 0, 0}, bool detached = false) {
        return PlayerBonus_Combo(state, parameters, t, byVehicle, at, detached, false);
    }
    ComboParameters parameters;
    ComboState state;
};

// The gap limit is inclusive: 2000 ms after the first kill the count goes to 2, and at 2001 ms it
// is back to 1. The third row crosses the wrap of the 32-bit clock. From INT32_MAX - 500 to
// INT32_MIN + 499 is 1000 ms when taken modulo 2^32, so the run must continue.
TEST_F(Combo, AKillAtTheGapContinuesTheRunAndOnePastItStartsAgain) {
    const struct {
        std::int32_t first;
        std::int32_t second;
        std::int32_t count;
    } cases[] = {{1000, 3000, 2}, {1000, 3001, 1}, {INT32_MAX - 500, INT32_MIN + 499, 2}};
    for (const auto& c : cases) {
        // A fresh state per row, or the last kill of one row would count as the start of the next.
        state = ComboState{};
        Kill(c.first, false);
        EXPECT_EQ(Kill(c.second, false).comboCount, c.count) << c.first << " then " << c.second;
    }
}

// Twelve kills 100 ms apart stay well inside the gap, so the cap is the one thing that can stop
// the count. It reads 1 to 10 and then stays at 10. The kills at the cap are numbers 10, 11 and
// 12, which makes three records.
TEST_F(Combo, TheCountStopsAtTheCapAndEveryKillThereIsRecorded) {
    parameters.strikeCountRequired = 0;  // no strikes in this run
    int recorded = 0;
    for (int i = 0; i < 12; ++i) {
        const ComboOutcome out = Kill(1000 + i * 100, false);
        EXPECT_EQ(out.comboCount, i < 10 ? i + 1 : 10);
        // The flag adds as 0 or 1, so the sum is the number of kills that asked for a record.
        recorded += out.recordTimesTen;
        EXPECT_EQ(out.recordTimesTen, i >= 9) << "kill " << i + 1;
    }
    EXPECT_EQ(recorded, 3);
}

// The kills lie 500 ms and one unit apart, inside the 1.0 s and 5.0 limits, so the third reaches
// the required count of 3 and strikes. The strike uses up its group but not the combo: the fourth
// kill is just as close, yet it gives no new strike while the combo count moves on to 4.
TEST_F(Combo, ThreeCloseVehicleKillsStrikeOnce) {
    EXPECT_FALSE(Kill(1000, true, {0, 0, 0}).strike);
    const ComboOutcome second = Kill(1500, true, {1, 0, 0});
    EXPECT_FALSE(second.strike);
    EXPECT_TRUE(second.comboText);
    EXPECT_TRUE(Kill(2000, true, {2, 0, 0}).strike);
    // The height doubles as the mark for having no centre, so this shows that the strike has
    // closed its group and the next one must begin afresh.
    EXPECT_EQ(state.strikeCentre.y, ComboState::kNoStrikeHeight) << "the centre resets";
    const ComboOutcome fourth = Kill(2500, true, {2, 0, 0});
    EXPECT_FALSE(fourth.strike);
    EXPECT_EQ(fourth.comboCount, 4);

    // A pedestrian lifted off the ground never joins; without a vehicle there is no strike either.
    const struct {
        // Either condition alone must prevent the strike. The first row keeps the vehicle and
        // lifts the third pedestrian; the second keeps the pedestrian down and takes the vehicle
        // away.
        bool byVehicle;
        bool detachedThird;
    } noStrike[] = {{true, true}, {false, false}};
    for (const auto& c : noStrike) {
        state = ComboState{};
        Kill(1000, c.byVehicle);
        Kill(1500, c.byVehicle, {1, 0, 0});
        const ComboOutcome third = Kill(2000, c.byVehicle, {1, 0, 0}, c.detachedThird);
        // Times and places would allow a strike here, so its absence comes from the row's
        // condition. The combo does not share that condition: the third kill still has its text
        // and a count of 3.
        EXPECT_FALSE(third.strike) << c.byVehicle << c.detachedThird;
        EXPECT_TRUE(third.comboText);
        EXPECT_EQ(third.comboCount, 3);
    }
}

// The flags choose which text is possible and the hit direction can still refuse it. With 0x10
// both a steep and a shallow downward hit pass, but adding bit 0x02 to the shallow one gives
// nothing, and so does a sideways part of 0.71 on the steep one. The last row repeats the first
// without a vehicle, which shows that the attacker's kind matters as well.
TEST(PlayerKillBonuses, PiledriverByFlagsAndHitDirection) {
    const struct {
        std::uint8_t flags;
        qvV3 direction;
        bool vehicle;
        // Null means that no award is expected, and the loop then checks for a null answer instead
        // of comparing strings.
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
        // The flags become the lowest byte of the attacker's motion code; the other three bytes
        // stay zero, so no speed or other motion is involved.
        facts.attacker = c.flags;
        facts.hitDirection = c.direction;
        const char* text = PlayerBonus_Piledriver(facts);
        if (c.text) {
            // An assertion that ends the test on failure, because the string comparison below
            // needs a real pointer.
            ASSERT_NE(text, nullptr) << int(c.flags);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr) << int(c.flags);
        }
    }
    EXPECT_EQ(PlayerBonus_Piledriver(PedImpactFacts{}), nullptr) << "no record";
}

// The tags of a rule's answer in order; a delayed one is followed by "@<mode>" ("@1>40" with a threshold).
std::string Tags(const std::vector<BonusAward>& awards) {
    // For example, a delayed award UI_IG_BONUS_LONG_LAUNCH_UCASE with mode 1 and threshold 60
    // comes out as LONG_LAUNCH@1>60. An empty list gives an empty string, which is how the tables
    // write that nothing is awarded.
    std::string out;
    for (const BonusAward& award : awards) {
        if (!out.empty()) out += ' ';
        std::string tag = award.tag;
        const std::string head = "UI_IG_BONUS_", tail = "_UCASE";
        if (tag.rfind(head, 0) == 0) tag = tag.substr(head.size());
        // The length test comes first because the subtraction is unsigned and would wrap for a tag
        // shorter than the ending. A tag without the ending is kept whole.
        if (tag.size() > tail.size() && tag.compare(tag.size() - tail.size(), tail.size(), tail) == 0)
            tag.resize(tag.size() - tail.size());
        out += tag;
        if (award.delayed) {
            out += "@" + std::to_string(award.mode);
            // The threshold loses its fraction, so the tables can write it as a whole number.
            if (award.threshold != 0.0f) out += ">" + std::to_string(static_cast<int>(award.threshold));
        }
    }
    return out;
}

// Builds the word from its lowest byte up: Code(0, 0x20, 0x08, 0) is 0x00082000. The casts come
// before the shifts because a uint8_t would otherwise be promoted to int, where a top byte of 0x80
// or more no longer fits after a shift by 24.
MotionCode Code(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return static_cast<MotionCode>(b0) | static_cast<MotionCode>(b1) << 8 | static_cast<MotionCode>(b2) << 16 |
           static_cast<MotionCode>(b3) << 24;
}

// In 0x5A the low nibble is 10, read as a speed of 100 at the hit, and the high nibble is 5, read
// as a current speed of 50. A nibble ends at 15, so the code can express speeds up to 150 in steps
// of ten.
TEST(PlayerKillBonuses, TheMotionSummarySpeedsAreItsNibblesInTens) {
    const MotionCode code = Code(0, 0, 0, 0x5A);
    EXPECT_EQ(MotionCode_GetHitSpeed(code), 100);
    EXPECT_EQ(MotionCode_GetCurrentSpeed(code), 50);
}

// A kill by a vehicle body, with a record; nothing else set. The parameters keep every speed rule quiet
// unless a row sets one.
PedKillFacts VehicleKill() {
    // Brain state 3 is chosen because it adds no text: in the table below state 0 gives DOWN_BOY
    // and state 11 gives SHUT_UP. The plain row proves that this starting point is silent.
    PedKillFacts f;
    f.impact.hasRecord = true;
    f.impact.attackerIsVehicle = true;
    f.attackerKind = PedKillAttacker::Vehicle;
    f.brainState = 3;
    return f;
}

// Limits are tested at their edge. A hit nibble of 4 is 40 and earns the clean shot, 3 is 30 and
// does not. A fall from 40 to 9 is 31, past the 30 required. Hiding at 75 of 100 reaches 75
// percent and wins over a chase of 5 seconds; at 74 the chase of 2 seconds counts, and 1.9 is too
// short.
TEST(PlayerKillBonuses, EachStyleRuleOfAKillGivesItsText) {
    PedKillParameters p;
    p.cleanShotSpeed = 40;
    p.longLaunchBeforeSpeed = 0;  // no launch unless a row raises it
    p.longLaunchAfterSpeed = 60;
    p.fallToDeathDistance = 30;
    p.hideNSeekPercent = 75;
    p.runRabbitDuration = 2;
    const struct {
        const char* name;
        // Changes a row's own copies, so a row can alter the parameters as well as the facts. The
        // long launch needs both: a before speed of 30, and a victim code of 0x62, which reads as
        // 20 at the hit and 60 now.
        std::function<void(PedKillFacts&, PedKillParameters&)> set;
        // The combo count handed to the rule. The same thrown pedestrian earns PED_ON_PED_ACTION
        // at 1 and nothing at 2.
        int combo;
        bool splatter;
        const char* tags;
    } cases[] = {
        {"plain", [](PedKillFacts&, PedKillParameters&) {}, 1, false, ""},
        {"still spinning", [](PedKillFacts& f, PedKillParameters&) { f.impact.victim = Code(0, 0, 0x08, 0); }, 1, false,
         "SPIN_DOCTOR@0"},
        {"spun by the hit", [](PedKillFacts& f, PedKillParameters&) { f.impact.victim = Code(0, 0x20, 0x08, 0); }, 1, false,
         ""},
        {"a vehicle's powerup part",
         [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::DetachedPart, f.partIsPowerup = true; },
         1, false, "SUCK_MY_PARTS"},
        {"a vehicle's part", [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::DetachedPart; }, 1,
         false, "COLLATERAL_DAMAGE"},
        {"an accessory at the clean-shot speed",
         [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::Accessory, f.impact.attacker = Code(0, 0, 0, 4); },
         1, false, "CLEAN_SHOT"},
        {"an accessory below it",
         [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::Accessory, f.impact.attacker = Code(0, 0, 0, 3); },
         1, false, ""},
        {"an outstanding clean shot",
         [](PedKillFacts& f, PedKillParameters&) {
             // The speed already satisfies the clean shot, so the extra bit in k1 replaces
             // CLEAN_SHOT with the other text; the two are not given together.
             f.attackerKind = PedKillAttacker::Accessory, f.impact.attacker = Code(0, 0, 0, 4), f.impact.k1 = 0x02;
         },
         1, false, "AWARD_FOR_OUTSTANDING_ACHIEVEMENT"},
        {"a flapping part", [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::OwnPart, f.partFlapsOut = true; },
         1, false, "PED_FLAPS_OUT"},
        {"spinning", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x20, 0, 0); }, 1, false, "LIQUIDIZER_BONUS"},
        {"rolling", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x40, 0, 0); }, 1, false, "MINCEMEAT"},
        {"tumbling", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x80, 0, 0); }, 1, false,
         "THAT_HAD_TO_HURT"},
        {"sliding upside down with the nose up",
         [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x05, 0x01, 0); }, 1, false,
         "SLIDE_IT_IN FOR_STYLE_POINTS THATS_PURE_CLASS"},
        {"on its side", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x02, 0, 0); }, 1, false,
         "EXTRA_STYLE_BONUS"},
        {"two girls",
         [](PedKillFacts& f, PedKillParameters&) {
             // Both pedestrians are marked female here. The specific text takes the place of
             // PED_ON_PED_ACTION, which the same hit at 40 earns when no such mark is set.
             f.attackerKind = PedKillAttacker::Pedestrian, f.impact.attacker = Code(0, 0, 0, 4), f.female = f.attackerFemale = true;
         },
         1, false, "GIRL_ON_GIRL_ACTION"},
        {"an animal",
         [](PedKillFacts& f, PedKillParameters&) {
             f.attackerKind = PedKillAttacker::Pedestrian, f.impact.attacker = Code(0, 0, 0, 4), f.attackerAnimal = true;
         },
         1, false, "ANIMAL_ACTION"},
        {"a pensioner",
         [](PedKillFacts& f, PedKillParameters&) {
             f.attackerKind = PedKillAttacker::Pedestrian, f.impact.attacker = Code(0, 0, 0, 4), f.attackerElderly = true;
         },
         1, false, "GREY_HAIR_ACTION"},
        {"a ped thrown into a ped",
         [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::Pedestrian, f.impact.attacker = Code(0, 0, 0, 4); },
         1, false, "PED_ON_PED_ACTION"},
        {"a ped thrown inside a combo",
         [](PedKillFacts& f, PedKillParameters&) { f.attackerKind = PedKillAttacker::Pedestrian, f.impact.attacker = Code(0, 0, 0, 4); },
         2, false, ""},
        {"K0 keeps the style out",
         [](PedKillFacts& f, PedKillParameters&) { f.impact.k0 = 1, f.impact.attacker = Code(0x10, 0x15, 0x81, 0); }, 1, false, ""},
        {"falling onto it", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0x10, 0, 0); }, 1, false,
         "ON_YER_EAD_SON"},
        {"from the air", [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0, 0, 0x80, 0); }, 1, false,
         "AERIAL_ATTACK"},
        {"a long launch",
         [](PedKillFacts& f, PedKillParameters& q) { q.longLaunchBeforeSpeed = 30, f.impact.victim = Code(0, 0, 0, 0x62); }, 1,
         false, "LONG_LAUNCH@1>60"},
        {"tossed off", [](PedKillFacts& f, PedKillParameters&) { f.impact.victim = Code(0, 0, 0x02, 0); }, 1, false,
         "TOSSED_THEM_OFF@2"},
        {"tail ram",
         [](PedKillFacts& f, PedKillParameters&) { f.impact.attacker = Code(0x10, 0, 0, 0), f.impact.hitDirection = {0, 0, -0.8f}; },
         1, true, "TAIL_RAM_BONUS"},
        {"splatter", [](PedKillFacts&, PedKillParameters&) {}, 1, true, "SPLATTER_BONUS"},
        {"impaled just before",
         [](PedKillFacts& f, PedKillParameters&) { f.impaledRecently = true; }, 1, true, ""},
        {"a long drop",
         [](PedKillFacts& f, PedKillParameters&) { f.fallArmed = true, f.fallHighest = 40, f.height = 9; }, 1, false,
         "DROPPED_LIKE_A_STONE"},
        {"a cancelled drop",
         [](PedKillFacts& f, PedKillParameters&) { f.fallArmed = f.fallCancelled = true, f.fallHighest = 40, f.height = 9; }, 1,
         false, ""},
        {"spam", [](PedKillFacts& f, PedKillParameters&) { f.spam = true, f.brainState = 0; }, 1, false, "SPAM"},
        {"silenced", [](PedKillFacts& f, PedKillParameters&) { f.brainState = 11; }, 1, false, "SHUT_UP"},
        {"idle", [](PedKillFacts& f, PedKillParameters&) { f.brainState = 0; }, 1, false, "DOWN_BOY"},
        {"hidden", [](PedKillFacts& f, PedKillParameters&) { f.hideAmount = 75, f.hideMaximum = 100, f.chaseSeconds = 5; }, 1,
         false, "HIDE_N_SEEK_BONUS"},
        {"chased", [](PedKillFacts& f, PedKillParameters&) { f.hideAmount = 74, f.hideMaximum = 100, f.chaseSeconds = 2; }, 1,
         false, "RUN_RABBIT_RUN"},
        {"chased briefly", [](PedKillFacts& f, PedKillParameters&) { f.chaseSeconds = 1.9f; }, 1, false, ""},
        {"burning", [](PedKillFacts& f, PedKillParameters&) { f.burning = true; }, 1, false, "FRYING_TONIGHT"},
    };
    for (const auto& c : cases) {
        PedKillFacts f = VehicleKill();
        // The limits are copied along with the facts, so a row that raises one does not change the
        // rows after it.
        PedKillParameters q = p;
        c.set(f, q);
        const PedKillStyle style = PlayerBonus_PedKillStyle(f, q, c.combo, c.splatter);
        EXPECT_EQ(Tags(style.awards), c.tags) << c.name;
        // These two flags are checked on all rows, silent ones included. The row impaled just
        // before passes splatter as true and still expects no tag: the piledriver flag is set and
        // the splatter text is held back.
        EXPECT_EQ(style.collateral, f.attackerKind == PedKillAttacker::DetachedPart) << c.name;
        EXPECT_EQ(style.piledriver, f.impaledRecently) << c.name;
    }
}

// Two cars on the Z axis: the attacker at the origin facing +Z, the victim ahead of it; speeds in mph.
VehicleImpactFacts Cars(float attackerFacing, float attackerMph, float victimFacing, float victimMph) {
    constexpr float kMph = 0.44704f;
    VehicleImpactFacts f;
    f.hitDirection = {0, 0, 1};
    f.attackerForward = {0, 0, attackerFacing};
    f.victimForward = {0, 0, victimFacing};
    f.attackerVelocity = {0, 0, attackerFacing * attackerMph * kMph};
    f.victimVelocity = {0, 0, victimFacing * victimMph * kMph};
    // Drops the remainder and stops at 15, the most a nibble can hold.
    const auto tens = [](float mph) { return static_cast<std::uint8_t>(std::min(15.0f, mph / 10.0f)); };
    // Speed at the hit and current speed are set alike, so 40 mph gives the byte 0x44.
    f.attacker = Code(0, 0, 0, static_cast<std::uint8_t>(tens(attackerMph) | tens(attackerMph) << 4));
    f.victim = Code(0, 0, 0, static_cast<std::uint8_t>(tens(victimMph) | tens(victimMph) << 4));
    return f;
}

// Both cars start at 40 mph facing the same way, and the limits of 50 and 200 lie beyond that, so
// the plain row is silent. Where several conditions hold, the table fixes which text wins: an
// attacker that is falling and in the air gives FALLING_FOR_YOU without INCOMING, and a protected
// victim gives nothing at all.
TEST(PlayerKillBonuses, EachRuleOfAVehicleImpactGivesItsText) {
    VehicleImpactParameters p;
    p.midAirBeforeSpeed = 30;
    p.sideSwipeBeforeSpeed = 0;  // quiet unless a row raises it
    p.sideSwipeAfterSpeed = 200;
    p.headbangerCulpritSpeed = 200;
    p.headOnSpeed = 50;
    p.headOnCos = 0.9f;
    p.tailRamCulpritSpeed = 200;
    p.tailRamCos = 0.9f;
    const struct {
        const char* name;
        // Rows add motion bits with |= rather than assigning a new code, because the top byte
        // already holds the speeds set by Cars and would be lost.
        std::function<void(VehicleImpactFacts&, VehicleImpactParameters&)> set;
        const char* tags;
    } cases[] = {
        {"plain", [](VehicleImpactFacts&, VehicleImpactParameters&) {}, ""},
        {"protected",
         [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.victimProtected = true, f.attacker |= Code(0, 0x10, 0x01, 0); }, ""},
        {"falling onto it", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.attacker |= Code(0, 0x10, 0x80, 0); },
         "FALLING_FOR_YOU"},
        {"both in the air", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.attacker |= Code(0, 0, 0x80, 0), f.victim |= Code(0, 0, 0x80, 0); },
         "MID_AIR_COLLISION"},
        {"the attacker in the air", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.attacker |= Code(0, 0, 0x80, 0); },
         "INCOMING"},
        {"the victim in the air", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.victim |= Code(0, 0, 0x80, 0); },
         "TAKEN_DOWN"},
        {"in the air too slowly",
         [](VehicleImpactFacts& f, VehicleImpactParameters& q) { q.midAirBeforeSpeed = 50, f.victim |= Code(0, 0, 0x80, 0); }, ""},
        {"sliding", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.victim |= Code(0, 0, 0x01, 0); }, "BALLET_BONUS"},
        {"both still turning",
         [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.attacker |= Code(0, 0, 0x10, 0), f.victim |= Code(0, 0, 0x20, 0); },
         "VOMIT_BONUS@0 DIZZY_TART@0"},
        {"side swiped",
         [](VehicleImpactFacts&, VehicleImpactParameters& q) { q.sideSwipeBeforeSpeed = 50, q.sideSwipeAfterSpeed = 30; },
         "SIDE_SWIPED_YOU@1>30"},
        {"headbanger",
         [](VehicleImpactFacts&, VehicleImpactParameters& q) { q.headbangerCulpritSpeed = 40, q.headbangerVictimSpeed = 50; },
         "HEADBANGER_BONUS"},
        {"spun by it", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.victim |= Code(0, 0x20, 0, 0); }, "TWATTED_THEM"},
        {"upside down and nose up", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.victim |= Code(0, 0x05, 0, 0); },
         "FOR_STYLE_POINTS IMPRESSIVE"},
        {"on its side", [](VehicleImpactFacts& f, VehicleImpactParameters&) { f.attacker |= Code(0, 0x02, 0, 0); },
         "EXTRA_STYLE_BONUS"},
    };
    for (const auto& c : cases) {
        VehicleImpactFacts f = Cars(1, 40, 1, 40);
        VehicleImpactParameters q = p;
        c.set(f, q);
        EXPECT_EQ(Tags(PlayerBonus_VehicleImpact(f, q)), c.tags) << c.name;
    }
}

// The tail ram passes exactly at its limits: 60 for the attacker, and 60 - 40 = 20 of difference.
// At 50 and 30 the difference is still 20 but the attacker is too slow; at 60 and 50 the
// difference is just 10. For the head-on hit, lowering either car's speed is enough to lose the
// text.
TEST(PlayerKillBonuses, HeadOnAndTailRamNeedTheirSpeedsAndAngles) {
    VehicleImpactParameters p;
    p.midAirBeforeSpeed = 200;
    p.sideSwipeAfterSpeed = 200;
    p.headbangerCulpritSpeed = 200;
    p.headOnSpeed = 60;
    p.headOnCos = 0.9f;
    p.tailRamCulpritSpeed = 60;
    p.tailRamVictimMinSpeed = 20;
    p.tailRamSpeedDifferential = 20;
    p.tailRamCos = 0.9f;
    const struct {
        const char* name;
        VehicleImpactFacts facts;
        const char* tags;
    } cases[] = {
        {"head on at 60 and 40", Cars(1, 60, -1, 40), "HEAD_ON_BONUS"},
        {"head on with the victim at 20", Cars(1, 60, -1, 20), ""},
        {"head on with the attacker at 50", Cars(1, 50, -1, 40), ""},
        {"both facing the same way", Cars(1, 60, 1, 40), "TOOK_IT_TAIL_RAM"},
        {"rammed too slowly", Cars(1, 50, 1, 30), ""},
        {"rammed with too little difference", Cars(1, 60, 1, 50), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Tags(PlayerBonus_VehicleImpact(c.facts, p)), c.tags) << c.name;

    // Crossing at right angles is neither.
    VehicleImpactFacts crossing = Cars(1, 60, 1, 40);
    // The victim now points and moves along X at about 40 mph. The cosine between its facing and
    // the hit direction is 0, far from the 0.9 asked for, though the speeds would satisfy the tail
    // ram.
    crossing.victimForward = {1, 0, 0};
    crossing.victimVelocity = {17.9f, 0, 0};
    EXPECT_EQ(Tags(PlayerBonus_VehicleImpact(crossing, p)), "");
}

}  // namespace player_kill_bonuses_test
