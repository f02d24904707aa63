// The behaviour modes of a ped type: the "Modes" table read from Lua (names without regard to case, the
// registry flags merged, triggers by name, live and copied values), the dumps, and the checks with their
// reports and repairs.
#include <gtest/gtest.h>

#include <string>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_modes_test {

// Each test writes Lua tables into one ped definition through the global def, then looks at the
// native mode map, the dump text or the report string. The built-in animation types are registered
// afresh for each test, so modes can be found by fixed numbers, such as 2 for walk, 6 for idle and
// 12 for cycling. Reports add up in one string, which tests clear where earlier messages would get
// in the way. The check also repairs what it reads, so values seen after it can differ from those
// written.
constexpr std::uint64_t kLimbs[kPedLimbCount] = {0x1, 0x2, 0x4, 0x8, 0x10};

class PedModes : public qv_tuningtest::TuningTest {
protected:
    // The type registry and the report target are shared beyond this object, so the registry is
    // emptied before the built-in types go in, and the destructor undoes both.
    PedModes() {
        PedAnimType_Clear();
        PedAnimType_RegisterBuiltIns();
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
        CLuaTypeBinding<CPedTypeDefinition>::Push(L, &definition);
        lua_setglobal(L, "def");
        PedType_SetReportEnabled(true);
        PedType_SetReportTarget(&report);
    }
    // The body runs before the members are destroyed, and the base class goes last. So reports are
    // cut off from the string, and the script values that refer to the definition are collected,
    // while both members still exist.
    ~PedModes() override {
        PedType_SetReportTarget(nullptr);
        Do("def = nil m = nil collectgarbage()");
        PedAnimType_Clear();
    }

    // Not a pure query: a run can erase triggers, so a second call may report less than the first.
    bool Validate() {
        PedModeCheckContext context{definition, kLimbs};
        return definition.Modes.Validate(context);
    }
    // Animations for every built-in type that must have a mode, and a definition whose modes name them all.
    void WriteCompleteType() {
        Do("def.Animations = {get_up = {{anim = 'g'}}, walk = {{anim = 'w'}}, idle = {{anim = 'i'}},"
           " run = {{anim = 'r'}}, panic = {{anim = 'p'}}, cycling = {{anim = 'c'}}, turn_left = {{anim = 'l'}},"
           " turn_right = {{anim = 't'}}}");
        // spawn and calmDown fill lists of their own and are not entries of the mode map. The walk
        // range ascends from 0.2 to 0.5, as the check demands.
        Do("def.Modes = {spawn = {{Mode = 'walk'}}, calmDown = {{Mode = 'idle'}},"
           " get_up = {Next_mode = {{Mode = 'walk'}}}, walk = {Range = qvV2(0.2, 0.5)}, idle = {},"
           " run = {Scared = true}, panic = {}, cycling = {}, turn_left = {}, turn_right = {}}");
    }

    CPedTypeDefinition definition;
    std::string report;
};

TEST_F(PedModes, TheTableIsReadByTypeNameWithTheRegistryFlagsMerged) {
    // The two spellings of walk set different fields, so the result does not depend on the order
    // in which Lua walks the table.
    Do("def.Modes = {WALK = {Scared = true}, walk = {FaceTarget = true}, cycling = {Flags = {'Looping'}},"
       " spawn = {{Mode = 'walk', Weight = 3}}, hop = {}}");
    const CLuaPedModeMap& modes = definition.Modes;
    // Only walk and cycling count: spawn is kept apart as a list, and hop names no registered
    // type, so it is reported and dropped.
    ASSERT_EQ(modes.Modes.size(), 2u);
    const CLuaPedMode* walk = modes.Find(2);
    ASSERT_NE(walk, nullptr);
    EXPECT_TRUE(walk->Scared && walk->FaceTarget) << "WALK and walk name one mode";
    EXPECT_EQ(modes.Find(12)->Flags.Word, 0x840u) << "Looping and the type's own 0x800";
    ASSERT_EQ(modes.Spawn.Items.size(), 1u);
    EXPECT_EQ(report, "WARING:: No animations for hop specified so not creating mode\r\n");
    // notScared reads as the opposite of Scared, here false. A type without a mode and an unknown
    // name both read as nil, and a spawn entry read by its mode name gives its weight.
    EXPECT_EQ(Eval("def.Modes.walk.FaceTarget, def.Modes.walk.notScared, def.Modes.run, def.Modes.nothing,"
                   " def.Modes.spawn.walk"),
              "true,false,nil,nil,3");
}

