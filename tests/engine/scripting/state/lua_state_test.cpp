// Lua states: chunks, contexts, coroutines, data states, host memory, hostile scripts, the state and text.
#include "engine/files/files_test_support.h"
#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaReference.h"
#include "engine/scripting/stack/qv_LuaTableText.h"
#include "engine/scripting/state/qv_LuaBytecode.h"
#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_LuaCoroutine.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaHosts.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "lua_context_support.h"
#include "tests/support/system/log_capture.h"
#include "lua_test_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The chunk buffer: generated names, the precompiled test, the dump writer and reader, source positions
// and loading.
namespace {

using qv_luatest::LuaTest;

TEST(LuaChunk, GeneratedNamesCountFromOne) {
    // The counter belongs to the whole layer and other tests move it, so it is set to 0 to make
    // the numbers below predictable.
    qv_Lua_Layer().chunk_counter.store(0);
    EXPECT_EQ(QV::CLuaChunk::GenerateName(nullptr), "0x00000001");
    EXPECT_EQ(QV::CLuaChunk::GenerateName(""), "0x00000002");
    QV::CLuaChunk chunk(std::string("return 1"), "p");
    // The constructor's second argument is a prefix and not the final name: "p" becomes "p~"
    // followed by the next number, here 3.
    EXPECT_EQ(chunk.name(), "p~0x00000003");
    // With true the text is again a prefix and takes number 4; with false it is the name as it
    // stands.
    chunk.SetName("q", true);
    EXPECT_EQ(chunk.name(), "q~0x00000004");
    chunk.SetName("plain", false);
    EXPECT_EQ(chunk.name(), "plain");
}

// Eight threads draw 10000 names each from the shared counter. A set drops duplicates, so one
// number handed out twice would leave it with fewer than 80000 entries.
TEST(LuaChunk, NamesStayDistinctAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&names, t] {
            // Each thread appends to its own inner list and the outer vector is not resized
            // meanwhile, so the counter is the only thing the threads contend for.
            for (int i = 0; i < kEach; ++i) names[t].push_back(QV::CLuaChunk::GenerateName(nullptr));
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : names) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(LuaChunk, PrecompiledOnlyWithTheWholeSignature) {
    struct Case {
        const char* bytes;
        std::size_t size;
        bool precompiled;
    };
    // The signature is four bytes long, ESC followed by Lua. Its first three bytes alone, plain
    // text and an empty buffer do not count as precompiled.
    const Case cases[] = {{"\x1bLu", 3, false}, {"\x1bLua", 4, true}, {"return", 6, false}, {"", 0, false}};
    for (const Case& c : cases) {
        QV::CLuaChunk chunk(c.bytes, c.size);
        EXPECT_EQ(chunk.isPrecompiled(), c.precompiled) << c.size << " bytes";
    }
}

TEST(LuaChunk, WriterAppendsAndKeepsTheTerminator) {
    QV::CLuaChunk chunk(nullptr, 0);
    // The writer has the shape lua_dump expects: the chunk arrives as the user pointer and 0 means
    // go on. Pieces of 10 and 5 bytes give 15, and an empty piece changes nothing.
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "0123456789", 10, &chunk), 0);
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "abcde", 5, &chunk), 0);
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "zzz", 0, &chunk), 0);
    ASSERT_EQ(chunk.size(), 15u);
    EXPECT_EQ(std::memcmp(chunk.data(), "0123456789abcde", 15), 0);
    // Index 15 lies one past size(). The buffer keeps a zero there that the size does not count,
    // so the data can also be read as a C string.
    EXPECT_EQ(chunk.data()[15], '\0');

    // The reader hands the block over once.
    qvLuaChunkReadState state{chunk.data(), chunk.size(), false};
    std::size_t size = 0;
    EXPECT_EQ(qv_LuaChunk_Reader(nullptr, &state, &size), chunk.data());
    EXPECT_EQ(size, 15u);
    // lua_load takes a null piece of size 0 as the end of the input. The reader therefore has to
    // remember in its state that the block was handed over.
    EXPECT_EQ(qv_LuaChunk_Reader(nullptr, &state, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(LuaChunk, SourcePositionNeedsAPath) {
    QV::CLuaChunk chunk(std::string("x = 1"), nullptr);
    // An alias and a line without a path make no mapping, and the chunk stays as it was.
    chunk.setSourceMapping("alias", "", 7);
    EXPECT_FALSE(chunk.isMapped());
    EXPECT_TRUE(chunk.sourcePath().empty());
    chunk.setSourceMapping("alias", "scripts\\a.lua", 7);
    EXPECT_TRUE(chunk.isMapped());
    EXPECT_EQ(chunk.sourcePath(), "scripts\\a.lua");
    EXPECT_EQ(chunk.sourceAlias(), "alias");
    // The offset reads one higher than the line that was set: 7 becomes 8.
    EXPECT_EQ(chunk.lineOffset(), 8);
}

TEST_F(LuaTest, ChunkLoadsAndRoundTripsThroughTheDumpWriter) {
    QV::CLuaChunk chunk(std::string("return 1+1"), nullptr);
    ASSERT_EQ(chunk.load(L()), 0);
    // lua_pcall consumes the function it runs. A copy is run here so that the original stays on
    // the stack for setBytecodeOf further down.
    lua_pushvalue(L(), -1);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L(), -1), 2);
    lua_pop(L(), 1);
    // Compiling through the writer gives a chunk that loads and runs the same.
    QV::CLuaChunk compiled(nullptr, 0);
    // setBytecodeOf dumps the function on the top of the stack and leaves it there, which is why a
    // pop follows.
    ASSERT_TRUE(compiled.setBytecodeOf(L()));
    lua_pop(L(), 1);
    EXPECT_TRUE(compiled.isPrecompiled());
    ASSERT_EQ(compiled.load(L()), 0);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L(), -1), 2);
    lua_pop(L(), 1);
}

}  // namespace

// Lua contexts: environments, module loading through the content hooks, the script cache, bytecode,
// parse and dofile, the context globals and the console.
namespace lua_context_test {

using qv_luacontext::ContextTest;

// A child reads a missing global through its parent but writes into its own table. The value of
// mine set in the first child is therefore nil in its sibling and in the parent.
TEST_F(ContextTest, ChildrenSeeTheParentButKeepTheirOwnGlobals) {
    ASSERT_EQ(Run("shared_value = 7"), "");
    QV::CLua first(&lua);
    QV::CLua second(&lua);
    first.setOutput(&channels, 1);
    second.setOutput(&channels, 2);
    first.parseStream("print(shared_value) mine = 'first'");
    second.parseStream("print(shared_value, mine)");
    EXPECT_NE(Printed(1).find("7\n"), std::string::npos);
    EXPECT_NE(Printed(2).find("7\tnil\n"), std::string::npos);
    EXPECT_EQ(Run("print(mine)"), "nil\n");
    // The reset throws away what the child assigned and links it to the parent again, so mine is
    // gone and shared_value still reads 7.
    first.resetEnvironment();
    channels.sinks[1].text.clear();
    first.parseStream("print(mine, shared_value)");
    EXPECT_EQ(Printed(1), "nil\t7\n");
}

TEST_F(ContextTest, ModulesLoadOnceAndUnload) {
    // runs goes up by one each time the file is executed, which tells a real load from an answer
    // out of the loaded table. It stays at 1 after two requires and becomes 2 after an unload and
    // a third.
    Script("game\\rules.lua", "runs = (runs or 0) + 1 game = game or {} game.rules = {value = runs} return game.rules");
    EXPECT_EQ(lua.require("game.rules"), 0);
    EXPECT_EQ(lua.require("game.rules"), 0);
    EXPECT_EQ(Run("print(runs, game.rules.value)"), "1\t1\n");
    EXPECT_TRUE(lua.isModuleLoaded("game.rules"));
    lua.unloadModule("game.rules");
    EXPECT_FALSE(lua.isModuleLoaded("game.rules"));
    // Unloading also clears the global found at the module's dotted name. The parent table game
    // stays, since other modules may have put their values there.
    EXPECT_EQ(Run("print(game.rules, type(game))"), "nil\ttable\n");
    EXPECT_EQ(lua.require("game.rules"), 0);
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
    // Dots become backslashes and letters become lower case. A last part of lua or LOL stays an
    // extension, while c, y and camera_setup become path steps. The dots of a leading . or .. step
    // are left alone.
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
    // 260 characters are refused; the limit is 259, as the error text for a long require name says
    // elsewhere in these tests.
    EXPECT_FALSE(qv_LuaModuleNameToPath(std::string(260, 'a').c_str(), out));
    // Mapping a name does not judge it: ..\x passed through unchanged above. The separate
    // confinement test has to turn down parent steps, drive letters and paths from the root.
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("..\\x"));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("a\\..\\..\\x"));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("c:\\x"));
    EXPECT_FALSE(qv_LuaIsConfinedScriptPath("\\etc\\passwd"));
    // Two dots inside a longer name are not a parent step, so the test has to look at whole path
    // parts.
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
    // The report and the printed nil reach the same output, so each is searched for on its own.
    // The module is broken and not absent, which is why there is a report at all.
    const std::string printed = Run("print(require_optional('broken'))");
    EXPECT_NE(printed.find("broken"), std::string::npos) << printed;
    EXPECT_NE(printed.find("nil\n"), std::string::npos) << printed;
    // The same broken file fails a plain require with 20, where require_optional handed the script
    // nil.
    EXPECT_EQ(lua.require("broken"), 20);
    // A missing module raises the loader's message inside require.
    ClearPrinted();
    EXPECT_EQ(lua.require("missing.module"), 20);
    // The question mark stands where the requiring script would be named; this require comes from
    // native code.
    EXPECT_NE(Printed().find("\nCLua::modLoad - Could not load \"missing.module\" from \"?\" \n"), std::string::npos)
        << Printed();
    // Names that would leave the content tree are not found.
    Script("secret.lua", "leaked = true");
    EXPECT_EQ(lua.require("..\\secret"), 20);
}

