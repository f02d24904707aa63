// The race configuration: "level.txt" and the catalogue the loader builds from the level folders, the
// levels' modules, the entity names, the "race_config" methods and the object's Lua global.
#include "game/race/config/CLuaRaceConfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/content/front/qv_Content.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/race_TestSupport.h"

namespace {

// A content folder of the test's ("[LEVELS]" its "Levels", "[CONTENT_PATHS]" the folder itself), whose
// scripts the context finds as modules, and the application with a settings store and setup data.
class RaceConfig : public qv_luacontext::ContextTest {
protected:
    // The body runs after the members exist, so the string table is ready for the text that
    // "txt.RACE_ONE" in a level file resolves to. Content has to be initialised and enabled before
    // a test mounts its folder.
    RaceConfig() {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        strings.SetString(u"The First Race", u"RACE_ONE");
    }
    // This body runs before any member is destroyed, so the content system is already shut down
    // when the catalogue goes. A destructor of the catalogue must therefore not depend on mounted
    // content.
    ~RaceConfig() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_ZipMemoryArchives_Clear();
    }

    // Files are written before the folder is mounted: the mount indexes what is there.
    void Level(const std::string& folderName, const std::string& text) { Script("Levels\\" + folderName + "\\level.txt", text); }
    // A fatal assertion in a helper leaves only the helper: if the folder fails to mount, the
    // section entries are not added, but the calling test carries on.
    void Mount() {
        ASSERT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "Data_Core\\Content", true, 1), 0);
        // As the application information file makes them: each section ends in the content root too.
        qv_Content_AddSectionEntry("LEVELS", "", "Default");
        qv_Content_AddSectionEntry("LEVELS", "Data_Core\\Content\\Levels", "levels");
        qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Core\\Content", "content");
    }
    // Every script and level file a test needs must be written before this call, because it mounts
    // and loads in one go.
    void Load() {
        Mount();
        config.Load(&lua);
    }
    // Looks up with find at both depths, so asking for an unknown name inserts nothing and gives
    // null. Keys are compared exactly, which means callers pass level names in lower case. The
    // pointer refers into the catalogue itself and lasts only as long as that entry.
    const CLuaRaceConfig::RaceList* Races(const std::string& environment, const std::string& level) const {
        const auto env = config.GetRaceTree().find(environment);
        if (env == config.GetRaceTree().end()) return nullptr;
        const auto races = env->second.find(level);
        return races == env->second.end() ? nullptr : &races->second;
    }
    // Keeps the order of the list, so comparisons made through it check the order of the races as
    // well as their ids.
    static std::vector<std::string> Ids(const CLuaRaceConfig::RaceList& races) {
        std::vector<std::string> ids;
        for (const RaceEntry& race : races) ids.push_back(race.id);
        return ids;
    }
    // "return <expression>" in the context, through tostring; "error: <text>" on failure.
    std::string Eval(const std::string& expression) {
        // The context's lock is held until the result has been turned into a string, so no other
        // holder of the lock can touch the Lua stack in between.
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        return qv_luatest::EvalIn(lua.GetLuaState(), expression);
    }

    // Members are destroyed in reverse order: the catalogue first, then the string table and the
    // application. The Lua context belongs to the base class and outlives all three, which the
    // catalogue needs because it has a global in that context.
    race_test_support::RaceApplication application;
    QV::StringTable strings;
    CLuaRaceConfig config;
};

