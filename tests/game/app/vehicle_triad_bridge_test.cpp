// The vehicles' face of the TRIAD manager: a level's multipliers are the impact of the level's values on
// the item definitions, the default vehicle filling the gaps; the recorders by kind; the report.
#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/app/VehicleTriadBridge.h"
#include "game/profile/CTriadManager.h"
#include "tests/support/child_process.h"

namespace {

// The two cached chunks are all the script data here, and neither defines a Hatchet, so the
// numbers below come from the default vehicle. Its armour has an entry for level 1 alone, its
// power for level 2 alone, and offence has none.
TEST(VehicleTriadBridge, ALevelsMultipliersComeFromItsValuesAndTheItems) {
    QV::CLua lua;
    lua.cacheSet("vehicles.default_triad_vehicle",
                 QV::CLuaChunk("local m = {_NAME = 'vehicles.default_triad_vehicle'} triad_car_definition(m) "
                               "m.car_id = 'default_triad_vehicle' m.max_number_of_levels = 4 "
                               "m.number_of_levels = 2 m.armor = {{index = 1, x = 2}} m.power = {{index = 2, x = 1}}"));
    lua.cacheSet("vehicles.default_triad_item_definition",
                 QV::CLuaChunk("local m = {_NAME = 'vehicles.default_triad_item_definition'} "
                               "triad_item_definition(m) m.x = {FrontGrip = 1.5, RearGrip = 0.5}"));
    // The manager gets the Lua state after both chunks are cached, so they are there whenever it
    // asks for them.
    CTriadManager manager;
    manager.InitialiseScripts(&lua);
    VehicleTriadBridge bridge(manager);

    std::map<int, float> set;
    ASSERT_TRUE(bridge.BuildMultiplierSet("Hatchet", kVehicleTriad_Armour, 1, &set));
    // Armour level 1 has x = 2, multiplied by the item's impact: 2 * 1.5 = 3.0 under 24
    // (FrontGrip) and 2 * 0.5 = 1.0 under 25 (RearGrip). Power level 2 has x = 1 and gives 1.5 and
    // 0.5.
    EXPECT_EQ(set, (std::map<int, float>{{24, 3.0f}, {25, 1.0f}}));
    EXPECT_TRUE(bridge.BuildMultiplierSet("hatchet", kVehicleTriad_Power, 2, &set));
    EXPECT_EQ(set, (std::map<int, float>{{24, 1.5f}, {25, 0.5f}}));
    // The set still holds the power values when this call is made, so the check after it shows
    // that a failing call empties the set.
    EXPECT_FALSE(bridge.BuildMultiplierSet("hatchet", kVehicleTriad_Offence, 1, &set)) << "an empty level";
    EXPECT_TRUE(set.empty());
    // Level 3 is above number_of_levels (2) though still within max_number_of_levels (4), which is
    // the value GetMaxLevel returns.
    EXPECT_FALSE(bridge.BuildMultiplierSet("hatchet", kVehicleTriad_Armour, 3, &set)) << "beyond the levels";
    EXPECT_FALSE(bridge.BuildMultiplierSet("hatchet", 7, 1, &set));

    EXPECT_EQ(bridge.GetMaxLevel(), 4);
    EXPECT_EQ(bridge.GetRecorder(kVehicleTriad_Armour), manager.GetArmourRecorder());
    EXPECT_EQ(bridge.GetRecorder(kVehicleTriad_Power), manager.GetPowerRecorder());
    EXPECT_EQ(bridge.GetRecorder(kVehicleTriad_Offence), manager.GetOffensiveRecorder());
    EXPECT_EQ(bridge.GetRecorder(3), nullptr);
}

TEST(VehicleTriadBridge, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a multiplier set with nowhere to go",
         [] {
             // The manager has no scripts, so the destination has to be checked before anything
             // that would need them.
             CTriadManager manager;
             VehicleTriadBridge bridge(manager);
             (void)bridge.BuildMultiplierSet("hatchet", kVehicleTriad_Armour, 1, nullptr);
         },
         "the multiplier set is written to a place"},
    });
}

}  // namespace