TEST_F(ContextTest, FolderLoads) {
    Script("x\\y\\one.lua", "loaded_one = ...");
    Script("x\\y\\Two.lua", "loaded_two = ...");
    Script("x\\y\\default_skip.lua", "loaded_default = true");
    // A trailing star loads the scripts of the folder. Each gets its own module name as its
    // argument, in lower case even for Two.lua, and default_skip.lua is passed over.
    ASSERT_EQ(Run("require('x.y*') print(loaded_one, loaded_two, loaded_default)"), "x.y.one\tx.y.two\tnil\n");
}

TEST_F(ContextTest, CompiledChunksAreEngineBytecode) {
    QV::CLuaChunk chunk("return 40 + 2");
    // compile replaces the chunk's text with bytecode in the same object, so the chunk is both
    // input and result. Its first 12 bytes are the engine's own header.
    ASSERT_EQ(lua.compile(&chunk), 0);
    ASSERT_TRUE(chunk.isPrecompiled());
    EXPECT_EQ(std::memcmp(chunk.data(), kQvLuaEngineHeader, 12), 0);
    const int ref = lua.refChunk(&chunk);
    ASSERT_GT(ref, 0);
    QV::CStack stack(lua);
    EXPECT_EQ(stack.callRef(ref), 1);
    EXPECT_STREQ(stack.toText(1), "42");
    stack.clear();
    // The same bytes with the native format byte are refused.
    std::string native = chunk.bytes();
    // Byte 5 follows the four signature bytes and the version byte and holds the format number.
    // Setting it to 0, Lua's official format, makes the header differ from the engine's, and load
    // has to refuse it.
    native[5] = 0x00;
    QV::CLuaChunk foreign(native.data(), native.size());
    EXPECT_NE(foreign.load(stack.getState()), 0);
    // A failed load leaves its message on the stack, so the stack is cleared before the next part.
    stack.clear();
    // A syntax error: status 3, reported, the text kept.
    QV::CLuaChunk broken("return +");
    ClearPrinted();
    EXPECT_EQ(lua.compile(&broken), LUA_ERRSYNTAX);
    EXPECT_EQ(lua.getLastStatus(), LUA_ERRSYNTAX);
    // After a failed compile the chunk still holds its source, so nothing is lost and the caller
    // can show it or try again.
    EXPECT_EQ(broken.bytes(), "return +");
    EXPECT_FALSE(Printed().empty());
}

TEST(LuaBytecode, TranslationRoundTripsAndRefusesDamage) {
    lua_State* L = luaL_newstate();
    // The source uses string, number and boolean constants, a nested function and a call, so the
    // translation meets more than one kind of record.
    ASSERT_EQ(luaL_loadstring(L, "local t = {'a', 2, true} local function f(x) return x .. 'y' end return f(t[1])"), 0);
    std::string native;
    // The lambda captures nothing, so it converts to the function pointer lua_dump needs; the
    // target string travels through the user pointer.
    lua_dump(L, [](lua_State*, const void* p, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
    }, &native);
    std::string engine, back;
    ASSERT_TRUE(qv_LuaBytecode_ToEngine(native.data(), native.size(), engine));
    EXPECT_TRUE(qv_LuaBytecode_IsEngineForm(engine.data(), engine.size()));
    ASSERT_TRUE(qv_LuaBytecode_ToNative(engine.data(), engine.size(), back));
    // Byte for byte equality is the strict test here. It shows that nothing the native form holds
    // is lost on the way through the engine form.
    EXPECT_EQ(back, native);
    // Every cut-off prefix is refused, as is a wrong header.
    for (std::size_t cut = 0; cut < engine.size(); ++cut) {
        EXPECT_FALSE(qv_LuaBytecode_ToNative(engine.data(), cut, back)) << cut;
    }
    // The native form carries another header and is not accepted as engine input, even though the
    // data behind it is valid.
    EXPECT_FALSE(qv_LuaBytecode_ToNative(native.data(), native.size(), back));
    std::string huge = engine;
    // The length comes straight after the 12 header bytes, so index 12 is its first byte. The
    // reader has to compare a length with the remaining data before it uses it.
    huge[12] = '\xFF';  // the source name's length
    EXPECT_FALSE(qv_LuaBytecode_ToNative(huge.data(), huge.size(), back));
    lua_close(L);
}

TEST_F(ContextTest, ParseFileAndParseStream) {
    Script("data\\settings.lua", "settings_path = ... return 5");
    // The doubled backslashes are undone twice, once by C++ and once by Lua, so the script asks
    // for data\settings. The extension is added by the loader, and the file receives the path
    // without it.
    EXPECT_EQ(Run("dofile('data\\\\settings') print(settings_path)"), "data\\settings\n");
    const std::string missing = Run("dofile('data\\\\none')");
    EXPECT_NE(missing.find("CLua::parseFile - Could not load \"data\\none\""), std::string::npos) << missing;
    ClearPrinted();
    // A text is compiled as a whole before any of it runs. The error behind ran = true therefore
    // prevents the assignment too, and -1 reports that nothing was executed.
    EXPECT_EQ(lua.parseStream("ran = true x = = 1"), -1);
    EXPECT_FALSE(Printed().empty());
    EXPECT_EQ(Run("print(ran)"), "nil\n");
}

TEST_F(ContextTest, PrintAndChannels) {
    EXPECT_EQ(Run("print('a', 1, nil)"), "a\t1\tnil\n");
    EXPECT_EQ(Run("print()"), "\n");
    Run("cprint(3, 'x')");
    // cprint takes the channel number first and adds no line end, unlike print.
    EXPECT_EQ(Printed(3), "x");
    const std::string error = Run("print(setmetatable({}, {__tostring = function() return {} end}))");
    EXPECT_NE(error.find("'tostring' must return a string to 'print'"), std::string::npos) << error;
    // Equal texts give equal values, so the results can be compared in place of the texts.
    EXPECT_EQ(Run("print(UIP(''), UIP('abc') == UIP('abc'))"), "0\ttrue\n");
    // strict_type returns a function that marks the table it is given and returns nothing. The
    // first line therefore prints nil, and the second finds the name in _USERTYPE.
    EXPECT_EQ(Run("local t = strict_type('Vec') {x = 1} print(t)"), "nil\n");
    EXPECT_EQ(Run("local t = {} strict_type('Vec')(t) print(t._USERTYPE)"), "Vec\n");
    const std::string bad = Run("strict_type(5)({})");
    EXPECT_NE(bad.find("bad argument #1 to '?' (string expected, got number)"), std::string::npos) << bad;
    EXPECT_EQ(Run("print(WIDE_STRING_FROM_B32('')) print(T('x'):len())"), "\n1\n");
    // The text holds format directives on purpose. They have to come out unchanged, which shows
    // that a script's message is not used as a format string.
    const std::string raised = Run("raise_error('%s%s%n')");
    EXPECT_NE(raised.find(":1: \n%s%s%n\n\n"), std::string::npos) << raised;
}

TEST_F(ContextTest, TheConsoleJoinsIncompleteStatements) {
    ClearPrinted();
    lua.parse("for i = 1, 2 do");
    // The double prompt asks for more: the statement is kept and joined with the next line. When
    // that line completes it, a single > is added, which makes the ">>>" checked below.
    EXPECT_EQ(Printed(), ">>");
    lua.parse("loops = (loops or 0) + 1 end");
    EXPECT_EQ(Printed(), ">>>");
    ClearPrinted();
    lua.parse("print(loops)");
    EXPECT_EQ(Printed(), "2\n>");
    ClearPrinted();
    // A leading = makes the console evaluate the rest and print the result, so 1+1 shows 2.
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
        // The registry is used through the raw state here, without a CStack, so the context's lock
        // has to be taken by hand.
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        lua_pushboolean(L, 1);
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        // luaL_ref hands out the next number after the filled part of the registry. An empty slot
        // inside the layer's range could be given away, so the slots have to stay occupied.
        EXPECT_GT(reference, QV::kLuaRegLastSlot);
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    }
    ClearPrinted();
    lua.parse("for i = 1, 2 do");
    lua.parse("x = i end");
    lua.parse("print(x)");
    // The output adds up over three lines: ">>" for the open loop, ">" when it completes, then the
    // value and a prompt. The loop ran to 2, so x is 2.
    EXPECT_EQ(Printed(), ">>>2\n>");
}

