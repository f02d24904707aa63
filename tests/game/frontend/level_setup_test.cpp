// The level set-up manager: which placements a race loads (the exclusion rule and the exclusion tables),
// the sections of the level text file, a load of a level folder written here, and the set-up scripts that
// declare a level's placements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "../core/current_race_double.h"
#include "game/core/race/CLoadTimingTable.h"
#include "game/frontend/levelsetup/CAccessoryExclusionFilter.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"
#include "game/frontend/levelsetup/LevelSetupScripts.h"
#include "game/levels/CGameTrack.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

#include <lua.hpp>

namespace {

// Follows a level's set-up from its inputs to the placements and settings it leaves on a track.
// The first tests take the exclusion filter and the level text reader alone. The LevelLoad tests
// then run whole loads on a small folder written to disk, where the race name, the excluded names
// and the minimal flag decide which placements end up enabled, and a current race's table records
// the steps. The last group feeds set-up modules to a Lua state and watches a placement map shared
// by the manager and the scripts.
TEST(AccessoryExclusion, RaceLayersBelongToTheirRaceAndExcludedNamesStayOut) {
    // The excluded names are given in lower case, while the cases below vary the letter case of
    // the placement's type and layer.
    const std::set<std::string> types = {"barrel"};
    const std::set<std::string> layers = {"decor"};
    struct Case {
        const char* race;
        const char* type;
        const char* layer;
        bool loaded;
    };
    // The race "all" takes every row it appears in, even a Barrel on the Decor layer with both
    // names excluded. For a named race, a layer named after another race is refused, and
    // "racetrack" shows that such a layer needs no number. "Level" is an ordinary layer and passes
    // unless the type is excluded.
    const Case cases[] = {
        {"RACE2", "crate", "race2", true},   {"all", "crate", "race2", true},   {"race1", "crate", "race2", false},
        {"race1", "crate", "Level", true},   {"race1", "BARREL", "Level", false}, {"all", "Barrel", "Decor", true},
        {"race1", "crate", "DECOR", false},  {"racetrack", "crate", "RaceTrack", true},
        {"race1", "crate", "racetrack", false},
    };
    for (const Case& c : cases) {
        const CAccessoryExclusionFilter filter(c.race, types, layers);
        EXPECT_EQ(filter.Accepts(c.type, c.layer), c.loaded) << c.race << " " << c.type << " " << c.layer;
    }
}

// The level text read into a track whose race is "race1".
struct LevelText {
    // Reads the text into a fresh track. The race name goes in first because the sections choose
    // their entries by it, and the lump name starts as "before" so that a text which sets none can
    // be told from one that does.
    explicit LevelText(const std::string& text) {
        track.SetRaceName("race1");
        track.SetLumpName("before");
        qvScript* script = qv_Scripting_FromString(text);
        CLevelSetupManager::ReadLevelText(track, script);
        qv_Scripting_Close(script);
    }
    CGameTrack track;
};

TEST(LevelTextFile, TheSectionsSetTheLumpIntrosSetUpAndFlagMan) {
    qv_File_Init();
    // Must be alive before the loop, since the messages counted after it are logged while the
    // cases are read.
    qv_test::LogCapture log;
    struct Case {
        const char* text;
        const char* lump;
        std::vector<std::string> intros;
        const char* setup;
        float flagmanZ;
    };
    // An INTROS section without an entry for race1 gives the default intro, whereas a text with no
    // such section leaves the list empty. A LUMP heading followed directly by another heading
    // keeps the earlier name. The set-up name stays "setup" unless the race's own entry replaces
    // it, even when another race's entry comes first.
    const Case cases[] = {
        {"[LUMP]\r\nquarry_lump\r\n", "quarry_lump", {}, "setup", 0.0f},
        {"[LUMP]\r\n[INTROS]\r\n<race2>\r\nx.rba\r\n", "before", {"default_intro.rba"}, "setup", 0.0f},
        {"[INTROS]\r\n<race1>\r\nsweep.rba\r\nclose.rba\r\n<race2>\r\nother.rba\r\n", "before",
         {"sweep.rba", "close.rba"}, "setup", 0.0f},
        {"[VIDEO]\r\n", "before", {}, "setup", 0.0f},
        {"[CUSTOM_SETUP]\r\n<race2>\r\nwrong\r\n<race1>\r\nnight_setup\r\n", "before", {}, "night_setup", 0.0f},
        {"[FLAGMAN_OFFSET]\r\n<race1>\r\n1.5, 2, -3\r\n", "before", {}, "setup", -3.0f},
        // An offset that is not three finite numbers is ignored (logged): it would place the flag man nowhere.
        {"[FLAGMAN_OFFSET]\r\n<race1>\r\n1.5, nan, -3\r\n", "before", {}, "setup", 0.0f},
        {"[FLAGMAN_OFFSET]\r\n<race1>\r\n1e999, 2, -3\r\n", "before", {}, "setup", 0.0f},
        {"// nothing\r\n", "before", {}, "setup", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LevelText level(c.text);
        EXPECT_EQ(level.track.GetLumpName(), c.lump);
        EXPECT_EQ(level.track.GetIntros(), c.intros);
        EXPECT_EQ(level.track.GetSetupName(), c.setup);
        // Comparing z is enough to tell a stored offset from an ignored one: the valid row gives
        // -3 and both refused rows stay at 0.
        EXPECT_EQ(level.track.GetFlagmanOffset().z, c.flagmanZ);
    }
    EXPECT_EQ(qv_test::LogCapture::Count("Could not load level lump quarry_lump"), 1) << "the named lump is loaded";
    // One message for the nan row and one for 1e999, which overflows to infinity. The count covers
    // the whole table, so adding another bad offset changes it.
    EXPECT_EQ(qv_test::LogCapture::Count("level: the FLAGMAN_OFFSET of race1 is not three finite numbers, ignored"), 2);
    // Movie names come from the level: one that leaves the movies folder is refused before any look-up.
    LevelText movies("[VIDEO]\r\n..\\..\\secret.bik\r\n");
    EXPECT_EQ(qv_test::LogCapture::Count("Level movie name '..\\..\\secret.bik' refused"), 1);
}

// Creates the parent folders first, because ofstream does not. Binary mode keeps the \r\n endings
// exactly as given, and the temporary stream closes at the end of the statement, so the file is
// complete before the next step reads it.
void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A level folder "Quarry": its text file (found as "level.TXT"), its culling exclusions, and placements of
// marker types, which load without files of their own.
class LevelLoad : public ::testing::Test {
protected:
    // The working folder moves first, because the level path and the files written here are
    // relative. The manager is installed before CreateLevelSetup, so that the track receives the
    // front end's manager. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(chdir(folder.Path().c_str()), 0);
        qv_File_Init();
        WriteFile("Quarry/level.TXT", "[LUMP]\r\nground\r\n[INTROS]\r\n<RACE2>\r\nfly.rba\r\n");
        WriteFile("Quarry/CullingExclusionList.txt", "_sign\r\n");
        track.SetLevelName("Quarry");
        track.SetLevelPath("Quarry/");
        // The four placements differ in type and layer so that each rule has something to act on:
        // two race layers, and two types on the common layer.
        Add("a", "_gate", "race2");
        Add("b", "_gate", "race1");
        Add("c", "_sign", "Level");
        Add("d", "_barrel", "Level");
        LevelSetup_InstallManager();
        track.CreateLevelSetup();
    }
    // Unloads the track while the manager is still installed, then empties the script cache, so
    // that a module cached by one test is not found by the next.
    void TearDown() override {
        track.Unload();
        LevelSetup_UninstallManager();
        qv_LuaScriptCache_Purge();
    }
    // Puts a record straight into the track's map, as if a set-up script had declared it. A key
    // used twice would replace the earlier record.
    void Add(const char* key, const char* type, const char* layer) {
        auto placement = std::make_shared<CAccessoryPlacement>();
        placement->TypeName = type;
        placement->Layer = layer;
        track.GetPlacements()[key] = placement;
    }
    // The key must be one that SetUp added: operator[] would insert an empty pointer for an
    // unknown one.
    bool Enabled(const char* key) { return track.GetPlacements()[key]->Enabled; }

    // Declared before the track, so it is destroyed after it and the files outlast the track.
    qv_test::TempFolder folder;
    CGameTrack track;
};

TEST_F(LevelLoad, TheLoadReadsTheTextFileAndEnablesThePlacementsThatPass) {
    // Also justifies the static_cast used further down on the same pointer.
    ASSERT_NE(dynamic_cast<CLevelSetupManager*>(track.GetLevelSetup()), nullptr) << "the front end's manager";
    track.SetRaceName("race2");
    qv_test::LogCapture log;
    // The request's second set holds excluded layers, and "level" matches the placements' "Level".
    // A false result does not mean that nothing happened: the text, the placements and the culling
    // list are all checked as loaded below.
    EXPECT_FALSE(track.Load(LevelSetupRequest{{}, {"level"}}, false)) << "the level lump named is not there";
    EXPECT_EQ(track.GetLumpName(), "ground") << "read from level.TXT";
    // The entry is headed <RACE2> and the race is "race2", so the match ignores letter case.
    EXPECT_EQ(track.GetIntros(), (std::vector<std::string>{"fly.rba"}));
    EXPECT_TRUE(Enabled("a"));
    EXPECT_FALSE(Enabled("b")) << "another race's layer";
    EXPECT_FALSE(Enabled("c")) << "the excluded layer";
    EXPECT_FALSE(Enabled("d"));
    // This list comes from CullingExclusionList.txt and is separate from the names that keep
    // placements out of the race.
    EXPECT_EQ(track.GetCullingExclusions(), (std::set<std::string>{"_sign"}));
    auto* manager = static_cast<CLevelSetupManager*>(track.GetLevelSetup());
    // The level name "Quarry" is put in lower case to form the module name.
    EXPECT_EQ(manager->GetLevelModule(), "levels.quarry.level");
    EXPECT_EQ(manager->GetTrack(), &track);
    EXPECT_EQ(manager->GetGlobalSubstanceFile(), "substance_global");
}

TEST_F(LevelLoad, AMinimalLevelEnablesNothingButStillReadsTheCullingExclusions) {
    // With "all" and no exclusions the filter would pass all four placements, so it is the minimal
    // flag that keeps them disabled.
    track.SetRaceName("all");
    track.Load(LevelSetupRequest{}, true);
    for (const char* key : {"a", "b", "c", "d"}) EXPECT_FALSE(Enabled(key)) << key;
    EXPECT_EQ(track.GetCullingExclusions(), (std::set<std::string>{"_sign"}));
}

// The race's load table, as a race that keeps one offers it.
struct TimedRace : core_test::CurrentRaceDouble {
    // The tests never hand this race to the track: the load finds the table through the current
    // race, so constructing the object is enough.
    TimedRace() : CurrentRaceDouble(0, false) {}
    CLoadTimingTable* GetLoadTimingTable() const override { return &table; }
    // Mutable because the const getter returns a pointer through which the load writes.
    mutable CLoadTimingTable table;
};

TEST_F(LevelLoad, TheLoadTimesItsStepsInTheRacesTable) {
    TimedRace race;
    track.SetRaceName("race2");
    track.Load(LevelSetupRequest{{}, {"level"}}, false);
    const CLoadTimingTable& table = race.table;
    // These indices include 15, 5, 16 and 17, the steps that stay undone when the level text file
    // is missing, as the next test shows.
    for (int i : {6, 7, 8, 9, 10, 11, 12, 13, 15, 5, 16, 17})
        EXPECT_TRUE(table.GetModule(i)->done) << table.GetModule(i)->name;
    EXPECT_FALSE(table.GetModule(kLoadTrackLevelScript)->done) << "not a step of the level load";
    const auto accessories = table.GetModule(kLoadTrackAccessories);
    // Placements that the filter turns away are counted too: only "a" is enabled in this load, yet
    // four entries are made and marked done.
    ASSERT_EQ(accessories->entries.size(), 4u) << "one entry per placement";
    for (const CLoadTimingEntry& e : accessories->entries) EXPECT_TRUE(e.done);
    EXPECT_FALSE(accessories->done) << "its progress comes from its entries";

    // The ped files of the race's entry, timed as their own step.
    WriteFile("Quarry/level.TXT", "[PED_FILES]\r\n<race1>\r\nother.txt\r\n<RACE2>\r\ncrowd.txt\r\nmarshals.txt\r\n");
    // The file is read again here. The text written by SetUp had no PED_FILES section, so both
    // names can only come from the new one.
    track.LoadPedFiles();
    // The names keep the order of the file, and race1's entry is passed over.
    EXPECT_EQ(track.GetPedFiles(), (std::vector<std::string>{"crowd.txt", "marshals.txt"}));
    EXPECT_TRUE(table.GetModule(kLoadTrackPedFiles)->done);
}

TEST_F(LevelLoad, AMinimalLoadOrAMissingTextFileLeavesTheirModulesUntimed) {
    TimedRace race;
    track.SetRaceName("race2");
    track.Load(LevelSetupRequest{}, true);
    const auto accessories = race.table.GetModule(kLoadTrackAccessories);
    // A minimal load goes through no placements, so the module gets no entries and its progress
    // stays at 0, while the steps that read the text file are still timed.
    EXPECT_TRUE(accessories->entries.empty());
    EXPECT_EQ(accessories->progress, 0);
    EXPECT_TRUE(race.table.GetModule(kLoadTrackIntros)->done);

    // A second race with an empty table becomes the one the load writes to, so the marks left by
    // the first load cannot hide a step that was skipped.
    TimedRace again;
    std::filesystem::remove("Quarry/level.TXT");
    track.Load(LevelSetupRequest{}, true);
    // The attempt to open the file counts as done even though the file is gone; the steps that
    // need its contents do not.
    EXPECT_TRUE(again.table.GetModule(kLoadTrackScript)->done) << "the open is timed";
    for (int i : {15, 5, 16, 17}) EXPECT_FALSE(again.table.GetModule(i)->done) << again.table.GetModule(i)->name;
}

TEST_F(LevelLoad, ExclusionTablesLeaveOutTheirTypesInAnyLetterCase) {
    // The exclusion tables' module, from the scripts' cache: each table a list of type names.
    QV::CLua lua;
    // Has to be in the cache before the load, which looks the module up by this name. The Lua
    // object is not passed to the track, so the cache is what connects the two.
    lua.cacheSet(CLevelSetupManager::kExclusionsModule,
                 QV::CLuaChunk("no_barrels = { '_BARREL', 7 }\nno_signs = { '_Sign' }\n"));
    track.SetRaceName("race1");
    // Asks for one table that exists and one that does not; the unknown name adds nothing and does
    // not stop the others. The result is not checked, because this level's lump is missing in any
    // case.
    track.Load(LevelSetupRequest{{"no_barrels", "unknown_table"}, {}}, false);
    auto* manager = static_cast<CLevelSetupManager*>(track.GetLevelSetup());
    // The names are stored in lower case, so '_BARREL' becomes "_barrel" and matches the
    // placement's type.
    EXPECT_EQ(manager->GetExcludedAccessories(), (std::set<std::string>{"_barrel"})) << "the number is skipped";
    EXPECT_FALSE(Enabled("d"));
    EXPECT_TRUE(Enabled("c")) << "the table that was not asked for excludes nothing";
    // Its layer is the current race's own and its type is not excluded.
    EXPECT_TRUE(Enabled("b"));
}


// ---- The set-up scripts ----------------------------------------------------------------------------------

// A manager over a placement map, its surface published in a state of its own, and set-up modules run from
// the scripts' cache.
class LevelSetupScriptsTest : public ::testing::Test {
protected:
    // Publishing gives the scripts functions such as level_setup, tied to this manager.
    LevelSetupScriptsTest() : manager(placements) { LevelSetupScripts_Publish(lua, &manager); }
    // Caches the source under the module name and then requires it, so the module runs as a set-up
    // file would, without a file on disk. Returns 0 when the script ran without an error.
    int Run(const char* module, const std::string& source) {
        lua.cacheSet(module, QV::CLuaChunk(source.c_str()));
        return lua.require(module);
    }
    // Returns null for a missing key and, unlike operator[], adds nothing, so that the checks on
    // the map's size stay true.
    const CAccessoryPlacement* Find(const char* key) {
        const auto found = placements.find(key);
        return found == placements.end() ? nullptr : found->second.get();
    }

