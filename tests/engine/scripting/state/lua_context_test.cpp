// Lua contexts: environments, module loading through the content hooks, the script cache, bytecode,
// parse and dofile, the context globals and the console.
#include <cstring>

#include "engine/scripting/state/qv_LuaBytecode.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/stack/qv_LuaTableText.h"
#include "lua_context_support.h"

namespace lua_context_test {

using qv_luacontext::ContextTest;

TEST_F(ContextTest, ChildrenSeeTheParentButKeepTheirOwnGlobals) {
    ASSERT_EQ(Run("shared_value = 7"), "");
    QV::CLua first(&lua);
    QV::CLua second(&lua);
    first.setOutput(&channels, 1);
    second.setOutput(&channels, 2);
    // A global assigned in a child lands in that child's own environment, while a name it lacks is
    // looked up in the parent. So both children read 7, but neither the second child nor the
    // parent sees mine.
    first.parseStream("print(shared_value) mine = 'first'");
    second.parseStream("print(shared_value, mine)");
    EXPECT_NE(Printed(1).find("7\n"), std::string::npos);
    EXPECT_NE(Printed(2).find("7\tnil\n"), std::string::npos);
    EXPECT_EQ(Run("print(mine)"), "nil\n");
    // The reset drops what the child defined itself and keeps its link to the parent, hence nil
    // for mine and still 7 for shared_value.
    first.resetEnvironment();
    // The sink still holds the 7 printed earlier, and the exact comparison below would fail on it.
    channels.sinks[1].text.clear();
    first.parseStream("print(mine, shared_value)");
    EXPECT_EQ(Printed(1), "nil\t7\n");
}

TEST_F(ContextTest, ModulesLoadOnceAndUnload) {
    // The script counts its own executions in a global, so a second require that ran the file
    // again would show as 2 instead of 1.
    Script("game\\rules.lua", "runs = (runs or 0) + 1 game = game or {} game.rules = {value = runs} return game.rules");
    EXPECT_EQ(lua.require("game.rules"), 0);
    EXPECT_EQ(lua.require("game.rules"), 0);
    EXPECT_EQ(Run("print(runs, game.rules.value)"), "1\t1\n");
    EXPECT_TRUE(lua.isModuleLoaded("game.rules"));
    lua.unloadModule("game.rules");
    EXPECT_FALSE(lua.isModuleLoaded("game.rules"));
    // Unloading clears the field named by the last part of the module name and leaves the
    // enclosing table game in place for whatever else it holds.
    EXPECT_EQ(Run("print(game.rules, type(game))"), "nil\ttable\n");
    EXPECT_EQ(lua.require("game.rules"), 0);
    // The global runs survives the unload, so executing the file once more takes it from 1 to 2.
    EXPECT_EQ(Run("print(runs)"), "2\n");
    std::string listed;
    lua.listLoadedModules(&listed);
    EXPECT_NE(listed.find("game.rules\n"), std::string::npos);
    lua.unloadModulesMatching("game.*");
    EXPECT_FALSE(lua.isModuleLoaded("game.rules"));
}

TEST(LuaModuleNames, MapToContentPaths) {
    struct Case {
        const char* name;
        const char* path;
    };
    // Dots become backslashes, except the one before a closing lua or lol extension, and letters
    // are lowered: A.B.LOL gives a\b.lol. Leading dots that form a relative step stay as they are.
    const Case cases[] = {
        {"a.b.c", "a\\b\\c"}, {"a.b.lua", "a\\b.lua"}, {"A.B.LOL", "a\\b.lol"},
        {"..\\x", "..\\x"},   {".\\x.y", ".\\x\\y"},  {"scripts.camera_setup", "scripts\\camera_setup"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(qv_LuaModuleNameToPath(c.name, out)) << c.name;
        EXPECT_EQ(out, c.path) << c.name;
    }
    std::string out;
    // 260 characters is one past the longest name accepted, 259.
    EXPECT_FALSE(qv_LuaModuleNameToPath(std::string(260, 'a').c_str(), out));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("..\\x"));
    // The climb is judged over the whole path and not just at its start: one step down and two up
    // ends above the root. Two dots inside a name, as in b..c below, are no step at all.
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("a\\..\\..\\x"));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("c:\\x"));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("\\etc\\passwd"));
    EXPECT_TRUE(qv_LuaIsConfinedScriptPath("a\\b..c\\d"));
}