TEST_F(ContextTest, TableDumpsPadKeys) {
    const std::string dump = Run("tabledump({a = 1, abcdefgh = 2})");
    EXPECT_NE(dump.find("table entries :\n"), std::string::npos);
    // A key is padded to eight characters and followed by one space. The one-letter key a
    // therefore gets eight spaces and abcdefgh gets one.
    EXPECT_NE(dump.find("a        \t=\t1\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("abcdefgh \t=\t2\n"), std::string::npos) << dump;
}

TEST_F(ContextTest, ScriptsCannotReachNativeCodeOrTheDisk) {
    // In Lua 5.1 loaders 3 and 4 are the searchers for C libraries. They are missing here together
    // with loadlib and cpath, which would serve the same purpose.
    EXPECT_EQ(Run("print(io, os, loadfile, package.loadlib, package.cpath, package.loaders[3], package.loaders[4])"),
              "nil\tnil\tnil\tnil\tnil\tnil\tnil\n");
    // loadstring still works for text, as the next check shows; what it refuses is a string made
    // by string.dump.
    EXPECT_EQ(Run("print(loadstring(string.dump(function() end)))"), "nil\tbinary chunks are not loaded\n");
    EXPECT_EQ(Run("print(loadstring('return 3')())"), "3\n");
    // A script file holding bytecode is not loaded.
    QV::CLuaChunk chunk("compiled_file_ran = true");
    ASSERT_EQ(lua.compile(&chunk), 0);
    // These bytes come from the engine's own compiler and have its header. They are refused
    // because they arrive as a script file, not because they are damaged.
    Script("precompiled.lua", chunk.bytes());
    EXPECT_EQ(lua.require("precompiled"), 20);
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
    // The expected texts are compared as prefixes. That leaves out what varies or is long, such as
    // the address after "function" and the rest of a syntax message after "(load):1:".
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
        EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << c.chunk << " printed '" << printed << "'";
    }
}

TEST_F(ContextTest, ModsCannotReachTheRegistryOrRewriteSharedClasses) {
    // Ten values are printed. Only traceback is there, as a function, and the other nine are nil,
    // including getfenv when the debug table is fetched through require.
    EXPECT_EQ(Run("print(type(debug.traceback), debug.getregistry, debug.getmetatable, debug.setmetatable, "
                  "debug.getupvalue, debug.sethook, require('debug').getfenv, registry, class_table, newproxy)"),
              "function\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n");
    // A script that asks for the metatable gets false, so it has no table in hand whose methods it
    // could replace.
    EXPECT_EQ(Run("print(getmetatable(qvV3()), getmetatable(T('x')))"), "false\tfalse\n");

    // Whatever one context does, another's classes keep their methods.
    QV::CLua mod(&lua);
    QV::CLua other(&lua);
    other.setOutput(&channels, 1);
    channels.sinks[1].text.clear();
    // Both attempts are guarded by an if, so the chunk runs through quietly when the way is
    // closed. The verdict comes from the other context: the vector 3, 4, 0 must still have length
    // 5 and not 99.
    mod.parseStream("local mt = getmetatable(qvV3()) if mt then mt.Length = function() return 99 end end "
                    "local r = debug.getregistry and debug.getregistry() "
                    "if r then r[3].qvV3.Length = function() return 99 end end");
    other.parseStream("print(qvV3(3, 4, 0):Length())");
    EXPECT_EQ(Printed(1), "5\n");

    // The dumps of the registry's tables hand no value to the script's tostring.
    const std::string dumped = Run("local seen = 0 "
                                   "tostring = function(v) if type(v) ~= 'string' then seen = seen + 1 end return 'x' end "
                                   "rd() tdir() tdc() tostring = nil print('seen', seen)");
    // The script's tostring counts the values it receives that are not strings. A count of 0 shows
    // that the dumps did not pass it a table or function out of the registry.
    EXPECT_NE(dumped.find("seen\t0\n"), std::string::npos) << dumped;
}

TEST_F(ContextTest, NativeExceptionsAreRethrownAfterTheProtectedCall) {
    lua.registerFunction("fails_natively", [](QV::CLuaStack&) -> int { throw std::runtime_error("native trouble"); });
    // The switch is static and so applies to every context. The test ends by setting it to true
    // again, so that later tests do not run with it off.
    QV::CLua::setRethrowNativeExceptions(true);
    EXPECT_THROW(lua.parseStream("fails_natively()"), std::runtime_error);
    QV::CLua::setRethrowNativeExceptions(false);
    // parseStream answers 0 for a text that compiled, even when running it failed; -1 is for text
    // that does not compile. A failure at run time has to be read from getLastStatus.
    EXPECT_EQ(lua.parseStream("fails_natively()"), 0);
    EXPECT_NE(lua.getLastStatus(), 0);
    QV::CLua::setRethrowNativeExceptions(true);
}

TEST_F(ContextTest, ClassTablesCopyBetweenStates) {
    {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        // The class table gets two kinds of member, a Lua function and a native closure with a
        // value bound to it, because each has to be carried over in its own way.
        qv_LuaNewClassMetatable(L, "Shared");
        ASSERT_EQ(luaL_loadstring(L, "return function(x) return x * 3 end"), 0);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "triple");
        lua_pushnumber(L, 4);
        // The closure takes the number 4 from the stack as its upvalue and returns it when called.
        // The copy must bring along the bound value as well as the function pointer.
        lua_pushcclosure(L, [](lua_State* inner) -> int {
            lua_pushvalue(inner, lua_upvalueindex(1));
            return 1;
        }, 1);
        lua_setfield(L, -2, "four");
        lua_pop(L, 1);
    }
    // This context has no parent and therefore its own Lua state. Values cannot be pushed across
    // two states, so importClassTable has to build the table anew.
    QV::CLua other;
    other.importClassTable(&lua, "Shared");
    QV::CStack stack(other);
    lua_State* L = stack.getState();
    qv_LuaPushClassMetatable(L, "Shared");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "___typename");
    EXPECT_STREQ(lua_tostring(L, -1), "Shared");
    // The name string now lies on top of the class table, so the table is at -2. After the call
    // its result has taken one more slot, and the next lookup uses -3.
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

