// The closed Lua state for user-editable data files: what the text may do, and what it may not.
#include <gtest/gtest.h>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaDataState.h"

namespace {

using QV::CDataObject;
using QV::CLuaDataState;

TEST(LuaDataState, ReadsTheGlobalsADataFileAssigns) {
    CLuaDataState lua;
    std::string error;
    ASSERT_EQ(lua.Run("version = 5\nflag = true\nmaps = { near = { count = 2.9, tag = ('x'):rep(3) }, 7, 8 }",
                      "=maps", &error),
              0)
        << error;
    int version = 0;
    EXPECT_TRUE(lua.ReadGlobalInt("version", &version));
    EXPECT_EQ(version, 5);
    EXPECT_TRUE(lua.ReadGlobalInt("flag", &version));
    EXPECT_EQ(version, 1);
    EXPECT_FALSE(lua.ReadGlobalInt("maps", &version));

    CDataObject tree;
    ASSERT_TRUE(lua.ReadGlobalTable("maps", tree));
    EXPECT_DOUBLE_EQ(tree.FindPath("near.count")->GetDouble(), 2.9);
    EXPECT_EQ(tree.FindPath("near.tag")->GetString(), "xxx");
    EXPECT_EQ(tree.FindPath("[2]")->GetInt(), 8);
    CDataObject untouched;
    EXPECT_FALSE(lua.ReadGlobalTable("version", untouched));
    EXPECT_FALSE(lua.ReadGlobalTable("missing", untouched));
    EXPECT_TRUE(untouched.GetNamedChildren().empty());
}

// Each of these reaches outside the state or runs other code: every one fails as a chunk.
TEST(LuaDataState, NothingReachesOutsideTheState) {
    const char* const escapes[] = {
        "os.execute('true')",        "io.open('/etc/passwd')",        "require('os')",
        "dofile('/etc/passwd')",     "loadfile('/etc/passwd')",       "loadstring('x = 1')()",
        "load(function() end)",      "package.loadlib('libc.so.6', 'system')",
        "debug.getinfo(1)",          "module('m')",
    };
    for (const char* text : escapes) {
        SCOPED_TRACE(text);
        CLuaDataState lua;
        std::string error;
        EXPECT_EQ(lua.Run(text, "=escape", &error), 20);
        EXPECT_FALSE(error.empty());
    }
}

TEST(LuaDataState, RefusesBytecodeAndReportsSyntaxErrors) {
    CLuaDataState lua;
    std::string error;
    const std::string bytecode = std::string(LUA_SIGNATURE) + "rest";
    EXPECT_EQ(lua.Run(bytecode, "=bytes", &error), 20);
    EXPECT_NE(error.find("precompiled"), std::string::npos);
    EXPECT_EQ(lua.Run("config = {", "@config.lua", &error), 20);
    EXPECT_NE(error.find("config.lua"), std::string::npos) << error;
}

// A runaway chunk ends as a failed chunk, also when it tries to catch the stop; the state stays usable.
TEST(LuaDataState, ARunawayChunkIsStopped) {
    const char* const loops[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
    };
    for (const char* text : loops) {
        SCOPED_TRACE(text);
        CLuaDataState lua;
        std::string error;
        EXPECT_EQ(lua.Run(text, "=loop", &error), 20);
        EXPECT_NE(error.find("too long"), std::string::npos) << error;
        EXPECT_EQ(lua.Run("after = 1", "=after", &error), 0) << error;
    }
}

}  // namespace