TEST_F(PedModes, RangeIsLiveAndBetweenIsACopy) {
    Do("def.Modes = {walk = {Range = qvV2(1, 2), Periodic = {Between = qvV2(3, 4)}}}");
    // Writing r.y changes the mode itself, so its range ends at 7. Writing b.x changes only the
    // script's copy, so the native value stays 3.
    Do("m = def.Modes.walk local r = m.Range r.y = 7 local b = m.Periodic.Between b.x = 9");
    const CLuaPedMode& walk = *definition.Modes.Find(2);
    EXPECT_EQ(walk.Range.y, 7.0f);
    EXPECT_EQ(walk.Periodic.Between.x, 3.0f);
    EXPECT_EQ(Eval("m.Periodic.FallOverDead, m.Periodic.Between.y"), "false,4");
}

// The live range is a reference into its mode: it keeps a mode a script made alive for as long as the
// script keeps the range, so a later read never reaches a deleted mode.
TEST_F(PedModes, ARangeKeptPastItsValueKeepsAScriptsModeAlive) {
    // The table seen has weak values, so it shows whether the mode still exists without keeping it
    // alive itself.
    Do("local mode = CLuaPedMode() mode.Range = qvV2(1, 2) kept = mode.Range"
       " seen = setmetatable({mode}, {__mode = 'v'}) mode = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(Eval("seen[1] ~= nil"), "true") << "the mode outlives its own value while the range is kept";
    Do("kept.y = 5");
    EXPECT_EQ(Eval("seen[1].Range.y"), "5");
    // Lua keeps whatever a value with a finalizer refers to until a later cycle, so one pass might
    // free the range and still leave the mode.
    Do("kept = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(Eval("seen[1] == nil"), "true") << "and goes with the range";
}

TEST_F(PedModes, TriggersAreReadByNameAndAddUp) {
    Do("def.Modes = {walk = {Triggers = {CAR_HORN = {{Mode = 'run'}}, pup_dancing = {a = {Mode = 'idle'}},"
       " nonsense = {{Mode = 'run'}}}}}");
    // A second assignment adds to the first: car_horn then holds run and panic, which makes 2
    // entries, and pup_dancing keeps its 1.
    Do("def.Modes.walk.Triggers = {car_horn = {{Mode = 'panic'}}}");
    const CLuaPedMode& walk = *definition.Modes.Find(2);
    ASSERT_EQ(walk.Triggers.size(), 2u) << "a name that is no trigger is skipped";
    EXPECT_EQ(walk.FindTrigger(kPedTriggerCarHorn)->Items.size(), 2u);
    EXPECT_EQ(walk.FindTrigger(kPedTriggerDancing)->Items.size(), 1u);
    // An unknown trigger name is passed over silently, unlike an unknown mode name, which is
    // reported.
    EXPECT_EQ(report, "");
    // Triggers can be assigned but not read back: a script gets nil although two are stored.
    EXPECT_EQ(Eval("def.Modes.walk.Triggers"), "nil");
    ExpectOutcome("def.Modes.walk.Triggers = 5", "expected table");
}

TEST_F(PedModes, DumpsKeepTheirLayout) {
    Do("def.Modes = {idle = {Voice = {{Name = 'hum', Weight = 2}}}}");
    const std::string dump = definition.Modes.Find(6)->Dump();
    // A backward search from position 0 can match only at the start, so this pins the first lines
    // of the dump. Lines end in a bare carriage return, which is part of the layout.
    EXPECT_EQ(dump.rfind("\t\t\tScared = FALSE\r\t\t\tRange = (0.000000 -> 0.000000 )\r\t\t\tFaceTarget = false\r", 0), 0u);
    EXPECT_NE(dump.find("\t\t\ttriggers = \r\t\t\t\t<EMPTY>\r\t\t\tPeriodic = \r\t\t\t\tNot used\r"), std::string::npos);
    // Chance was not given in the script and prints as 1.
    EXPECT_NE(dump.find("\t\t\tVoiceSound = \r\t\t\t{\r\t\t\t{ Name='hum' Weight=2 Chance=1}\r\t\t\t}\r"), std::string::npos);
    EXPECT_EQ(CLuaPedModeVoice().Dump(), "\t\t\t{\r\t\t\t\t--<EMPTY>\r\t\t\t}\r");
    CLuaPedPeriodic periodic;
    periodic.Between = qvV2{1.0f, 2.0f};
    // The first three lines end in a line feed and the rest in carriage returns; the mix has to
    // stay as it is.
    EXPECT_EQ(periodic.Dump(), "\t\t\t\tBetween = (1.000000 -> 2.000000), \n\t\t\t\tDelayInFreeCam = false, \n"
                               "\t\t\t\tFallOverDead = false, \n\t\t\t\tmNext_Mode= \r\t\t\t\t\t\t\t<EMPTY>\r");
    CLuaAnimFlags flags;
    flags.Word = 0x40 | 0x1 | 0x80000000u;
    // Names come in the order of the flag table, not of the bits: Looping (0x40) stands before
    // DontPreserveRotations (0x1).
    EXPECT_EQ(flags.Dump(), "\t\t\t\t\t\tLooping,\r\t\t\t\t\t\tDontPreserveRotations,\r") << "unnamed bits are not printed";
}

TEST_F(PedModes, PeriodicChecksRepairAndReport) {
    // The steps build on each other. Without a next mode or dying, {3, 1} first becomes {3, 3} and
    // is then switched off to {0, 0}, with two warnings, yet it passes. A negative start is the
    // one failure: it zeroes the range and gives only its own message.
    const struct {
        qvV2 between;
        bool fallOverDead;
        bool ok;
        qvV2 after;
        const char* report;
    } cases[] = {
        {{3, 1}, false, true, {0, 0},
         "Warning Between end value smaller than start value .. setting to start value. Periodic walk\n"
         "Warning No next_mode but a between time specified and not dying - disabled Periodic walk\n"},
        {{-1, 2}, false, false, {0, 0}, "Error :: Between values are less than 0. Periodic walk\n"},
        {{0, 5}, false, true, {0, 0},
         "Warning No next_mode but a between time specified and not dying - disabled Periodic walk\n"},
        {{0, 5}, true, true, {0, 5}, ""},
        {{3, 1}, true, true, {3, 3},
         "Warning Between end value smaller than start value .. setting to start value. Periodic walk\n"},
    };
    PedModeCheckContext context{definition, kLimbs};
    for (const auto& c : cases) {
        report.clear();
        // The check rewrites the range, so each case needs a fresh object.
        CLuaPedPeriodic periodic;
        periodic.Between = c.between;
        periodic.FallOverDead = c.fallOverDead;
        EXPECT_EQ(periodic.Validate(context, "walk"), c.ok) << c.between.x << "," << c.between.y;
        EXPECT_EQ(periodic.Between.x, c.after.x);
        EXPECT_EQ(periodic.Between.y, c.after.y);
        EXPECT_EQ(report, c.report);
    }
}

TEST_F(PedModes, TheMapCheckPassesACompleteTypeAndSetsVoiceTotals) {
    WriteCompleteType();
    Do("def.Modes.idle.Voice = {{Name = 'a', Weight = 2}, {Name = 'b', Weight = 0.5}}");
    report.clear();
    EXPECT_TRUE(Validate()) << report;
    EXPECT_EQ(report, "");
    // After the check the total is 2 + 0.5 = 2.5.
    EXPECT_EQ(definition.Modes.Find(6)->Voice.TotalWeight, 2.5f);
}

TEST_F(PedModes, TheMapCheckReportsEachFault) {
    WriteCompleteType();
    // The range runs backwards, which fails the mode. No mode called terror_run is defined, so the
    // trigger ends up without entries and is erased, as the null look-up below confirms.
    Do("def.Modes.walk.Range = qvV2(2, 1) def.Modes.walk.Triggers = {car_seen = {{Mode = 'terror_run'}}}");
    report.clear();
    EXPECT_FALSE(Validate());
    EXPECT_NE(report.find("Invalid WalkRange\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Error with mode walk\n"), std::string::npos);
    EXPECT_NE(report.find("WARNING :: Trigger car_seen is empty - removing\n"), std::string::npos);
    EXPECT_EQ(definition.Modes.Find(2)->FindTrigger(kPedTriggerCarSeen), nullptr);

    report.clear();
    // The range is put right first, so that the next failure can come only from the faults added
    // here.
    Do("def.Modes.walk.Range = qvV2(0, 1) def.Modes.spawn = {} def.Modes.hop = {}");
    definition.Modes.Modes.erase(0);  // no "get_up" (required; excused for a type that dies when it falls)
    // Emptied natively, so the test does not rest on what assigning an empty table does to a
    // filled list.
    definition.Modes.Spawn.Items.clear();
    EXPECT_FALSE(Validate());
    EXPECT_NE(report.find("ERROR :: no Spawn mode(s) defined\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ERROR :: Required mode 'get_up' is NOT defined\n"), std::string::npos);

    report.clear();
    // get_up is still missing here. With this switch on and a spawn mode restored, the same map
    // passes.
    definition.DieWhenFallOver = true;
    Do("def.Modes.spawn = {{Mode = 'walk'}}");
    EXPECT_TRUE(Validate()) << report;

    definition.Modes.Modes.erase(6);  // no "idle": required, not excused
    definition.Modes.CalmDown.Items.clear();
    report.clear();
    // Both faults are expected from one run: the check goes on after the first it finds.
    EXPECT_FALSE(Validate());
    EXPECT_NE(report.find("ERROR :: Required mode 'idle' is NOT defined\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ERROR :: no CalmDown mode(s) defined\n"), std::string::npos);
}

TEST_F(PedModes, ADriverTypeIsNotChecked) {
    // The backward range and the missing required modes would each fail an ordinary type; with
    // Driver set, neither is even reported.
    Do("def.Driver = {'seat'} def.Modes = {walk = {Range = qvV2(2, 1)}}");
    EXPECT_TRUE(Validate());
    EXPECT_EQ(report, "");
}

}  // namespace ped_modes_test