// Coroutines, the asynchronous require, XML script contexts, the debugger hook and the shared context of
// the active-data service.
namespace lua_coroutine_test {

using qv_luacontext::ContextTest;

TEST_F(ContextTest, CoroutinesYieldContinueAndFail) {
    ASSERT_EQ(Run("steps = {} function twice(a) steps[#steps + 1] = a coroutine.yield() steps[#steps + 1] = 'b' "
                  "coroutine.yield() steps[#steps + 1] = 'c' end "
                  "function fails() error('inside the coroutine', 0) end mod = {go = twice}"),
              "");
    QV::CLuaCoroutine coroutine(&lua);
    // The value is pushed straight onto the coroutine's stack. StartModuleFunction finds mod.go,
    // and what already lies there becomes its arguments.
    lua_pushstring(coroutine.GetLuaState(), "a");
    coroutine.StartModuleFunction("mod", "go");
    // The start itself runs the function up to its first yield. Two yields therefore need two
    // calls of Continue, the first answering 1 and the second 0.
    EXPECT_EQ(coroutine.GetStatus(), 1);
    EXPECT_EQ(coroutine.Continue(), 1);
    EXPECT_EQ(coroutine.Continue(), 0);
    EXPECT_EQ(coroutine.Continue(), 0);
    EXPECT_EQ(Run("print(table.concat(steps, ','))"), "a,b,c\n");

    ClearPrinted();
    QV::CLuaCoroutine failing(&lua);
    {
        // A CStack holds the context's lock while it lives. The block keeps that time short and
        // returns the reference as soon as the coroutine has been started with it.
        QV::CStack stack(lua);
        const int ref = stack.refGlobal("fails");
        failing.StartRef(ref);
        stack.releaseRef(ref);
    }
    EXPECT_EQ(failing.GetStatus(), 2);
    EXPECT_EQ(Printed(), "inside the coroutine\n");
    // The message has been reported and must not stay behind on the coroutine's stack.
    EXPECT_EQ(lua_gettop(failing.GetLuaState()), 0);

    ClearPrinted();
    QV::CLuaCoroutine missing(&lua);
    missing.StartModuleFunction("no.such.module", "go");
    EXPECT_EQ(missing.GetStatus(), 0);
    EXPECT_EQ(Printed(), "module not found (\"no.such.module\")\n");

    QV::CLuaCoroutine not_a_function(&lua);
    lua_pushnumber(not_a_function.GetLuaState(), 1);
    // The module exists but has no field none. The start is given up with status 0 although an
    // argument was waiting on the stack.
    not_a_function.StartModuleFunction("mod", "none");
    EXPECT_EQ(not_a_function.GetStatus(), 0);
}

TEST_F(ContextTest, AsynchronousRequireLoadsAModuleThatYields) {
    Script("effects\\slow.lua", "slow_steps = 1 coroutine.yield() slow_steps = 2 coroutine.yield() slow_steps = 3 "
                                "return {done = true}");
    // The job system is not running here: the job runs at once on this thread.
    EXPECT_EQ(qv_LuaRequireAsyncFirstLower(&lua, "Effects.slow"), 0);
    EXPECT_EQ(Run("print(slow_steps, package.loaded['effects.slow'].done)"), "3\ttrue\n");
    // A second asynchronous require of a loaded module runs nothing.
    Run("slow_steps = 0");
    // The counter was set back to 0. If the module's file ran again, it would read 3.
    qv_LuaRequireAsync(&lua, "effects.slow");
    EXPECT_EQ(Run("print(slow_steps)"), "0\n");
    // A module that does not load is reported.
    ClearPrinted();
    qv_LuaRequireAsync(&lua, "effects.absent");
    EXPECT_NE(Printed().find("effects.absent"), std::string::npos) << Printed();
}

TEST_F(ContextTest, XmlScriptContexts) {
    QV::CXMLScriptContext xml(&lua);
    xml.GetLua()->copyOutput(lua);
    xml.SetLocation("vehicle.xml", "data\\vehicle.xml", 40);
    // The location is woven into the chunk's name, so an error in a script inside an XML file
    // points at that file and line.
    EXPECT_EQ(xml.ChunkName("0x00000001"), "0x00000001 chunk @ XML vehicle.xml line 40");
    ClearPrinted();
    // A chunk that does not compile gives reference 0, which is not a valid one; the usable
    // reference further down is greater than 0.
    EXPECT_EQ(xml.CompileChunk("return +"), 0);
    EXPECT_NE(Printed().find("chunk @ XML vehicle.xml line 40"), std::string::npos) << Printed();

    const int doubled = xml.CompileChunkWithArgument("x", "return x * 2");
    ASSERT_GT(doubled, 0);
    {
        QV::CStack stack(*xml.GetLua());
        stack.push_qvS32(21);
        ASSERT_EQ(stack.callRef(doubled), 1);
        EXPECT_STREQ(stack.toText(1), "42");
        stack.clear();
    }
    xml.ReleaseRef(doubled);

    // The function is stored as a global under the given name. The parameter list is one text, so
    // 2 and 3 become a and b and the sum is 5.
    xml.DefineFunctionWithArguments("f", "a, b", "return a + b");
    QV::CStack stack(*xml.GetLua());
    stack.push_qvS32(2).push_qvS32(3);
    ASSERT_EQ(stack.callGlobal("f"), 1);
    EXPECT_STREQ(stack.toText(1), "5");
    stack.clear();
    EXPECT_EQ(Run("print(f)"), "nil\n");  // defined in the XML context only
    xml.SetUnknownLocation();
    xml.SetXmlName("");
    EXPECT_EQ(xml.ChunkName("c"), "c chunk @ XML UNKNOWN LOCATION!!! line 0");
    xml.ClearLocation();
    // With the location cleared, the name passed in is not used either and a fixed text takes its
    // place.
    EXPECT_EQ(xml.ChunkName("c"), "un-named");
}

TEST_F(ContextTest, CompileAndRefTakesTextAndBytecodeAlike) {
    // Text and the same text compiled to bytecode give a function that runs the same and carries the
    // chunk's name as its source; nothing is left on the stack; text that does not compile is reported
    // and gives no reference.
    for (const bool bytecode : {false, true}) {
        SCOPED_TRACE(bytecode);
        // The text reads its argument through the dots because a compiled chunk is a vararg
        // function: 41 goes in and 42 comes out, from text and from bytecode.
        QV::CLuaChunk chunk(std::string("local n = ...\nreturn n + 1"), "adder");
        if (bytecode) {
            ASSERT_EQ(lua.compile(&chunk), 0);
            ASSERT_TRUE(chunk.isPrecompiled());
        }
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int top = lua_gettop(L);
        const int reference = lua.compileAndRef(&chunk);
        ASSERT_GT(reference, 0);
        // compileAndRef keeps the function in the reference table and leaves the stack as high as
        // it was, so it can be called while other values lie there.
        EXPECT_EQ(lua_gettop(L), top);
        stack.push_qvS32(41);
        ASSERT_EQ(stack.callRef(reference), 1);
        EXPECT_STREQ(stack.toText(1), "42");
        stack.clear();
        qv_LuaPushRef(L, reference);
        lua_Debug info{};
        // The > makes lua_getinfo take the function from the top of the stack and pop it, so the
        // reference pushed before needs no clean-up.
        ASSERT_NE(lua_getinfo(L, ">S", &info), 0);
        // The source has to be the chunk's name in both forms, otherwise messages from a
        // precompiled chunk would name something else than those from its text.
        EXPECT_EQ(std::string(info.source), chunk.name());
        lua.releaseRef(reference);
    }
    ClearPrinted();
    QV::CLuaChunk broken(std::string("return +"), "broken");
    EXPECT_EQ(lua.compileAndRef(&broken), 0);
    EXPECT_NE(Printed().find("broken"), std::string::npos) << Printed();
}

// A debugger that records what it is told.
class RecordingDebugger : public ILuaDebug {
public:
    void OnAttach(QV::CLua*) override { ++attached; }
    void OnHookReserved1(lua_State*) override {}
    void OnHookReserved2(lua_State*) override {}
    // One entry serves two purposes. Event numbers from Lua are 0 or higher, and -1 marks a
    // reported error.
    void OnHook(lua_State*, lua_Debug* record) override {
        if (record->event == -1) ++errors;
        else ++events;
    }
    void OnCompileError(lua_State*) override { ++compile_errors; }
    void TraceOn(lua_State*) override { ++traces; }
    void TraceOff(lua_State*) override { ++traces; }
    void Break(lua_State*) override { ++breaks; }
    void OnHookReserved8(lua_State*) override {}
    void RegisterChunk(QV::CLua*, const QV::LuaChunkInfo& chunk) override { last_chunk = chunk.name; }
    int GetHookMask() override { return mask; }
    void OnHookReserved11(lua_State*) override {}

    // The context asks for this mask to learn which events are wanted. With LUA_MASKCALL each
    // function call is one event, which is enough for a short script to raise the count.
    int mask = LUA_MASKCALL;
    int attached = 0, events = 0, errors = 0, compile_errors = 0, traces = 0, breaks = 0;
    std::string last_chunk;
};

TEST_F(ContextTest, TheDebuggerHearsHooksChunksAndErrors) {
    RecordingDebugger debugger;
    lua.setDebugger(&debugger);
    EXPECT_EQ(debugger.attached, 1);
    Run("local function f() end f() tron() troff() dbg_break()");
    EXPECT_GT(debugger.events, 0);
    EXPECT_EQ(debugger.traces, 2);
    EXPECT_EQ(debugger.breaks, 1);
    QV::CLuaChunk broken("return +");
    broken.setName("named_chunk");
    // The chunk is announced to the debugger although it does not compile, so an error message
    // that names it can be matched with it.
    lua.compile(&broken);
    EXPECT_EQ(debugger.compile_errors, 1);
    EXPECT_EQ(debugger.last_chunk, "named_chunk");
    Run("dbg_off()");
    // The calls inside the dbg_off run itself may still be counted. The comparison therefore
    // starts from the value read afterwards.
    const int events = debugger.events;
    Run("local function g() end g()");
    EXPECT_EQ(debugger.events, events);
    // The recorder lives on this function's stack and the context outlives it, so the link has to
    // be cut here.
    lua.setDebugger(nullptr);
}

TEST_F(ContextTest, TheActiveDataServiceOwnsTheSharedContext) {
    Script("startup\\chunk.lua", "ran_chunks = ran_chunks + 1");
    // The service makes the shared context through these hooks, so they have to be installed
    // before it is created.
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    QV::CLua* shared = qv_Lua_GetSharedContext();
    ASSERT_NE(shared, nullptr);
    // The startup script computes ran_chunks + 1 and would fail on a missing value. After one good
    // chunk and one that does not exist, the counter must be 1.
    shared->parseStream("ran_chunks = 0");
    qv_Lua_RunChunk("startup.chunk");
    qv_Lua_RunChunk("startup.absent");
    {
        QV::CStack stack(*shared);
        qvS32 runs = 0;
        EXPECT_TRUE(stack.tryGetGlobal_qvS32("ran_chunks", &runs));
        EXPECT_EQ(runs, 1);
    }
    // Another thread's use waits for the bracket (the bracket's lock is the context's lock).
    bool free_elsewhere = true;
    {
        qvServiceUseGuard<QV::ActiveDataService> use(QV::ActiveDataService::Instance());
        std::thread([&] {
            // The attempt is made from another thread and without waiting. The guard is still held
            // during the join, so a waiting lock would never return.
            free_elsewhere = shared->GetLuaLock()->TryLock();
            if (free_elsewhere) shared->GetLuaLock()->Unlock();
        }).join();
    }
    EXPECT_FALSE(free_elsewhere);
    // Deleting the service takes the shared context with it, and the pointer kept in shared is no
    // longer valid from here on.
    qv_Service_DeleteActiveData();
    EXPECT_EQ(qv_Lua_GetSharedContext(), nullptr);
    qv_ActiveData_SetScriptHooks(nullptr);
}

}  // namespace lua_coroutine_test

