/*
 * Checks the binding of native classes to Lua by running two small compiled scripts, one given an
 * object as an argument and one reaching it through a global. Both scripts call back into native
 * methods that print their text. A failure at any step goes through one helper that logs it and
 * hands out the message.
 */
#include "engine/scripting/selftest/qv_GameScriptTest.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

// The null pair marks the end of the table, so new methods go above it.
const LuaClassMethod<CGameScriptTest> CGameScriptTest::kLuaMethods[] = {
    {"test", &CGameScriptTest::test},
    {nullptr, nullptr},
};

const LuaClassMethod<CGameScriptGlobal> CGameScriptGlobal::kLuaMethods[] = {
    {"do_stuff", &CGameScriptGlobal::do_stuff},
    {nullptr, nullptr},
};

int CGameScriptTest::test(IStack& stack) {
    const char* text = nullptr;
    // A mismatched argument raises from this call, so the print is not reached.
    stack.get_qvText(text);
    qv_DebugPrintf("C++ called - %s", text);
    return 0;
}

int CGameScriptGlobal::do_stuff(IStack& stack) {
    const char* text = nullptr;
    stack.get_qvText(text);
    qv_DebugPrintf("C++ do_stuff - %s", text);
    return 0;
}

}  // namespace QV

namespace {

// Compiles "return function(<parameter>) <body> end" and leaves the function on L; the Lua status.
int qvSelfTestDefine(lua_State* L, const char* parameter, const char* body) {
    std::string chunk = "return function( ";
    chunk += parameter;
    chunk += " ) ";
    chunk += body;
    chunk += " end";
    // The leading = makes Lua show the name as plain selftest in messages. Loading leaves either
    // the chunk or an error message on the stack.
    int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), "=selftest");
    // Running the chunk replaces it with the function it returns, or with an error message, so one
    // value is left either way.
    if (status == 0) status = lua_pcall(L, 0, 1, 0);
    return status;
}

// Takes the error message on the top of L into *error and the log, and pops it.
int qvSelfTestFailed(lua_State* L, int status, std::string* error) {
    const char* text = lua_tostring(L, -1);
    qv_Log("Lua self-test failed: %s", text ? text : "(no message)");
    // The text is copied out before the pop, after which Lua may collect the string.
    if (error) *error = text ? text : "";
    lua_pop(L, 1);
    return status;
}

}  // namespace

int qv_LuaScript_SelfTest(QV::ILuaStateProvider& host, std::string* error) {
    QV::CStack stack(host);
    lua_State* L = stack.getState();
    // Each way out restores this height, whatever a failed step left behind.
    const int top = lua_gettop(L);
    int status = 0;
    {
        QV::CGameScriptTest thing;
        QV::CGameScriptTest::RegisterClass(L);
        status = qvSelfTestDefine(L, "the_thing", "the_thing:test( 'hello C++' )");
        if (status == 0) {
            QV::CGameScriptTest::Push(L, &thing);
            status = lua_pcall(L, 1, 0, 0);
        }
        if (status != 0) {
            status = qvSelfTestFailed(L, status, error);
            lua_settop(L, top);
            return status;
        }
    }
    QV::CGameScriptGlobal global;
    QV::CGameScriptGlobal::SetGlobal(host, "THING", &global);
    status = qvSelfTestDefine(L, "", "THING:do_stuff( 'hello C++' )");
    if (status == 0) status = lua_pcall(L, 0, 0, 0);
    // There is no early return here: THING must be cleared on failure too, while the local object
    // it refers to still exists.
    if (status != 0) qvSelfTestFailed(L, status, error);
    stack.clearGlobal("THING");
    lua_settop(L, top);
    return status;
}
