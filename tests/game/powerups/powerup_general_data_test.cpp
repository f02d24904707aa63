// The powerup general data: its script registration, the module's table proxy (price tiers written,
// read back and listed; the substitution list as a tree), tier look-ups and substitutions by category.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/tuning/tuning_test_support.h"

namespace {

// The module hands its table to the data and keeps it as the global "general".
constexpr const char* kModule =
    "local t = {}\n"
    "powerup_general_data(t)\n"
    "_G.general = t\n";

class PowerupGeneralData : public qv_tuningtest::TuningTest {
protected:
    void Register(const std::string& body = "") {
        Script("powerups\\general_data.lua", std::string(kModule) + body);
        manager = std::make_unique<CPowerupGeneralDataManager>();
        manager->RegisterLua(&Lua());
    }
    CPowerupGeneralData& Data() { return manager->GetData(); }

    std::unique_ptr<CPowerupGeneralDataManager> manager;
};

TEST_F(PowerupGeneralData, RegistrationDefinesTheConstantsTheInterfaceAndLoadsTheModule) {
    Register("general.price_tiers = {{100, 2}}\n");
    EXPECT_EQ(Eval("excluding_from.groups_only, excluding_from.single_powerups_only, excluding_from.both"), "0,1,3");
    EXPECT_EQ(Eval("PowerupGeneralDataManagerLuaInterface ~= nil, type(powerup_general_data)"), "true,function");
    ASSERT_EQ(Data().GetTiers().size(), 1u);
    // The binding's error for a non-table.
    ExpectOutcome("powerup_general_data(5)", "expected table");
}

TEST_F(PowerupGeneralData, PriceTiersAreAppendedReadBackAndListed) {
    Register();
    Do("general.price_tiers = {{100, 2}, {250, 5}}");
    EXPECT_EQ(Data().GetTierFirst(1), 100);
    EXPECT_EQ(Data().GetTierSecond(1), 2);
    EXPECT_EQ(Data().GetTierFirst(2), 250);
    EXPECT_EQ(Data().GetTierSecond(2), 5);
    for (const int outside : {0, -1, 3}) {
        EXPECT_EQ(Data().GetTierFirst(outside), -1) << outside;
        EXPECT_EQ(Data().GetTierSecond(outside), -1) << outside;
    }
    EXPECT_EQ(Eval("general.price_tiers[100], general.price_tiers[250], general.price_tiers[1]"), "2,5,nil");
    EXPECT_EQ(Eval("tostring(general)"), "100 \t2 \t250 \t5 \t\r");
    EXPECT_EQ(Eval("general.PRICE_TIERS[250]"), "5") << "field names without case";
    EXPECT_EQ(Eval("general.something_else"), "nil");

    // A short inner table is padded with 0, a value that is not a table adds nothing, and a second
    // assignment appends.
    Do("general.price_tiers = {{100}, 7, {}}");
    ASSERT_EQ(Data().GetTiers().size(), 4u);
    EXPECT_EQ(Data().GetTiers()[2], std::make_pair(100, 0));
    EXPECT_EQ(Data().GetTiers()[3], std::make_pair(0, 0));
    Do("general.price_tiers = {{300, 1}}");
    EXPECT_EQ(Data().GetTiers().size(), 5u);
    ExpectOutcome("general.price_tiers = 5", "expected table");
}

TEST_F(PowerupGeneralData, TheSubstitutionListIsKeptAsATree) {
    Register();
    Do("general.powerup_substitution_list = {WEAPONS = {{'ROCKET', 'NITRO', excluding_from.both}}}");
    std::string name = "ROCKET";
    EXPECT_TRUE(Data().FindSubstitute("WEAPONS", "ROCKET", name, kPowerupExcludeSinglesOnly));
    EXPECT_EQ(name, "NITRO");
    EXPECT_EQ(Eval("general.powerup_substitution_list.WEAPONS[1][2]"), "NITRO");
    // Assigning replaces the tree.
    Do("general.powerup_substitution_list = {}");
    EXPECT_FALSE(Data().FindSubstitute("WEAPONS", "ROCKET", name, kPowerupExcludeBoth));
}

TEST_F(PowerupGeneralData, FindSubstituteWalksTheEntriesOfTheName) {
    Register();
    struct Case {
        const char* list;
        int context;
        bool found;
        const char* name;  // the in/out name afterwards (it starts as "A")
    };
    const Case cases[] = {
        {"{C = {{'A', 'B', 1}}}", 1, true, "B"},
        {"{C = {{'A', 'B', 1}}}", 0, false, "A"},
        {"{C = {{'A', 'B', 3}}}", 0, true, "B"},
        {"{C = {{'A', 'B', true}}}", 1, true, "B"},
        {"{C = {{'A', 'B'}}}", 0, true, "B"},
        {"{C = {{'A', 'B'}}}", 2, true, "B"},
        // A kind-less entry only while there is no result: the first taken stays.
        {"{C = {{'A', 'B', 1}, {'A', 'D'}}}", 1, true, "B"},
        // An entry whose substitute is the current name resets the result, so a later kind-less entry is
        // taken.
        {"{C = {{'A', 'B', 1}, {'X', 'B', 'A'}, {'A', 'D'}}}", 1, true, "D"},
        {"{C = {{'A'}}}", 1, false, "A"},
        {"{OTHER = {{'A', 'B'}}}", 1, false, "A"},
        {"{C = {{'Z', 'B'}}}", 1, false, "A"},
    };
    for (const Case& c : cases) {
        Do(std::string("general.powerup_substitution_list = ") + c.list);
        std::string name = "A";
        EXPECT_EQ(Data().FindSubstitute("C", "A", name, c.context), c.found) << c.list << " in " << c.context;
        EXPECT_EQ(name, c.name) << c.list << " in " << c.context;
    }
}

TEST_F(PowerupGeneralData, TheProxyOutlivingTheDataRaisesInsteadOfReachingIt) {
    Register();
    Do("general.price_tiers = {{1, 2}}");
    manager.reset();
    ExpectOutcome("general.price_tiers = {{3, 4}}", "Invalid object reference passed to C++");
    ExpectOutcome("powerup_general_data({})", "Invalid object reference passed to C++");
}

}  // namespace