// The closed Lua state for user-editable data files: what the text may do, and what it may not.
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
    // A boolean is read as a number, true as 1. A table is not, and the reader answers false for
    // it below.
    EXPECT_TRUE(lua.ReadGlobalInt("flag", &version));
    EXPECT_EQ(version, 1);
    EXPECT_FALSE(lua.ReadGlobalInt("maps", &version));

    CDataObject tree;
    ASSERT_TRUE(lua.ReadGlobalTable("maps", tree));
    EXPECT_DOUBLE_EQ(tree.FindPath("near.count")->GetDouble(), 2.9);
    EXPECT_EQ(tree.FindPath("near.tag")->GetString(), "xxx");
    // 7 and 8 have no key, so they take positions 1 and 2 whatever named fields stand before them;
    // [2] is therefore 8.
    EXPECT_EQ(tree.FindPath("[2]")->GetInt(), 8);
    CDataObject untouched;
    // A global that is not a table and one that is missing are both answered with false, and the
    // object passed in stays empty.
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
        // Each text gets its own state, so one that managed to change something could not
        // influence the next.
        CLuaDataState lua;
        std::string error;
        EXPECT_EQ(lua.Run(text, "=escape", &error), 20);
        EXPECT_FALSE(error.empty());
    }
}

TEST(LuaDataState, RefusesBytecodeAndReportsSyntaxErrors) {
    CLuaDataState lua;
    std::string error;
    // The signature alone decides; what follows is not bytecode at all. The refusal has to come
    // before the loader tries to read it.
    const std::string bytecode = std::string(LUA_SIGNATURE) + "rest";
    EXPECT_EQ(lua.Run(bytecode, "=bytes", &error), 20);
    EXPECT_NE(error.find("precompiled"), std::string::npos);
    // Lua treats a chunk name that begins with @ as a file name and shows it in messages without
    // the sign. That is how config.lua gets into the error text.
    EXPECT_EQ(lua.Run("config = {", "@config.lua", &error), 20);
    EXPECT_NE(error.find("config.lua"), std::string::npos) << error;
}

// A runaway chunk ends as a failed chunk, also when it tries to catch the stop; the state stays usable.
TEST(LuaDataState, ARunawayChunkIsStopped) {
    // The endless loop stands alone, inside pcall, which would catch an ordinary error and start
    // over, and inside a coroutine, which runs on a Lua stack of its own.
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
        // The state that stopped the loop accepts another chunk, so the limit counts for each run
        // and is not used up.
        EXPECT_EQ(lua.Run("after = 1", "=after", &error), 0) << error;
    }
}

// A state without libraries only builds values: every call fails, a constructor of any depth the parser
// takes reads, and the limits still hold.
TEST(LuaDataState, AStateWithoutLibrariesOnlyBuildsValues) {
    // Even ('a'):rep(2) fails: the string library is what gives strings their methods, and it is
    // not loaded.
    const char* const calls[] = {"print('x')", "x = string.rep('a', 3)", "pcall(error)", "setmetatable({}, {})",
                                 "x = ('a'):rep(2)", "x = math.huge", "x = tostring(1)", "getfenv(1)"};
    for (const char* text : calls) {
        SCOPED_TRACE(text);
        CLuaDataState lua(CLuaDataState::kNoLibraries);
        std::string error;
        EXPECT_EQ(lua.Run(text, "=call", &error), 20);
        EXPECT_FALSE(error.empty());
    }
    CLuaDataState lua(CLuaDataState::kNoLibraries);
    std::string error;
    // The constructor covers a nested list, a negative number, a key with a space, an escaped
    // quote, a boolean, a numeric key and a large exponent, and needs no function for it.
    ASSERT_EQ(lua.Run("t = { a = { 1, 2, -3.5 }, ['b c'] = \"d\\\"e\", f = true, [4] = 1e300 }", "=data", &error), 0) << error;
    CDataObject tree;
    ASSERT_TRUE(lua.ReadGlobalTable("t", tree));
    // A path reaches a list entry through its index in brackets. The key with a space is looked up
    // by its whole name and not as a path.
    EXPECT_DOUBLE_EQ(tree.FindPath("a.[3]")->GetDouble(), -3.5);
    EXPECT_EQ(tree.FindNamed("b c", false)->GetString(), "d\"e");
    EXPECT_EQ(lua.Run("while true do end", "=loop", &error), 20);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // Doubling a string needs no library function, so the memory limit has to hold here as well.
    // It is reached long before the time limit, since the size doubles on each turn.
    EXPECT_EQ(lua.Run("local s = 'x' while true do s = s .. s end", "=hog", &error), 20);
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
}

// A chunk that grows without end fails as a chunk; what it made is collectable and the state goes on.
TEST(LuaDataState, AChunkThatTakesTooMuchMemoryIsStopped) {
    // The three grow in different ways: by doubling a string, by many small additions to a table,
    // and by one request for 2^30 bytes. They have to end with the same message.
    const char* const hogs[] = {
        "local s = 'x' while true do s = s .. s end",
        "t = {} for i = 1, 1e9 do t[i] = i end",
        "big = string.rep('y', 2^30)",
    };
    for (const char* text : hogs) {
        SCOPED_TRACE(text);
        CLuaDataState lua;
        std::string error;
        EXPECT_EQ(lua.Run(text, "=hog", &error), 20);
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
        // Building a new table afterwards shows that the limit no longer stands in the way once
        // the failed chunk's values can be collected.
        EXPECT_EQ(lua.Run("after = { 1, 2, 3 }", "=after", &error), 0) << error;
        CDataObject after;
        EXPECT_TRUE(lua.ReadGlobalTable("after", after));
    }
}

}  // namespace

// The memory figures of the live Lua states: one per live host, in registration order, growing with what a
// script allocates; a host that is shutting down or closed is left out.
namespace lua_host_memory_test {

using qv_luatest::LuaTest;

int FigureOf(lua_State* main) {
    const std::vector<qvLuaHostMemory> figures = qv_Lua_HostMemoryUse();
    const auto it = std::find_if(figures.begin(), figures.end(), [main](const qvLuaHostMemory& f) { return f.main == main; });
    // A live state uses more than 0 bytes, so -1 cannot be mistaken for a figure. The pointer is
    // compared and not followed, which allows asking about a state that is already closed.
    return it == figures.end() ? -1 : it->bytes;
}

TEST_F(LuaTest, EachLiveStateReportsItsMemoryInUse) {
    lua_State* main = state.GetOwnedState();
    const int before = FigureOf(main);
    ASSERT_GT(before, 0);
    // Lua gives its use in two parts, whole kilobytes and the bytes left over. 23 and 100, for
    // example, make 23 * 1024 + 100 = 23652.
    EXPECT_EQ(before, lua_gc(main, LUA_GCCOUNT, 0) * 1024 + lua_gc(main, LUA_GCCOUNTB, 0));
    // The 2000 strings hang on a global table, so a collection in between cannot free them. Each
    // takes more than one byte, which makes the bound of 2000 a very low one.
    ASSERT_EQ(luaL_dostring(L(), "kept = {} for i = 1, 2000 do kept[i] = tostring(i) end"), 0);
    EXPECT_GT(FigureOf(main), before + 2000);

    // Declared outside the block, because the address is asked for once more after the state has
    // been closed.
    lua_State* other_main = nullptr;
    {
        QV::CLuaState other;
        other_main = other.GetOwnedState();
        const std::vector<qvLuaHostMemory> figures = qv_Lua_HostMemoryUse();
        const auto at = [&](lua_State* s) {
            // The helper turns a state into its position in the list. A state that is not listed
            // gets the position past the end.
            return std::find_if(figures.begin(), figures.end(), [s](const qvLuaHostMemory& f) { return f.main == s; }) -
                   figures.begin();
        };
        EXPECT_LT(at(main), at(other_main));  // registration order
        // The order check before it would also pass if the second state were missing, since its
        // position would then be the size of the list. This line rules that out.
        EXPECT_LT(at(other_main), static_cast<long>(figures.size()));
        qv_Lua_SetHostShuttingDown(other_main, true);
        EXPECT_EQ(FigureOf(other_main), -1);
        // The mark is taken back before the block ends, so the last check sees the effect of
        // closing the state and not of the mark.
        qv_Lua_SetHostShuttingDown(other_main, false);
    }
    EXPECT_EQ(FigureOf(other_main), -1);
}

}  // namespace lua_host_memory_test

