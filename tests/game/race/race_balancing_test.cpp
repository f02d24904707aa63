// The race's cached balancing values: the career-node family and its factors, the repair prices times the
// repair factor, the timers in whole milliseconds, network sessions at normal values; and what the race
// answers the vehicles from them.
#include "game/race/RaceBalancing.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/lua_context_support.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/race/CGameRace.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "race_TestSupport.h"

namespace {

using qv_luacontext::ContextTest;

// Every difficulty alike: the normal AI family, the node-1 family (its repair factor left out on request)
// and every other cached key.
std::string BalancingScript(bool withNode1RepairFactor) {
    // The literals join into one Lua chunk that Run executes. `every` puts the same table under
    // all four difficulties, so the difficulty chosen in Load cannot change an expected value.
    // Times are written in seconds, and a few values are odd on purpose: a count of 2.9, a speed
    // of true and a factor of 'strong'.
    std::string script =
        "local t = {_NAME = 'race balancing'}\n"
        "game_balancing(t)\n"
        "local function every(f) return {easy = f, medium = f, hard = f, nightmare = f} end\n"
        "local tier = {\n"
        "  AI_attackers_timer = every({time = 1.5}), AI_attackers_count = every({count = 2.9}),\n"
        "  AI_opportunistic_timer = every({time = 4}), AI_speed_factor = every({factor = 0.9}),\n"
        "  AI_speed_cap = every({speed = true}),\n"
        "  node1_recovery_factor = every({factor = 0.25}),\n"
        "  node1_human_to_AI_damage_factor = every({factor = 2}), node1_AI_to_human_damage_factor = every({factor = 0.5}),\n"
        "  node1_AI_attackers_timer = every({time = 9}), node1_AI_attackers_count = every({count = 1}),\n"
        "  node1_AI_opportunistic_timer = every({time = 7}), node1_AI_speed_factor = every({factor = 0.7}),\n"
        "  node1_AI_speed_cap = every({speed = 55}),\n"
        "  damage_master_factor = every({factor = 1.25}), damage_human_to_AI = every({factor = 3}),\n"
        "  damage_AI_to_human = every({factor = 4}), damage_AI_to_AI = every({factor = 'strong'}),\n"
        "  MP_TRIAD_limits = every({min_armour = 1, max_offensive = 5}), AI_TRIAD = every({armour = 2, offensive = 3}),\n"
        "  crumpling_repair_per_unit = every({credits = 2}), reattach_repair = every({credits = 50}),\n"
        "  split_meld_repair = every({factor = 0.5}), missing_wheel_repair = every({credits = 150}),\n"
        "  bent_axle_wheel_repair = every({credits = 100}), missing_tyre_repair = every({credits = 75}),\n"
        "  derimmed_tyre_repair = every({credits = 50}), punctured_tyre_repair = every({credits = 25}),\n"
        "  car_respawning = every({credits = 500}), car_unwasting = every({credits = 1000}),\n"
        "  SP_powerup_respawn_factor = every({factor = 0.8}),\n"
        "  recovery = every({credits = 300}),\n"
        "}\n";
    // Appended before the tier goes into t.tiers, while `tier` is still a local of the same chunk.
    // Without this line the key is missing, which is a different case from a factor of 0 written
    // out.
    if (withNode1RepairFactor) script += "tier.node1_repair_factor = every({factor = 0.5})\n";
    script += "t.tiers = {[1] = tier}\n";
    return script;
}

// The tests call manager.Init(&lua) first, then Load, then fill `values` through
// RaceBalancing_Cache or let a race cache its own. The cache call is handed no manager, so the
// fixture's manager has to be initialised and loaded before it.
class RaceBalancing : public ContextTest {
protected:
    // Needs an initialised manager. ASSERT_NE requires a void function, and when it fails it
    // leaves Load alone; the calling test goes on.
    void Load(bool withNode1RepairFactor) {
        Run(BalancingScript(withNode1RepairFactor));
        manager.SetDifficulty(2);
        ASSERT_NE(manager.GetTable(), nullptr);
    }
    // The ten repair and price values.
    static std::vector<float> Prices(const RaceBalancingValues& v) {
        // The order here is the order of the expected lists in the tests, so a new price has to be
        // added at the same place in both. The lists are compared exactly, without a tolerance;
        // that works because the script's prices and their halves are exact in float.
        return {v.crumplingRepairPerUnit, v.reattachRepair, v.splitMeldRepair, v.missingWheelRepair, v.bentAxleWheelRepair,
                v.missingTyreRepair,      v.derimmedTyreRepair, v.puncturedTyreRepair, v.carRespawningPrice, v.carUnwastingPrice};
    }

