// The ped type modules: the defaults and type modules handing their tables to the manager, the records
// they fill through them, and the order the manager loads them in.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/peds/ped/PedTypeScripts.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

namespace ped_type_scripts_test {

// Runs the manager against real module files in a temporary folder: the defaults, one type in the
// types folder and one in a sub-folder of it. The constructor writes them before the folder is
// added to the content tree, whose listing supplies the type folders.
class PedTypeScripts : public qv_tuningtest::TuningTest {
protected:
    PedTypeScripts() {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Content_AddSectionEntry("#PEDS", "peds", "Default");
        // The registering function is taken into a local before module(...) runs, because module
        // replaces the chunk's environment with the new table and globals are out of reach from
        // then on. The table is handed over before any field is written, so the later assignments
        // reach the record.
        Script("peds\\defaults.lua",
               "local give = pedestrian_parameters\n"
               "module(...)\n"
               "give(_M)\n"
               "Parameters = { KillForce = 120, SplatForce = 7, Attribute = { 'OAP' } }\n"
               "DamageCrossSection = 'cut'\n"
               "SpawnYRange = 2.5\n");
        // Keeps _G in the local "seen" so that the module can report from inside its closed
        // environment. The three results are read by the test: a parameter through its own view,
        // whether print is visible, and whether a name of its own is kept.
        Script("peds\\types\\old_man.lua",
               "local define, seen = pedestrian_definition, _G\n"
               "module(...)\n"
               "define(_M)\n"
               "Parameters = { KillForce = 250, BodyformName = 'lead', Version = 2, TimeBetweenSplats = 0.01,\n"
               "               BreakableTorso_Replacement = 'gibs\\\\bones', Category = { { group = 'town', weight = 2 } } }\n"
               "Bones = { Head = { 'Head' }, Torso = { 'Pelvis', 'Spine' } }\n"
               "Driver = { 'bus' }\n"
               "Parameters.Radius = 0.5\n"
               "seen.old_man_kill = Parameters.KillForce\n"
               "seen.old_man_sees_print = print ~= nil\n"
               "Kept = 1\n"
               "seen.old_man_kept = Kept\n");
        Script("peds\\types\\town\\cabbie.lua",
               "local define = pedestrian_definition\n"
               "module(...)\n"
               "define(_M)\n"
               "Parameters = { BodyformName = 'cab' }\n");
        // The type folders are listed through the content tree, the modules through the script root.
        EXPECT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "", true, 1), 0);
    }
    // The manager goes first, while the content system and the Lua state it loaded modules into
    // still stand; the content set-up is then undone in reverse.
    ~PedTypeScripts() override {
        manager.reset();
        qv_Content_RemoveSection("#PEDS");
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }

    std::unique_ptr<CPedManager> manager = std::make_unique<CPedManager>(nullptr, "");
};