// Scripts written to break their host: whatever a script does to its globals, its tables or the
// collector, an engine call reports the failure through the normal path and returns; it never raises into
// native code. Also the context's status after nested failures.
namespace lua_hostile_test {

using qv_luacontext::ContextTest;

// Every global a host step looks up or assigns that the context does not hold itself raises.
constexpr const char* kTrappedGlobals =
    "print, require, require_optional, dofile = nil, nil, nil, nil "
    "setmetatable(_G, {__index = function(_, k) error('trapped read of ' .. tostring(k), 0) end, "
    "                  __newindex = function(_, k) error('trapped write of ' .. tostring(k), 0) end})";

// A userdata whose finalizer raises, left for the collector (made natively: scripts cannot make one).
void LeaveRaisingFinalizer(QV::CLua& lua) {
    // The stack is a local CStack, so the lock is held while the raw calls run. A failed assertion
    // leaves just this function, which is why it returns void.
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    lua_newuserdata(L, 1);
    lua_newtable(L);
    ASSERT_EQ(luaL_loadstring(L, "error('finalizer trouble', 0)"), 0);
    // The loaded chunk is not run here. It becomes the __gc field of the new metatable, which
    // makes it the function the collector calls.
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    // Dropping the last reference turns the userdata into garbage; the next full collection runs
    // its finalizer.
    lua_pop(L, 1);
}

TEST_F(ContextTest, EngineCallsOnATrappedContextReportAndReturn) {
    struct Case {
        const char* name;
        std::function<int(QV::CLua&)> call;
        int expected;
    };
    // The last number is what the call should return. The failed loads give 20, parseStream gives
    // 0 because its text compiled, and calls without a result of interest return 0 themselves.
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
        // Each case gets a fresh child. The trap is set in that child's globals, so the parent
        // stays usable, which the last line of the test checks.
        QV::CLua child(&lua);
        child.parseStream(kTrappedGlobals);
        // -99 is none of the expected results, so a call that threw and assigned nothing also
        // fails the comparison below.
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
    // Lua consults these two handlers when a key is absent. A normal lookup of "absent" would
    // therefore raise, and the bookkeeping has to read and write the table raw.
    ASSERT_EQ(Run("setmetatable(package.loaded, {__index = function() error('trap', 0) end, "
                  "__newindex = function() error('trap', 0) end})"),
              "");
    EXPECT_TRUE(lua.isModuleLoaded("plain"));
    EXPECT_FALSE(lua.isModuleLoaded("absent"));
    EXPECT_NO_THROW(lua.unloadModule("plain"));
    EXPECT_FALSE(lua.isModuleLoaded("plain"));
    EXPECT_NO_THROW(lua.unloadModulesMatching("*"));
}

// A reset collects under the shared globals, before the fresh environment exists: its report reaches the
// script log (and the shared print), not the context's own channel.
TEST_F(ContextTest, ARaisingFinalizerIsReportedByTheCollections) {
    // Each entry says whether the report should reach the context's own output. The script log
    // gets it in all three cases.
    const struct {
        std::function<void(QV::CLua&)> collect;
        bool on_own_channel;
    } collections[] = {
        {[](QV::CLua& c) { c.collectGarbage(); }, true},
        {[](QV::CLua& c) { c.resetEnvironment(); }, false},
        {[](QV::CLua& c) { QV::CStack(c).collectGarbage(); }, true},
    };
    int index = 0;
    for (const auto& entry : collections) {
        // A new capture for each turn starts from an empty log, so the count of 1 belongs to this
        // collection alone.
        qv_test::LogCapture log;
        LeaveRaisingFinalizer(lua);
        ClearPrinted();
        EXPECT_NO_THROW(entry.collect(lua)) << index;
        // Two truth values are compared, so the test also fails when a report shows up on a
        // channel where it is not expected.
        EXPECT_EQ(Printed().find("finalizer trouble") != std::string::npos, entry.on_own_channel) << index << Printed();
        EXPECT_EQ(qv_test::LogCapture::Count("[lua] finalizer trouble"), 1) << index;
        ++index;
    }
}

TEST_F(ContextTest, AForeignMetatableOnTheGlobalsDoesNotBreakResetOrDestruction) {
    // The script's metatable has a metatable of its own whose every read raises.
    constexpr const char* kForeign =
        "setmetatable(_G, setmetatable({}, {__index = function() error('trap', 0) end})) mine = 1";
    // Set in the parent, this value is the proof that a reset links the child to it again: the
    // script's metatable had cut that link, and afterwards the child reads 7.
    ASSERT_EQ(Run("shared_value = 7"), "");
    QV::CLua child(&lua);
    child.setOutput(&channels, 1);
    // Lua itself looks up metamethods raw, so the assignment after setmetatable still works. The
    // trap goes off when native code reads a field of the metatable in the ordinary way.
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
    // Here the table exists and the read of its field raises. The coroutine counts that as a
    // run-time error, so its status is 2.
    ASSERT_EQ(Run("mods = setmetatable({}, {__index = function() error('trap', 0) end})"), "");
    QV::CLuaCoroutine field(&lua);
    EXPECT_NO_THROW(field.StartModuleFunction("mods", "start"));
    EXPECT_EQ(field.GetStatus(), 2);

    QV::CLua child(&lua);
    child.parseStream(kTrappedGlobals);
    QV::CLuaCoroutine path(&child);
    ClearPrinted();
    EXPECT_NO_THROW(path.StartModuleFunction("missing.module", "start"));
    // In this case the lookup of the module's path hits the trap. That is treated like a module
    // that is not found: nothing was started and the status is 0.
    EXPECT_EQ(path.GetStatus(), 0);
}

TEST_F(ContextTest, TheStatusIsThatOfTheLastCall) {
    Script("needs_absent.lua", "local absent = require('absent.module') return {}");
    // A chunk that survives a failed require inside it succeeded.
    lua.parseStream("local absent = require('absent.module') survived = true");
    // The require inside the chunk set a failure of its own. The status must be written again when
    // the outer call ends, or the chunk would look failed.
    EXPECT_EQ(lua.getLastStatus(), 0);
    QV::CLuaChunk chunk("local absent = require('absent.module')");
    lua.runChunk(&chunk);
    EXPECT_EQ(lua.getLastStatus(), 0);
    // So did a module that survives one.
    EXPECT_EQ(lua.require("needs_absent"), 0);
    // A failed require itself still fails.
    EXPECT_EQ(lua.require("absent.module"), 20);
    EXPECT_NE(lua.getLastStatus(), 0);
    // A success after a failure brings the status back to 0, so a caller reads it directly after
    // the call it is interested in.
    lua.parseStream("ok = 1");
    EXPECT_EQ(lua.getLastStatus(), 0);
}

}  // namespace lua_hostile_test

// The Lua state and its lock, the registry layout, stack shaping, dotted globals, calls, references and
// raised errors.
namespace lua_state_test {

using qv_luatest::LuaTest;
using qv_luatest::Printed;
using qv_luatest::Raised;

TEST_F(LuaTest, StateMakesTheRegistrySlotsAndAnchorsItsWorkingThread) {
    lua_State* main = state.GetOwnedState();
    ASSERT_NE(main, nullptr);
    // The state works on a Lua thread of its own and not on the main one, so values on the main
    // stack used below do not mix with the test's.
    EXPECT_NE(L(), main);
    for (int slot : {1, 2, 3, 5, 6, 7}) {
        lua_rawgeti(main, LUA_REGISTRYINDEX, slot);
        EXPECT_TRUE(lua_istable(main, -1)) << "slot " << slot;
        lua_pop(main, 1);
    }
    // The slots made on first use are held until then.
    for (int slot = QV::kLuaRegFirstLazySlot; slot <= QV::kLuaRegLastSlot; ++slot) {
        lua_rawgeti(main, LUA_REGISTRYINDEX, slot);
        // A boolean fills a slot that has no table yet. The slot is then not free, and luaL_ref
        // cannot hand out its number.
        EXPECT_TRUE(lua_isboolean(main, -1)) << "slot " << slot;
        lua_pop(main, 1);
    }
    // Slot 2 maps the address of a state object to its thread. A thread is collected like any
    // other value, and this entry is what keeps it alive.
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
        // The cast picks the constructor that borrows: it takes the provider's Lua state and lock
        // and opens none of its own, so GetOwnedState is null.
        QV::CLuaState borrowed(static_cast<QV::ILuaStateProvider&>(state));
        EXPECT_EQ(borrowed.GetLuaLock(), state.GetLuaLock());
        EXPECT_EQ(borrowed.GetOwnedState(), nullptr);
        EXPECT_NE(borrowed.getState(), state.getState());
        // The two have separate stacks but the same globals, so a value set through one is read
        // through the other.
        ASSERT_TRUE(borrowed.setGlobal_qvS32("shared", 7));
        qvS32 value = 0;
        EXPECT_TRUE(state.tryGetGlobal_qvS32("shared", &value));
        EXPECT_EQ(value, 7);
    }
    lua_State* main = state.GetOwnedState();
    lua_rawgeti(main, LUA_REGISTRYINDEX, 2);
    int anchors = 0;
    lua_pushnil(main);
    // lua_next replaces the key with the next key and value. Popping the value alone leaves the
    // key in place for the next turn.
    while (lua_next(main, -2)) {
        ++anchors;
        lua_pop(main, 1);
    }
    lua_pop(main, 1);
    EXPECT_EQ(anchors, 1);  // only the owner's thread is left
}

