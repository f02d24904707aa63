// Helpers of the Lua layer's tests: a state with the standard libraries, a capture of what scripts print,
// and a native function whose body each test supplies.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/stack/qv_LuaWideString.h"

namespace qv_luatest {

// What the test's "print" received, one call per line (arguments joined by tabs).
inline std::string& Printed() {
    static std::string text;
    return text;
}

inline int CapturePrint(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += '\t';
        const char* text = lua_tostring(L, i);
        line += text ? text : (lua_isnil(L, i) ? "nil" : "?");
    }
    Printed() += line + "\n";
    return 0;
}

// The body of the global "probe": it receives the call's stack and returns its result count.
inline std::function<int(QV::CLuaStack&)>& ProbeBody() {
    static std::function<int(QV::CLuaStack&)> body;
    return body;
}

inline int Probe(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        return ProbeBody()(stack);
    });
}

// Runs a chunk in protected mode on a state; the error text, or "" when it ran. The stack is left as it was.
inline std::string RunIn(lua_State* L, const std::string& chunk) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
    }
    lua_settop(L, top);
    return error;
}

// Runs "return <expression>" on a state and gives the result as Lua's tostring shows it ("error: ..." on
// failure). The stack is left as it was.
inline std::string EvalIn(lua_State* L, const std::string& expression) {
    const int top = lua_gettop(L);
    const std::string chunk = "return tostring(" + expression + ")";
    std::string result;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        result = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
        result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    }
    lua_settop(L, top);
    return result;
}

class LuaTest : public ::testing::Test {
protected:
    LuaTest() {
        lua_State* main = state.GetOwnedState();
        luaL_openlibs(main);
        lua_register(main, "print", CapturePrint);
        lua_register(main, "probe", Probe);
        qv_LuaRegisterValueClasses(main);
        Printed().clear();
    }

    lua_State* L() { return state.getState(); }

    // Runs a chunk in protected mode on the working thread; the error text, or "" when it ran.
    std::string Run(const std::string& chunk) { return RunIn(L(), chunk); }

    // Runs "return <expression>" and gives the result as Lua's tostring shows it ("error: ..." on failure).
    std::string Eval(const std::string& expression) { return EvalIn(L(), expression); }

    // Runs the body as the native function "probe" called with the given Lua argument list; the error
    // text, or "" when the call succeeded.
    std::string CallProbe(const std::string& arguments, std::function<int(QV::CLuaStack&)> body) {
        ProbeBody() = std::move(body);
        return Run("probe(" + arguments + ")");
    }

    QV::CLuaState state;
};

// The text a raised script error carries from native code: "\n<text>\n\n" behind the location of the
// script that called the native function.
inline std::string Raised(const std::string& text, const std::string& where = "") {
    return where + "\n" + text + "\n\n";
}
// The same for a native function called from a chunk run by LuaTest::Run (line 1 of "test").
inline std::string RaisedInTest(const std::string& text) { return Raised(text, "test:1: "); }

}  // namespace qv_luatest