    // Members of this class are destroyed before the base fixture's, so the manager goes before
    // the Lua context it was initialised with.
    CGameBalancingManager manager;
    RaceBalancingValues values;
};

TEST_F(RaceBalancing, NormalValuesHaveFactorsOfOneAndTimersInWholeMilliseconds) {
    manager.Init(&lua);
    Load(true);
    // The second argument says whether the race is a network session, the third is the career
    // node. Node 0 outside a session takes the keys without the node1 prefix.
    RaceBalancing_Cache(&values, false, 0);
    EXPECT_FLOAT_EQ(values.repairFactor, 1.0f);
    EXPECT_FLOAT_EQ(values.recoveryFactor, 1.0f);
    // The script's 1.5 seconds times 1000.
    EXPECT_FLOAT_EQ(values.aiAttackersTimerMs, 1500.0f);
    // 2.9 becomes 2; rounding would give 3.
    EXPECT_EQ(values.aiAttackersCount, 2) << "truncated";
    EXPECT_FLOAT_EQ(values.aiOpportunisticTimerMs, 4000.0f);
    EXPECT_FLOAT_EQ(values.aiSpeedFactor, 0.9f);
    EXPECT_FLOAT_EQ(values.aiSpeedCap, 1.0f) << "a bool counts 1";
    EXPECT_FLOAT_EQ(values.damageMasterFactor, 1.25f);
    EXPECT_FLOAT_EQ(values.damageHumanToAI, 3.0f);
    EXPECT_FLOAT_EQ(values.damageAIToHuman, 4.0f);
    // The script holds 'strong' here. It reads as 0, not as the neutral 1, so a mistyped damage
    // factor removes the damage.
    EXPECT_FLOAT_EQ(values.damageAIToAI, 0.0f) << "a string is no number";
    EXPECT_FLOAT_EQ(values.damageHumanBaseFactor, 0.0f) << "a missing key";
    EXPECT_FLOAT_EQ(values.mpMaxOffensive, 5.0f);
    EXPECT_FLOAT_EQ(values.aiOffensive, 3.0f);
    // With a repair factor of 1 these are the script's own numbers. The third, 0.5, is a factor
    // and not an amount of credits, yet it is scaled like the others.
    EXPECT_EQ(Prices(values), (std::vector<float>{2, 50, 0.5f, 150, 100, 75, 50, 25, 500, 1000}));
    EXPECT_FLOAT_EQ(values.spPowerupRespawnFactor, 0.8f);
}

TEST_F(RaceBalancing, TheFirstCareerNodeHasItsOwnFamilyButNeverInANetworkSession) {
    manager.Init(&lua);
    Load(true);
    // Node 1 switches to the node1 keys, and its repair factor of 0.5 is multiplied into the
    // prices as they are cached.
    RaceBalancing_Cache(&values, false, 1);
    EXPECT_FLOAT_EQ(values.repairFactor, 0.5f);
    EXPECT_FLOAT_EQ(values.recoveryFactor, 0.25f);
    EXPECT_FLOAT_EQ(values.aiAttackersTimerMs, 9000.0f);
    EXPECT_EQ(values.aiAttackersCount, 1);
    EXPECT_FLOAT_EQ(values.aiSpeedCap, 55.0f);
    // The normal 3 times node1_human_to_AI_damage_factor 2. The damage keys have no node1 version
    // of their own; the node's factor is multiplied in.
    EXPECT_FLOAT_EQ(values.damageHumanToAI, 6.0f) << "times the human-to-AI factor";
    // The normal 4 times 0.5.
    EXPECT_FLOAT_EQ(values.damageAIToHuman, 2.0f) << "times the AI-to-human factor";
    // Each price is half of the normal one: 2 gives 1, 75 gives 37.5, 25 gives 12.5, and the meld
    // factor 0.5 gives 0.25.
    EXPECT_EQ(Prices(values), (std::vector<float>{1, 25, 0.25f, 75, 50, 37.5f, 25, 12.5f, 250, 500}));

    // The same struct is filled again with the node unchanged, so the session flag has to win over
    // the node, and the factors left by the call above have to be put back to 1.
    RaceBalancing_Cache(&values, true, 1);
    EXPECT_FLOAT_EQ(values.repairFactor, 1.0f);
    EXPECT_FLOAT_EQ(values.humanToAIDamageFactor, 1.0f);
    EXPECT_FLOAT_EQ(values.aiToHumanDamageFactor, 1.0f);
    EXPECT_FLOAT_EQ(values.aiAttackersTimerMs, 1500.0f) << "the normal family";
    EXPECT_FLOAT_EQ(values.damageHumanToAI, 3.0f);
}

TEST_F(RaceBalancing, WithoutTheNodesRepairFactorEveryPriceIsFree) {
    manager.Init(&lua);
    Load(false);
    // The missing node1_repair_factor reads as 0, and 0 times each price is 0. There is no
    // fallback to 1 or to the normal family.
    RaceBalancing_Cache(&values, false, 1);
    EXPECT_FLOAT_EQ(values.repairFactor, 0.0f);
    EXPECT_EQ(Prices(values), std::vector<float>(10, 0.0f));
    EXPECT_FLOAT_EQ(values.damageMasterFactor, 1.25f) << "the rest stays";
}

TEST_F(RaceBalancing, TheRaceCachesAtEveryStartAndAnswersTheVehiclesFromItsValues) {
    // Declared before the race so that it is destroyed after it.
    race_test_support::RaceApplication application;
    manager.Init(&lua);
    Load(true);
    CGameRace race(true);
    // A new race holds zeros; its values are filled by the every-time step list that runs below.
    EXPECT_FLOAT_EQ(race.GetBalancingValues().damageMasterFactor, 0.0f) << "before the first run";
    race.StartStepList(CGameRace::kStepListEveryTime);
    while (!race.IsStepListDone()) race.RunStepTick();
    EXPECT_FLOAT_EQ(race.GetBalancingValues().damageMasterFactor, 1.25f);
    // Compares addresses: the interface must hand out the race's own values, because a copy would
    // go stale at the next start.
    EXPECT_EQ(&ICurrentRace::Get()->GetBalancingValues(), &race.GetBalancingValues()) << "what other libraries read";
    const IVehicleRace& vehicles = race;
    EXPECT_FLOAT_EQ(vehicles.GetBalancingValue("damage_master_factor"), 1.25f);
    EXPECT_FLOAT_EQ(vehicles.GetBalancingValue("crumpling_repair_per_unit"), 2.0f);
    // A name outside the cached set answers 1, so a caller that multiplies by it changes nothing.
    EXPECT_FLOAT_EQ(vehicles.GetBalancingValue("not cached"), 1.0f) << "the interface's answer";
    // The vehicles' repairs charge the run's prices.
    const struct {
        const char* repair;
        float price;
        float expected;
    } prices[] = {
        {"meld", vehicles.GetRepairPrice(), 0.5f},
        {"punctured tyre", vehicles.GetTyreRepairPrice(1), 25.0f},
        {"derimmed tyre", vehicles.GetTyreRepairPrice(2), 50.0f},
        {"lost tyre", vehicles.GetTyreRepairPrice(3), 75.0f},
        {"sound tyre", vehicles.GetTyreRepairPrice(0), 0.0f},
        {"bent axle", vehicles.GetAxleRepairPrice(), 100.0f},
    };
    // The tyre argument is the tyre's state: 1 punctured, 2 derimmed, 3 lost and 0 sound, which
    // costs nothing.
    for (const auto& row : prices) EXPECT_FLOAT_EQ(row.price, row.expected) << row.repair;
    // This query takes a key and a field name. Where either is missing it answers 0, as the next
    // two checks show, while GetBalancingValue answers 1 for a name it does not know.
    EXPECT_FLOAT_EQ(vehicles.GetBalancingField("recovery", "credits"), 300.0f);
    EXPECT_FLOAT_EQ(vehicles.GetBalancingField("recovery", "time"), 0.0f);
    EXPECT_FLOAT_EQ(vehicles.GetBalancingField("auto_recovery", "credits"), 0.0f);
    QV::CDataObject entry;
    // Asserted, because the line below dereferences what FindPath returns.
    ASSERT_TRUE(vehicles.GetBalancingEntry("AI_TRIAD", &entry));
    EXPECT_EQ(entry.FindPath("armour")->GetInt(), 2);
}

// The rest of what the cars read from the run's balancing: the damage factors of who hit what (a key the
// run does not cache keeps the cars' own answer), the network TRIAD bounds, the computer drivers' armour and
// offence, the repair of a part put back or a wheel, the price of a wreck, and the paid recovery's scale.
TEST_F(RaceBalancing, TheCarsDamageTriadBoundsAndRepairsFollowTheRunsBalancing) {
    race_test_support::RaceApplication application;
    manager.Init(&lua);
    Load(true);
    CGameRace race(true);
    const IVehicleRace& vehicles = race;
    // The key belongs to the cached set, so before the first run it gives the zero of the unfilled
    // values and not the 1 of an unknown key.
    EXPECT_FLOAT_EQ(vehicles.GetDamageFactor("damage_human_to_AI"), 0.0f) << "before the first run";
    race.StartStepList(CGameRace::kStepListEveryTime);
    while (!race.IsStepListDone()) race.RunStepTick();
    // The answers are taken while the table is built, so the step list has to be done by then. A
    // cached key whose value is missing or no number gives 0, whereas a key outside the set, or a
    // null key, gives 1. A part put back costs reattach_repair (50) and a wheel
    // missing_wheel_repair (150).
    const struct {
        const char* what;
        float answer;
        float expected;
    } rows[] = {
        {"human to AI", vehicles.GetDamageFactor("damage_human_to_AI"), 3.0f},
        {"AI to human", vehicles.GetDamageFactor("damage_AI_to_human"), 4.0f},
        {"AI to AI, not a number", vehicles.GetDamageFactor("damage_AI_to_AI"), 0.0f},
        {"human to world, missing", vehicles.GetDamageFactor("damage_human_to_world_SP"), 0.0f},
        {"a key the run does not cache", vehicles.GetDamageFactor("damage_anything_else"), 1.0f},
        {"no key", vehicles.GetDamageFactor(nullptr), 1.0f},
        {"network minimum armour", vehicles.GetNetworkMinimumArmour(), 1.0f},
        {"network maximum offence", vehicles.GetNetworkMaximumOffence(), 5.0f},
        {"computer armour", vehicles.GetComputerArmourScale(), 2.0f},
        {"computer offence", vehicles.GetComputerOffenceScale(), 3.0f},
        {"a part put back", vehicles.GetRepairFactor(false), 50.0f},
        {"a wheel put back", vehicles.GetRepairFactor(true), 150.0f},
        {"a wreck repaired", static_cast<float>(vehicles.GetWreckRepairCost()), 1000.0f},
        {"paid recovery scale", vehicles.GetCreditScale(), 1.0f},
    };
    for (const auto& row : rows) EXPECT_FLOAT_EQ(row.answer, row.expected) << row.what;
}

}  // namespace