TEST_F(LuaTest, CloseTwiceIsHarmless) {
    // Close has to clear its pointers, because the second call and later the fixture's own
    // destruction come across a state that is already closed.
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
        // The lock is taken for the whole life of this object, which ends when the thread function
        // returns.
        QV::CStack stack(state);
        {
            std::lock_guard<std::mutex> guard(events);
            locked = true;
        }
        changed.notify_all();
        // The holder sleeps here with the Lua lock still held. It waits for release on a mutex of
        // its own, so the main thread can try the Lua lock meanwhile.
        std::unique_lock<std::mutex> wait(events);
        changed.wait(wait, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> wait(events);
        // The predicate covers a notification that came before the wait began. The time limit
        // turns a holder that never gets the lock into a failed test and not a hang.
        ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return locked; }));
    }
    {
        // With true the constructor tries the lock and does not wait. If it fails there is no
        // state to work on, so a caller has to ask HasLock first.
        QV::CStack attempt(state, true);
        EXPECT_FALSE(attempt.HasLock());
        EXPECT_EQ(attempt.getState(), nullptr);
    }
    {
        std::lock_guard<std::mutex> guard(events);
        release = true;
    }
    changed.notify_all();
    // The holder's CStack is gone once the thread has been joined. The next attempt therefore has
    // to succeed and cannot depend on timing.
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
        // The values are strung together from the bottom up, so "123" means 1 at position 1 and 3
        // on the top. A value without a text shows as a question mark.
        for (int i = 1; i <= state.size(); ++i) text += state.toText(i) ? state.toText(i) : "?";
        return text;
    };
    fill();
    // Asking for more than there is empties the stack and is not an error.
    state.popFront(5);
    EXPECT_EQ(state.size(), 0);
    fill();
    state.push_qvS32(4).push_qvS32(5);
    // The top two move below the others and keep their order: 1 2 3 4 5 becomes 4 5 1 2 3.
    state.rotateToBottom(2);
    EXPECT_EQ(contents(), "45123");
    fill();
    // Four values are asked for and three are there, so nothing is copied. With 2 the first two
    // are appended on top.
    state.duplicateArgs(4);
    EXPECT_EQ(contents(), "123");
    state.duplicateArgs(2);
    EXPECT_EQ(contents(), "12312");
    fill();
    state.push_qvS32(9);
    // One value is taken from the top and put at position 2, so 1 2 3 9 becomes 1 9 2 3.
    state.insertTopAt(2, 1);
    EXPECT_EQ(contents(), "1923");
    fill();
    state.concat(3);
    EXPECT_EQ(contents(), "123");
    state.clear();
    // Joining no values pushes an empty string, as lua_concat does, so the stack grows by one and
    // a result is always there.
    state.concat(0);
    EXPECT_EQ(state.size(), 1);
    EXPECT_STREQ(state.toText(1), "");
}

TEST_F(LuaTest, CopyAndMoveBetweenThreadsOfOneState) {
    QV::CLuaState other(static_cast<QV::ILuaStateProvider&>(state));
    other.push_qvS32(1).push_qvS32(2).push_qvS32(3);
    state.push_qvS32(9);
    // The first two values of the other stack are copied below what is already here, so 9 moves up
    // and the order is 1, 2, 9. The source keeps its three.
    state.copyFrom(other, 2);
    EXPECT_EQ(state.size(), 3);
    EXPECT_STREQ(state.toText(1), "1");
    EXPECT_STREQ(state.toText(2), "2");
    EXPECT_EQ(other.size(), 3);
    state.clear();
    // Moving takes the values away from the source, which is left with one of its three.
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
    // The positions used below are 1 for "12", 2 for "12a", 3 for false, 4 for a null light
    // userdata and 5 for the vector. Position 6 is past the top.
    state.push_qvText("12").push_qvText("12a").push_qvBool(false).push_lightUserData(nullptr).push_qvV3({1, 2, 3});
    // A text that converts to a number counts as one, as with lua_isnumber; "12a" does not.
    EXPECT_TRUE(state.isNumber(1));
    EXPECT_TRUE(state.isNumber(1, QV::LuaForm<qvU32>{}));
    EXPECT_FALSE(state.isNumber(2));
    EXPECT_TRUE(state.isString(1));
    EXPECT_TRUE(state.isBool(3));
    // A position past the top holds no value at all, which is not the same as nil. Its type is -1,
    // Lua's LUA_TNONE.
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
    // toText also gives a boolean as text, which lua_tostring would not do. A light userdata has
    // none and gives null.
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
        // 42 plays the part of the real argument. It lies at position 1 when the object was
        // removed and at position 2 when the first value was left in place.
        state.push_qvS32(42);
        // A null object never matches, whatever lies first, so the last two cases leave the stack
        // untouched.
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
    // Lua walks a table in no fixed order, so the keys are sorted before the comparison. Numeric
    // keys come back as text, and f is missing because its value is a function.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "x"}));
    EXPECT_EQ(state.size(), 1);
    // peekArgField puts the value at position 1 and keeps the table behind it. getArgField further
    // down replaces the table with the value.
    state.peekArgField("x");
    EXPECT_STREQ(state.toText(1), "1");
    EXPECT_TRUE(state.isTable(2));
    state.popFront(1);
    state.getArgField(2);
    EXPECT_EQ(state.size(), 1);
    EXPECT_STREQ(state.toText(1), "20");
    // The length is that of the value at hand, here the two characters of 20.
    EXPECT_EQ(state.length(), 2);
}

TEST_F(LuaTest, DottedGlobals) {
    lua_pushnumber(L(), 5);
    // The value is taken from the top of the stack, and the tables a and a.b are created on the
    // way.
    ASSERT_TRUE(qv_LuaSetGlobalPath(L(), "a.b.c"));
    EXPECT_EQ(Eval("a.b.c"), "5");
    // A path that leads nowhere answers false but still pushes a nil, so a caller has one value to
    // remove either way. A null path pushes nothing.
    EXPECT_FALSE(qv_LuaGetGlobalPath(L(), "a.x.y"));
    EXPECT_EQ(state.size(), 1);
    EXPECT_TRUE(state.isNil(1));
    state.clear();
    EXPECT_FALSE(qv_LuaGetGlobalPath(L(), nullptr));
    EXPECT_EQ(state.size(), 0);
    lua_pushnumber(L(), 1);
    // The value is popped even though it could not be stored. The setter leaves the same stack
    // behind on success and on failure.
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
    // The value comes from the bottom of the stack: 4 is used up here without being stored, and
    // the next call stores 8 under m.value.
    EXPECT_FALSE(state.setGlobal(static_cast<const char*>(nullptr)));
    EXPECT_EQ(state.size(), 1);
    EXPECT_TRUE(state.setGlobal("m.value"));
    EXPECT_EQ(Eval("m.value"), "8");
    // The result is put at position 1. After the second call its nil is first and the 8 from this
    // call has moved to position 2.
    EXPECT_TRUE(state.getGlobal("m.value"));
    EXPECT_FALSE(state.getGlobal("m.none"));
    EXPECT_TRUE(state.isNil(1));
    EXPECT_STREQ(state.toText(2), "8");
    state.clear();
    // The tables down to a.b are resolved, b is left on the stack and the last part of the path is
    // returned, ready for a field access.
    EXPECT_STREQ(qv_LuaResolvePathParent(L(), "a.b.c"), "c");
    EXPECT_TRUE(state.isTable(1));
}

TEST_F(LuaTest, CallsPassArgumentsAndReportFailures) {
    qv_files_test::LogCapture log;
    ASSERT_EQ(Run("function join(a, b) return a .. b, 2 end"), "");
    // The function goes on top, above its arguments, and call passes what lies below it. The
    // answer 2 is the number of results left on the stack.
    state.push_qvText("x").push_qvText("y").pushGlobal("join");
    EXPECT_EQ(state.call(), 2);
    EXPECT_STREQ(state.toText(1), "xy");
    state.clear();

    state.push_qvS32(1).push_qvS32(2);
    // What lies on top is not a function. The call answers 0 and removes the values, so no
    // arguments are left over for the next call.
    EXPECT_EQ(state.call(), 0);  // a number on the top
    EXPECT_EQ(state.size(), 0);

    ASSERT_EQ(Run("function fails() error('broken', 0) end function fails_table() error({}) end"), "");
    EXPECT_EQ(state.callGlobal("fails"), 0);
    EXPECT_EQ(state.size(), 0);
    EXPECT_EQ(state.callGlobal("fails_table"), 0);
    // The error value of the second function is a table and has no text, so a fixed message stands
    // in for it.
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
    // This differs from call and callRef, which use up the arguments when they fail. Here the 5 is
    // still there, and the caller has to remove it.
    EXPECT_EQ(state.size(), 1);  // the caller's values stay
    EXPECT_TRUE(state.hasModuleFunction("scripts.tools", "twice"));
    // hasModuleFunction emptied the stack, including the 5 from before, so it must not be called
    // between pushing arguments and the call.
    EXPECT_EQ(state.size(), 0);
    EXPECT_FALSE(state.hasModuleFunction("scripts.tools", "thrice"));
    const int ref = state.refModuleFunction("scripts.tools", "twice");
    EXPECT_GT(ref, 0);
    state.push_qvS32(4);
    EXPECT_EQ(state.callRef(ref), 1);
    EXPECT_STREQ(state.toText(1), "8");
    state.clear();
    state.push_qvS32(4);
    // 0 is the number for no reference. Nothing is run and the argument is dropped.
    EXPECT_EQ(state.callRef(0), 0);
    EXPECT_EQ(state.size(), 0);
}

