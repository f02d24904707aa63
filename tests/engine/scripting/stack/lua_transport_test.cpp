// Engine values through the typed stack: numbers and texts, boxed vectors, colours and matrices, handles,
// localised text and typed globals, with the mismatch messages scripts see.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/memory/qv_Memory.h"
#include "lua_test_support.h"

namespace lua_transport_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

// The fixed part of the error text, which stops just before the type name.
const char kMismatch[] = " parameter mismatch or too few parameters [expected ";

// Builds the whole error a script would see: Mismatch("qvS32") passes " parameter mismatch or too
// few parameters [expected qvS32]" through RaisedInTest, and the tests compare the result for
// equality.
std::string Mismatch(const std::string& type) { return RaisedInTest(kMismatch + type + "]"); }

// Fractions are cut towards zero, while NaN, the infinities and values that do not fit 32 signed
// bits give INT32_MIN. A plain C++ cast of such values is undefined, so the rows pin one result.
// -2147483648.9 still fits once cut; 2147483648.0 is one too large.
TEST(LuaNumber, DoubleToIntegerFollowsTheX86Conversion) {
    struct Case {
        double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {2147483647.0, 2147483647},
        {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {4294967295.0, INT32_MIN},
        {-1e300, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_LuaNumberToS32(c.value), c.expected) << c.value;
    // Overflow becomes an infinity that keeps its sign: 1e300 and -1e39 both lie beyond the
    // largest float, about 3.4e38.
    EXPECT_TRUE(std::isinf(qv_LuaNumberToFloat(1e300)));
    EXPECT_EQ(qv_LuaNumberToFloat(-1e39), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(qv_LuaNumberToFloat(0.5), 0.5f);
}

// An integer reaches Lua as the signed reading of its low 32 bits. 2^32 has only zeros there and
// gives 0; 2147483653 is 0x80000005 and gives -2147483643. The qvU16 and qvS8 values fit and stay
// as they are.
TEST_F(LuaTest, IntegersPushThroughTheirLow32Bits) {
    struct Case {
        const char* name;
        std::function<void(QV::CLuaStack&)> push;
        const char* lua_text;
    };
    const Case cases[] = {
        {"u32 max", [](QV::CLuaStack& s) { s.push_qvU32(4294967295u); }, "-1"},
        {"u64 2^32", [](QV::CLuaStack& s) { s.push_qvU64(4294967296ull); }, "0"},
        {"s64 2^31+5", [](QV::CLuaStack& s) { s.push_qvS64(2147483653ll); }, "-2147483643"},
        {"u16", [](QV::CLuaStack& s) { s.push_qvU16(65535); }, "65535"},
        {"s8", [](QV::CLuaStack& s) { s.push_qvS8(-5); }, "-5"},
        {"scalar", [](QV::CLuaStack& s) { s.push_qvScalar(0.5f); }, "0.5"},
    };
    for (const Case& c : cases) {
        state.clear();
        c.push(state);
        EXPECT_STREQ(state.toText(1), c.lua_text) << c.name;
    }
}

// Each row writes its argument as Lua source and takes it inside a binding. Texts that hold a
// number convert, so '0x10' gives 16, while true and 'abc' are refused as numbers. Narrow targets
// keep the low bits: 300 - 256 is 44 for a qvU8, and 70000 - 65536 is 4464 for a qvS16.
TEST_F(LuaTest, TakesOfNumbersAndTexts) {
    struct Case {
        const char* argument;
        std::function<std::string(QV::CLuaStack&)> take;
        std::string expected;  // the value read, or the raised error
    };
    auto s32 = [](QV::CLuaStack& s) {
        qvS32 v = 0;
        s.get_qvS32(v);
        return std::to_string(v);
    };
    const Case cases[] = {
        {"2.9", s32, "2"},
        {"-2.9", s32, "-2"},
        {"'0x10'", s32, "16"},
        {"'12 '", s32, "12"},
        {"'abc'", s32, Mismatch("qvS32")},
        {"", s32, Mismatch("qvS32")},
        {"300", [](QV::CLuaStack& s) { qvU8 v = 0; s.get_qvU8(v); return std::to_string(v); }, "44"},
        {"-1", [](QV::CLuaStack& s) { qvU32 v = 0; s.get_qvU32(v); return std::to_string(v); }, "4294967295"},
        {"-1", [](QV::CLuaStack& s) { qvU64 v = 0; s.get_qvU64(v); return std::to_string(v); }, "18446744073709551615"},
        {"70000", [](QV::CLuaStack& s) { qvS16 v = 0; s.get_qvS16(v); return std::to_string(v); }, "4464"},
        {"'1.5'", [](QV::CLuaStack& s) { float v = 0; s.get_qvScalar(v); return std::to_string(v); }, "1.500000"},
        {"true", [](QV::CLuaStack& s) { double v = 0; s.get_qvDouble(v); return std::to_string(v); }, Mismatch("qvDouble")},
        {"12", [](QV::CLuaStack& s) { const char* t = nullptr; s.get_qvText(t); return std::string(t); }, "12"},
        {"{}", [](QV::CLuaStack& s) { const char* t = nullptr; s.get_qvText(t); return std::string(t); }, Mismatch("qvText&")},
        {"'copy'", [](QV::CLuaStack& s) {
             // The caller owns this copy and gives it back with qv_Mem_Free. The text goes into r
             // first because t points to released memory afterwards.
             char* t = nullptr;
             s.get_qvTextCopy(t);
             std::string r(t);
             qv_Mem_Free(t);
             return r;
         }, "copy"},
        {"nil", [](QV::CLuaStack& s) { char* t = nullptr; s.get_qvTextCopy(t); return std::string(t); }, Mismatch("qvText*")},
        {"'ab'", [](QV::CLuaStack& s) { std::u16string w; s.get_qvString(w); return std::to_string(w.size()); }, "2"},
        {"{}", [](QV::CLuaStack& s) { std::u16string w; s.get_qvString(w); return std::string(); }, Mismatch("QV::String")},
        {"'x'", [](QV::CLuaStack& s) { std::u16string* w = nullptr; s.get_qvStringPtr(w); return std::string(); }, Mismatch("QV::String *")},
        {"5", [](QV::CLuaStack& s) { void* p = nullptr; s.get_lightUserData(p); return std::string(); }, Mismatch("qvText&")},
        {"'no'", [](QV::CLuaStack& s) { bool b = false; s.get_qvBool(b); return std::string(b ? "true" : "false"); }, "true"},
        {"{}", [](QV::CLuaStack& s) { bool b = false; s.get_qvBool(b); return std::string(); }, Mismatch("qvBool")},
    };
    for (const Case& c : cases) {
        std::string got;
        const std::string error = CallProbe(c.argument, [&](QV::CLuaStack& s) {
            got = c.take(s);
            EXPECT_EQ(s.size(), 0) << c.argument;
            return 0;
        });
        // An empty error means the binding returned normally, so the value is compared; otherwise
        // the raised text is. The row with an empty argument passes nothing at all and gets the
        // same mismatch as a wrong type.
        EXPECT_EQ(error.empty() ? got : error, c.expected) << "argument " << c.argument;
    }
    // Each failure unwound only the binding: the state still runs scripts.
    EXPECT_EQ(Eval("1 + 2"), "3");
}

// A try reader reports failure by its return value instead of raising. Read as a boolean, 0.5 is
// false and '2' is true; 'FALSE' is false but 'no' is true, and nil cannot be read.
TEST_F(LuaTest, TryReadersLeaveTheStackAlone) {
    struct Case {
        const char* argument;
        bool read;
        bool value;
    };
    const Case cases[] = {
        {"0.5", true, false}, {"'FALSE'", true, false}, {"'no'", true, true},
        {"nil", false, false}, {"true", true, true},   {"'2'", true, true},
    };
    for (const Case& c : cases) {
        CallProbe(c.argument, [&](QV::CLuaStack& s) {
            // Starts as the opposite of the expected value, so a reader that returned true without
            // writing would be caught.
            bool value = !c.value;
            EXPECT_EQ(s.tryGet_qvBool(0, &value), c.read) << c.argument;
            if (c.read) {
                EXPECT_EQ(value, c.value) << c.argument;
            }
            EXPECT_FALSE(s.tryGet_qvBool(0, nullptr));
            EXPECT_FALSE(s.tryGet_qvBool(3, &value));
            s.clear();
            return 0;
        });
    }
    ASSERT_EQ(Run("flag = 1 real = true number = 42 text = 7"), "");
    bool flag = false;
    EXPECT_FALSE(state.tryGetGlobal_qvBool("flag", &flag));  // only booleans count
    EXPECT_TRUE(state.tryGetGlobal_qvBool("real", &flag));
    EXPECT_TRUE(flag);
    qvU16 number = 0;
    EXPECT_TRUE(state.tryGetGlobal_qvU16("number", &number));
    EXPECT_EQ(number, 42);
    const char* text = nullptr;
    // The global is a number, so its text is made during the read. The full collection that
    // follows may free a string nothing refers to, which is why it runs before the comparison.
    EXPECT_TRUE(state.tryGetGlobal_qvText("text", &text));
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_STREQ(text, "7");  // the number's text outlives its stack slot
    EXPECT_FALSE(state.tryGetGlobal_qvS32(nullptr, nullptr));
    std::atomic<float> shared{0.0f};
    EXPECT_TRUE(state.tryGetGlobal_qvScalar("number", &shared));
    EXPECT_EQ(shared.load(), 42.0f);
    EXPECT_EQ(state.size(), 0);
}

// One take uses up one box, one table or three numbers, depending on the first argument. The left
// column shows it: "{4, 5, 6}, 9" spends only the table and leaves the 9.
TEST_F(LuaTest, VectorTakesAcceptBoxesTablesAndNumbers) {
    struct Case {
        const char* arguments;
        qvV3 expected;
        int left;  // arguments left after one get_qvV3
    };
    const Case cases[] = {
        {"1, 2, 3", {1, 2, 3}, 0},
        {"{4, 5, 6}, 9", {4, 5, 6}, 1},
        {"probe_value", {7, 8, 9}, 0},
    };
    state.push_qvV3({7, 8, 9});
    state.setGlobalFromTop("probe_value");
    for (const Case& c : cases) {
        const std::string error = CallProbe(c.arguments, [&](QV::CLuaStack& s) {
            qvV3 v{};
            s.get_qvV3(v);
            EXPECT_EQ(v.x, c.expected.x) << c.arguments;
            EXPECT_EQ(v.y, c.expected.y) << c.arguments;
            EXPECT_EQ(v.z, c.expected.z) << c.arguments;
            EXPECT_EQ(s.size(), c.left) << c.arguments;
            s.clear();
            return 0;
        });
        EXPECT_EQ(error, "") << c.arguments;
    }
    auto v3 = [](QV::CLuaStack& s) {
        qvV3 v{};
        s.get_qvV3(v);
        return 0;
    };
    // The type in the message tells how far the read got. A first value of an unusable kind names
    // qvV3. Once the table or number form is chosen, a bad or absent component names qvScalar, as
    // with the third number in "1, 2".
    EXPECT_EQ(CallProbe("'x'", v3), Mismatch("qvV3"));
    EXPECT_EQ(CallProbe("{1, 'y', 3}", v3), Mismatch("qvScalar"));
    EXPECT_EQ(CallProbe("1, 2", v3), Mismatch("qvScalar"));
    EXPECT_EQ(CallProbe("nil", v3), Mismatch("qvV3"));
    state.clear();
}

TEST_F(LuaTest, OtherValueTakes) {
    std::string error = CallProbe("{1, 2}, 3, 4, {{1, 0}, {0, 1}}", [](QV::CLuaStack& s) {
        qvV2 a{}, b{};
        qvM22 m{};
        // Takes run from the first argument on: a spends the table, b the numbers 3 and 4, and m
        // the nested table. A take that used too many or too few would shift the later values.
        s.get_qvV2(a).get_qvV2(b).get_qvM22(m);
        EXPECT_EQ(a.y, 2.0f);
        EXPECT_EQ(b.x, 3.0f);
        EXPECT_EQ(b.y, 4.0f);
        EXPECT_EQ(m.m[1][1], 1.0f);
        return 0;
    });
    EXPECT_EQ(error, "");
    error = CallProbe("{{1,0,0},{0,1,0},{0,0,1},{5,6,7}}, 1, 2, 3, 4", [](QV::CLuaStack& s) {
        qvM34 m{};
        qvV4 v{};
        s.get_qvM34(m).get_qvV4(v);
        // The row comes first in the index: m[3][2] is the third number of the fourth inner table,
        // 7. The four loose numbers are left for v.
        EXPECT_EQ(m.m[3][2], 7.0f);
        EXPECT_EQ(v.w, 4.0f);
        return 0;
    });
    EXPECT_EQ(error, "");
}

// Loose numbers give red, green and blue from 0 to 255 but alpha from 0 to 1; tables use 0 to 1
// throughout. Table values drop to whole byte steps: 0.5 * 255 is 127.5, kept as 127 / 255. An
// absent alpha becomes 1.
TEST_F(LuaTest, ColourTakesQuantiseNumbersAndTables) {
    qvColour colour{};
    auto take = [&colour](QV::CLuaStack& s) {
        s.get_qvColour(colour);
        return 0;
    };
    ASSERT_EQ(CallProbe("255, 128, 0, 1", take), "");
    EXPECT_FLOAT_EQ(colour.r, 1.0f);
    EXPECT_FLOAT_EQ(colour.g, 128.0f / 255.0f);
    EXPECT_EQ(colour.b, 0.0f);
    EXPECT_FLOAT_EQ(colour.a, 1.0f);
    ASSERT_EQ(CallProbe("{0.5, 0.5, 0.5}", take), "");
    EXPECT_FLOAT_EQ(colour.r, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour.b, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(colour.a, 1.0f);
    ASSERT_EQ(CallProbe("{1, 1, 1, 0}", take), "");
    EXPECT_EQ(colour.a, 0.0f);
    ASSERT_EQ(CallProbe("-20, 9000, 0, 0", take), "");  // beyond a byte: clamped, not wrapped
    EXPECT_EQ(colour.r, 0.0f);
    EXPECT_FLOAT_EQ(colour.g, 1.0f);
    EXPECT_EQ(CallProbe("'red'", take), RaisedInTest(" parameter mismatch or too few parameters [expected qvFloatColour]"));
    // A boxed colour is copied as it is.
    state.push_qvColour({0.3f, 0.2f, 0.1f, 0.5f});
    state.setGlobalFromTop("boxed");
    ASSERT_EQ(CallProbe("boxed", take), "");
    EXPECT_EQ(colour.r, 0.3f);
}

// An empty lump handle and a value of another class fail differently: the first raises the invalid
// reference error, the second a type mismatch. A null matrix reference becomes nil rather than an
// empty box.
TEST_F(LuaTest, HandlesAndReferenceBoxes) {
    EXPECT_EQ(state.push_qvM34Ref(nullptr).size(), 1);
    EXPECT_TRUE(state.isNil(1));
    state.clear();
    qvV3 target{1, 2, 3};
    state.push_qvV3Ref(&target);
    state.setGlobalFromTop("ref");
    qvV3 read{};
    ASSERT_EQ(CallProbe("ref", [&read](QV::CLuaStack& s) {
                  s.get_qvV3(read);
                  return 0;
              }),
              "");
    EXPECT_EQ(read.z, 3.0f);

    int lump_object = 0;
    state.push_qvLump(reinterpret_cast<QV::Lump*>(&lump_object));
    state.setGlobalFromTop("lump");
    state.push_qvLump(nullptr);
    state.setGlobalFromTop("empty_lump");
    QV::Lump* lump = nullptr;
    auto take_lump = [&lump](QV::CLuaStack& s) {
        s.get_qvLump(lump);
        return 0;
    };
    ASSERT_EQ(CallProbe("lump", take_lump), "");
    EXPECT_EQ(static_cast<void*>(lump), &lump_object);
    EXPECT_EQ(CallProbe("empty_lump", take_lump), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(CallProbe("ref", take_lump), Mismatch("qvLump*"));  // a qvV3 is never read as a lump
    // newproxy() makes a userdata without a metatable, so there is no class to recognise.
    EXPECT_EQ(CallProbe("newproxy()", take_lump), Mismatch("qvLump*"));
}

// A failed lookup still pushes a text that names the missing tag; the false result tells the
// caller that it is only a placeholder.
TEST_F(LuaTest, LocalisedTextWithoutATable) {
    EXPECT_FALSE(state.push_localisedString(u"NO_SUCH_TAG"));
    const std::u16string* text = nullptr;
    ASSERT_TRUE(state.tryGet_qvStringPtr(0, const_cast<std::u16string**>(&text)));
    EXPECT_EQ(*text, u"** MISSING ** - NO_SUCH_TAG");
    state.clear();
    EXPECT_EQ(CallProbe("''", [](QV::CLuaStack& s) {
                  EXPECT_FALSE(s.push_qvStringFromLocTag());
                  EXPECT_EQ(s.size(), 0);
                  return 0;
              }),
              "");
    // The tag is replaced on the stack by its placeholder, with the tag in capitals, so the take
    // that follows reads the placeholder and not 'menu_title'.
    EXPECT_EQ(CallProbe("'menu_title'", [](QV::CLuaStack& s) {
                  EXPECT_FALSE(s.push_qvStringFromLocTag());
                  std::u16string text;
                  s.get_qvString(text);
                  EXPECT_EQ(text, u"** MISSING ** - MENU_TITLE");
                  return 0;
              }),
              "");
    EXPECT_EQ(CallProbe("{}", [](QV::CLuaStack& s) { return s.push_qvStringFromLocTag() ? 1 : 0; }),
              RaisedInTest("invalid tag passed to CLuaStack::push_qvStringFromLocTag, expected qvText or QV::String"));
}

// A dotted name creates the tables on its way, and later writes reuse them: config.title does not
// displace config.display. A null name or a null text makes the write fail. The largest qvU32
// reads back as -1, as it does when pushed.
TEST_F(LuaTest, TypedGlobalWrites) {
    EXPECT_FALSE(state.setGlobal_qvS32(nullptr, 1));
    EXPECT_EQ(state.size(), 0);
    EXPECT_FALSE(state.setGlobal_qvText("t", nullptr));
    EXPECT_TRUE(state.setGlobal_qvU32("config.display.width", 0xFFFFFFFFu));
    EXPECT_TRUE(state.setGlobal_widestr("config.title", u"wide"));
    EXPECT_TRUE(state.setGlobal_qvBool("config.on", true));
    EXPECT_EQ(Eval("config.display.width"), "-1");
    EXPECT_EQ(Eval("config.title"), "wide");
    EXPECT_EQ(Eval("config.on"), "true");
    EXPECT_EQ(state.size(), 0);
}

}  // namespace lua_transport_test
