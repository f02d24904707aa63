// Game balancing: the script hands its table over and fills it, values by tier and difficulty with the first
// tier as the fall-back, network play at "medium", the Lua object's two methods, the upgrade token chance,
// and the sample data's balancing script.
#include "game/rules/balancing/CGameBalancingManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/core/core_test_support.h"
#include "game/core/current_race_double.h"
#include "game/core/network/ScriptTable.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "tests/support/system/log_capture.h"

namespace {

using qv_luacontext::ContextTest;

// Key "k": tier 1 at every difficulty (1 to 4), tier 3 for "hard" only (30); a table entry "t" in tier 1
// and a dotted key "group.inner".
const char* const kTieredScript =
    "local t = {_NAME = 'balancing test'}\n"
    "game_balancing(t)\n"
    "t.tiers = {\n"
    "  [1] = { k = {easy = {v = 1}, medium = {v = 2}, hard = {v = 3}, nightmare = {v = 4}},\n"
    "          n = {easy = 5, medium = 5, hard = 5, nightmare = 5},\n"
    "          group = {inner = {easy = {v = 7}, medium = {v = 8}}} },\n"
    "  [3] = { k = {hard = {v = 30}} },\n"
    "}\n";

class Balancing : public ContextTest {
protected:
    void Load(const std::string& source) {
        Script("scripts\\game_balancing.lua", source);
        manager.Init(&lua);
        ASSERT_NE(manager.GetTable(), nullptr) << "the script handed its table over";
    }
    // The "v" field of the key's value, -1 when the key is not found.
    double V(const char* key) {
        QV::CDataObject value;
        if (!GameBalancing_GetValue(key, &value)) return -1;
        const QV::CDataObject* v = value.FindPath("v");
        return v ? (v->GetType() == QV::CDataObject::kInt ? v->GetInt() : v->GetDouble()) : -2;
    }

