// The typed stack: table handles, engine values and wide strings in scripts.
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_LuaWrapRecord.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/memory/qv_Memory.h"

#include "lua_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

// Table handles: lifetime through the registry, element access, walks over every kind of key, and the
// stack's table transport.
namespace lua_table_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

// Each handle must hold its own claim on the table. Once the first one is deleted, the full
// collection would free a table that only it had kept, and the read through the copy would fail.
TEST_F(LuaTest, ACopiedHandleKeepsTheTableAlive) {
    // Lives on the heap so that its life can end before the copy's.
    auto* first = new QV::CLuaTable(state);
    (*first)["name"] = "kept";
    QV::CLuaTable copy(*first);
    delete first;
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_STREQ(copy["name"].GetText(), "kept");
    EXPECT_EQ(copy.Count(), 1);
}

// The handle and the script's global t name the same table, so writes through the handle show up
// in Eval. The steps build on each other: elements stored early stay for the later checks.
TEST_F(LuaTest, ElementTestsAndTypedAccess) {
    ASSERT_EQ(Run("t = {flag = false, n = '12', bad = '12a', num = 12, list = {1, 2}}"), "");
    state.pushGlobal("t");
    QV::CLuaTable table(state);
    table.AssignFrom(table);  // self-assignment keeps the table
    // Points the handle at the pushed table and takes that table off the stack, so the checks
    // below work with nothing on the stack.
    state.get_CLuaTable(table);
    EXPECT_EQ(state.size(), 0);

    EXPECT_FALSE(table["x"].Exists());
    EXPECT_TRUE(table["flag"].Exists());
    EXPECT_FALSE(static_cast<bool>(table["x"]));  // a missing element converts to false without error
    // These tests follow Lua's conversions and not the stored kind: '12' counts as a number, '12a'
    // does not, and the number 12 counts as a string.
    EXPECT_TRUE(table["n"].IsNumber());
    EXPECT_FALSE(table["bad"].IsNumber());
    EXPECT_TRUE(table["num"].IsString());
    EXPECT_TRUE(table["list"].IsTable());
    EXPECT_EQ(table["n"].GetS32(), 12);
    EXPECT_STREQ(table["num"].GetText(), "12");

    // Integers are stored as the signed reading of their low 32 bits: 0xFFFFFFFF becomes -1, and
    // 2147483653, which is 0x80000005, becomes -2147483643.
    table["u"] = qvU32{0xFFFFFFFFu};
    EXPECT_EQ(Eval("t.u"), "-1");
    table["s"] = qvS64{2147483653ll};
    EXPECT_EQ(table["s"].GetS32(), -2147483643);
    table["w"] = u"wide";
    EXPECT_EQ(table["w"].GetWideText(), u"wide");
    table["w"].Erase();
    EXPECT_FALSE(table["w"].Exists());

    // A handle can be built from an element and stored back under a number key, where the script
    // finds it as t[1]. Indices count from 1 as in Lua, so list[2] is the last value of the two.
    QV::CLuaTable list(table["list"]);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(list[2].GetU8(), 2);
    table[1] = list;
    EXPECT_EQ(Eval("t[1][1]"), "1");

    // Only the address serves as the key; the integer behind it is not read.
    int key_object = 0;
    table[static_cast<void*>(&key_object)] = 5;
    EXPECT_EQ(table[static_cast<void*>(&key_object)].GetS32(), 5);

    table["v"] = table;  // replaced below
    state.push_qvV3({1, 2, 3});
    lua_State* Ls = L();
    // The box is stored with plain Lua calls. With box, table and key on the stack, -3 is the box,
    // and its copy becomes the value. After that push -3 is the table, which is where lua_rawset
    // expects it.
    table.Push(Ls);
    lua_pushstring(Ls, "v");
    lua_pushvalue(Ls, -3);
    lua_rawset(Ls, -3);
    state.clear();
    state.push_qvS32(99);  // whatever else lies on the stack
    // The check must judge the element and not the 99 on the stack. A plain table or a missing
    // element is simply not of the class, and afterwards the 99 must still be the only value
    // there.
    EXPECT_TRUE(table["v"].IsClass("qvV3"));
    EXPECT_FALSE(table["v"].IsClass("qvV2"));
    EXPECT_FALSE(table["list"].IsClass("qvV3"));
    EXPECT_FALSE(table["missing"].IsClass("qvV3"));
    EXPECT_EQ(state.size(), 1);
    state.clear();

    // An end iterator designates no element: reads and writes through it are refused.
    QV::CLuaTableIterator end = table.End();
    EXPECT_FALSE(end.Exists());
    // A read through the end iterator finds no value and reports a type mismatch, while a write is
    // refused as an invalid element. Both run inside CallProbe because it catches the raised error
    // and returns its text.
    EXPECT_EQ(CallProbe("", [&end](QV::CLuaStack&) { return static_cast<int>(end.GetS32()); }),
              RaisedInTest(" parameter mismatch or too few parameters [expected qvS32]"));
    EXPECT_EQ(CallProbe("", [&end](QV::CLuaStack&) {
                  end.SetS32(1);
                  return 0;
              }),
              RaisedInTest("invalid table element"));

    // A wrong kind raises the stack's mismatch error.
    const std::string error = CallProbe("", [&table](QV::CLuaStack&) { return static_cast<int>(table["flag"].GetU32()); });
    // The element exists but holds a boolean, so the message names the type that was asked for.
    EXPECT_EQ(error, RaisedInTest(" parameter mismatch or too few parameters [expected qvU32]"));
}