// Sections pair with races by position. Of the three layer lines "checkpoints_only" makes no race,
// so two races remain, and the third name and the third id have no race to go to. "[Race_Layers]"
// is in mixed case to show that headers match whatever their case.
constexpr const char* kTownLevel =
    "// the town: two races\n"
    "[MAX_UPGRADE_PUPS]\n"
    "\n"
    "[Race_Layers]\n"
    "race01\n"
    "checkpoints_only\n"
    "RACE02\n"
    "[RACE_NAMES]\n"
    "txt.RACE_ONE\n"
    "Plain\n"
    "Third name\n"
    "[RACE_IDS]\n"
    "7\n"
    "99999999999\n"
    "3\n"
    "[RACE_IMAGES]\n"
    "thumbnail\n"
    "race\\pictures\\one\n"
    "Race\\pictures\\two\n"
    "[RACE_BACKGROUNDS]\n"
    "background_list\\dusk\n"
    "[RACE_WRITEUP]\n"
    "Through the market\n"
    "[ENVIRONMENT]\n"
    "city\n"
    "ignored second line\n";

// Works on the parser alone, with no folder mounted, so these results show what one file gives
// before the loader adds anything such as the "none" race.
TEST_F(RaceConfig, TheLevelFileGivesEachRaceItsLines) {
    qvScript* script = qv_Scripting_FromString(kTownLevel);
    ASSERT_NE(script, nullptr);
    const LevelFileContents town = RaceConfig_ReadLevelFile(script);
    // The script is closed before anything is checked, so the contents must own their strings and
    // not point into the script's buffer.
    qv_Scripting_Close(script);
    EXPECT_EQ(town.environment, "city");
    // The "race" prefix is matched without regard to case, but the id keeps the spelling of the
    // file: "RACE02" stays in capitals.
    ASSERT_EQ(Ids(town.races), (std::vector<std::string>{"race01", "RACE02"}));
    const RaceEntry& first = town.races[0];
    const RaceEntry& second = town.races[1];
    EXPECT_EQ(first.name, u"The First Race") << "a localisation tag";
    EXPECT_EQ(second.name, u"Plain") << "the line widened";
    EXPECT_EQ(first.number, 7);
    // 99999999999 is clamped to 2147483647 and not wrapped round to some unrelated number.
    EXPECT_EQ(second.number, INT32_MAX) << "past the 32-bit range: the bound";
    EXPECT_EQ(first.image, "race\\pictures\\one") << "a line not starting \"race\" uses up no race";
    EXPECT_EQ(second.image, "Race\\pictures\\two");
    EXPECT_EQ(first.backgroundList, "background_list\\dusk");
    // The backgrounds section has a single line, so it serves the first race and the second keeps
    // its default.
    EXPECT_EQ(second.backgroundList, RaceEntry::kDefaultBackgroundList);
    EXPECT_EQ(first.writeup, u"Through the market");
    EXPECT_TRUE(second.writeup.empty());
    EXPECT_FALSE(town.hasMaxUpgradePups) << "its header is followed directly by another header";
    EXPECT_TRUE(town.cutSections.empty());

    // A file without any section: the defaults.
    script = qv_Scripting_FromString("just = some text\n");
    const LevelFileContents empty = RaceConfig_ReadLevelFile(script);
    qv_Scripting_Close(script);
    EXPECT_EQ(empty.environment, "test");
    EXPECT_TRUE(empty.races.empty());
    // Numbers that are no numbers.
    script = qv_Scripting_FromString("[RACE_LAYERS]\nrace_a\n[RACE_IDS]\nseven\n[MAX_UPGRADE_PUPS]\n-12 pickups\n");
    // "seven" has no leading digits and gives 0, while "-12 pickups" is read up to the space with
    // its sign kept. The maximum is not raised to zero, and its flag tells a value that was given
    // from a section left empty.
    const LevelFileContents odd = RaceConfig_ReadLevelFile(script);
    qv_Scripting_Close(script);
    ASSERT_EQ(odd.races.size(), 1u);
    EXPECT_EQ(odd.races[0].number, 0) << "as atoi: no number is 0";
    EXPECT_TRUE(odd.hasMaxUpgradePups);
    EXPECT_EQ(odd.maxUpgradePups, -12);
}