    CGameBalancingManager manager;
};

TEST_F(Balancing, ValuesComeFromTheCurrentTierOrElseTheFirst) {
    Load(kTieredScript);
    struct Case {
        std::int32_t tier;
        std::uint32_t difficulty;
        double value;
    };
    const Case cases[] = {
        {3, 1, 1},    // tier 3 has no "easy": tier 1's
        {3, 3, 30},   // tier 3's own "hard"
        {0, 3, 3},    // no tier 0
        {1, 4, 4},
        {2, 2, 2},    // no tier 2
        {-7, 2, 2},   // a negative tier
        {2000000000, 2, 2},
    };
    for (const Case& c : cases) {
        manager.SetTier(c.tier);
        manager.SetDifficulty(c.difficulty);
        EXPECT_EQ(V("k"), c.value) << "tier " << c.tier << ", difficulty " << c.difficulty;
    }
    // The tier look-ups make nothing: the list holds tiers 1 and 3 only.
    bool found = false;
    const QV::CDataObject* tiers = manager.GetTable()->FindField("tiers", &found);
    ASSERT_TRUE(found);
    EXPECT_LE(tiers->GetListedChildren().size(), 4u);
    EXPECT_EQ(manager.GetTier(), 2000000000);

    manager.SetTier(1);
    manager.SetDifficulty(1);
    EXPECT_EQ(V("group.inner"), 7) << "a dotted key";
    manager.SetDifficulty(3);
    EXPECT_EQ(V("group.inner"), -1) << "no entry for the difficulty in either tier";
    EXPECT_EQ(V("missing"), -1);
    EXPECT_EQ(manager.GetDifficulty(), "hard");
    manager.SetDifficulty(9);
    EXPECT_EQ(manager.GetDifficulty(), "hard") << "an unknown number leaves the name";
    QV::CDataObject number;
    ASSERT_TRUE(GameBalancing_GetValue("n", &number));
    EXPECT_EQ(number.GetType(), QV::CDataObject::kInt);
    EXPECT_EQ(number.GetInt(), 5);
}

TEST_F(Balancing, ANetworkRaceReadsTheMediumValues) {
    Load(kTieredScript);
    manager.SetDifficulty(4);
    EXPECT_EQ(V("k"), 4);
    {
        core_test::CurrentRaceDouble race(0, true);
        EXPECT_EQ(V("k"), 2) << "nightmare at home, medium in the session";
        race.session = false;
        EXPECT_EQ(V("k"), 4);
    }
    // Outside a race the network game says whether this is network play.
    CZorvProperties menus;
    qv_Properties_SetGlobal(&menus);
    {
        QV::NetworkGame network;
        EXPECT_EQ(V("k"), 4);
        network.SetInNetworkGame(true);
        EXPECT_EQ(V("k"), 2) << "in a network game";
        network.SetInNetworkGame(false);
        EXPECT_EQ(V("k"), 4);
    }
    qv_Properties_SetGlobal(nullptr);
}

TEST_F(Balancing, WithoutADifficultyTiersOrTableNothingIsFound) {
    EXPECT_EQ(V("k"), -1) << "no table yet";
    Load(kTieredScript);
    EXPECT_EQ(V("k"), -1) << "no difficulty set yet";
    // A table without "tiers"; a strict one says so.
    Run("local t = {_NAME = 'no tiers'} game_balancing(t) t.other = {}");
    ASSERT_EQ(manager.GetTable()->GetName(), "no tiers");
    manager.SetDifficulty(2);
    EXPECT_EQ(V("k"), -1);
    qv_test::LogCapture log;
    manager.GetTable()->SetStrict();
    EXPECT_EQ(V("k"), -1);
    EXPECT_EQ(log.Count("Script access error 'no tiers' Invalid field 'tiers'"), 1) << log.Lines();
    EXPECT_EQ(CGameBalancingManager::Get(), &manager) << "the manager the values come from";
}

TEST_F(Balancing, TheLuaObjectSwitchesTheTierAndReadsWholeEntries) {
    Load(kTieredScript);
    manager.SetDifficulty(3);
    Run("game_balancing_manager:set_current_game_balancing_tier(3)");
    EXPECT_EQ(manager.GetTier(), 3);
    EXPECT_EQ(Run("local e = game_balancing_manager:get_tier_item('k') print(type(e), e.v)"), "table\t30\n");
    EXPECT_EQ(Run("print(game_balancing_manager:get_tier_item('n'))"), "nil\n") << "a number node";
    EXPECT_EQ(Run("print(select('#', game_balancing_manager:get_tier_item('missing')))"), "0\n") << "no result";
    EXPECT_EQ(Run("print(select('#', game_balancing_manager:get_tier_item()))"), "0\n") << "the empty key";
    Run("game_balancing_manager:set_current_game_balancing_tier()");
    EXPECT_EQ(manager.GetTier(), 0);
    // The table handed over later replaces the first; the first table's captured keys stop working.
    EXPECT_EQ(Run("local t = {_NAME = 'second'} game_balancing(t) t.tiers = {[1] = {k = {hard = {v = 9}}}}"), "");
    EXPECT_EQ(manager.GetTable()->GetName(), "second");
    EXPECT_EQ(V("k"), 9);
}

TEST_F(Balancing, TheUpgradeTokenChance) {
    core_test::TestApplication application;
    // The game parameters register their class with the game's script context.
    PropertyClassRegistry_Reset();
    QV::CXMLScriptContext context(&lua);
    qv_Lua_SetGameScriptContext(&context);
    CGameParameters parameters;
    GameParameters_PublishForRace(&parameters);
    parameters.UpgradePups_CurrentCarWeighting = 0.5f;
    parameters.UpgradePups_OtherCarFillFactor = 0.5f;
    parameters.UpgradePups_OverallFactor = 0.1f;
    parameters.UpgradePups_MinFactorWhenYouNeedSome = 0.2f;
    struct Case {
        const char* name;
        std::int32_t a, b, c, d;
        float chance;
    };
    // t = ((1 - F) x avg + F x c - a) x (1 - W) + W x (b - a); p = S x t, clamped to 0..1, raised to M while
    // no token is held and upgrades are missing on this car (or a career is under way).
    const Case cases[] = {
        {"S x t of 0.05 raised to M", 0, 1, 0, 0, 0.2f},  // t = 0.5
        {"one token held: S x t of 0.05 stays", 1, 2, 1, 1, 0.05f},  // t = 0 x 0.5 + 0.5 x 1
        {"no other cars: only F x c enters", 0, 0, 4, 0, 0.1f},      // t = 2 x 0.5; nothing missing here
        {"a car that needs upgrades gets at least M", 0, 1, 4, 0, 0.2f},
        {"nothing missing: 0", 0, 0, 0, 3, 0.0f},
        {"clamped to 1", 0, 30, 40, 1, 1.0f},
        {"clamped to 0", 5, 0, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(manager.UpgradeTokenChance(c.a, c.b, c.c, c.d), c.chance, 1e-6f) << c.name;
    }
    application.forceUpgradePowerups = true;
    EXPECT_FLOAT_EQ(manager.UpgradeTokenChance(3, 0, 0, 0), 1.0f) << "the command line's override";
    GameParameters_PublishForRace(nullptr);
    qv_Lua_SetGameScriptContext(nullptr);
}

// The career level is the local profile's current level of the career the menus name; without a profile
// it stays as it was.
TEST_F(Balancing, TheCareerLevelIsTheLocalProfilesLevelOfTheCurrentCareer) {
    core_test::TestApplication application;
    CZorvProperties settings;
    application.settings = &settings;
    GameSetup_WriteText(SettingKeys::career_current(), "main");
    EXPECT_EQ(Game_GetCurrentCareerNode(), 0);
    manager.UpdateCareerLevel();
    EXPECT_EQ(manager.GetCareerLevel(), 0);

    PlayerProfile::CPDManager profiles;
    application.profileManager = &profiles;
    PlayerProfile::CProfile* profile = profiles.Fetch({0, u"Ann", 256});
    EXPECT_EQ(Game_GetCurrentCareerNode(), 0) << "a career the slot has not begun";
    profile->GetActiveSlot()->GetMiscTable("career_saves.main").FindNamed("current_level", true)->SetInt(4);
    EXPECT_EQ(Game_GetCurrentCareerNode(), 4);
    manager.UpdateCareerLevel();
    EXPECT_EQ(manager.GetCareerLevel(), 4);
    profile->SetActiveSlot(2, false);
    EXPECT_EQ(Game_GetCurrentCareerNode(), 0) << "another slot, another career";
    application.profileManager = nullptr;
    manager.UpdateCareerLevel();
    EXPECT_EQ(manager.GetCareerLevel(), 4) << "without a profile the level stays";
}

TEST_F(Balancing, TheSampleScriptGivesEveryValueTheRaceCaches) {
    const std::string path = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/game_balancing.lua";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "the sample balancing script";
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Load(source);
    const std::pair<const char*, const char*> keys[] = {
        {"AI_attackers_timer", "time"}, {"AI_attackers_count", "count"}, {"AI_opportunistic_timer", "time"},
        {"AI_speed_factor", "factor"}, {"AI_speed_cap", "speed"}, {"node1_repair_factor", "factor"},
        {"node1_recovery_factor", "factor"}, {"node1_human_to_AI_damage_factor", "factor"},
        {"node1_AI_to_human_damage_factor", "factor"}, {"node1_AI_attackers_timer", "time"},
        {"node1_AI_attackers_count", "count"}, {"node1_AI_opportunistic_timer", "time"},
        {"node1_AI_speed_factor", "factor"}, {"node1_AI_speed_cap", "speed"}, {"damage_master_factor", "factor"},
        {"damage_human_base_factor", "factor"}, {"damage_AI_base_factor", "factor"},
        {"damage_human_to_world_SP", "factor"}, {"damage_human_to_world_MP", "factor"}, {"damage_AI_to_world", "factor"},
        {"damage_human_to_accessory", "factor"}, {"damage_AI_to_accessory", "factor"}, {"damage_human_to_AI", "factor"},
        {"damage_AI_to_human", "factor"}, {"damage_AI_to_AI", "factor"}, {"damage_human_to_human", "factor"},
        {"MP_TRIAD_limits", "min_armour"}, {"MP_TRIAD_limits", "max_offensive"}, {"AI_TRIAD", "armour"},
        {"AI_TRIAD", "offensive"}, {"crumpling_repair_per_unit", "credits"}, {"reattach_repair", "credits"},
        {"split_meld_repair", "factor"}, {"missing_wheel_repair", "credits"}, {"bent_axle_wheel_repair", "credits"},
        {"missing_tyre_repair", "credits"}, {"derimmed_tyre_repair", "credits"}, {"punctured_tyre_repair", "credits"},
        {"car_respawning", "credits"}, {"car_unwasting", "credits"}, {"SP_powerup_respawn_factor", "factor"},
    };
    for (std::uint32_t difficulty = 1; difficulty <= 4; ++difficulty) {
        manager.SetDifficulty(difficulty);
        for (const auto& [key, field] : keys) {
            QV::CDataObject value;
            ASSERT_TRUE(GameBalancing_GetValue(key, &value)) << key << " at " << manager.GetDifficulty();
            EXPECT_NE(value.FindPath(field), nullptr) << key << "." << field << " at " << manager.GetDifficulty();
        }
    }
    EXPECT_EQ(Game_GetCurrentCareerNode(), 0) << "no profile";
}

}  // namespace