// A table take has a message of its own instead of the usual mismatch text. A null table handle is
// pushed as nil.
TEST_F(LuaTest, GetTableRejectsOtherValues) {
    QV::CLuaTable table(state);
    const std::string error = CallProbe("5, 6", [&table](QV::CLuaStack& s) {
        s.get_CLuaTable(table);
        return 0;
    });
    EXPECT_EQ(error, RaisedInTest("expected table"));
    state.push_CLuaTable(nullptr);
    EXPECT_TRUE(state.isNil(1));
    state.clear();
}

// The seven values all differ, so the multiset shows a skipped key as well as one visited twice.
// Text keys and number keys, 2.5 among them, have kinds of their own; only true and the empty
// table count as kOther.
TEST_F(LuaTest, WalksVisitEveryKey) {
    // Keys of every kind, and a number key that is not an integer: all visited exactly once.
    ASSERT_EQ(Run("walk = {a = 1, b = 2, [true] = 3, [2.5] = 4, [{}] = 5, 6, 7}"), "");
    state.pushGlobal("walk");
    QV::CLuaTable table(state);
    state.get_CLuaTable(table);
    std::multiset<int> values;
    int others = 0;
    for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
        if (it.GetKeyKind() == QV::CLuaTableIterator::kOther) ++others;
        values.insert(static_cast<int>(it.GetDouble()));
    }
    EXPECT_EQ(values, (std::multiset<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(others, 2);
    EXPECT_EQ(table.Count(), 7);
    // A second walk reuses the anchors of the odd keys instead of adding more.
    for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
    }
    // Counts what the handles' registry table holds: the outer loop goes over its values, the
    // inner one over the entries of those that are tables. lua_next needs the previous key on top,
    // so only the value is popped after each step.
    lua_State* main = state.GetOwnedState();
    lua_rawgeti(main, LUA_REGISTRYINDEX, QV::kLuaRegTables);
    int entries = 0;
    lua_pushnil(main);
    while (lua_next(main, -2)) {
        if (lua_istable(main, -1)) {
            lua_pushnil(main);
            while (lua_next(main, -2)) {
                ++entries;
                lua_pop(main, 1);
            }
        }
        lua_pop(main, 1);
    }
    lua_pop(main, 1);
    // The bound is 11. Two new anchors from the second walk would add four more entries and give
    // 15.
    EXPECT_LE(entries, 7 + 4);  // the table's own entries plus two anchors of two entries each

    // A walk over an empty table must end before its first step, so Begin already equals End.
    QV::CLuaTable empty(state);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(empty.Begin() == empty.End());
}

// Iterators are equal when they name the same key of the same table, even if that key is absent. A
// null text key names no element, so it does not equal even another null key.
TEST_F(LuaTest, IteratorEqualityAndMetatables) {
    QV::CLuaTable table(state);
    QV::CLuaTable other(state);
    EXPECT_TRUE(table["a"] == table["a"]);
    EXPECT_FALSE(table["a"] == other["a"]);
    EXPECT_FALSE(table[static_cast<const char*>(nullptr)] == table[static_cast<const char*>(nullptr)]);
    EXPECT_TRUE(table[3] == table[3]);

    QV::CLuaTable meta(state);
    // With __index pointing at meta itself, an ordinary Lua lookup of shared in table would
    // succeed through the metatable. The handle's own lookup must still find nothing.
    meta["__index"] = meta;
    meta["shared"] = 9;
    table.SetMetatable(&meta);
    QV::CLuaTable read_back(state);
    ASSERT_TRUE(table.GetMetatable(read_back));
    EXPECT_EQ(read_back["shared"].GetS32(), 9);
    EXPECT_FALSE(table["shared"].Exists());  // element access is raw
    // Null removes the metatable, after which there is none to push.
    table.SetMetatable(nullptr);
    EXPECT_FALSE(table.PushMetatable(L()));
}

}  // namespace lua_table_test

