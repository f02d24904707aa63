// The Lua state and its lock, the registry layout, stack shaping, dotted globals, calls, references and
// raised errors.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/files/files_test_support.h"
#include "engine/scripting/state/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "lua_test_support.h"

namespace lua_state_test {

using qv_luatest::LuaTest;
using qv_luatest::Printed;
using qv_luatest::Raised;

TEST_F(LuaTest, StateMakesTheRegistrySlotsAndAnchorsItsWorkingThread) {
    lua_State* main = state.GetOwnedState();
    ASSERT_NE(main, nullptr);
    EXPECT_NE(L(), main);
    for (int slot : {1, 2, 3, 5, 6, 7}) {
        lua_rawgeti(main, LUA_REGISTRYINDEX, slot);
        EXPECT_TRUE(lua_istable(main, -1)) << "slot " << slot;
        lua_pop(main, 1);
    }
    // The slots made on first use are held until then.
    for (int slot = QV::kLuaRegFirstLazySlot; slot <= QV::kLuaRegLastSlot; ++slot) {
        lua_rawgeti(main, LUA_REGISTRYINDEX, slot);
        EXPECT_TRUE(lua_isboolean(main, -1)) << "slot " << slot;
        lua_pop(main, 1);
    }
    lua_rawgeti(main, LUA_REGISTRYINDEX, 2);
    lua_pushlightuserdata(main, &state);
    lua_rawget(main, -2);
    EXPECT_TRUE(lua_isthread(main, -1));
    EXPECT_EQ(lua_tothread(main, -1), L());
    lua_pop(main, 2);
    EXPECT_EQ(state.getMainState(), main);
}

TEST_F(LuaTest, BorrowingStateSharesTheLockAndDropsItsAnchor) {
    {
        QV::CLuaState borrowed(static_cast<QV::ILuaStateProvider&>(state));
        EXPECT_EQ(borrowed.GetLuaLock(), state.GetLuaLock());
        EXPECT_EQ(borrowed.GetOwnedState(), nullptr);
        EXPECT_NE(borrowed.getState(), state.getState());
        ASSERT_TRUE(borrowed.setGlobal_qvS32("shared", 7));
        qvS32 value = 0;
        EXPECT_TRUE(state.tryGetGlobal_qvS32("shared", &value));
        EXPECT_EQ(value, 7);
    }
    lua_State* main = state.GetOwnedState();
    lua_rawgeti(main, LUA_REGISTRYINDEX, 2);
    int anchors = 0;
    lua_pushnil(main);
    while (lua_next(main, -2)) {
        ++anchors;
        lua_pop(main, 1);
    }
    lua_pop(main, 1);
    EXPECT_EQ(anchors, 1);  // only the owner's thread is left
}

TEST_F(LuaTest, CloseTwiceIsHarmless) {
    state.Close();
    state.Close();
    EXPECT_EQ(state.GetOwnedState(), nullptr);
    EXPECT_EQ(state.getState(), nullptr);
}

TEST_F(LuaTest, ALockedStateMakesOtherThreadsWait) {
    std::mutex events;
    std::condition_variable changed;
    bool locked = false;
    bool release = false;
    std::thread holder([&] {
        QV::CStack stack(state);
        {
            std::lock_guard<std::mutex> guard(events);
            locked = true;
        }
        changed.notify_all();
        std::unique_lock<std::mutex> wait(events);
        changed.wait(wait, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> wait(events);
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return locked; }));
    }
    {
        QV::CStack attempt(state, true);
        EXPECT_FALSE(attempt.HasLock());
        EXPECT_EQ(attempt.getState(), nullptr);
    }
    {
        std::lock_guard<std::mutex> guard(events);
        release = true;
    }
    changed.notify_all();
    holder.join();
    QV::CStack second(state, true);
    EXPECT_TRUE(second.HasLock());
    EXPECT_EQ(second.getState(), state.getState());
}

