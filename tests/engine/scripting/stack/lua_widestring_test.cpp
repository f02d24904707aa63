// Wide strings in scripts: construction, cutting, searching, replacing, comparing, concatenating, and the
// errors of everything else.
#include "lua_test_support.h"

namespace lua_widestring_test {

using qv_luatest::LuaTest;

// Eval reports only the first result. sub counts from 1 and includes both ends, while find counts
// its start from 0: 'b' in 'abc' gives 1 and 2. When nothing matches, find still returns two
// values, the first of them nil. gsub replaces just the first match, so 'banana' becomes 'bonana'.
TEST_F(LuaTest, WideStringMethods) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"T('hello'):sub(2, 3)", "el"},
        {"T('hello'):sub(-3)", "llo"},
        {"T('hello'):sub(10)", ""},
        {"T('hello'):sub(-10, 2)", "he"},
        {"T('hello'):sub()", "hello"},
        {"select(1, T('abc'):find('b'))", "1"},
        {"select(2, T('abc'):find('b'))", "2"},
        {"select('#', T('abc'):find('z'))", "2"},
        {"T('abc'):find('z')", "nil"},
        {"T('abcabc'):find('c', 3)", "5"},
        {"T('banana'):gsub('a', 'o')", "bonana"},
        {"T('banana'):gsub(T('na'), 1)", "ba1na"},
        {"T('hi'):upper()", "HI"},
        {"T('hello'):len()", "5"},
        {"#T('hello')", "5"},
        {"'x' .. T('y')", "xy"},
        {"T('y') .. 2", "y2"},
        {"T('y') .. T('z')", "yz"},
        {"T('y') .. {}", "y**UNKNOWN**"},
        {"T('a') == T('a')", "true"},
        {"T('a') < T('b')", "true"},
        {"T('b') <= T('a')", "false"},
        {"T(12):len()", "2"},
        {"T(true)", "true"},
        {"widestr():len()", "0"},
        {"rawequal(T, widestr)", "true"},
        {"T('x').___typename", "widestr"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

TEST_F(LuaTest, WideStringNarrowingMarksWideCharacters) {
    state.push_widestr(std::u16string(u"a\u4E2Db"));
    state.setGlobalFromTop("wide");
    // U+4E2D does not fit one byte and comes out as the single byte A4. The expected literal is
    // split because \xA4b would be read as one longer hex escape.
    EXPECT_EQ(Eval("wide:tostring()"), "a\xA4" "b");
}

// Each chunk must fail with its own message. The last two rows break the call itself: '.' passes
// no object, and len accepts nothing beyond the object.
TEST_F(LuaTest, WideStringRefusesArithmeticAndFields) {
    struct Case {
        const char* chunk;
        const char* message;
    };
    const Case cases[] = {
        {"local r = T('a') + 1", "Attempted addition on string object"},
        {"local r = T('a') - 1", "Attempted subtract on string object"},
        {"local r = T('a') * 1", "Attempted multiply on string object"},
        {"local r = T('a') / 1", "Attempted division on string object"},
        {"local r = T('a') % 1", "Attempted modulous on string object"},
        {"local r = T('a') ^ 1", "Attempted POW on string object"},
        {"local r = -T('a')", "Attempted unary minus on string object"},
        {"local r = T('a')()", "Attempted call on string object"},
        {"local r = T('a').nothing", "Attempted non_numeric index on string object"},
        {"local s = T('a') s.field = 1", "Attempted new index on string object"},
        {"local r = T('a'):gsub({}, 'x')", "widestr:sub - Bad search parameter, expected string."},
        {"local r = T('a'):gsub('a', {})", "widestr:sub - Bad replacement parameter, expected string, number or bool."},
        {"local r = T('a').len()", "Attempt to call null object (did you type '.' instead of ':') ?"},
        {"local r = T('a'):len(1, 2)", "call parameter mismatch - too many or too few a parameter count declared in call back"},
    };
    for (const Case& c : cases) {
        const std::string error = Run(c.chunk);
        // The message must stand on a line of its own with an empty line after it; whatever else
        // the error holds is left unchecked.
        EXPECT_NE(error.find(std::string("\n") + c.message + "\n\n"), std::string::npos) << c.chunk << " gave " << error;
    }
    // A userdata of another class in the object's place is refused, never reinterpreted.
    state.push_qvV3({1, 2, 3});
    state.setGlobalFromTop("vector");
    // Taking len out of the metatable avoids the colon call, so the function receives a vector
    // where it expects a wide string.
    const std::string error = Run("local len = debug.getmetatable(T('a')).len return len(vector)");
    EXPECT_NE(error.find("Invalid object reference passed to C++"), std::string::npos) << error;
    // A new string still works after all the refused calls.
    EXPECT_EQ(Eval("T('still'):len()"), "5");
}

}  // namespace lua_widestring_test