TEST_F(RaceConfig, EveryLevelFolderIsAnEntryWithTheRaceNoneLast) {
    Level("Town", kTownLevel);
    Level("quarry", "[ENVIRONMENT]\ncity\n[RACE_LAYERS]\nrace_pit\n[MAX_UPGRADE_PUPS]\n12\n");
    // In name order alley sets the maximum to 4 and quarry then replaces it with 12. Town is read
    // after both, but its section holds no value, so the 12 stays.
    Level("Alley", "[RACE_LAYERS]\nrace_back\n[MAX_UPGRADE_PUPS]\n4\n");
    // The file is there only to make the folder exist. Without a level.txt the level still enters
    // the catalogue, under the default environment "test".
    Script("Levels\\Empty\\notes.txt", "a level folder without level.txt");
    Load();

    const CLuaRaceConfig::RaceList* town = Races("city", "town");
    ASSERT_NE(town, nullptr) << "level names are the folder names lower-cased";
    // The parser returned two ids for this same text, so "none" is added by the loader, after the
    // races of the file.
    EXPECT_EQ(Ids(*town), (std::vector<std::string>{"race01", "RACE02", "none"}));
    const CLuaRaceConfig::RaceList* empty = Races("test", "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Ids(*empty), std::vector<std::string>{"none"});
    EXPECT_EQ(empty->back().image, RaceEntry::kDefaultImage);
    // The -1 keeps "none" apart from a real race whose id could not be read, which gets 0.
    EXPECT_EQ(empty->back().number, -1);
    ASSERT_NE(Races("test", "alley"), nullptr);
    ASSERT_NE(Races("city", "quarry"), nullptr) << "two levels naming one environment share it";
    // The tree ends up as "city" with quarry and town, and "test" with alley and empty.
    EXPECT_EQ(config.GetRaceTree().size(), 2u);
    EXPECT_EQ(config.GetRaceTree().at("test").size(), 2u) << "the content root's folders are no levels";
    // The levels are read in the order of their lower-cased names, whatever the disk's order: the
    // maximum of the last one read with the section stays.
    EXPECT_EQ(config.GetMaxUpgradePups(), 12);

    EXPECT_EQ(config.FindRace("city", "town", "RACE02")->number, INT32_MAX);
    EXPECT_EQ(config.FindRace("city", "town", "race02"), nullptr) << "ids compare exactly";
    EXPECT_EQ(config.FindRace("City", "town", "race01"), nullptr);
    EXPECT_EQ(config.FindRace("city", "nowhere", "race01"), nullptr);
}

TEST_F(RaceConfig, EntityNamesAreTheLowerCasedNamesOfLevelsRacesEnvironmentsAndRules) {
    EXPECT_EQ(CLuaRaceConfig::HashEntityName(""), 84696351u);
    // Fixed numbers pin the hash function itself. The lookups further down hash with the same
    // function on both sides and would still pass if the algorithm changed.
    EXPECT_EQ(CLuaRaceConfig::HashEntityName("town"), 0x6E96B31Bu);
    Level("Town", kTownLevel);
    Level("Dunes", "[ENVIRONMENT]\nDesert\n");
    // Both ".lua" and ".lol" count as rules scripts, and the two "classic" files lead to the same
    // name. "a.lua" covers the shortest possible name, and "b.lu" an extension that is nearly
    // right.
    for (const char* rules : {"classic.lua", "classic.lol", "Fox_Hunt.lua", "a.lua", "b.lu", "notes.txt"})
        Script(std::string("Scripts\\game_rules\\") + rules, "-- rules");
    Load();

    std::set<std::string> names;
    for (const char* name : {"town", "dunes", "race01", "race02", "city", "desert", "classic", "fox_hunt", "a"}) {
        const std::string* found = config.FindEntityName(CLuaRaceConfig::HashEntityName(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, name);
    }
    // Hashing does not fold case, so the hash of "RACE02" differs from that of the stored "race02"
    // and finds nothing. Callers must lower-case a name before hashing it.
    EXPECT_EQ(config.FindEntityName(CLuaRaceConfig::HashEntityName("RACE02")), nullptr) << "entered lower-cased";
    EXPECT_EQ(config.FindEntityName(CLuaRaceConfig::HashEntityName("b")), nullptr) << "not a rules script";

    // Through Lua: a name hashes as given, a hash with the top bit set travels as a negative integer.
    EXPECT_EQ(Eval("race_config:get_hash_for_entity('FROZEN')"), "-1718870639");
    EXPECT_NE(Eval("race_config:get_hash_for_entity('Town')"), Eval("race_config:get_hash_for_entity('town')"));
    EXPECT_EQ(Eval("race_config:get_hash_for_entity('race01')"), "-507192283");
    // The hash of "race01" is 3787775013 unsigned and reaches Lua as -507192283. The way back must
    // turn the negative number into the same 32 bits, or the lookup would miss.
    EXPECT_EQ(Eval("race_config:get_name_for_entity_hash(race_config:get_hash_for_entity('race01'))"), "race01");
    // Counting the results with select tells "returned nothing" from "returned nil", which a plain
    // comparison with nil could not.
    EXPECT_EQ(Eval("select('#', race_config:get_name_for_entity_hash(12345))"), "0") << "an unknown hash: no result";
}

TEST_F(RaceConfig, TheMethodsLookTheCatalogueUpWithoutChangingIt) {
    Level("Town", kTownLevel);
    Level("quarry", "[ENVIRONMENT]\ncity\n[RACE_LAYERS]\nrace_pit\n[RACE_NAMES]\nPit\n[RACE_WRITEUP]\nDown\n");
    Level("Dunes", "[RACE_LAYERS]\nrace_sand\n[RACE_NAMES]\nSand\n");
    Load();

    // The environments come back as separate results, which the braces gather into a table; the
    // levels and races below each arrive as one table.
    EXPECT_EQ(Eval("table.concat({race_config:get_environments()}, ',')"), "city,test");
    EXPECT_EQ(Eval("table.concat(race_config:get_levels('CITY'), ',')"), "quarry,town") << "lower-cased first";
    EXPECT_EQ(Eval("table.concat(race_config:get_races('City', 'Town'), ',')"), "race01,RACE02,none");
    EXPECT_EQ(Eval("race_config:get_race_name('city', 'town', 'race01')"), "The First Race");
    EXPECT_EQ(Eval("race_config:get_writeup('city', 'town', 'race01')"), "Through the market");
    EXPECT_EQ(Eval("race_config:get_image('city', 'town', 'RACE02')"), "Race\\pictures\\two");
    EXPECT_EQ(Eval("race_config:get_background_list('city', 'town', 'RACE02')"), "background_list\\defaults");
    // Only the list methods lower-case their arguments. The methods for a single race compare as
    // given, so 'City' fails here although get_races accepts it.
    EXPECT_EQ(Eval("race_config:get_race_name('City', 'town', 'race01')"), "nil") << "no case change";
    EXPECT_EQ(Eval("race_config:get_race_name('city', 'town', 'race99')"), "nil");

    // Unknown names give empty tables and leave no entries behind.
    EXPECT_EQ(Eval("#race_config:get_levels('desert')"), "0");
    EXPECT_EQ(Eval("#race_config:get_races('city', 'nowhere')"), "0");
    EXPECT_EQ(Eval("#race_config:get_races('desert', 'town')"), "0");
    // Checked after the failed lookups on purpose: a lookup through the map's index operator would
    // have added "desert" to the tree and "nowhere" to the city.
    EXPECT_EQ(config.GetRaceTree().size(), 2u);
    EXPECT_EQ(config.GetRaceTree().at("city").size(), 2u);

    // "get_config": every race with a name and a write-up, "none" never.
    const std::string rows = "(function() local out = {} for i, r in ipairs(race_config:get_config()) do "
                             "out[i] = r.environment .. '/' .. r.level .. '/' .. r.race .. '/' .. tostring(r.name) .. '/' "
                             ".. tostring(r.writeup) .. '/' .. r.image .. '/' .. r.background_list end "
                             "return table.concat(out, ';') end)()";
    // RACE02 and race_sand have names but no write-up, so both are left out. The remaining rows
    // follow the order of the tree, with quarry before town.
    EXPECT_EQ(Eval(rows), "city/quarry/race_pit/Pit/Down/race\\default_race/background_list\\defaults;"
                          "city/town/race01/The First Race/Through the market/race\\pictures\\one/background_list\\dusk");

    // The setters write the game settings.
    ASSERT_EQ(Eval("(function() race_config:set_environment('city') race_config:set_level('town') "
                   "race_config:set_race('race01') return 1 end)()"),
              "1");
    EXPECT_EQ(GameSetup_ReadText(SettingKeys::environment()), "city");
    // The same write is checked from two sides, through the settings key and in the application's
    // setup data.
    EXPECT_EQ(application.setup.environment, "city");
    EXPECT_EQ(GameSetup_GetLevel(), "town");
    EXPECT_EQ(GameSetup_GetRace(), "race01");
    // The binding's checks.
    EXPECT_NE(Eval("race_config.get_levels('city')").find("did you type '.' instead of ':'"), std::string::npos);
    EXPECT_NE(Eval("race_config:get_non_repeat_random_race_index()").find("[expected qvS32]"), std::string::npos);
    // The expected time is cut to 32 bits and read as signed, so past 2147483647 it turns negative
    // instead of leaving the range. The five seconds allow for the time between the two clock
    // readings.
    const double now = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr))));
    EXPECT_NEAR(std::stod(Eval("race_config:get_time_from_epoch()")), now, 5.0);
}