TEST_F(ContextTest, TheCacheAndOptionalModules) {
    // A chunk cached under the module name wins over any file.
    lua.cacheSet("virtual.module", QV::CLuaChunk("cached = true"));
    EXPECT_EQ(lua.require("virtual.module"), 0);
    EXPECT_EQ(Run("print(cached)"), "true\n");
    // Optional: absent gives nil and no report; broken is reported and gives nil.
    EXPECT_EQ(Run("print(require_optional('absent.module'))"), "nil\n");
    Script("broken.lua", "this is not lua");
    const std::string printed = Run("print(require_optional('broken'))");
    EXPECT_NE(printed.find("broken"), std::string::npos) << printed;
    EXPECT_NE(printed.find("nil\n"), std::string::npos) << printed;
    // The direct call reports failure as 20 where a loaded module gives 0. The missing module and
    // the climbing name below give the same 20.
    EXPECT_EQ(lua.require("broken"), 20);
    // A missing module raises the loader's message inside require.
    ClearPrinted();
    EXPECT_EQ(lua.require("missing.module"), 20);
    EXPECT_NE(Printed().find("\nCLua::modLoad - Could not load \"missing.module\" from \"?\" \n"), std::string::npos)
        << Printed();
    // Names that would leave the content tree are not found.
    Script("secret.lua", "leaked = true");
    EXPECT_EQ(lua.require("..\\secret"), 20);
}

TEST_F(ContextTest, FolderLoads) {
    // A module's chunk receives its module name as its argument, so the variable records the name
    // under which the folder load ran it.
    Script("x\\y\\one.lua", "loaded_one = ...");
    Script("x\\y\\Two.lua", "loaded_two = ...");
    Script("x\\y\\default_skip.lua", "loaded_default = true");
    // The star loads the folder's files under lowercase module names, so Two.lua arrives as
    // x.y.two. The file whose name begins with default is passed over, and its variable stays nil.
    ASSERT_EQ(Run("require('x.y*') print(loaded_one, loaded_two, loaded_default)"), "x.y.one\tx.y.two\tnil\n");
}

TEST_F(ContextTest, CompiledChunksAreEngineBytecode) {
    QV::CLuaChunk chunk("return 40 + 2");
    // compile replaces the chunk's text with bytecode in place, so the same object can be checked
    // and then referenced below.
    ASSERT_EQ(lua.compile(&chunk), 0);
    ASSERT_TRUE(chunk.isPrecompiled());
    EXPECT_EQ(std::memcmp(chunk.data(), kQvLuaEngineHeader, 12), 0);
    const int ref = lua.refChunk(&chunk);
    ASSERT_GT(ref, 0);
    QV::CStack stack(lua);
    // callRef returns the number of results. They start at index 1, and the number 42 reads back
    // as text.
    EXPECT_EQ(stack.callRef(ref), 1);
    EXPECT_STREQ(stack.toText(1), "42");
    stack.clear();
    // The same bytes with the native format byte are refused.
    std::string native = chunk.bytes();
    native[5] = 0x00;
    QV::CLuaChunk foreign(native.data(), native.size());
    EXPECT_NE(foreign.load(stack.getState()), 0);
    stack.clear();
    // A syntax error: status 3, reported, the text kept.
    QV::CLuaChunk broken("return +");
    ClearPrinted();
    // The failed compile must not overwrite the chunk, so that its source is still there after the
    // report.
    EXPECT_EQ(lua.compile(&broken), LUA_ERRSYNTAX);
    EXPECT_EQ(lua.getLastStatus(), LUA_ERRSYNTAX);
    EXPECT_EQ(broken.bytes(), "return +");
    EXPECT_FALSE(Printed().empty());
}

TEST(LuaBytecode, TranslationRoundTripsAndRefusesDamage) {
    lua_State* L = luaL_newstate();
    // The source holds string and number constants and a nested function, so the translation has
    // to walk inner prototypes as well as the outer one.
    ASSERT_EQ(luaL_loadstring(L, "local t = {'a', 2, true} local function f(x) return x .. 'y' end return f(t[1])"), 0);
    std::string native;
    // lua_dump delivers the bytecode in many pieces, so the writer appends. Returning zero tells
    // it to go on.
    lua_dump(L, [](lua_State*, const void* p, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
    }, &native);
    std::string engine, back;
    ASSERT_TRUE(qv_LuaBytecode_ToEngine(native.data(), native.size(), engine));
    EXPECT_TRUE(qv_LuaBytecode_IsEngineForm(engine.data(), engine.size()));
    ASSERT_TRUE(qv_LuaBytecode_ToNative(engine.data(), engine.size(), back));
    EXPECT_EQ(back, native);
    // Every cut-off prefix is refused, as is a wrong header.
    for (std::size_t cut = 0; cut < engine.size(); ++cut) {
        EXPECT_FALSE(qv_LuaBytecode_ToNative(engine.data(), cut, back)) << cut;
    }
    EXPECT_FALSE(qv_LuaBytecode_ToNative(native.data(), native.size(), back));
    std::string huge = engine;
    // Index 12 is the first byte after the 12-byte header. The changed length no longer agrees
    // with the bytes that follow, and the reader has to notice that instead of relying on it.
    huge[12] = '\xFF';  // the source name's length
    EXPECT_FALSE(qv_LuaBytecode_ToNative(huge.data(), huge.size(), back));
    lua_close(L);
}