// One load fills everything: old_man sets some parameters itself and inherits the rest from the
// defaults, while cabbie names only its body form and so shows the defaults almost bare.
TEST_F(PedTypeScripts, TheModulesFillTheDefaultsAndOneDefinitionPerType) {
    manager->LoadTypeDefinitions(Lua());
    EXPECT_EQ(manager->GetModulePatterns(), (std::vector<std::string>{"peds.types.town.*", "peds.types.*"}));
    // Searching for "rror" catches both "Error" and "error" in the printed output.
    EXPECT_EQ(Printed().find("rror"), std::string::npos) << Printed();

    const CPedTypeDefaultParameters& defaults = manager->GetDefaults();
    EXPECT_EQ(defaults.KillForce, 120.0f);
    EXPECT_EQ(defaults.DamageCrossSection, "cut");
    EXPECT_EQ(defaults.SpawnYRange, 2.5f);

    PedTypeCache& cache = manager->GetTypeCache();
    ASSERT_EQ(cache.definitions.size(), 2u);
    EXPECT_EQ(cache.definitions[0]->Name, "cabbie") << "the sub-folders' modules come first";
    // The look-up ignores case: the module is called old_man.
    CPedTypeDefinition* oldMan = PedTypeCache_FindDefinition(cache, "OLD_MAN");
    CPedTypeDefinition* cabbie = PedTypeCache_FindDefinition(cache, "cabbie");
    ASSERT_NE(oldMan, nullptr);
    ASSERT_NE(cabbie, nullptr);
    EXPECT_EQ(oldMan->KillForce, 250.0f);
    EXPECT_EQ(oldMan->SplatForce, 7.0f) << "what the type does not set comes from the defaults";
    EXPECT_EQ(oldMan->Version, 2.0f);
    EXPECT_EQ(oldMan->BodyformName, "lead");
    EXPECT_EQ(oldMan->Radius, 0.5f) << "written through the Parameters view";
    // 0.01 s is 10 ms, which is raised to the least interval of 40 ms.
    EXPECT_EQ(oldMan->SplatIntervalMs, 40);
    // The script gives a path without a section, so "[#PEDS]\" is put in front of it.
    EXPECT_EQ(oldMan->BreakableTorso_Replacement, "[#PEDS]\\gibs\\bones");
    ASSERT_EQ(oldMan->Category.Size(), 1u);
    EXPECT_EQ(oldMan->Category[0].Group, "town");
    EXPECT_EQ(oldMan->Category[0].Weight, 2.0f);
    EXPECT_EQ(oldMan->Bones.Get(CLuaPedBones::kTorso).Items, (std::vector<std::string>{"Pelvis", "Spine"}));
    EXPECT_EQ(oldMan->Driver.Items, (std::vector<std::string>{"bus"}));
    EXPECT_TRUE(oldMan->IsDriverType());
    // The attribute comes from the defaults module and is matched without regard to case.
    EXPECT_TRUE(oldMan->Attribute.Contains("oap"));
    EXPECT_EQ(cabbie->KillForce, 120.0f);
    EXPECT_EQ(cabbie->BodyformName, "cab");
    // The module sees the definition's fields through its table, no other globals, and keeps no names of
    // its own.
    EXPECT_EQ(Eval("old_man_kill, old_man_sees_print, old_man_kept"), "250,false,nil");
    EXPECT_EQ(PedType_GetReportTarget(), nullptr) << "no definition collects reports once the modules ran";

    // Loading again starts from an empty cache; the next manager loads the modules anew.
    manager->LoadTypeDefinitions(Lua());
    EXPECT_EQ(manager->GetTypeCache().definitions.size(), 2u);
    // The old manager is destroyed only after the new one is made, when the pointer is assigned.
    manager = std::make_unique<CPedManager>(nullptr, "");
    EXPECT_EQ(Eval("peds.types.old_man, peds.defaults"), "nil,nil") << "the modules went with their manager";
    manager->LoadTypeDefinitions(Lua());
    EXPECT_EQ(manager->GetTypeCache().definitions.size(), 2u);
}

// Nothing loads modules here, so the classes and script functions are registered by hand. An empty
// table, a _NAME that is not a string and a plain number are each refused as argument 1, before a
// definition is made.
TEST_F(PedTypeScripts, ATableWithoutANameIsRefusedAndRecordsNothing) {
    RegisterPedTypeClasses(Lua().GetLuaState(), *Lua().GetLuaLock());
    PedTypes_RegisterScriptFunctions(Lua().GetLuaState(), *manager);
    for (const char* refused : {"pedestrian_definition({})", "pedestrian_definition({ _NAME = 3 })", "pedestrian_parameters(5)"})
        EXPECT_NE(Run(refused).find("bad argument #1"), std::string::npos) << refused;
    EXPECT_TRUE(manager->GetTypeCache().definitions.empty());
    Do("t = { _NAME = 'walker' } pedestrian_definition(t) t.Unknown = 1 t.Parameters = { KillForce = 9 }");
    ASSERT_EQ(manager->GetTypeCache().definitions.size(), 1u);
    EXPECT_EQ(manager->GetTypeCache().definitions[0]->Name, "walker");
    EXPECT_EQ(manager->GetTypeCache().definitions[0]->KillForce, 9.0f);
    // An unknown name may be written without an error but reads back as nil, on the type table and
    // on its Parameters view alike. Keys are found in any case.
    EXPECT_EQ(Eval("t.Unknown, t.Parameters.killforce, t.Parameters.NoSuchKey"), "nil,9,nil");
    EXPECT_NE(Eval("tostring(t)").find("KillForce = 9.000000\r"), std::string::npos);
    EXPECT_FALSE(Run("t.Parameters.KillForce = 'much'").empty()) << "a wrong type is an error";
    // The declaration left the walker's report as the target, and no load runs here to clear it.
    PedType_SetReportTarget(nullptr);
}

