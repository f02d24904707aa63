// Condition managers: counting switches, the front-packed slots, the table's name hashes, the replay
// items played both ways, and the undo events of a network race.
#include "game/rules/CConditionManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/system/diag/qv_Assert.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "tests/support/child_process.h"

namespace {

// The entity name hash as the tables compute it, written out: FNV-1a from 84696351.
std::uint32_t Fnv(const char* name) {
    // The arithmetic is unsigned, so the product wraps modulo 2^32 as the hash needs. An empty
    // name never enters the loop and returns the seed itself.
    std::uint32_t h = 84696351u;
    // The detour through signed char fixes the sign on every platform: a byte such as 0xE9 widens
    // to 0xFFFFFFE9 and flips the upper 24 bits too. Plain char would give different hashes for
    // such names depending on the compiler. Letters of plain ASCII are unaffected.
    for (const char* c = name; *c; ++c) h = (h ^ static_cast<std::uint32_t>(static_cast<signed char>(*c))) * 16777619u;
    return h;
}

class Conditions : public qv_replay_test::ReplayTest {
protected:
    // The base fixture comes first, then the settings pointer and a known clock. The tests below
    // count from mechanics time 1000, so a different value here would change their expected start
    // times and undo points.
    void SetUp() override {
        ReplayTest::SetUp();
        application.settings = &store;
        qv_Time_SetMechanicsMs(1000);
    }
    // Undoes the set-up from the outside in: the undo events and the replay type go while the base
    // fixture is still up, and the base is torn down last.
    void TearDown() override {
        qv_DynHistory_Clear();
        Conditions_UnregisterConditionChanged();
        qv_Time_ResetMechanicsState();
        ReplayTest::TearDown();
    }
    // Steps playback until it halts. The bound of 1000 updates turns a playback that never halts
    // into failed expectations instead of a hang. If playback is already halted the loop does
    // nothing, so callers resume first.
    static void RunUntilHalted() {
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }

