// Scripts written to break their host: whatever a script does to its globals, its tables or the
// collector, an engine call reports the failure through the normal path and returns; it never raises into
// native code. Also the context's status after nested failures.
#include <functional>
#include <string>

#include "engine/scripting/state/qv_LuaCoroutine.h"
#include "lua_context_support.h"
#include "support/child_process.h"

namespace lua_hostile_test {

using qv_luacontext::ContextTest;

// Every global a host step looks up or assigns that the context does not hold itself raises.
constexpr const char* kTrappedGlobals =
    "print, require, require_optional, dofile = nil, nil, nil, nil "
    "setmetatable(_G, {__index = function(_, k) error('trapped read of ' .. tostring(k), 0) end, "
    "                  __newindex = function(_, k) error('trapped write of ' .. tostring(k), 0) end})";

// A userdata whose finalizer raises, left for the collector (made natively: scripts cannot make one).
void LeaveRaisingFinalizer(QV::CLua& lua) {
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    lua_newuserdata(L, 1);
    lua_newtable(L);
    ASSERT_EQ(luaL_loadstring(L, "error('finalizer trouble', 0)"), 0);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

TEST_F(ContextTest, EngineCallsOnATrappedContextReportAndReturn) {
    struct Case {
        const char* name;
        std::function<int(QV::CLua&)> call;
        int expected;
    };
    const Case cases[] = {
        {"an error report looks up print", [](QV::CLua& c) { return c.parseStream("error('x')"); }, 0},
        {"require", [](QV::CLua& c) { return c.require("some.module"); }, 20},
        {"require_optional", [](QV::CLua& c) { return c.requireOptional("some.module"); }, 20},
        {"dofile", [](QV::CLua& c) { return c.dofile("some\\file"); }, 20},
        {"the console prints results", [](QV::CLua& c) { c.parse("=1"); return 0; }, 0},
        {"refGlobal", [](QV::CLua& c) { c.refGlobal("absent"); return 0; }, 0},
        {"eraseGlobal", [](QV::CLua& c) { c.eraseGlobal("absent"); return 0; }, 0},
        {"registerFunction", [](QV::CLua& c) { c.registerFunction("late", [](QV::CLuaStack&) { return 0; }); return 0; }, 0},
        {"unloadModulesMatching", [](QV::CLua& c) { c.unloadModulesMatching("*"); return 0; }, 0},
        {"setGlobalChunk", [](QV::CLua& c) { QV::CLuaChunk chunk("return 1"); c.setGlobalChunk("absent", &chunk); return 0; }, 0},
    };
    for (const Case& c : cases) {
        QV::CLua child(&lua);
        child.parseStream(kTrappedGlobals);
        int result = -99;
        EXPECT_NO_THROW(result = c.call(child)) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // The engine's own globals still answer afterwards.
    EXPECT_EQ(Run("print('still here')"), "still here\n");
}

TEST_F(ContextTest, ModuleBookkeepingIgnoresTrapsOnTheLoadedTable) {
    Script("plain.lua", "return {}");
    ASSERT_EQ(lua.require("plain"), 0);
    ASSERT_EQ(Run("setmetatable(package.loaded, {__index = function() error('trap', 0) end, "
                  "__newindex = function() error('trap', 0) end})"),
              "");
    EXPECT_TRUE(lua.isModuleLoaded("plain"));
    EXPECT_FALSE(lua.isModuleLoaded("absent"));
    EXPECT_NO_THROW(lua.unloadModule("plain"));
    EXPECT_FALSE(lua.isModuleLoaded("plain"));
    EXPECT_NO_THROW(lua.unloadModulesMatching("*"));
}

TEST_F(ContextTest, ARaisingFinalizerIsReportedByTheCollections) {
    const std::function<void(QV::CLua&)> collections[] = {
        [](QV::CLua& c) { c.collectGarbage(); },
        [](QV::CLua& c) { c.resetEnvironment(); },
        [](QV::CLua& c) { QV::CStack(c).collectGarbage(); },
    };
    int index = 0;
    for (const auto& collect : collections) {
        LeaveRaisingFinalizer(lua);
        ClearPrinted();
        EXPECT_NO_THROW(collect(lua)) << index;
        EXPECT_NE(Printed().find("finalizer trouble"), std::string::npos) << index << Printed();
        ++index;
    }
}

TEST_F(ContextTest, AForeignMetatableOnTheGlobalsDoesNotBreakResetOrDestruction) {
    // The script's metatable has a metatable of its own whose every read raises.
    constexpr const char* kForeign =
        "setmetatable(_G, setmetatable({}, {__index = function() error('trap', 0) end})) mine = 1";
    ASSERT_EQ(Run("shared_value = 7"), "");
    QV::CLua child(&lua);
    child.setOutput(&channels, 1);
    child.parseStream(kForeign);
    EXPECT_NO_THROW(child.resetEnvironment());
    channels.sinks[1].text.clear();
    child.parseStream("print(shared_value, mine)");
    EXPECT_EQ(channels.sinks[1].text, "7\tnil\n");

    // Destroying such a context (a throw from a destructor would end the process).
    QV_RUN_IN_CHILD({
        auto* doomed = new QV::CLua(&lua);
        doomed->parseStream(kForeign);
        delete doomed;
        QV_CHILD_CHECK(lua.parseStream("print('after')") == 0);
    });
}

TEST_F(ContextTest, CoroutinesStartingTrappedModuleFunctionsFailCleanly) {
    ASSERT_EQ(Run("mods = setmetatable({}, {__index = function() error('trap', 0) end})"), "");
    QV::CLuaCoroutine field(&lua);
    EXPECT_NO_THROW(field.StartModuleFunction("mods", "start"));
    EXPECT_EQ(field.GetStatus(), 2);

    QV::CLua child(&lua);
    child.parseStream(kTrappedGlobals);
    QV::CLuaCoroutine path(&child);
    ClearPrinted();
    EXPECT_NO_THROW(path.StartModuleFunction("missing.module", "start"));
    EXPECT_EQ(path.GetStatus(), 0);
}

TEST_F(ContextTest, TheStatusIsThatOfTheLastCall) {
    Script("needs_absent.lua", "local absent = require('absent.module') return {}");
    // A chunk that survives a failed require inside it succeeded.
    lua.parseStream("local absent = require('absent.module') survived = true");
    EXPECT_EQ(lua.getLastStatus(), 0);
    QV::CLuaChunk chunk("local absent = require('absent.module')");
    lua.runChunk(&chunk);
    EXPECT_EQ(lua.getLastStatus(), 0);
    // So did a module that survives one.
    EXPECT_EQ(lua.require("needs_absent"), 0);
    // A failed require itself still fails.
    EXPECT_EQ(lua.require("absent.module"), 20);
    EXPECT_NE(lua.getLastStatus(), 0);
    lua.parseStream("ok = 1");
    EXPECT_EQ(lua.getLastStatus(), 0);
}

}  // namespace lua_hostile_test
