// Parameter scripts (a class's script file run at every construction) and chunks of game-data text run
// against one object through a ParameterChunkRunner.
#include <memory>
#include <string>
#include <thread>

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/PropertyClass.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "test_params.h"
#include "tuning_test_support.h"

namespace parameter_script_test {

using qv_tuningtest::TuningTest;

class ParameterScript : public TuningTest {
protected:
    // Engine references alive in the context's state (numbers that have a count).
    int LiveReferences() {
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        qv_LuaPushRegistrySlot(L, QV::kLuaRegReferenceCounts);
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            ++count;
        }
        lua_pop(L, 1);
        return count;
    }
};

TEST_F(ParameterScript, ClassScriptRunsOverTheDefaultsAndNamesTheObject) {
    Script("CTestParams.lua", "CTestParams:Set_Speed(2)\nCTestParams:Set_Count(9)\nCTestParams:Add_L(5)\n");
    CTestParams params;
    EXPECT_EQ(params.Speed, 2.0f);
    EXPECT_EQ(params.Count, 9);
    EXPECT_EQ(params.F, 0.25f);
    EXPECT_EQ(params.Triple[0], 4.0f);
    ASSERT_EQ(params.L.size(), 1u);
    EXPECT_EQ(Eval("CTestParams:Get_Speed()"), "2");
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams")->object.load(), &params);

    // A later object gets the script again, and the global moves to it.
    CTestParams second;
    EXPECT_EQ(second.Count, 9);
    EXPECT_EQ(second.L.size(), 1u);
    Do("CTestParams:Set_Count(1)");
    EXPECT_EQ(second.Count, 1);
    EXPECT_EQ(params.Count, 9);
}

TEST_F(ParameterScript, AFailingScriptKeepsWhatRanBeforeTheError) {
    Script("CTestParams.lua", "CTestParams:Set_Speed(2)\nCTestParams:Set_Count('x')\nCTestParams:Set_F(7)\n");
    ClearPrinted();
    CTestParams params;
    EXPECT_NE(Printed().find("[expected qvS32]"), std::string::npos) << Printed();
    EXPECT_EQ(params.Speed, 2.0f);
    EXPECT_EQ(params.Count, 3);
    EXPECT_EQ(params.F, 0.25f);
}

TEST_F(ParameterScript, AMissingScriptIsReportedAndLeavesTheDefaults) {
    ClearPrinted();
    CTestParams params;
    EXPECT_NE(Printed().find("Could not load \"CTestParams\""), std::string::npos) << Printed();
    EXPECT_EQ(params.Count, 3);
    EXPECT_EQ(params.Label, "none");
    ClearPrinted();
    EXPECT_EQ(PropertyClass_RunScriptFile(params), -1);
    EXPECT_NE(Printed().find("Could not load \"CTestParams\""), std::string::npos);
    // A class without the flag runs no script at all.
    ClearPrinted();
    COtherParams other;
    EXPECT_EQ(Printed(), "");
}

TEST_F(ParameterScript, TheScriptGlobalOutlivesItsObjectSafely) {
    Script("CTestParams.lua", "CTestParams:Set_Speed(2)\n");
    auto params = std::make_unique<CTestParams>();
    params.reset();
    EXPECT_EQ(PropertyClassRegistry_Find("CTestParams")->object.load(), nullptr);
    EXPECT_NE(Run("CTestParams:Set_Speed(3)").find("Attempt to call null object"), std::string::npos);
}

TEST_F(ParameterScript, ChunksRunAgainstTheirOwnObject) {
    COtherParams unused;  // a class without a script, so nothing else prints
    CTestParams a, b;
    ParameterChunkRunner runner("CTestParams");
    EXPECT_FALSE(runner.HasChunk());
    EXPECT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( 0.5 )"), &a), 0);
    EXPECT_TRUE(runner.HasChunk());
    EXPECT_EQ(a.Speed, 0.5f);
    EXPECT_EQ(b.Speed, 0.0f);
    // Run again on another object: the held chunk, no recompilation.
    runner.Run(&b);
    EXPECT_EQ(b.Speed, 0.5f);
    // Element text arrives as UTF-16.
    EXPECT_EQ(runner.RunText(std::u16string(u"CTestParams:Set_Label( 'caf\u00e9 \u20ac' )"), &b), 0);
    EXPECT_EQ(b.Label, "caf\xe9 \xa4");  // characters beyond 255 narrow to the currency sign
    // A null object is nil to the chunk: the call fails in Lua and is reported.
    ClearPrinted();
    EXPECT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( 1 )"), nullptr), 0);
    EXPECT_NE(Printed().find("attempt to index local 'CTestParams' (a nil value)"), std::string::npos) << Printed();
}