    // Declared before the application that is given its address, so it is destroyed after it.
    CZorvProperties store;
    core_test::TestApplication application;
};

TEST_F(Conditions, TheTableKeysAreTheNameHashesAndOnlyTableNamesHaveEntries) {
    CConditionManager manager;
    // The order is part of the check: position i here must be index i in the table. Other tests
    // rely on it too, using index 1 for GLUED and index 3 for DIAZEPAM.
    const char* names[kConditionTableSize] = {"FROZEN",  "GLUED",  "BLIND",  "DIAZEPAM", "SLOWMO",   "TURBO",    "DANCING",
                                              "EXPLODING", "PEDHEAD", "HELIUM", "PEDFAT",   "PEDSTICK", "SUICIDAL", "PANIC"};
    for (int i = 0; i < kConditionTableSize; ++i) {
        const ConditionTableEntry* entry = Conditions_FindByIndex(i);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_STREQ(entry->name, names[i]);
        EXPECT_EQ(entry->hash, Fnv(names[i])) << names[i];
        // Compares addresses, so both lookups must lead to the same table entry and not merely to
        // equal contents.
        EXPECT_EQ(Conditions_FindByHash(Fnv(names[i])), entry);
    }
    EXPECT_EQ(Conditions_FindByIndex(3)->argument, 1) << "DIAZEPAM hands its pedestrians (1, 1)";
    EXPECT_EQ(Conditions_FindByHash(Fnv("MOONWALK")), nullptr);
    // Valid indices run from 0 to the size minus one; the size itself is the first one outside and
    // yields null.
    EXPECT_EQ(Conditions_FindByIndex(kConditionTableSize), nullptr);
    EXPECT_STREQ(Conditions_GetSessionType()->name, "ConditionChanged");
    EXPECT_EQ(Conditions_GetSessionType()->item_size, 8u);
}

TEST_F(Conditions, SwitchesCountAndTheSlotsStayPackedNewestFirst) {
    CConditionManager manager;
    // Twice on, once off: still on; the second removal ends it.
    EXPECT_TRUE(manager.AddConditionByName("GLUED"));
    manager.AddConditionByName("GLUED");
    // The count falls from 2 to 1. The return value tells whether the condition ended, not whether
    // a switch was taken off, hence false.
    EXPECT_FALSE(manager.RemoveConditionByName("GLUED"));
    EXPECT_TRUE(manager.TestForCondition("GLUED"));
    EXPECT_TRUE(manager.IsConditionActive(1));
    EXPECT_TRUE(manager.RemoveConditionByName("GLUED"));
    EXPECT_FALSE(manager.TestForCondition("GLUED"));
    EXPECT_FALSE(manager.RemoveConditionByName("GLUED")) << "not on: nothing ends";

    // Removing the second of three: the third moves up with its own count and start time.
    const std::int32_t start = 1000 + qv_Time_GetMechanicsStepMs();
    // The manager accepts a hash that is not in the table. The start time it stores is the current
    // time plus one mechanics step, which is how the expected start above is worked out.
    manager.AddCondition(Fnv("A"));
    // The later clock gives B and C a different start from A. With equal times, a shift that left
    // A's start time behind would go unnoticed.
    qv_Time_SetMechanicsMs(2000);
    manager.AddCondition(Fnv("B"));
    manager.AddCondition(Fnv("B"));
    manager.AddCondition(Fnv("C"));  // slots: C, B (2), A
    EXPECT_EQ(manager.GetStartTime(Fnv("A")), start);
    // C sits in front, so its removal moves B with its count of 2 to slot 0 and A to slot 1. B
    // then needs two removals, after which A reaches slot 0.
    EXPECT_TRUE(manager.RemoveCondition(Fnv("C")));
    EXPECT_FALSE(manager.RemoveCondition(Fnv("B")));
    EXPECT_TRUE(manager.RemoveCondition(Fnv("B")));
    EXPECT_EQ(manager.GetSlot(0).hash, Fnv("A"));
    EXPECT_EQ(manager.GetSlot(0).startTime, start);
    // A hash of 0 marks an empty slot. A has moved forward, so its old place must be cleared or it
    // would be found twice.
    EXPECT_EQ(manager.GetSlot(1).hash, 0u);
    EXPECT_EQ(manager.GetStartTime(Fnv("B")), -1);

    // A ninth distinct condition pushes the oldest out.
    manager.RemoveAllConditions();
    const char* nine[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Each new condition enters at slot 0 and moves the others back. After eight, "1" stands in
    // slot 7; the ninth drops it, leaving "9" in slot 0 and "2" in slot 7.
    for (const char* name : nine) manager.AddCondition(Fnv(name));
    EXPECT_EQ(manager.FindSlot(Fnv("1")), -1);
    EXPECT_EQ(manager.FindSlot(Fnv("9")), 0);
    EXPECT_EQ(manager.FindSlot(Fnv("2")), 7);
    // Nothing stands behind slot 7 to move up, so this is the case where shifting alone would
    // leave the old entry in place.
    EXPECT_TRUE(manager.RemoveCondition(Fnv("2")));
    EXPECT_EQ(manager.GetSlot(7).hash, 0u) << "the last slot is left empty";
}

TEST_F(Conditions, AReplayPlayedBackwardsTakesSwitchesBackAndForwardsDoesThemAgain) {
    CConditionManager manager;
    LiveFrame();
    manager.AddConditionByName("SLOWMO");
    LiveFrame();
    manager.RemoveConditionByName("TURBO");  // not on, recorded all the same
    manager.AddConditionByName("PANIC");
    LiveFrame();
    LiveFrame();
    // The three items are SLOWMO on, TURBO off and PANIC on. A removal that changes nothing still
    // counts as an item.
    EXPECT_EQ(Conditions_GetSessionType()->items_recorded, 3u);
    ASSERT_TRUE(manager.TestForCondition("SLOWMO") && manager.TestForCondition("PANIC"));

    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // The first run after the start goes backwards to the oldest frame. It takes back PANIC and
    // then SLOWMO, and the TURBO removal in between must not leave TURBO or anything else
    // disturbed.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_FALSE(manager.TestForCondition("SLOWMO"));
    EXPECT_FALSE(manager.TestForCondition("PANIC"));
    // Resuming from the halt at the old end plays the same items forwards, so both conditions come
    // on again.
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    EXPECT_TRUE(manager.TestForCondition("SLOWMO"));
    EXPECT_TRUE(manager.TestForCondition("PANIC"));
    qv_AR_StopPlayback();
}

// The type outlives no shut-down of the recorder: a manager made before it, or after the recorder freed its
// types and set up again, records into a type registered anew, never into the freed one.
TEST_F(Conditions, AfterTheRecorderFreesItsTypesTheNextManagerRegistersTheTypeAgain) {
    {
        // Lives only in this block, so no manager exists while the recorder is shut down and set
        // up again.
        CConditionManager first;
        ASSERT_NE(Conditions_GetSessionType(), nullptr);
    }
    // The generation changes when the recorder frees its types, which lets a kept type pointer be
    // recognised as stale without looking through it.
    const std::uint32_t generation = qv_AR_GetSessionTypesGeneration();
    qv_AR_PrintMemoryDiagnostics();  // the recorder's shut-down frees every type
    EXPECT_NE(qv_AR_GetSessionTypesGeneration(), generation);
    EXPECT_EQ(Conditions_GetSessionType(), nullptr) << "the kept type is gone with the recorder's";
    // The recorder must be constructed, initialised and switched to recording before the second
    // manager is made, because the type is registered anew when a manager is made.
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(kStagingBytes, kRingBytes), 0);
    qv_AR_RecordSwitchOn();
    CConditionManager second;
    qvARSessionType* type = Conditions_GetSessionType();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "ConditionChanged");
    LiveFrame();
    second.AddConditionByName("SLOWMO");
    LiveFrame();
    // The count starts afresh with the new type: only the one SLOWMO switch made since then is in
    // it.
    EXPECT_EQ(type->items_recorded, 1u);
}