TEST_F(LuaTest, StackShaping) {
    auto fill = [this] {
        state.clear();
        for (int i = 1; i <= 3; ++i) state.push_qvS32(i);
    };
    auto contents = [this] {
        std::string text;
        for (int i = 1; i <= state.size(); ++i) text += state.toText(i) ? state.toText(i) : "?";
        return text;
    };
    fill();
    state.popFront(5);
    EXPECT_EQ(state.size(), 0);
    fill();
    state.push_qvS32(4).push_qvS32(5);
    state.rotateToBottom(2);
    EXPECT_EQ(contents(), "45123");
    fill();
    state.duplicateArgs(4);
    EXPECT_EQ(contents(), "123");
    state.duplicateArgs(2);
    EXPECT_EQ(contents(), "12312");
    fill();
    state.push_qvS32(9);
    state.insertTopAt(2, 1);
    EXPECT_EQ(contents(), "1923");
    fill();
    state.concat(3);
    EXPECT_EQ(contents(), "123");
    state.clear();
    state.concat(0);
    EXPECT_EQ(state.size(), 1);
    EXPECT_STREQ(state.toText(1), "");
}

TEST_F(LuaTest, CopyAndMoveBetweenThreadsOfOneState) {
    QV::CLuaState other(static_cast<QV::ILuaStateProvider&>(state));
    other.push_qvS32(1).push_qvS32(2).push_qvS32(3);
    state.push_qvS32(9);
    state.copyFrom(other, 2);
    EXPECT_EQ(state.size(), 3);
    EXPECT_STREQ(state.toText(1), "1");
    EXPECT_STREQ(state.toText(2), "2");
    EXPECT_EQ(other.size(), 3);
    state.clear();
    state.moveFrom(other, 2);
    EXPECT_EQ(state.size(), 2);
    EXPECT_EQ(other.size(), 1);
    // Same thread, or too few values: nothing.
    QV::CLuaStack same(state.getState());
    state.copyFrom(same, 1);
    state.moveFrom(other, 4);
    EXPECT_EQ(state.size(), 2);
    EXPECT_EQ(other.size(), 1);
    other.clear();
}

TEST_F(LuaTest, TestsOfValues) {
    state.push_qvText("12").push_qvText("12a").push_qvBool(false).push_lightUserData(nullptr).push_qvV3({1, 2, 3});
    EXPECT_TRUE(state.isNumber(1));
    EXPECT_TRUE(state.isNumber(1, QV::LuaForm<qvU32>{}));
    EXPECT_FALSE(state.isNumber(2));
    EXPECT_TRUE(state.isString(1));
    EXPECT_TRUE(state.isBool(3));
    EXPECT_FALSE(state.isNil(6));
    EXPECT_FALSE(state.isTable(6));
    EXPECT_EQ(state.type(6), -1);
    EXPECT_FALSE(state.isNonNullPointer(4));
    EXPECT_TRUE(state.isNonNullPointer(5));
    EXPECT_TRUE(state.isClass("qvV3", 5));
    EXPECT_FALSE(state.isClass("qvV2", 5));
    EXPECT_FALSE(state.isClass("qvV3", 4));  // a light userdata without a metatable
    EXPECT_TRUE(state.isPointer(nullptr, 3));
    EXPECT_EQ(state.size(), 5);
    EXPECT_STREQ(state.toText(3), "false");
    EXPECT_EQ(state.toText(4), nullptr);
    std::string text;
    state.toString(text, 3);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(state.size(), 5);
}

TEST_F(LuaTest, TakeSelfRemovesTheObjectOnlyWhenItComesFirst) {
    int object = 0;
    int other = 0;
    const struct {
        const char* first;  // what lies at position 1
        const void* self;   // the object asking
        bool taken;
    } cases[] = {{"object", &object, true}, {"other", &object, false}, {"number", &object, false},
                 {"number", nullptr, false}, {"object", nullptr, false}};
    for (const auto& c : cases) {
        state.clear();
        const std::string first = c.first;
        if (first == "object") state.push_lightUserData(&object);
        else if (first == "other") state.push_lightUserData(&other);
        else state.push_qvS32(7);
        state.push_qvS32(42);
        EXPECT_EQ(qv_Lua_TakeSelf(c.self, state), c.taken) << c.first;
        EXPECT_EQ(state.size(), c.taken ? 1 : 2) << c.first;
        EXPECT_STREQ(state.toText(c.taken ? 1 : 2), "42") << c.first;
    }
    state.clear();
}