TEST_F(RaceConfig, NonRepeatingPicksNeverGiveThePreviousPickOfTheirKind) {
    Load();
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated.
    qv_Random_SetSeed(12345);
    std::string previous;
    for (int i = 0; i < 200; ++i) {
        const std::string pick = Eval("race_config:get_non_repeat_random_race_index(4)");
        const int value = std::stoi(pick);
        EXPECT_GE(value, 1);
        EXPECT_LE(value, 4);
        EXPECT_NE(pick, previous) << "call " << i;
        previous = pick;
    }
    // The mode picks keep their own previous value: the first compares against 0, so any value may come.
    std::set<std::string> modes;
    // With two values and no repeats the picks must alternate, so both values are certain after
    // two calls and the result does not depend on luck.
    for (int i = 0; i < 50; ++i) modes.insert(Eval("race_config:get_non_repeat_random_mode_index(2)"));
    EXPECT_EQ(modes, (std::set<std::string>{"1", "2"}));
    for (int i = 0; i < 20; ++i) {
        // A previous value of -5 lies outside the range and excludes nothing, so both 0 and 1 may
        // come. With 1 as the previous value only 0 is left.
        const std::int32_t zero = CLuaRaceConfig::PickNonRepeatRandom(0, -5);
        EXPECT_TRUE(zero == 0 || zero == 1) << "a count of 0 picks between 0 and 1";
        EXPECT_NE(CLuaRaceConfig::PickNonRepeatRandom(0, 1), 1);
    }
    // With a single value there is nothing else to pick, so the rule against repeats has to give
    // way; redrawing until the value differs would never end.
    EXPECT_EQ(CLuaRaceConfig::PickNonRepeatRandom(1, 1), 1) << "the only value returns even when it repeats";
    EXPECT_EQ(CLuaRaceConfig::PickNonRepeatRandom(1, 0), 1);
}