TEST_F(Conditions, InANetworkRaceARewindTakesTheSwitchesBackAndTheManagersEndTakesItsEvents) {
    // Turned on before the manager is made and off only after it is gone, so its whole life falls
    // within the network session.
    store.getProperty(SettingKeys::in_network_session())->setBool(true);
    {
        CConditionManager manager;
        manager.AddConditionByName("BLIND");
        EXPECT_EQ(qv_DynHistory_Count(), 1u);
        // The three events lie at 1000, 1200 and 1400. Undoing to 1300 therefore reverses only the
        // removal of HELIUM, and undoing to 900 reverses both additions as well.
        qv_Time_SetMechanicsMs(1200);
        manager.AddConditionByName("HELIUM");
        qv_Time_SetMechanicsMs(1400);
        EXPECT_TRUE(manager.RemoveConditionByName("HELIUM"));
        EXPECT_FALSE(manager.RemoveConditionByName("PEDFAT")) << "nothing ended, nothing filed";
        EXPECT_EQ(qv_DynHistory_Count(), 3u);
        qv_DynHistory_UndoTo(1300);
        EXPECT_TRUE(manager.TestForCondition("HELIUM")) << "back before the removal";
        qv_DynHistory_UndoTo(900);
        EXPECT_FALSE(manager.TestForCondition("HELIUM"));
        EXPECT_FALSE(manager.TestForCondition("BLIND")) << "back before both additions";
        manager.AddConditionByName("BLIND");
        // Undone events leave the history: the three earlier ones are gone and only the new
        // addition is counted.
        EXPECT_EQ(qv_DynHistory_Count(), 1u);
    }
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "the manager's events went with it";
    store.getProperty(SettingKeys::in_network_session())->setBool(false);
    CConditionManager local;
    local.AddConditionByName("BLIND");
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "outside a network race nothing is filed";
}