// Engine values through the typed stack: numbers and texts, boxed vectors, colours and matrices, handles,
// localised text and typed globals, with the mismatch messages scripts see.
namespace lua_transport_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

const char kMismatch[] = " parameter mismatch or too few parameters [expected ";

// Keeps the wording in one place, so the mismatch rows below differ only in the type name.
std::string Mismatch(const std::string& type) { return RaisedInTest(kMismatch + type + "]"); }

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
    // 1e300 separates the two conversions: INT32_MIN above, INT32_MAX here. The saturated one
    // stops at the nearer limit and turns NaN into 0. 2147483647.5 needs no clamping, because
    // cutting the fraction already gives INT32_MAX.
    const Case saturated[] = {
        {2.9, 2},          {-2.9, -2}, {2147483647.5, INT32_MAX}, {2147483648.0, INT32_MAX}, {1e300, INT32_MAX},
        {-2147483648.9, INT32_MIN}, {-1e300, INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const Case& c : saturated) EXPECT_EQ(qv_LuaNumberToS32Saturated(c.value), c.expected) << c.value;
    EXPECT_TRUE(std::isinf(qv_LuaNumberToFloat(1e300)));
    EXPECT_EQ(qv_LuaNumberToFloat(-1e39), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(qv_LuaNumberToFloat(0.5), 0.5f);
}

// Bits above the low 32 are lost and bit 31 becomes the sign, so 2^32 arrives as 0 and the largest
// qvU32 as -1.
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
        // Leaves the pushed value alone on the stack, so toText(1) cannot read one from the row
        // before.
        state.clear();
        c.push(state);
        EXPECT_STREQ(state.toText(1), c.lua_text) << c.name;
    }
}

TEST_F(LuaTest, TakesOfNumbersAndTexts) {
    struct Case {
        const char* argument;
        std::function<std::string(QV::CLuaStack&)> take;
        std::string expected;  // the value read, or the raised error
    };
    // A refused argument raises out of this lambda, so the 0 in v is never reported as a result.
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
             char* t = nullptr;
             s.get_qvTextCopy(t);
             std::string r(t);
             // r has its own copy by now, so the buffer handed out by get_qvTextCopy can be freed.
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
        // Stays empty when the take raises, since the assignment below is then not reached.
        std::string got;
        const std::string error = CallProbe(c.argument, [&](QV::CLuaStack& s) {
            got = c.take(s);
            // A take that succeeds must have removed its argument; a row that raises does not get
            // here.
            EXPECT_EQ(s.size(), 0) << c.argument;
            return 0;
        });
        EXPECT_EQ(error.empty() ? got : error, c.expected) << "argument " << c.argument;
    }
    // Each failure unwound only the binding: the state still runs scripts.
    EXPECT_EQ(Eval("1 + 2"), "3");
}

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
            // Begins with the wrong answer on purpose: a reader that claims success without
            // writing then fails the comparison.
            bool value = !c.value;
            EXPECT_EQ(s.tryGet_qvBool(0, &value), c.read) << c.argument;
            if (c.read) {
                EXPECT_EQ(value, c.value) << c.argument;
            }
            // A null output and an offset past the one argument are plain failures, not raised
            // errors.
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
    EXPECT_TRUE(state.tryGetGlobal_qvText("text", &text));
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_STREQ(text, "7");  // the number's text outlives its stack slot
    EXPECT_FALSE(state.tryGetGlobal_qvS32(nullptr, nullptr));
    std::atomic<float> shared{0.0f};
    // The scalar reader can also store straight into an atomic float.
    EXPECT_TRUE(state.tryGetGlobal_qvScalar("number", &shared));
    EXPECT_EQ(shared.load(), 42.0f);
    EXPECT_EQ(state.size(), 0);
}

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
    // A box has no literal in Lua, so it goes into a global that the argument text can name.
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
    EXPECT_EQ(CallProbe("'x'", v3), Mismatch("qvV3"));
    // The table form is already chosen here, so the error names the failing component's type and
    // not the vector's.
    EXPECT_EQ(CallProbe("{1, 'y', 3}", v3), Mismatch("qvScalar"));
    EXPECT_EQ(CallProbe("1, 2", v3), Mismatch("qvScalar"));
    EXPECT_EQ(CallProbe("nil", v3), Mismatch("qvV3"));
    state.clear();
}