TEST_F(ContextTest, ParseFileAndParseStream) {
    Script("data\\settings.lua", "settings_path = ... return 5");
    // Four backslashes here are two in the Lua source and one in the path. The loader finds the
    // file without its extension being given, and the script receives the path as it was asked
    // for.
    EXPECT_EQ(Run("dofile('data\\\\settings') print(settings_path)"), "data\\settings\n");
    const std::string missing = Run("dofile('data\\\\none')");
    EXPECT_NE(missing.find("CLua::parseFile - Could not load \"data\\none\""), std::string::npos) << missing;
    ClearPrinted();
    // A syntax error is found while the text is compiled, before any of it runs, so the valid
    // first assignment has no effect either.
    EXPECT_EQ(lua.parseStream("ran = true x = = 1"), -1);
    EXPECT_FALSE(Printed().empty());
    EXPECT_EQ(Run("print(ran)"), "nil\n");
}

TEST_F(ContextTest, PrintAndChannels) {
    EXPECT_EQ(Run("print('a', 1, nil)"), "a\t1\tnil\n");
    EXPECT_EQ(Run("print()"), "\n");
    // cprint takes the channel first and, unlike print, adds no newline.
    Run("cprint(3, 'x')");
    EXPECT_EQ(Printed(3), "x");
    const std::string error = Run("print(setmetatable({}, {__tostring = function() return {} end}))");
    EXPECT_NE(error.find("'tostring' must return a string to 'print'"), std::string::npos) << error;
    EXPECT_EQ(Run("print(UIP(''), UIP('abc') == UIP('abc'))"), "0\ttrue\n");
    // The function that strict_type returns gives nothing back. It marks the table it is handed,
    // as the next line shows through _USERTYPE, so the caller has to keep its own reference to
    // that table.
    EXPECT_EQ(Run("local t = strict_type('Vec') {x = 1} print(t)"), "nil\n");
    EXPECT_EQ(Run("local t = {} strict_type('Vec')(t) print(t._USERTYPE)"), "Vec\n");
    const std::string bad = Run("strict_type(5)({})");
    EXPECT_NE(bad.find("bad argument #1 to '?' (string expected, got number)"), std::string::npos) << bad;
    EXPECT_EQ(Run("print(WIDE_STRING_FROM_B32('')) print(T('x'):len())"), "\n1\n");
    // The percent sequences must come out unchanged: the message is text and not a format, and
    // treating %s or %n as one would read arguments that were never passed.
    const std::string raised = Run("raise_error('%s%s%n')");
    EXPECT_NE(raised.find(":1: \n%s%s%n\n\n"), std::string::npos) << raised;
}

TEST_F(ContextTest, TheConsoleJoinsIncompleteStatements) {
    ClearPrinted();
    lua.parse("for i = 1, 2 do");
    // The extra > marks an unfinished statement. The console keeps the text and joins the next
    // line to it.
    EXPECT_EQ(Printed(), ">>");
    lua.parse("loops = (loops or 0) + 1 end");
    // The output was not cleared in between: the earlier >> is followed by the single > printed
    // once the joined loop has run.
    EXPECT_EQ(Printed(), ">>>");
    ClearPrinted();
    lua.parse("print(loops)");
    EXPECT_EQ(Printed(), "2\n>");
    ClearPrinted();
    // A leading equals sign prints the value of the expression after it.
    lua.parse("=1+1");
    EXPECT_EQ(Printed(), "2\n>");
    ClearPrinted();
    lua.parse("error('bad')");
    EXPECT_NE(Printed().find("bad"), std::string::npos);
}