TEST_F(LuaTest, TableKeysAndFields) {
    ASSERT_EQ(Run("keys = {10, 20, x = 1, f = print}"), "");
    state.pushGlobal("keys");
    std::vector<std::string> keys;
    state.tableKeys(keys);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "x"}));
    EXPECT_EQ(state.size(), 1);
    state.peekArgField("x");
    EXPECT_STREQ(state.toText(1), "1");
    EXPECT_TRUE(state.isTable(2));
    state.popFront(1);
    state.getArgField(2);
    EXPECT_EQ(state.size(), 1);
    EXPECT_STREQ(state.toText(1), "20");
    EXPECT_EQ(state.length(), 2);
}

TEST_F(LuaTest, DottedGlobals) {
    lua_pushnumber(L(), 5);
    ASSERT_TRUE(qv_LuaSetGlobalPath(L(), "a.b.c"));
    EXPECT_EQ(Eval("a.b.c"), "5");
    EXPECT_FALSE(qv_LuaGetGlobalPath(L(), "a.x.y"));
    EXPECT_EQ(state.size(), 1);
    EXPECT_TRUE(state.isNil(1));
    state.clear();
    EXPECT_FALSE(qv_LuaGetGlobalPath(L(), nullptr));
    EXPECT_EQ(state.size(), 0);
    lua_pushnumber(L(), 1);
    EXPECT_FALSE(qv_LuaSetGlobalPath(L(), nullptr));
    EXPECT_EQ(state.size(), 0);
    // A step that cannot be indexed is a missing value, not an error.
    ASSERT_EQ(Run("n = 3"), "");
    EXPECT_FALSE(qv_LuaGetGlobalPath(L(), "n.x"));
    state.clear();
    lua_pushnumber(L(), 1);
    EXPECT_FALSE(qv_LuaSetGlobalPath(L(), "n.x"));
    EXPECT_EQ(state.size(), 0);
    // setGlobal takes the first argument, also for a null path.
    state.push_qvS32(4).push_qvS32(8);
    EXPECT_FALSE(state.setGlobal(static_cast<const char*>(nullptr)));
    EXPECT_EQ(state.size(), 1);
    EXPECT_TRUE(state.setGlobal("m.value"));
    EXPECT_EQ(Eval("m.value"), "8");
    EXPECT_TRUE(state.getGlobal("m.value"));
    EXPECT_FALSE(state.getGlobal("m.none"));
    EXPECT_TRUE(state.isNil(1));
    EXPECT_STREQ(state.toText(2), "8");
    state.clear();
    EXPECT_STREQ(qv_LuaResolvePathParent(L(), "a.b.c"), "c");
    EXPECT_TRUE(state.isTable(1));
}

TEST_F(LuaTest, CallsPassArgumentsAndReportFailures) {
    qv_files_test::LogCapture log;
    ASSERT_EQ(Run("function join(a, b) return a .. b, 2 end"), "");
    state.push_qvText("x").push_qvText("y").pushGlobal("join");
    EXPECT_EQ(state.call(), 2);
    EXPECT_STREQ(state.toText(1), "xy");
    state.clear();

    state.push_qvS32(1).push_qvS32(2);
    EXPECT_EQ(state.call(), 0);  // a number on the top
    EXPECT_EQ(state.size(), 0);

    ASSERT_EQ(Run("function fails() error('broken', 0) end function fails_table() error({}) end"), "");
    EXPECT_EQ(state.callGlobal("fails"), 0);
    EXPECT_EQ(state.size(), 0);
    EXPECT_EQ(state.callGlobal("fails_table"), 0);
    EXPECT_EQ(Printed(), "broken\n(error object is not a string)\n");
    EXPECT_EQ(qv_files_test::LogCapture::Count("[lua] broken"), 1);
    EXPECT_EQ(state.callGlobal("missing"), 0);

    state.push_qvS32(1);
    state.debugBreak();  // no dbg_break: the stack is cleared and nothing else happens
    EXPECT_EQ(state.size(), 0);
}