TEST_F(ParameterScript, EmptyOrBrokenTextKeepsNoChunk) {
    CTestParams a;
    ParameterChunkRunner runner("CTestParams");
    ClearPrinted();
    EXPECT_EQ(runner.RunText(std::string(), &a), -1);
    EXPECT_EQ(runner.RunText(std::u16string(), &a), -1);
    EXPECT_FALSE(runner.HasChunk());
    EXPECT_EQ(Printed(), "");

    ASSERT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( 4 )"), &a), 0);
    context->SetLocation("car.xml", "", 40);
    ClearPrinted();
    // A text that does not compile is reported and answers 0 like any text that is not empty; the earlier
    // chunk is gone with it.
    EXPECT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( ("), &a), 0);
    EXPECT_FALSE(runner.HasChunk());
    const std::string printed = Printed();
    EXPECT_NE(printed.find(" chunk @ XML car.xml line 40"), std::string::npos) << printed;
    EXPECT_NE(printed.find(":2:"), std::string::npos) << printed;
    runner.Run(&a);
    EXPECT_EQ(a.Speed, 4.0f);
}

TEST_F(ParameterScript, ReplacedAndDestroyedChunksReleaseTheirReferences) {
    CTestParams a;
    const int start = LiveReferences();
    {
        ParameterChunkRunner runner("CTestParams");
        ASSERT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( 1 )"), &a), 0);
        EXPECT_EQ(LiveReferences(), start + 1);
        ASSERT_EQ(runner.RunText(std::string("CTestParams:Set_Speed( 2 )"), &a), 0);
        EXPECT_EQ(LiveReferences(), start + 1);
        EXPECT_EQ(a.Speed, 2.0f);
    }
    EXPECT_EQ(LiveReferences(), start);
    for (int i = 0; i < 1000; ++i) {
        ParameterChunkRunner runner("CTestParams");
        runner.RunText(std::string("CTestParams:Add_L( 1 )"), &a);
        runner.RunText(std::string("CTestParams:Add_L( 2 )"), &a);
    }
    EXPECT_EQ(LiveReferences(), start);
    EXPECT_EQ(a.L.size(), 2000u);
}

TEST_F(ParameterScript, RunFileBindsTheGlobalAndAnswersTheOutcome) {
    Script("tuning\\grip.lua", "Grip:Set_Speed(6)\n");
    CTestParams a;
    ParameterChunkRunner runner("CTestParams");
    EXPECT_EQ(runner.RunFile("tuning\\grip", "Grip", &a), 0);
    EXPECT_EQ(a.Speed, 6.0f);
    EXPECT_EQ(runner.RunFile("tuning\\none", "Grip", &a), -1);
    EXPECT_EQ(runner.RunFile("tuning\\grip", "Grip", nullptr), -1);
    EXPECT_EQ(Eval("Grip"), "nil");
}

// Two threads run one script for two objects under one global name: each run must reach its own object,
// so binding the global and running the file are one step under the state's lock.
TEST_F(ParameterScript, RunFileOnTwoThreadsReachesEachRunsOwnObject) {
    Script("tuning\\grip.lua", "Grip:Add_L(1)\n");
    CTestParams a;
    CTestParams b;
    constexpr int kRuns = 3000;
    const auto runs = [](CTestParams* object) {
        ParameterChunkRunner runner("CTestParams");
        for (int i = 0; i < kRuns; ++i) runner.RunFile("tuning\\grip", "Grip", object);
    };
    std::thread one(runs, &a);
    std::thread two(runs, &b);
    one.join();
    two.join();
    EXPECT_EQ(a.L.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(b.L.size(), static_cast<std::size_t>(kRuns));
}

}  // namespace parameter_script_test