TEST_F(Conditions, TwoManagersMadeAtOnceOnTwoThreadsRegisterTheReplayTypeOnce) {
    // Starts the count from zero, so that the one type found at the end must come from the two
    // threads.
    Conditions_UnregisterConditionChanged();
    const auto countTypes = [] {
        int count = 0;
        // Walks the recorder's linked list and counts by name, since a type registered twice would
        // appear as two nodes. Retired nodes stay in the list and are passed over.
        for (qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next)
            if (std::string(type->name) == "ConditionChanged" && !type->retired) ++count;
        return count;
    };
    ASSERT_EQ(countTypes(), 0);
    // Each manager is made and destroyed within its thread. The type stays registered after both
    // are gone, which is why it can be counted after the joins.
    std::thread players([] { CConditionManager manager; });
    std::thread peds([] { CConditionManager manager; });
    players.join();
    peds.join();
    EXPECT_EQ(countTypes(), 1);
    EXPECT_NE(Conditions_GetSessionType(), nullptr);
    EXPECT_NE(Conditions_FindByIndex(0), nullptr) << "the table's hashes are filled";
}

// What the pedestrians were handed: (ped, refresh, argument); ped null for every pedestrian.
std::vector<std::tuple<CPed*, int, int>>& Handed() {
    // One log shared by the two hook functions, which are plain functions and have no object to
    // write to. It lasts for the whole process, so the fixture empties it before each test.
    static std::vector<std::tuple<CPed*, int, int>> handed;
    return handed;
}
void RefreshAll(std::uint8_t refresh, std::uint8_t argument) { Handed().emplace_back(nullptr, refresh, argument); }
void RefreshOne(CPed* ped, std::uint8_t refresh, std::uint8_t argument) { Handed().emplace_back(ped, refresh, argument); }

class ConditionPeds : public Conditions {
protected:
    void SetUp() override {
        Conditions::SetUp();
        // A step of 0.04 s is 40 ms, so a condition added at 1000 starts at 1040. It is set after
        // the base set-up, which fixes the clock.
        qv_Time_SetMechanicsStep(0.04f);
        Handed().clear();
        const ConditionPedHooks hooks = {&RefreshAll, &RefreshOne};
        Conditions_SetPedHooks(&hooks);
    }
    void TearDown() override {
        // The hooks are taken out before the rest is torn down, so later tests do not write into
        // the log.
        Conditions_SetPedHooks(nullptr);
        Conditions::TearDown();
    }
    using Handing = std::vector<std::tuple<CPed*, int, int>>;
};

TEST_F(ConditionPeds, AConditionWithARefreshReachesThePedestriansAtItsStartAndItsEnd) {
    CConditionManager manager;
    const std::int32_t start = 1000 + qv_Time_GetMechanicsStepMs();
    ASSERT_EQ(start, 1040);
    manager.AddConditionByName("DIAZEPAM");
    manager.AddConditionByName("FROZEN");
    manager.AddConditionByName("SLOWMO");
    manager.RefreshPedsAtStart();
    EXPECT_TRUE(Handed().empty()) << "the conditions start one step later";
    qv_Time_SetMechanicsMs(start);
    manager.RefreshPedsAtStart();
    // Three conditions start at 1040 but only one call is expected: FROZEN and SLOWMO have neither
    // a refresh nor an argument to hand on.
    EXPECT_EQ(Handed(), (Handing{{nullptr, 1, 1}})) << "DIAZEPAM alone has a refresh or an argument";
    Handed().clear();
    qv_Time_SetMechanicsMs(start + 40);
    manager.RefreshPedsAtStart();
    EXPECT_TRUE(Handed().empty()) << "only at the start";

    // A pedestrian made later catches up with the conditions that started at a given time.
    CPed* ped = reinterpret_cast<CPed*>(&manager);  // never dereferenced
    manager.RefreshPedAtTime(ped, start);
    EXPECT_EQ(Handed(), (Handing{{ped, 1, 1}}));
    Handed().clear();
    // 1000 is when the conditions were added, not when they start, so nothing matches.
    manager.RefreshPedAtTime(ped, 1000);
    EXPECT_TRUE(Handed().empty());

    // Ending a condition with its refresh flag: every pedestrian re-thinks with (1, 0); FROZEN has none,
    // and a condition still on twice does not end.
    manager.AddConditionByName("GLUED");
    manager.AddConditionByName("GLUED");
    EXPECT_FALSE(manager.RemoveConditionByName("GLUED"));
    EXPECT_TRUE(Handed().empty());
    EXPECT_TRUE(manager.RemoveConditionByName("GLUED"));
    // The argument is 0 at the end of a condition, where DIAZEPAM's start handed over 1. The call
    // comes straight from the removal, without a refresh step in between.
    EXPECT_EQ(Handed(), (Handing{{nullptr, 1, 0}}));
    Handed().clear();
    EXPECT_TRUE(manager.RemoveConditionByName("FROZEN"));
    EXPECT_TRUE(Handed().empty());

    // Without hooks nobody is told.
    Conditions_SetPedHooks(nullptr);
    qv_Time_SetMechanicsMs(2000);
    manager.AddConditionByName("BLIND");
    // BLIND was added at 2000 and starts at 2040, so both refresh calls below do meet a starting
    // condition and stay silent only because the hooks are gone.
    qv_Time_SetMechanicsMs(2040);
    manager.RefreshPedsAtStart();
    manager.RefreshPedAtTime(ped, 2040);
    EXPECT_TRUE(manager.RemoveConditionByName("BLIND"));
    EXPECT_TRUE(Handed().empty());
}