TEST_F(LuaTest, ModuleFunctions) {
    ASSERT_EQ(Run("scripts = {tools = {twice = function(v) return v * 2 end}}"), "");
    state.push_qvS32(21);
    EXPECT_EQ(state.callModuleFunction("scripts.tools", "twice"), 1);
    EXPECT_STREQ(state.toText(1), "42");
    state.clear();

    Printed().clear();
    state.push_qvS32(5);
    EXPECT_EQ(state.callModuleFunction("scripts.none", "twice"), 0);
    EXPECT_EQ(Printed(), "module not found (\"scripts.none\")\n");
    EXPECT_EQ(state.size(), 1);  // the caller's values stay
    EXPECT_TRUE(state.hasModuleFunction("scripts.tools", "twice"));
    EXPECT_EQ(state.size(), 0);
    EXPECT_FALSE(state.hasModuleFunction("scripts.tools", "thrice"));
    const int ref = state.refModuleFunction("scripts.tools", "twice");
    EXPECT_GT(ref, 0);
    state.push_qvS32(4);
    EXPECT_EQ(state.callRef(ref), 1);
    EXPECT_STREQ(state.toText(1), "8");
    state.clear();
    state.push_qvS32(4);
    EXPECT_EQ(state.callRef(0), 0);
    EXPECT_EQ(state.size(), 0);
}

TEST_F(LuaTest, ReferencesReuseReleasedNumbers) {
    lua_newtable(L());
    EXPECT_EQ(state.createRef(), 0);
    EXPECT_EQ(state.size(), 0);
    ASSERT_EQ(Run("function f() end function g() end"), "");
    const int first = state.refGlobal("f");
    const int second = state.refGlobal("g");
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    state.releaseRef(first);
    EXPECT_EQ(state.refGlobal("g"), first);

    // A second owner keeps the reference until both released it.
    qv_LuaAddRef(L(), second);
    state.releaseRef(second);
    qv_LuaPushRef(L(), second);
    EXPECT_TRUE(lua_isfunction(L(), -1));
    state.clear();
    state.releaseRef(second);
    qv_LuaPushRef(L(), second);
    EXPECT_FALSE(lua_isfunction(L(), -1));
    state.clear();

    // Releasing a number whose count is already 0 leaves the stack alone; a second release of the same
    // number does not put it on the free list twice.
    state.push_qvS32(1);
    state.releaseRef(second);
    EXPECT_EQ(state.size(), 1);
    const int a = state.refGlobal("f");
    const int b = state.refGlobal("g");
    EXPECT_NE(a, b);
    state.releaseRef(0);
    EXPECT_NE(state.refGlobal("f"), a);
}

TEST_F(LuaTest, RaisedErrorsAreCutFramedAndClearTheFrame) {
    const std::string long_text(600, 'e');
    int size_at_raise = -1;
    const std::string error = CallProbe("1, 2, 3", [&](QV::CLuaStack& stack) -> int {
        size_at_raise = stack.size();
        stack.error("%s", long_text.c_str());
        return 0;
    });
    EXPECT_EQ(size_at_raise, 3);
    EXPECT_EQ(error, qv_luatest::RaisedInTest(std::string(511, 'e')));
    // The state stays usable.
    EXPECT_EQ(Eval("1 + 1"), "2");
}

TEST_F(LuaTest, NativeExceptionsBecomeScriptErrors) {
    const std::string error = CallProbe("", [](QV::CLuaStack&) -> int { throw std::runtime_error("disk on fire"); });
    EXPECT_EQ(error, "disk on fire");
    char text[64];
    EXPECT_TRUE(qv_LuaTakeNativeFailure(text, sizeof text));
    EXPECT_STREQ(text, "disk on fire");
    EXPECT_FALSE(qv_LuaTakeNativeFailure(text, sizeof text));
}

TEST_F(LuaTest, AnErrorOutsideAnyProtectedCallReachesTheCaller) {
    state.push_qvS32(1);
    try {
        state.error("%s", "no protected call");
        FAIL() << "error returned";
    } catch (const QV::CLuaPanic& panic) {
        EXPECT_EQ(std::string(panic.what()), Raised("no protected call"));
    }
    EXPECT_EQ(Eval("2 * 2"), "4");
}

}  // namespace lua_state_test