// A script can outlive the records behind its tables. Tables of a type, a group and the defaults,
// and a Parameters view, are kept across a load that replaces those records; each access must then
// end in a Lua error rather than reach freed memory.
TEST_F(PedTypeScripts, TablesAScriptKeptStopWithTheLoadTheirRecordsCameFrom) {
    RegisterPedTypeClasses(Lua().GetLuaState(), *Lua().GetLuaLock());
    PedTypes_RegisterScriptFunctions(Lua().GetLuaState(), *manager);
    Do("t = { _NAME = 'walker' } pedestrian_definition(t) t.Parameters = { KillForce = 9 } params = t.Parameters"
       " g = { _NAME = 'peds.groups.town' } pedestrian_group(g) d = { _NAME = 'peds.defaults' } pedestrian_parameters(d)");
    EXPECT_EQ(Eval("params.KillForce, d.SpawnYRange ~= nil"), "9,true");
    PedType_SetReportTarget(nullptr);
    // A load of the type modules replaces the definitions and the groups: the old tables, and the views
    // of their members, refuse access instead of reaching the records that went.
    manager->LoadTypeDefinitions(Lua());
    // Covers reading and writing on the table and on its view, tostring on the group, and a read
    // on the defaults.
    for (const char* access : {"local x = t.Parameters", "t.Parameters = { KillForce = 1 }", "local x = params.KillForce",
                               "params.KillForce = 3", "local x = tostring(g)", "local x = d.SpawnYRange"}) {
        ExpectOutcome(access, "Invalid object reference");
    }
    // Collecting the stale views finalises nothing (an error inside the collector would end the program).
    Do("t, params, g, d = nil, nil, nil, nil collectgarbage()");
    // The tables of the new load work.
    EXPECT_EQ(manager->GetDefaults().SpawnYRange, 2.5f);
}

// With peds off, a call with the last argument false loads no types and leaves the module patterns
// empty; the same call with true loads both types.
TEST_F(PedTypeScripts, WithPedsOffOnlyANetworkRaceLoadsTheTypes) {
    manager->SetPedsEnabled(false);
    manager->LoadSpawnFiles("", Lua(), false);
    EXPECT_TRUE(manager->GetTypeCache().definitions.empty());
    EXPECT_TRUE(manager->GetModulePatterns().empty());
    manager->LoadSpawnFiles("", Lua(), true);
    EXPECT_EQ(manager->GetTypeCache().definitions.size(), 2u);
}

// The level's spawn file is read along with the types. COUNT sets the counter's limit, and each
// SPAWN_SPEC element adds a shape spec, so the first file gives 42 and one spec.
TEST_F(PedTypeScripts, TheLevelsSpawnFileIsReadWithTheTypesAndOnlyOnce) {
    qv_test::TempFolder level;
    std::ofstream(level / "pedfile.xml", std::ios::binary)
        << "<PEDS><COUNT number=\"42\"/><SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT')</SPAWN_SPEC></PEDS>";
    manager->LoadSpawnFiles(level.Path() + "/", Lua(), false);
    EXPECT_EQ(manager->GetCounter().Limit(), 42);
    EXPECT_EQ(manager->GetSpawnSpecs().ShapeSpecs().size(), 1u);
    EXPECT_EQ(manager->GetTypeCache().definitions.size(), 2u);
    // Reading the level again replaces its spawn specs rather than adding to them.
    manager->LoadSpawnFiles(level.Path() + "/", Lua(), false);
    EXPECT_EQ(manager->GetSpawnSpecs().ShapeSpecs().size(), 1u);

    // A level that lists its ped files reads those, in order, and not "pedfile.xml".
    std::ofstream(level / "crowd.xml", std::ios::binary)
        << "<PEDS><SPAWN_SPEC>CPedSpawnSpec:Set_Type('POINT')</SPAWN_SPEC><SPAWN_SPEC>CPedSpawnSpec:Set_Type('LINE')"
           "</SPAWN_SPEC></PEDS>";
    std::ofstream(level / "extra.xml", std::ios::binary) << "<PEDS><COUNT number=\"7\"/></PEDS>";
    manager->LoadSpawnFiles(level.Path() + "/", Lua(), false, {"crowd.xml", "extra.xml"});
    EXPECT_EQ(manager->GetSpawnSpecs().ShapeSpecs().size(), 2u);
    // The limit comes from the second file of the list and the two specs from the first, so both
    // were read; had "pedfile.xml" been read as well there would be three specs.
    EXPECT_EQ(manager->GetCounter().Limit(), 7);
}