TEST_F(RaceConfig, EachEnvironmentsModuleRunsOnceUnderItsNameAndAMissingOneIsReported) {
    Level("Town", kTownLevel);
    Level("Avenue", "[ENVIRONMENT]\ncity\n");
    Level("Dunes", "[ENVIRONMENT]\ndesert\n");
    // The modules sit in the level folders (whose names the module names give in lower case).
    Script("Levels\\Avenue\\environment.lua",
           "module('levels.avenue.environment', environment_config)\nname = 'The City'\n");
    // A trap: levels are read in name order, so avenue supplies the module for "city", and this
    // error shows up in the printed text only if town's module is run as well.
    Script("Levels\\Town\\environment.lua", "error('the first level of the environment is avenue')\n");
    // Unlike the environment module, this one is run per level, so it takes effect although town
    // is not the first level of its environment.
    Script("Levels\\Town\\powerups.lua", "powerups_of_town = true\n");
    Load();
    EXPECT_EQ(Eval("EnvironmentConfig.city.name"), "The City");
    // The length operator does not count string keys, so the 1 shows that the configuration has a
    // numbered entry beside the one named "city".
    EXPECT_EQ(Eval("#EnvironmentConfig"), "1") << "desert's module is missing: no configuration";
    EXPECT_NE(Printed().find("levels.dunes.environment"), std::string::npos) << Printed();
    EXPECT_EQ(Printed().find("the first level of the environment"), std::string::npos) << Printed();
    EXPECT_EQ(Eval("powerups_of_town"), "true") << "the optional powerups module of each level runs";
    EXPECT_NE(Races("desert", "dunes"), nullptr) << "loading went on";
}