TEST_F(LuaTest, OtherValueTakes) {
    std::string error = CallProbe("{1, 2}, 3, 4, {{1, 0}, {0, 1}}", [](QV::CLuaStack& s) {
        qvV2 a{}, b{};
        qvM22 m{};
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
        EXPECT_EQ(m.m[3][2], 7.0f);
        EXPECT_EQ(v.w, 4.0f);
        return 0;
    });
    EXPECT_EQ(error, "");
}

// Numbers and tables use different scales: 128 as a loose green means 128 / 255, while 0.5 in a
// table means half and is cut to 127 / 255. Loose alpha already runs from 0 to 1.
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
    // An alpha written as 0 is kept; only an absent one, as in the table before, becomes 1.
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
    // Exact equality shows that no byte step was applied: 76 / 255 would give about 0.298.
    EXPECT_EQ(colour.r, 0.3f);
}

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

    // Only the address of this integer is used; the test reads nothing through the lump pointer.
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
    // The handle has the right class but no object behind it, so the error differs from the
    // mismatch that a wrong class gives.
    EXPECT_EQ(CallProbe("empty_lump", take_lump), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(CallProbe("ref", take_lump), Mismatch("qvLump*"));  // a qvV3 is never read as a lump
    EXPECT_EQ(CallProbe("newproxy()", take_lump), Mismatch("qvLump*"));
}

// qv_LuaReadBoxOrNil hands back the box itself, not its value, and removes one argument in each
// case shown. The 7 behind it must stay, which is why left is 1 every time.
TEST_F(LuaTest, OptionalBoxReadsTakeNilAsNull) {
    qvV3 target{4, 5, 6};
    state.push_qvV3Ref(&target);
    state.setGlobalFromTop("ref");
    struct Read {
        void* box;
        int left;
    };
    Read read{};
    auto take = [&read](QV::CLuaStack& s) {
        read.box = qv_LuaReadBoxOrNil(s, kQvLuaClassV3);
        read.left = s.size();
        return 0;
    };
    // A nil is removed and reads as null; a value of the type reads as its box; both leave the rest.
    read = {reinterpret_cast<void*>(1), -1};
    // The box field was set to the non-null address 1 and left to -1, so a null box and a count of
    // 1 can only come from this read.
    ASSERT_EQ(CallProbe("nil, 7", take), "");
    EXPECT_EQ(read.box, nullptr);
    EXPECT_EQ(read.left, 1);
    ASSERT_EQ(CallProbe("ref, 7", take), "");
    ASSERT_NE(read.box, nullptr);
    // The box keeps the address of target, so the reference reaches the original vector and not a
    // copy.
    EXPECT_EQ(static_cast<qvLuaValueBox<qvV3>*>(read.box)->value, &target);
    EXPECT_EQ(read.left, 1);
    // Anything else is read strictly: a number gives null (its traceback printed) and is removed too.
    read = {reinterpret_cast<void*>(1), -1};
    // The wrong type does not raise here: CallProbe returns an empty text, and the caller has to
    // notice the null.
    ASSERT_EQ(CallProbe("3, 7", take), "");
    EXPECT_EQ(read.box, nullptr);
    EXPECT_EQ(read.left, 1);
}

// A native object with a member of every type the reference pushes carry, and the record of the states
// holding its handles.
struct RefOwner {
    // Runs before the members are destroyed, so the handles and the references into those members
    // are cut off while their addresses are still valid. Without it scripts would keep pointers
    // into freed memory.
    ~RefOwner() { wraps.ReleaseAll(this); }
    qvV2 v2{1, 2};
    qvV3 v3{1, 2, 3};
    qvV4 v4{1, 2, 3, 4};
    qvColour colour{0.5f, 0.5f, 0.5f, 1.0f};
    qvM22 m22{{{1, 0}, {0, 1}}};
    qvM34 m34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}}};
    QV::LuaWrapRecord wraps;
};

// Gives null once the handle has been emptied, because the box then holds a null object; callers
// must test for it.
RefOwner* OwnerOf(void* box) { return static_cast<RefOwner*>(static_cast<qvLuaHandleBox*>(box)->object); }