    // The order of these members matters: the manager is built on the map, and the Lua state,
    // declared last, is destroyed before the manager that its functions refer to.
    AccessoryPlacementMap placements;
    CLevelSetupManager manager;
    QV::CLua lua;
};

TEST_F(LevelSetupScriptsTest, AModulesAccessoriesEnterTheLevelsPlacementsUnderTheirKeys) {
    // The second argument of module() makes the module's table hand its assignments to the
    // manager, so assigning accessories is what declares the placements. The crate has a transform
    // and a colour of the wrong size, and the third entry has a number for its key.
    ASSERT_EQ(Run("levels.quarry.level",
                  "module('levels.quarry.level', level_accessory_setup)\n"
                  "accessories = {\n"
                  "  gate_a = { type = 'checkpoint', name = '1', layer = 'Level', race_index = 2, is_physiced = 'false',\n"
                  "    deployed = 1, colour = { 255, 16, 1 }, animation_speed = 0.5,\n"
                  "    transform = { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 }, { -20, 0.5, -60 } } },\n"
                  "  crate = { type = 'crate', transform = { { 1, 0 } }, colour = { 1, 2 } },\n"
                  "  [7] = { type = 'unkeyed' },\n"
                  "}\n"
                  "other_field = 3\n"),
              0);
    const CAccessoryPlacement* gate = Find("gate_a");
    // Fatal, because the checks below read through the pointer.
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->TypeName, "checkpoint");
    EXPECT_EQ(gate->Name, "1");
    EXPECT_EQ(gate->Layer, "Level");
    EXPECT_EQ(gate->RaceIndex, 1) << "scripts count from 1";
    // The script gave the text 'false', which plain Lua would treat as true; here it is read as
    // false.
    EXPECT_FALSE(gate->Active);
    // The number 1 counts as true.
    EXPECT_TRUE(gate->Deployed);
    // Opaque alpha goes on top, then the three entries in order: 255, 16 and 1 become FF, 10 and
    // 01.
    EXPECT_EQ(gate->Colour, 0xFFFF1001u);
    EXPECT_EQ(gate->AnimationSpeed, 0.5f);
    // Each inner table is one row of the matrix, so the third number of the first row lands in
    // m[0][2] and the fourth row holds the position.
    EXPECT_EQ(gate->Placement.m[0][2], -1.0f);
    EXPECT_EQ(gate->Placement.m[3][0], -20.0f);
    EXPECT_EQ(gate->Placement.m[3][1], 0.5f);
    const CAccessoryPlacement* crate = Find("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->Placement.m[0][0], 1.0f) << "a transform of the wrong shape changes nothing";
    EXPECT_EQ(crate->Placement.m[3][0], 0.0f);
    EXPECT_EQ(crate->Colour, 0xFFFFFFFFu) << "as does a colour of two entries";
    EXPECT_EQ(placements.size(), 2u) << "an entry without a text key is not the level's";
    const std::vector<AccessorySetupEntry>* list = manager.GetSetupList(ILevelSetup::kAccessoryList);
    ASSERT_NE(list, nullptr);
    // The set-up's own list keeps all three entries, including the one whose key is the number 7,
    // although the map took two.
    EXPECT_EQ(list->size(), 3u);
    // The powerup list exists from the start and is merely empty, so it can be read without a null
    // check here.
    EXPECT_TRUE(manager.GetSetupList(ILevelSetup::kPowerupList)->empty());
    // The module table keeps nothing of its own.
    QV::CStack stack(lua);
    EXPECT_EQ(luaL_dostring(stack.getState(), "return levels.quarry.level.other_field == nil and tostring(levels.quarry.level)"), 0);
    // If other_field had been stored, the expression would return false, lua_tostring would give
    // null and this comparison would fail.
    EXPECT_STREQ(lua_tostring(stack.getState(), -1), "CLuaLevelSetup::lua_module_op__tostring");
    lua_settop(stack.getState(), 0);
}

TEST_F(LevelSetupScriptsTest, ARereadKeepsTheDeployedAndLoadedFlagsAndAStaleModuleChangesNothing) {
    ASSERT_EQ(Run("levels.a.level", "module('levels.a.level', level_setup)\naccessories = { box = { type = 'crate' } }\n"), 0);
    // Set by hand to stand for a level already in play; neither script mentions these flags.
    placements["box"]->Enabled = true;
    placements["box"]->Deployed = true;
    // Holding the old record keeps its address in use, so the pointer comparison below cannot be
    // fooled by a new record at the same place.
    const std::shared_ptr<CAccessoryPlacement> first = placements["box"];
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // Assigns to the module's table after the module has run, which reads the accessories again
    // just as the first assignment did.
    ASSERT_EQ(luaL_dostring(L, "levels.a.level.accessories = { box = { type = 'barrel' } }"), 0);
    EXPECT_NE(placements["box"], first) << "a new record";
    EXPECT_EQ(placements["box"]->TypeName, "barrel");
    EXPECT_TRUE(placements["box"]->Enabled);
    EXPECT_TRUE(placements["box"]->Deployed);
    // A later set-up of the same kind makes the first module's table stale; a powerup set-up is its own.
    ASSERT_EQ(Run("levels.b.powerups", "module('levels.b.powerups', level_powerup_setup)\naccessories = { pup = { type = 'pup_x' } }\n"), 0);
    // This is what makes levels.a.level stale: level_setup and level_accessory_setup count as the
    // same kind. The powerup module above does not, and its record survives this empty list.
    ASSERT_EQ(Run("levels.b.level", "module('levels.b.level', level_accessory_setup)\naccessories = { }\n"), 0);
    // Still returns 0: writing through a stale table is ignored without a script error.
    ASSERT_EQ(luaL_dostring(L, "levels.a.level.accessories = { late = { type = 'crate' } }"), 0);
    EXPECT_EQ(placements.count("late"), 0u);
    EXPECT_EQ(placements["pup"]->TypeName, "pup_x");
    EXPECT_EQ(manager.GetSetupList(ILevelSetup::kPowerupList)->size(), 1u);
    lua_settop(L, 0);
}

TEST_F(LevelSetupScriptsTest, AnOptionCalledWithoutATableFailsAndAGoneManagerIsNeverReached) {
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // A number in place of the module's table raises a script error, which luaL_dostring reports
    // as a nonzero result with the message left on the stack.
    EXPECT_NE(luaL_dostring(L, "level_setup(5)"), 0);
    lua_settop(L, 0);
    // Shares the fixture's map, so anything written through the functions published for it would
    // show up there.
    auto other = std::make_unique<CLevelSetupManager>(placements);
    LevelSetupScripts_Publish(lua, other.get());
    other.reset();
    // The module still runs without an error although its manager has been destroyed; its
    // accessories are simply dropped.
    EXPECT_EQ(Run("levels.c.level", "module('levels.c.level', level_setup)\naccessories = { x = { type = 'crate' } }\n"), 0);
    EXPECT_TRUE(placements.empty()) << "the functions outlive the manager they were published for";
}

TEST_F(LevelSetupScriptsTest, ReadingAccessoriesGivesHandlesOnTheLevelsRecords) {
    ASSERT_EQ(Run("levels.d.level", "module('levels.d.level', level_setup)\n"
                                    "accessories = { gate = { type = 'checkpoint' }, box = { type = 'crate' } }\n"),
              0);
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    // Writes through the handles and reads back in one script. The index is 3 on the script's side
    // both ways, while the record holds 2, and an unknown key reads as nil.
    ASSERT_EQ(luaL_dostring(L, "local a = levels.d.level.accessories\n"
                               "a.gate.race_index = 3\n"
                               "a.box.colour = { 0, 0, 255 }\n"
                               "return a.gate.type .. ' ' .. a.gate.race_index .. ' ' .. tostring(a.unknown)"),
              0)
        << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "checkpoint 3 nil");
    EXPECT_EQ(Find("gate")->RaceIndex, 2) << "the write reached the level's record";
    // The third entry is the lowest byte: { 0, 0, 255 } becomes 0000FF under an opaque alpha.
    EXPECT_EQ(Find("box")->Colour, 0xFF0000FFu);
    // The collection's text lists the keyed records, each readable back as a table.
    ASSERT_EQ(luaL_dostring(L, "return tostring(levels.d.level.accessories)"), 0);
    // Copied into a std::string, because Lua guarantees the characters only while the value is
    // still referenced.
    const std::string text = lua_tostring(L, -1);
    // Searches for the start of each record rather than comparing the whole text, so neither the
    // order of the records nor their later fields are fixed here.
    EXPECT_NE(text.find("\nbox = \n\t{\n\t\ttype = 'crate',\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ngate = \n\t{\n\t\ttype = 'checkpoint',\n"), std::string::npos) << text;
    // Not a table: the set-up and the level's records stay.
    const std::shared_ptr<CAccessoryPlacement> gate = placements["gate"];
    // Assigning a number is ignored without a script error. The same record object stays in the
    // map and the list keeps its two entries.
    ASSERT_EQ(luaL_dostring(L, "levels.d.level.accessories = 5"), 0);
    EXPECT_EQ(placements["gate"], gate);
    EXPECT_EQ(manager.GetSetupList(ILevelSetup::kAccessoryList)->size(), 2u);
    lua_settop(L, 0);
}

}  // namespace
