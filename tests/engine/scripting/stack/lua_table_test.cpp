// Table handles: lifetime through the registry, element access, walks over every kind of key, and the
// stack's table transport.
#include <set>

#include "engine/scripting/stack/qv_LuaTable.h"
#include "lua_test_support.h"

namespace lua_table_test {

using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

TEST_F(LuaTest, ACopiedHandleKeepsTheTableAlive) {
    auto* first = new QV::CLuaTable(state);
    (*first)["name"] = "kept";
    QV::CLuaTable copy(*first);
    delete first;
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_STREQ(copy["name"].GetText(), "kept");
    EXPECT_EQ(copy.Count(), 1);
}

TEST_F(LuaTest, ElementTestsAndTypedAccess) {
    ASSERT_EQ(Run("t = {flag = false, n = '12', bad = '12a', num = 12, list = {1, 2}}"), "");
    state.pushGlobal("t");
    QV::CLuaTable table(state);
    table.AssignFrom(table);  // self-assignment keeps the table
    state.get_CLuaTable(table);
    EXPECT_EQ(state.size(), 0);

    EXPECT_FALSE(table["x"].Exists());
    EXPECT_TRUE(table["flag"].Exists());
    EXPECT_FALSE(static_cast<bool>(table["x"]));  // a missing element converts to false without error
    EXPECT_TRUE(table["n"].IsNumber());
    EXPECT_FALSE(table["bad"].IsNumber());
    EXPECT_TRUE(table["num"].IsString());
    EXPECT_TRUE(table["list"].IsTable());
    EXPECT_EQ(table["n"].GetS32(), 12);
    EXPECT_STREQ(table["num"].GetText(), "12");

    table["u"] = qvU32{0xFFFFFFFFu};
    EXPECT_EQ(Eval("t.u"), "-1");
    table["s"] = qvS64{2147483653ll};
    EXPECT_EQ(table["s"].GetS32(), -2147483643);
    table["w"] = u"wide";
    EXPECT_EQ(table["w"].GetWideText(), u"wide");
    table["w"].Erase();
    EXPECT_FALSE(table["w"].Exists());

    QV::CLuaTable list(table["list"]);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(list[2].GetU8(), 2);
    table[1] = list;
    EXPECT_EQ(Eval("t[1][1]"), "1");

    int key_object = 0;
    table[static_cast<void*>(&key_object)] = 5;
    EXPECT_EQ(table[static_cast<void*>(&key_object)].GetS32(), 5);

    table["v"] = table;  // replaced below
    state.push_qvV3({1, 2, 3});
    lua_State* Ls = L();
    table.Push(Ls);
    lua_pushstring(Ls, "v");
    lua_pushvalue(Ls, -3);
    lua_rawset(Ls, -3);
    state.clear();
    state.push_qvS32(99);  // whatever else lies on the stack
    EXPECT_TRUE(table["v"].IsClass("qvV3"));
    EXPECT_FALSE(table["v"].IsClass("qvV2"));
    EXPECT_FALSE(table["list"].IsClass("qvV3"));
    EXPECT_FALSE(table["missing"].IsClass("qvV3"));
    EXPECT_EQ(state.size(), 1);
    state.clear();

    // An end iterator designates no element: reads and writes through it are refused.
    QV::CLuaTableIterator end = table.End();
    EXPECT_FALSE(end.Exists());
    EXPECT_EQ(CallProbe("", [&end](QV::CLuaStack&) { return static_cast<int>(end.GetS32()); }),
              RaisedInTest(" parameter mismatch or too few parameters [expected qvS32]"));
    EXPECT_EQ(CallProbe("", [&end](QV::CLuaStack&) {
                  end.SetS32(1);
                  return 0;
              }),
              RaisedInTest("invalid table element"));

    // A wrong kind raises the stack's mismatch error.
    const std::string error = CallProbe("", [&table](QV::CLuaStack&) { return static_cast<int>(table["flag"].GetU32()); });
    EXPECT_EQ(error, RaisedInTest(" parameter mismatch or too few parameters [expected qvU32]"));
}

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
    EXPECT_LE(entries, 7 + 4);  // the table's own entries plus two anchors of two entries each

    QV::CLuaTable empty(state);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(empty.Begin() == empty.End());
}

TEST_F(LuaTest, IteratorEqualityAndMetatables) {
    QV::CLuaTable table(state);
    QV::CLuaTable other(state);
    EXPECT_TRUE(table["a"] == table["a"]);
    EXPECT_FALSE(table["a"] == other["a"]);
    EXPECT_FALSE(table[static_cast<const char*>(nullptr)] == table[static_cast<const char*>(nullptr)]);
    EXPECT_TRUE(table[3] == table[3]);

    QV::CLuaTable meta(state);
    meta["__index"] = meta;
    meta["shared"] = 9;
    table.SetMetatable(&meta);
    QV::CLuaTable read_back(state);
    ASSERT_TRUE(table.GetMetatable(read_back));
    EXPECT_EQ(read_back["shared"].GetS32(), 9);
    EXPECT_FALSE(table["shared"].Exists());  // element access is raw
    table.SetMetatable(nullptr);
    EXPECT_FALSE(table.PushMetatable(L()));
}

}  // namespace lua_table_test