// Methods of the "qvLump" rows (borrowed for the test: lumps install none in this library) that hand out
// references to the owner's members, nil once the handle holds no object.
template <class T, T RefOwner::*Member, IStack& (IStack::*Push)(T*)>
int PushMember(void* box, IStack& stack) {
    // The member and the push function are template arguments, so each instance is a plain
    // function that fits a method row. One value is pushed on either path, a reference or nil,
    // which is why the result is 1 in both cases.
    RefOwner* owner = OwnerOf(box);
    if (owner) {
        (stack.*Push)(&(owner->*Member));
    } else {
        stack.return_nil();
    }
    return 1;
}

// The references a method hands out into its object stop with the object: a script that kept them (or
// the object's handle, or a matrix row) gets a clear error, or an empty handle, instead of reading freed
// memory; while the object lives they write through to it.
TEST_F(LuaTest, ReferencesIntoATrackedObjectStopWithIt) {
    // One row for each member type of RefOwner. The method names are only borrowed slots and say
    // nothing about what is returned: AddForce hands out the qvV2.
    const struct {
        const char* row;
        int (*method)(void*, IStack&);
    } rows[] = {
        {"GetPos", PushMember<qvV3, &RefOwner::v3, &IStack::push_qvV3Ref>},
        {"AddForce", PushMember<qvV2, &RefOwner::v2, &IStack::push_qvV2Ref>},
        {"AddImpulse", PushMember<qvV4, &RefOwner::v4, &IStack::push_qvV4Ref>},
        {"AddForceAt", PushMember<qvColour, &RefOwner::colour, &IStack::push_qvColourRef>},
        {"AddImpulseAt", PushMember<qvM22, &RefOwner::m22, &IStack::push_qvM22Ref>},
        {"GetMatrix", PushMember<qvM34, &RefOwner::m34, &IStack::push_qvM34Ref>},
    };
    for (const auto& row : rows) ASSERT_TRUE(qv_LuaSetValueMethod(kQvLuaClassLump, row.row, row.method));
    // Tells the class where an object keeps its wrap record, so that handles pushed for a RefOwner
    // are entered there and ReleaseAll can find them.
    ASSERT_TRUE(qv_LuaSetHandleWraps(kQvLuaClassLump, [](void* object) { return &static_cast<RefOwner*>(object)->wraps; }));
    // The rows and the hook belong to the class and not to this test, so they are reset even when
    // an ASSERT below returns early. It is declared before owner and therefore destroyed after it,
    // so the owner still releases its handles with the hook in place.
    struct Restore {
        ~Restore() {
            for (const char* row : {"GetPos", "AddForce", "AddImpulse", "AddForceAt", "AddImpulseAt", "GetMatrix"})
                qv_LuaSetValueMethod(kQvLuaClassLump, row, nullptr);
            qv_LuaSetHandleWraps(kQvLuaClassLump, nullptr);
        }
    } restore;

    // Held by pointer so that the object can be destroyed in the middle of the test.
    auto owner = std::make_unique<RefOwner>();
    state.push_qvLump(reinterpret_cast<QV::Lump*>(owner.get()));
    state.setGlobalFromTop("obj");
    // A second push of the same object has to find the existing handle. The global again also
    // keeps that handle reachable after the script sets obj to nil.
    state.push_qvLump(reinterpret_cast<QV::Lump*>(owner.get()));
    state.setGlobalFromTop("again");
    EXPECT_EQ(Eval("rawequal(obj, again)"), "true") << "one value per object";
    ASSERT_EQ(Run("v3 = obj:GetPos(); v2 = obj:AddForce(); v4 = obj:AddImpulse(); colour = obj:AddForceAt();"
                  "m22 = obj:AddImpulseAt(); m34 = obj:GetMatrix(); row22 = m22[2]; row34 = m34[4];"
                  "v3.x = 10; v2.y = 20; v4.w = 40; colour.r = 255; row22.x = 5; row34.z = 90; obj = nil"),
              "");
    EXPECT_EQ(owner->v3.x, 10.0f);
    EXPECT_EQ(owner->v2.y, 20.0f);
    EXPECT_EQ(owner->v4.w, 40.0f);
    // Scripts see red on the 0 to 255 scale, so the 255 written by the script is stored as 1.0.
    EXPECT_EQ(owner->colour.r, 1.0f);
    // Matrix rows count from 1 in Lua: m22[2].x is m[1][0], and m34[4].z is m[3][2]. The rows were
    // fetched before the writes, so they too must lead to the object and not to a copy.
    EXPECT_EQ(owner->m22.m[1][0], 5.0f);
    EXPECT_EQ(owner->m34.m[3][2], 90.0f);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("v3.y"), "2") << "a collection changes nothing while the object lives";

    // Destroys the object while the script still holds its handle, six references and two matrix
    // rows. ReleaseAll, called by the destructor, has to invalidate them.
    owner.reset();
    EXPECT_EQ(Eval("again:GetPos()"), "nil") << "the handle holds no object";
    // The method above could answer nil because it tests for the missing owner; a native take of
    // the same handle has no such choice and raises.
    EXPECT_EQ(CallProbe("again",
                        [](QV::CLuaStack& s) {
                            QV::Lump* lump = nullptr;
                            s.get_qvLump(lump);
                            return 0;
                        }),
              RaisedInTest("Invalid object reference passed to C++"));
    // Covers each kept reference, the fetching of a matrix row after the object's end, and rows
    // fetched while it still lived.
    for (const char* read : {"v3.x", "v2.y", "v4.w", "colour.r", "m22[1]", "m34[4]", "row22.x", "row34.z"}) {
        EXPECT_EQ(Run(std::string("local x = ") + read), RaisedInTest("Invalid object reference passed to C++")) << read;
    }
    // Writes need the same check as reads, directly and through a row, or they would change freed
    // memory.
    EXPECT_EQ(Run("v3.x = 1"), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(Run("row34.z = 1"), RaisedInTest("Invalid object reference passed to C++"));
}