TEST_F(LuaTest, ReferencesReuseReleasedNumbers) {
    lua_newtable(L());
    // A reference is made for functions; a table gives 0 and is popped all the same.
    EXPECT_EQ(state.createRef(), 0);
    EXPECT_EQ(state.size(), 0);
    ASSERT_EQ(Run("function f() end function g() end"), "");
    const int first = state.refGlobal("f");
    const int second = state.refGlobal("g");
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    state.releaseRef(first);
    // The number released just before is given out again, so an owner must not keep using a number
    // after releasing it.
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
    // If the extra release had put the number on the free list a second time, both calls would
    // have received it and shared one slot.
    EXPECT_NE(a, b);
    // 0 means no reference, so releasing it must not put it on the free list, nor touch the
    // numbers in use.
    state.releaseRef(0);
    EXPECT_NE(state.refGlobal("f"), a);
}

TEST_F(LuaTest, RaisedErrorsAreCutFramedAndClearTheFrame) {
    const std::string long_text(600, 'e');
    int size_at_raise = -1;
    const std::string error = CallProbe("1, 2, 3", [&](QV::CLuaStack& stack) -> int {
        size_at_raise = stack.size();
        // error leaves the function by raising, so the return below is not reached. The 600
        // characters are cut to 511, which leaves room for the terminator in a 512-byte buffer.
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
    // The record of the failure is cleared when it is taken, so one exception cannot be reported
    // twice.
    EXPECT_FALSE(qv_LuaTakeNativeFailure(text, sizeof text));
}

TEST_F(LuaTest, AnErrorOutsideAnyProtectedCallReachesTheCaller) {
    state.push_qvS32(1);
    try {
        // No protected call surrounds this one. Plain Lua would call its panic function and then
        // end the process; here a CLuaPanic carries the message to the caller.
        state.error("%s", "no protected call");
        FAIL() << "error returned";
    } catch (const QV::CLuaPanic& panic) {
        EXPECT_EQ(std::string(panic.what()), Raised("no protected call"));
    }
    EXPECT_EQ(Eval("2 * 2"), "4");
}

}  // namespace lua_state_test

// Call-stack listings, value texts, and tables written as Lua text and read back safely.
namespace lua_text_test {

using qv_luatest::LuaTest;

TEST(LuaListing, FrameFormat) {
    lua_Debug native{};
    // The records are filled by hand, so the format is tested without a running script. The kind
    // is set right-aligned in four columns, which gives "   C" and " Lua".
    native.what = "C";
    native.name = "print";
    native.namewhat = "global";
    native.source = "=[C]";
    // A line of -1 means that none is known, so the line number is left out of the text.
    native.currentline = -1;
    char line[512];
    qv_LuaFormatStackFrame(native, line, sizeof line);
    EXPECT_STREQ(line, "   C global print ");
    lua_Debug script{};
    script.what = "Lua";
    script.name = nullptr;
    script.namewhat = "";
    script.source = "@scripts\\race.lua";
    script.currentline = 12;
    qv_LuaFormatStackFrame(script, line, sizeof line);
    EXPECT_STREQ(line, " Lua @scripts\\race.lua line 12");
    // A buffer of 8 holds seven characters and the terminator; a longer text is cut.
    qv_LuaFormatStackFrame(script, line, 8);  // bounded
    EXPECT_EQ(std::string(line).size(), 7u);
}

TEST_F(LuaTest, TracebackAndValueTexts) {
    std::string traceback;
    ASSERT_EQ(Run("function inner() probe() end function outer() inner() end"), "");
    // The body runs when the script calls probe, two functions deep. The traceback can only be
    // taken there, while inner and outer are still active.
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& s) {
        qv_LuaTracebackText(s.getState(), traceback);
        std::string source;
        int line = 0;
        // Level 0 is the native probe itself and level 1 the script function that called it. Level
        // 50 is deeper than the stack, and the answer is false.
        EXPECT_TRUE(qv_LuaGetSourceLine(s.getState(), 1, source, line));
        EXPECT_EQ(source, "=test");
        EXPECT_FALSE(qv_LuaGetSourceLine(s.getState(), 50, source, line));
        return 0;
    };
    ASSERT_EQ(Run("outer()"), "");
    EXPECT_NE(traceback.find("inner"), std::string::npos) << traceback;
    EXPECT_NE(traceback.find("line 1\r\n"), std::string::npos) << traceback;

    char text[260];
    lua_pushnil(L());
    EXPECT_STREQ(qv_LuaValueText(L(), -1, text, sizeof text), "0x00000000");
    lua_pushnumber(L(), 3);
    EXPECT_STREQ(qv_LuaValueText(L(), -1, text, sizeof text), "3");
    // lua_tolstring would turn the number in the slot into a string. That would upset a caller
    // walking a table with lua_next, so the type is checked afterwards.
    EXPECT_EQ(lua_type(L(), -1), LUA_TNUMBER);  // the slot keeps its number
    state.clear();
}

// Writes the global table name as text at level 0.
std::string Written(QV::CLuaStack& state, const char* name) {
    state.pushGlobal(name);
    std::ostringstream out;
    EXPECT_TRUE(state.valueToText(out, 1));
    state.clear();
    return out.str();
}

TEST_F(LuaTest, TablesWrittenAsText) {
    ASSERT_EQ(Run("simple = {a = true, 1.5, 'x'}"), "");
    // Values without a key come first and the named fields follow. Each entry but the last ends
    // with a comma, a space and a line feed.
    EXPECT_EQ(Written(state, "simple"), "  1.5, \n  \"x\", \n  a = true\n");
    ASSERT_EQ(Run("nested = {inner = {1}}"), "");
    EXPECT_EQ(Written(state, "nested"), "  inner = {\n    1\n  }\n");
    ASSERT_EQ(Run("wide = {name = T('ab')}"), "");
    const std::string wide = Written(state, "wide");
    // Only the frame of the call is compared and not the encoded text inside it.
    EXPECT_EQ(wide.rfind("  name = WIDE_STRING_FROM_B32( \"", 0), 0u) << wide;
    EXPECT_EQ(wide.substr(wide.size() - 4), "\" )\n");
}

TEST_F(LuaTest, WrittenTablesReadBackAsTheSameData) {
    // Texts that would end a literal, keys that are not identifiers, sparse and fractional numbers,
    // a cycle and a function (left out), a wide string.
    ASSERT_EQ(Run("data = {name = 'a\"b\\\\c\\n]]d\\0e', ['not an id'] = 1, ['end'] = 2, [10] = 'ten', "
                  "[2.5] = 'half', big = 0.1, [true] = 'yes', 'first', print, 'third', wide = T('w\\226\\130\\172'), "
                  "inf = 1/0} data.self = data"),
              "");
    std::ostringstream out;
    state.pushGlobal("data");
    // The writer gives the fields without braces, so the assignment around them is added here to
    // make a complete chunk.
    out << "copy = {\n";
    state.valueToText(out, 1);
    out << "}\n";
    state.clear();
    const std::string text = out.str();
    std::string error;
    ASSERT_EQ(qv_LuaReadTableText(L(), text.data(), text.size(), "=saved", error), 0) << error << "\n" << text;
    // The reader leaves a table on the stack that holds the globals the text assigned. copy is
    // taken out of it and made a real global for the checks.
    lua_getfield(L(), -1, "copy");
    lua_setglobal(L(), "copy");
    state.clear();
    const char* checks[] = {
        "copy.name == data.name",    "copy['not an id'] == 1", "copy['end'] == 2", "copy[10] == 'ten'",
        "copy[2.5] == 'half'",       "copy.big == 0.1",        "copy[true] == 'yes'", "copy[1] == 'first'",
        "copy[2] == nil",            "copy[3] == 'third'",     "copy.self == nil", "copy.wide == data.wide",
        "copy.inf == 1/0",
    };
    // The function at position 2 is left out, yet 'third' is still found at 3, so the writer has
    // to give keys explicitly once there is a gap.
    for (const char* check : checks) EXPECT_EQ(Eval(check), "true") << check << "\n" << text;
}

TEST_F(LuaTest, SavedTextCannotRunCode) {
    struct Case {
        std::string text;
        const char* error_part;
    };
    const Case cases[] = {
        {"x = os and os.exit()", ""},                  // no globals: os is nil, nothing runs
        {"print('x')", "attempt to call global 'print'"},
        {"x = {1, 2", "'}' expected"},
        {"while true do end", "runs too long"},
        {std::string("\x1bLua\x51", 5), "precompiled"},
    };
    for (const Case& c : cases) {
        std::string error;
        const int status = qv_LuaReadTableText(L(), c.text.data(), c.text.size(), "=saved", error);
        // An empty error text marks a case that should succeed. A table is then left on the stack
        // and has to be popped; after a failure nothing is left.
        if (c.error_part[0] == '\0') {
            EXPECT_EQ(status, 0) << c.text << ": " << error;
            lua_pop(L(), 1);
        } else {
            EXPECT_EQ(status, 20) << c.text;
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << ": " << error;
        }
        EXPECT_EQ(state.size(), 0) << c.text;
    }
    // The print in the second case did not reach the output, so the text ran without the globals
    // of the state that reads it.
    EXPECT_EQ(qv_luatest::Printed(), "");
}

}  // namespace lua_text_test