TEST_F(RaceConfig, ALineTooLongForTheReaderEndsOnlyItsSection) {
    const std::string name(1100, 'n');
    // The 1100-character line is the second name, and the ids come after it. That shows whether
    // reading resumes at the next header once a section has been cut short.
    Level("Town", "[RACE_LAYERS]\nrace01\nrace02\n[RACE_NAMES]\nFirst\n" + name + "\n[RACE_IDS]\n5\n6\n");
    Level("Quiet", "[ENVIRONMENT]\nCountry\n");
    const std::string log = folder.Path() + "/diagnostics.txt";
    core_test::LogTo(log);
    Load();
    // The log is closed before it is read, so everything written during loading is in the file.
    qv_Log_CloseFile();
    const std::string text = core_test::ReadFile(log);
    // The log state is reset before the first fatal assertion, so a failure below cannot leave
    // later tests writing to this test's file.
    qv_Log_ResetState();
    const CLuaRaceConfig::RaceList* town = Races("test", "town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->at(0).name, u"First");
    // The long line is dropped and not shortened: the second race exists but has an empty name.
    EXPECT_TRUE(town->at(1).name.empty());
    EXPECT_EQ(town->at(1).number, 6) << "the other sections load";
    EXPECT_NE(text.find("Level town: a line of level.txt longer than 1022 characters ends its section [RACE_NAMES]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Level quiet: the environment \"Country\" has capital letters"), std::string::npos) << text;
}

TEST_F(RaceConfig, TheGlobalLivesInTheMenusAndGoesWithTheObject) {
    CGameUI ui;
    // The application must know the menus before the catalogue loads, because Load without an
    // argument puts the global into the menus' context.
    application.gameUI = &ui;
    ui.Start();
    QV::CLua* menus = ui.GetLuaContext();
    ASSERT_NE(menus, nullptr);
    {
        // A separate object in its own scope, so that its destructor runs while the menus are
        // still alive and its effect on their context can be checked.
        CLuaRaceConfig menusConfig;
        Mount();
        menusConfig.Load();
        // MenusRun gives an empty text on success, so a failed assert inside the Lua code appears
        // here as the difference.
        EXPECT_EQ(core_test::MenusRun(ui, "assert(race_config ~= nil and #race_config:get_races('x', 'y') == 0)"), "");
        EXPECT_EQ(core_test::MenusRun(ui, "assert(EnvironmentConfig ~= nil and environment_config ~= nil)"), "");
    }
    EXPECT_EQ(core_test::MenusRun(ui, "assert(race_config == nil)"), "");
    // The menus are local to this test while the application belongs to the fixture and lives
    // longer, so the pointer is cleared before it would dangle.
    application.gameUI = nullptr;
}

}  // namespace
