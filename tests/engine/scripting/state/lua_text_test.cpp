// Call-stack listings, value texts, and tables written as Lua text and read back safely.
#include <sstream>

#include "engine/scripting/state/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaTableText.h"
#include "lua_test_support.h"

namespace lua_text_test {

using qv_luatest::LuaTest;

// The first column is four characters wide, so "C" gets three leading spaces and "Lua" gets one.
// The C frame shows neither its source nor a line number, while the script frame has no name to
// show and goes straight to its source.
TEST(LuaListing, FrameFormat) {
    lua_Debug native{};
    native.what = "C";
    native.name = "print";
    native.namewhat = "global";
    native.source = "=[C]";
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
    // The size includes the terminator, so 8 bytes leave room for exactly 7 characters.
    qv_LuaFormatStackFrame(script, line, 8);  // bounded
    EXPECT_EQ(std::string(line).size(), 7u);
}

TEST_F(LuaTest, TracebackAndValueTexts) {
    std::string traceback;
    ASSERT_EQ(Run("function inner() probe() end function outer() inner() end"), "");
    // The body runs while inner and outer are still active, so it must be set before outer() is
    // called. Both calls are plain statements, not returns, so no tail call drops a frame from the
    // listing.
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& s) {
        qv_LuaTracebackText(s.getState(), traceback);
        std::string source;
        int line = 0;
        EXPECT_TRUE(qv_LuaGetSourceLine(s.getState(), 1, source, line));
        EXPECT_EQ(source, "=test");
        // Level 50 is deeper than this call chain, which must give false and not a stale line.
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
    // lua_tolstring on a number turns the stack slot itself into a string, which would upset a
    // caller that is walking a table with lua_next.
    EXPECT_EQ(lua_type(L(), -1), LUA_TNUMBER);  // the slot keeps its number
    state.clear();
}

// Writes the global table name as text at level 0.
std::string Written(QV::CLuaStack& state, const char* name) {
    state.pushGlobal(name);
    std::ostringstream out;
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns a string.
    EXPECT_TRUE(state.valueToText(out, 1));
    state.clear();
    return out.str();
}

TEST_F(LuaTest, TablesWrittenAsText) {
    ASSERT_EQ(Run("simple = {a = true, 1.5, 'x'}"), "");
    // List items come before named keys, and the last entry has no comma. The outer braces are not
    // written, so a caller has to add them.
    EXPECT_EQ(Written(state, "simple"), "  1.5, \n  \"x\", \n  a = true\n");
    ASSERT_EQ(Run("nested = {inner = {1}}"), "");
    EXPECT_EQ(Written(state, "nested"), "  inner = {\n    1\n  }\n");
    ASSERT_EQ(Run("wide = {name = T('ab')}"), "");
    const std::string wide = Written(state, "wide");
    // Searching backwards from position 0 is a starts-with test. Only the start and the last four
    // characters are checked, not the encoded text between them.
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
    out << "copy = {\n";
    state.valueToText(out, 1);
    out << "}\n";
    state.clear();
    const std::string text = out.str();
    std::string error;
    // The chunk's assignments land in a table left on top of the stack, not in the globals, so
    // copy is fetched from there and made global for the checks below.
    ASSERT_EQ(qv_LuaReadTableText(L(), text.data(), text.size(), "=saved", error), 0) << error << "\n" << text;
    lua_getfield(L(), -1, "copy");
    lua_setglobal(L(), "copy");
    state.clear();
    // Leaving out the function at index 2 must not shift 'third' from index 3. The name comparison
    // also covers the bytes after its embedded zero.
    const char* checks[] = {
        "copy.name == data.name",    "copy['not an id'] == 1", "copy['end'] == 2", "copy[10] == 'ten'",
        "copy[2.5] == 'half'",       "copy.big == 0.1",        "copy[true] == 'yes'", "copy[1] == 'first'",
        "copy[2] == nil",            "copy[3] == 'third'",     "copy.self == nil", "copy.wide == data.wide",
        "copy.inf == 1/0",
    };
    for (const char* check : checks) EXPECT_EQ(Eval(check), "true") << check << "\n" << text;
}

TEST_F(LuaTest, SavedTextCannotRunCode) {
    struct Case {
        std::string text;
        const char* error_part;
    };
    // An empty error_part marks text that must load successfully.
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
        if (c.error_part[0] == '\0') {
            EXPECT_EQ(status, 0) << c.text << ": " << error;
            lua_pop(L(), 1);
        } else {
            // Syntax errors, runtime errors, endless loops and precompiled chunks all report this
            // same status, so only the message tells them apart.
            EXPECT_EQ(status, 20) << c.text;
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << ": " << error;
        }
        // Success leaves one result, popped above, and failure must leave nothing, so the stack is
        // empty either way.
        EXPECT_EQ(state.size(), 0) << c.text;
    }
    EXPECT_EQ(qv_luatest::Printed(), "");
}

}  // namespace lua_text_test