// The console's unfinished statement keeps its slot, so a reference made in the registry afterwards
// (luaL_ref) cannot take it, nor any other slot of the layer.
TEST_F(ContextTest, RegistryReferencesAfterTheConsoleTakeNoSlotOfTheLayer) {
    lua.parse("for i = 1, 2 do");
    lua.parse("end");
    {
        lua_State* L = lua.GetLuaState();
        // The raw Lua calls in this block run under the layer's lock, and the end of the block
        // releases it before the console is used again.
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        // The value must not be nil, because luaL_ref answers nil with LUA_REFNIL and stores
        // nothing in the table.
        lua_pushboolean(L, 1);
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        // luaL_ref reuses a freed reference or else takes the index after the table's length. A
        // layer slot left nil could therefore be handed out, and the layer would later overwrite
        // the value stored there.
        EXPECT_GT(reference, QV::kLuaRegLastSlot);
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    }
    ClearPrinted();
    lua.parse("for i = 1, 2 do");
    lua.parse("x = i end");
    lua.parse("print(x)");
    // The pieces are >> for the open loop, > once it has run, and 2 with a newline and > for the
    // print. The global x holds the last i.
    EXPECT_EQ(Printed(), ">>>2\n>");
}

TEST_F(ContextTest, TableDumpsPadKeys) {
    const std::string dump = Run("tabledump({a = 1, abcdefgh = 2})");
    EXPECT_NE(dump.find("table entries :\n"), std::string::npos);
    // Both keys fill nine characters before the tab, the short one with eight spaces and the
    // eight-letter one with a single space.
    EXPECT_NE(dump.find("a        \t=\t1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("abcdefgh \t=\t2\n"), std::string::npos) << dump;
}

TEST_F(ContextTest, ScriptsCannotReachNativeCodeOrTheDisk) {
    // In stock Lua 5.1 the third and fourth entries of package.loaders are the ones that load C
    // libraries, so they have to be gone along with loadlib and cpath.
    EXPECT_EQ(Run("print(io, os, loadfile, package.loadlib, package.cpath, package.loaders[3], package.loaders[4])"),
              "nil\tnil\tnil\tnil\tnil\tnil\tnil\n");
    // Bytecode is refused the way loadstring reports other failures, with nil and a message, and
    // not by raising an error. Plain text still compiles, as the next line checks.
    EXPECT_EQ(Run("print(loadstring(string.dump(function() end)))"), "nil\tbinary chunks are not loaded\n");
    EXPECT_EQ(Run("print(loadstring('return 3')())"), "3\n");
    // A script file holding bytecode is not loaded.
    QV::CLuaChunk chunk("compiled_file_ran = true");
    ASSERT_EQ(lua.compile(&chunk), 0);
    Script("precompiled.lua", chunk.bytes());
    EXPECT_EQ(lua.require("precompiled"), 20);
    // The global stays nil, so the refusal came before any of the file's code ran.
    EXPECT_EQ(Run("print(compiled_file_ran)"), "nil\n");
    // A name longer than the limit is an error naming it.
    const std::string long_name = Run("require('" + std::string(300, 'a') + "')");
    EXPECT_NE(long_name.find("longer than 259"), std::string::npos) << long_name;
}

TEST_F(ContextTest, LoadWithAReaderAndPrintAnswerAsLuaDoes) {
    // Pieces from a reader are joined; the chunk name is optional; nil or an empty piece ends the text.
    constexpr const char* kReader =
        "local function reader(pieces) local i = 0 return function() i = i + 1 return pieces[i] end end ";
    struct Case {
        const char* chunk;
        const char* printed;
    };
    const Case cases[] = {
        {"print(load(reader({'return ', '4', '2'}))())", "42\n"},
        {"print(load(reader({'return 7'}), '=named')())", "7\n"},
        {"print(load(reader({'return 1', '', 'garbage'}))())", "1\n"},
        {"print(load(reader({'error(\\'x\\', 0)'}), '=where')) ", "function"},
        {"print(load(function() error('reader broke', 0) end))", "nil\treader broke\n"},
        {"print(load(function() return {} end))", "nil\treader function must return a string\n"},
        {"print(load(reader({'return +'})))", "nil\t(load):1:"},
        {"print(load(reader({string.dump(function() end)})))", "nil\tbinary chunks are not loaded\n"},
        // print's own error is Lua's message as it stands.
        {"print(pcall(print, setmetatable({}, {__tostring = function() return {} end})))",
         "false\t'tostring' must return a string to 'print'\n"},
    };
    for (const Case& c : cases) {
        const std::string printed = Run(std::string(kReader) + c.chunk);
        // Only the start of the output is compared, because a printed function ends in an address
        // and the syntax error goes on after its position.
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << c.chunk << " printed '" << printed << "'";
    }
}

TEST_F(ContextTest, ModsCannotReachTheRegistryOrRewriteSharedClasses) {
    // The debug table is also fetched through require, since trimming only the global would leave
    // a second way to the full library.
    EXPECT_EQ(Run("print(type(debug.traceback), debug.getregistry, debug.getmetatable, debug.setmetatable, "
                  "debug.getupvalue, debug.sethook, require('debug').getfenv, registry, class_table, newproxy)"),
              "function\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n");
    // getmetatable hands out false in place of the metatable, so a script gets no table through
    // which it could replace a class's methods.
    EXPECT_EQ(Run("print(getmetatable(qvV3()), getmetatable(T('x')))"), "false\tfalse\n");

    // Whatever one context does, another's classes keep their methods.
    QV::CLua mod(&lua);
    QV::CLua other(&lua);
    other.setOutput(&channels, 1);
    channels.sinks[1].text.clear();
    // Both ways in are tested before use, so the script runs without an error when they are
    // closed. The real check is the other context's result below.
    mod.parseStream("local mt = getmetatable(qvV3()) if mt then mt.Length = function() return 99 end end "
                    "local r = debug.getregistry and debug.getregistry() "
                    "if r then r[3].qvV3.Length = function() return 99 end end");
    other.parseStream("print(qvV3(3, 4, 0):Length())");
    // The length is the root of 9 + 16, which is 5. A replaced method would print 99.
    EXPECT_EQ(Printed(1), "5\n");

    // The dumps of the registry's tables hand no value to the script's tostring.
    const std::string dumped = Run("local seen = 0 "
                                   "tostring = function(v) if type(v) ~= 'string' then seen = seen + 1 end return 'x' end "
                                   "rd() tdir() tdc() tostring = nil print('seen', seen)");
    EXPECT_NE(dumped.find("seen\t0\n"), std::string::npos) << dumped;
}

TEST_F(ContextTest, NativeExceptionsAreRethrownAfterTheProtectedCall) {
    lua.registerFunction("fails_natively", [](QV::CLuaStack&) -> int { throw std::runtime_error("native trouble"); });
    // The setting is static and so shared by all contexts. The last line of the test turns it on
    // again for the tests that follow.
    QV::CLua::setRethrowNativeExceptions(true);
    EXPECT_THROW(lua.parseStream("fails_natively()"), std::runtime_error);
    QV::CLua::setRethrowNativeExceptions(false);
    // With rethrowing off, the call still returns 0, unlike the -1 for a syntax error, so the
    // failure shows only in getLastStatus.
    EXPECT_EQ(lua.parseStream("fails_natively()"), 0);
    EXPECT_NE(lua.getLastStatus(), 0);
    QV::CLua::setRethrowNativeExceptions(true);
}

TEST_F(ContextTest, ClassTablesCopyBetweenStates) {
    {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        // The new metatable stays on top of the stack, which is why each field below is set at
        // index -2, under the value just pushed.
        qv_LuaNewClassMetatable(L, "Shared");
        ASSERT_EQ(luaL_loadstring(L, "return function(x) return x * 3 end"), 0);
        // Running the loaded text returns the inner function, and that function, not the chunk,
        // becomes the field.
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "triple");
        lua_pushnumber(L, 4);
        // The closure carries 4 as an upvalue, so a copy that took only the function pointer would
        // not return 4 in the other state.
        lua_pushcclosure(L, [](lua_State* inner) -> int {
            lua_pushvalue(inner, lua_upvalueindex(1));
            return 1;
        }, 1);
        lua_setfield(L, -2, "four");
        lua_pop(L, 1);
    }
    // Built without a parent, this context has a Lua state of its own, so the class's functions
    // cannot simply be shared by reference and have to be rebuilt there.
    QV::CLua other;
    other.importClassTable(&lua, "Shared");
    QV::CStack stack(other);
    lua_State* L = stack.getState();
    qv_LuaPushClassMetatable(L, "Shared");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "___typename");
    EXPECT_STREQ(lua_tostring(L, -1), "Shared");
    // The type name was left on the stack, which puts the metatable at -2. The call then replaces
    // the function and its argument with one result, so the next lookup finds the metatable at -3.
    lua_getfield(L, -2, "triple");
    lua_pushnumber(L, 5);
    lua_call(L, 1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 15);
    lua_getfield(L, -3, "four");
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 4);
    stack.clear();
    other.importClassTable(&lua, "NotThere");  // nothing to copy
}

}  // namespace lua_context_test