// The push functions return false for a tag without a translation but still leave a placeholder
// text. An empty tag is the exception: it is removed and nothing takes its place.
TEST_F(LuaTest, LocalisedTextWithoutATable) {
    EXPECT_FALSE(state.push_localisedString(u"NO_SUCH_TAG"));
    const std::u16string* text = nullptr;
    // The pointer is used only while the string is still on the stack, before the clear.
    ASSERT_TRUE(state.tryGet_qvStringPtr(0, const_cast<std::u16string**>(&text)));
    EXPECT_EQ(*text, u"** MISSING ** - NO_SUCH_TAG");
    state.clear();
    EXPECT_EQ(CallProbe("''", [](QV::CLuaStack& s) {
                  EXPECT_FALSE(s.push_qvStringFromLocTag());
                  EXPECT_EQ(s.size(), 0);
                  return 0;
              }),
              "");
    // Capitals in the placeholder show that the tag was converted before the lookup. The tag
    // itself is gone, since the take would otherwise read 'menu_title'.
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

// Missing tables on a dotted path are made by the first write and shared by the next ones, so
// config ends up holding display, title and on together. Failed and successful writes alike leave
// the stack empty.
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

// Wide strings in scripts: construction, cutting, searching, replacing, comparing, concatenating, and the
// errors of everything else.
namespace lua_widestring_test {

using qv_luatest::LuaTest;

// Mind the different counting: sub(2, 3) of 'hello' is 'el', counted from 1, but find('c', 3) in
// 'abcabc' gives 5, counted from 0, and skips the match at 2. Out-of-range cuts give what is there
// or an empty text, and joining with a table adds a marker instead of raising.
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
    // The character outside one byte becomes the byte A4 and its neighbours stay. Two literals are
    // needed, because the b would otherwise join the hex escape.
    EXPECT_EQ(Eval("wide:tostring()"), "a\xA4" "b");
}

// The refused operators, fields and bad gsub arguments each have a message of their own. The two
// call rows check the object and the argument count before len does any work.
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
        // The line breaks around the message demand a complete line, so a longer message that
        // merely contains the text does not pass.
        EXPECT_NE(error.find(std::string("\n") + c.message + "\n\n"), std::string::npos) << c.chunk << " gave " << error;
    }
    // A userdata of another class in the object's place is refused, never reinterpreted.
    state.push_qvV3({1, 2, 3});
    state.setGlobalFromTop("vector");
    // Calls the wide string's len as a plain function on a vector; the class check inside the call
    // has to catch it.
    const std::string error = Run("local len = debug.getmetatable(T('a')).len return len(vector)");
    EXPECT_NE(error.find("Invalid object reference passed to C++"), std::string::npos) << error;
    // Shows that the errors above left the class and the state usable.
    EXPECT_EQ(Eval("T('still'):len()"), "5");
}

}  // namespace lua_widestring_test