// Group members come from two sides. The module lists cabbie with weight 3 and a group that does
// not exist, which is dropped; old_man joins by its own category "town" with weight 2. The total
// is 3 + 2 = 5.
TEST_F(PedTypeScripts, GroupModulesAreLinkedToTheTypesAndSpawnThroughCreatePed) {
    Script("peds\\groups\\town.lua",
           "local declare = pedestrian_group\n"
           "module(...)\n"
           "declare(_M)\n"
           "Version = 1\n"
           "Group = { { Type = 'cabbie', Weight = 3 }, { Group = 'nowhere' } }\n");
    manager->LoadSpawnFiles("", Lua(), false);
    EXPECT_EQ(Printed().find("rror"), std::string::npos) << Printed();
    CPedGroup* town = manager->FindGroup("Town");
    ASSERT_NE(town, nullptr);
    ASSERT_EQ(town->Group.Size(), 2u) << "the missing group went; old_man joined through its category";
    EXPECT_EQ(town->Group[0].Name, "cabbie");
    EXPECT_EQ(town->Group[1].Name, "OLD_MAN");
    EXPECT_EQ(town->TotalWeight, 5.0f);
    EXPECT_EQ(Eval("peds.groups.town.Version"), "1") << "the module's table reads its group";

    // Neither type has a body form here: the group draws one and cannot build it.
    qv_test::LogCapture log;
    const qvM34 matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    // The drawn member fails to build, so CreatePed must answer null and log the group once rather
    // than try again without end.
    EXPECT_EQ(manager->CreatePed("town", matrix, manager->GetPedRoot(), nullptr, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(log.Count("Ped group  TOWN could not load "), 1) << log.Lines();

    // Loading again starts the groups afresh rather than keeping the first load's.
    manager->LoadSpawnFiles("", Lua(), false);
    ASSERT_NE(manager->FindGroup("town"), nullptr);
    // Still 5: had the second load added to the first, the total would have grown.
    EXPECT_EQ(manager->FindGroup("town")->TotalWeight, 5.0f);
}

// Script calls go through the global object to the manager itself, so the results are read from
// the manager directly. Too many or too few arguments are refused before anything changes.
TEST_F(PedTypeScripts, ScriptsReachTheManagerAsPedManager) {
    CPedManager::SetGlobal(Lua(), "PedManager", manager.get());
    Do("PedManager:SetScaredFor({1, 2, 3})");
    EXPECT_TRUE(manager->IsScaredForSet());
    EXPECT_EQ(manager->GetScaredFor().z, 3.0f);
    for (const char* refused : {"PedManager:SetScaredFor({1, 2, 3}, {4, 5, 6})", "PedManager:SetScaredFor()"})
        EXPECT_NE(Run(refused).find("parameter mismatch"), std::string::npos) << refused;
    Do("PedManager:SetBleedOutRate(0.5)");
    EXPECT_EQ(manager->GetBleedOutRate(), 0.5f);
    Do("PedManager:AddCondition('HELIUM')");
    EXPECT_EQ(Eval("PedManager:TestForCondition('HELIUM'), PedManager:TestForCondition('SLOWMO')"), "true,false");
    Do("PedManager:RemoveAllConditions()");
    EXPECT_EQ(Eval("PedManager:TestForCondition('HELIUM')"), "false");
    // No flagman and no peds yet: both do nothing.
    Do("PedManager:FlagManSetMode('run') PedManager:SendMessage('forcewhatsnext')");
    // The script's object must notice that its manager is gone and answer with an error.
    manager.reset();
    EXPECT_NE(Run("PedManager:SetBleedOutRate(1)").find("null object"), std::string::npos)
        << "a script keeping the object after the manager went";
}

// The sub-folders keep their given order and the types folder itself comes last, also when there
// are no sub-folders. This order decides which definitions enter the cache first.
TEST(PedTypeModulePatterns, OnePatternPerFolderThenTheTypesFolder) {
    EXPECT_EQ(PedTypes_ModulePatterns({}), (std::vector<std::string>{"peds.types.*"}));
    EXPECT_EQ(PedTypes_ModulePatterns({"a", "town"}),
              (std::vector<std::string>{"peds.types.a.*", "peds.types.town.*", "peds.types.*"}));
}

}  // namespace ped_type_scripts_test