// A condition manager as scripts see it: the four methods in a class's table.
class CScriptedConditions : public QV::CLuaClass<CScriptedConditions>, public CConditionManager {
public:
    static constexpr const char* kLuaClassName = "ScriptedConditions";
    // Scripts cannot make one themselves; they reach an object that C++ has pushed.
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CScriptedConditions> kLuaMethods[];
    QV_CONDITION_LUA_FORWARDERS
};
// The entry with two null pointers ends the table, so further methods belong above it.
const QV::LuaClassMethod<CScriptedConditions> CScriptedConditions::kLuaMethods[] = {
    QV_CONDITION_LUA_METHODS(CScriptedConditions),
    {nullptr, nullptr},
};

class ConditionScripts : public Conditions {
protected:
    std::string Eval(const std::string& expression) { return qv_luatest::EvalIn(state.getState(), expression); }
    QV::CLuaState state;
};

TEST_F(ConditionScripts, TheFourMethodsSwitchByName) {
    luaL_openlibs(state.GetOwnedState());
    CScriptedConditions manager;
    // The class is registered before the object is pushed, and the global gives the expressions
    // below a name to call it by.
    CScriptedConditions::RegisterClass(state.getState());
    CScriptedConditions::Push(state.getState(), &manager);
    lua_setglobal(state.getState(), "peds");
    EXPECT_EQ(Eval("peds:AddCondition('GLUED')"), "true");
    EXPECT_EQ(Eval("peds:AddCondition('GLUED')"), "true");
    EXPECT_EQ(Eval("peds:RemoveCondition('GLUED')"), "false");
    EXPECT_EQ(Eval("peds:TestForCondition('GLUED')"), "true");
    EXPECT_EQ(Eval("peds:TestForCondition('glued')"), "false") << "names keep their case";
    EXPECT_EQ(Eval("peds:RemoveCondition('GLUED')"), "true");
    EXPECT_EQ(Eval("peds:TestForCondition('GLUED')"), "false");
    EXPECT_EQ(Eval("peds:AddCondition('PANIC') and peds:AddCondition('HELIUM')"), "true");
    // select('#') counts the values returned, so "0" means the method returns nothing at all,
    // which a returned nil would not satisfy.
    EXPECT_EQ(Eval("select('#', peds:RemoveAllConditions())"), "0");
    EXPECT_EQ(manager.GetSlot(0).hash, 0u);
    EXPECT_NE(Eval("peds:TestForCondition()").find("[expected qvText&]"), std::string::npos);
    // With a dot the string itself arrives in the place of the object, and the call must end in an
    // error text that points to the colon.
    EXPECT_NE(Eval("peds.AddCondition('GLUED')").find("did you type '.' instead of ':'"), std::string::npos);
}

TEST(ConditionInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    // The number of slots is the smallest index that is out of range, one past the last valid one.
    qv_test::ExpectEachFatalError({
        {"a slot past the last", [] { (void)CConditionManager().GetSlot(kConditionSlots); },
         "a condition slot index is one of the manager's slots"},
    });
}

}  // namespace
