// The scripting host's self-test and its two classes: both calls run and leave nothing behind, the calls'
// checks name the method and the class, and the shared class name cannot route a call to the wrong class.
#include <string>

#include "engine/scripting/selftest/qv_GameScriptTest.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "lua_test_support.h"

namespace lua_selftest_test {

using qv_luatest::LuaTest;

class LuaSelfTest : public LuaTest {
protected:
    // Entries in the object cache of the state.
    int CachedObjects() {
        qv_LuaPushObjectCache(L());
        int count = 0;
        lua_pushnil(L());
        while (lua_next(L(), -2)) {
            ++count;
            lua_pop(L(), 1);
        }
        lua_pop(L(), 1);
        return count;
    }
    void ExpectRaised(const char* chunk, const std::string& text) {
        const std::string error = Run(chunk);
        EXPECT_NE(error.find(text), std::string::npos) << chunk << " gave '" << error << "'";
    }
};

TEST_F(LuaSelfTest, BothCallsRunAndLeaveNothingBehind) {
    std::string error = "untouched";
    EXPECT_EQ(qv_LuaScript_SelfTest(state, &error), 0);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(Eval("THING"), "nil") << "the global is cleared";
    EXPECT_EQ(CachedObjects(), 0) << "both objects left the object cache when they died";
    EXPECT_EQ(lua_gettop(L()), 0);
    // The class name now belongs to the global's class: it has "do_stuff" and no "test".
    qv_LuaPushClassMetatable(L(), "Test");
    lua_getfield(L(), -1, "do_stuff");
    EXPECT_TRUE(lua_isfunction(L(), -1));
    lua_getfield(L(), -2, "test");
    EXPECT_TRUE(lua_isnil(L(), -1));
    lua_settop(L(), 0);
    // It can run again on the same state.
    EXPECT_EQ(qv_LuaScript_SelfTest(state), 0);
}

TEST_F(LuaSelfTest, CallChecksNameTheMethodAndTheClass) {
    QV::CGameScriptTest thing;
    QV::CGameScriptTest::RegisterClass(L());
    QV::CGameScriptTest::Push(L(), &thing);
    state.setGlobalFromTop("t");
    QV::CGameScriptGlobal global;
    QV::CGameScriptGlobal::SetGlobal(state, "THING", &global);

    struct Case {
        const char* chunk;
        const char* raised;
    };
    const Case cases[] = {
        {"t:test( 'hello C++' )", nullptr},
        {"THING:do_stuff( 'hello C++' )", nullptr},
        {"t.test( 'x' )", "Attempt to call null object (did you type '.' instead of ':') method test in class Test?"},
        {"THING.do_stuff( 'x' )",
         "Attempt to call null object (did you type '.' instead of ':') method do_stuff in class Test?"},
        {"t:test( 'a', 'b' )",
         "call parameter mismatch - too many or too few a parameter count declared, method test in class Test"},
        {"THING:do_stuff( 'a', 'b' )",
         "call parameter mismatch - too many or too few a parameter count declared, method do_stuff in class Test"},
        {"t:test()", " parameter mismatch or too few parameters [expected qvText&]"},
        {"THING:do_stuff( {} )", " parameter mismatch or too few parameters [expected qvText&]"},
    };
    for (const Case& c : cases) {
        if (c.raised)
            ExpectRaised(c.chunk, c.raised);
        else
            EXPECT_EQ(Run(c.chunk), "") << c.chunk;
    }
}

TEST_F(LuaSelfTest, AWrapperMadeAfterTheOtherClassRegisteredCannotCallIntoIt) {
    QV::CGameScriptTest::RegisterClass(L());
    QV::CGameScriptGlobal global;
    QV::CGameScriptGlobal::SetGlobal(state, "THING", &global);
    // Pushed now, the CGameScriptTest wrapper gets the metatable that "Test" names: the global's class.
    QV::CGameScriptTest thing;
    QV::CGameScriptTest::Push(L(), &thing);
    state.setGlobalFromTop("t");
    EXPECT_EQ(CachedObjects(), 2);
    EXPECT_EQ(Eval("t.test"), "nil");
    ExpectRaised("t:do_stuff( 'x' )", "Invalid object reference passed to C++");
    EXPECT_EQ(Run("THING:do_stuff( 'x' )"), "") << "the global's own object still works";
}

}  // namespace lua_selftest_test
