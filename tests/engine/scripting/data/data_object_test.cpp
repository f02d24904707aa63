// Data object trees: paths, values, copies, comparison, Lua conversion and hashing.
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "lua_test_support.h"

namespace data_object_test {

using QV::CDataObject;

TEST(DataObject, PathsCreateAndFind) {
    CDataObject root;
    CDataObject* b = root.FindPath("a.b", true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetName(), "b");
    EXPECT_EQ(b->GetParent()->GetName(), "a");
    EXPECT_TRUE(root.FindPath("a")->IsTable());
    EXPECT_EQ(root.FindPath("a.c"), nullptr);
    EXPECT_EQ(root.FindPath("A.B"), b);  // names are found without regard to case

    CDataObject list;
    CDataObject* third = list.GetOrCreateChildByIndex(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetName(), "[3]");
    EXPECT_EQ(list.GetListedChildren().size(), 4u);
    EXPECT_EQ(list.GetChildByIndex(1), nullptr);
    EXPECT_EQ(root.FindPath("x.[2].y", true)->GetParent()->GetName(), "[2]");
}

TEST(DataObject, ElementNumbersAreBounded) {
    CDataObject root;
    const char* refused[] = {"[4000000000]", "[-1]", "[]", "[x]"};
    for (const char* path : refused) {
        EXPECT_EQ(root.FindPath(path), nullptr) << path;
        EXPECT_EQ(root.FindPath(path, true), nullptr) << path;
    }
    EXPECT_EQ(root.FindPath("[1048577]", true), nullptr);
    EXPECT_NE(root.FindPath("[1048576]", true), nullptr);
    root.FindPath("[1048576]")->Detach();
    EXPECT_EQ(root.FindPath("[999]"), nullptr);
    EXPECT_LE(root.GetListedChildren().size(), 1048576u);  // reading never grew it
}

TEST(DataObject, ValuesConvert) {
    struct Case {
        CDataObject node;
        bool as_bool;
        int as_int;
        double as_double;
    };
    const Case cases[] = {
        {CDataObject(-2.7), true, -2, -2.7},
        {CDataObject(5), true, 5, 5.0},
        {CDataObject(true), true, 1, 1.0},
        {CDataObject("text"), false, 0, 0.0},
        {CDataObject(0.0), false, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node.GetBool(), c.as_bool) << c.node.GetType();
        EXPECT_EQ(c.node.GetInt(), c.as_int) << c.node.GetType();
        EXPECT_EQ(c.node.GetDouble(), c.as_double) << c.node.GetType();
    }
    CDataObject wide(std::u16string(u"\u00e9t\u00e9"));
    EXPECT_EQ(wide.GetString(), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(wide.GetWideString(), u"\u00e9t\u00e9");
    CDataObject root;
    qvV3 v{};
    root.FindPath("pos.[2]", true)->SetDouble(4.5);
    EXPECT_TRUE(root.GetVector3("pos", &v));
    EXPECT_EQ(v.y, 4.5f);
    EXPECT_EQ(v.x, 0.0f);
}

TEST(DataObject, CaseBlindNamesHoldOneChild) {
    CDataObject root;
    root.FindPath("Volume", true)->SetInt(3);
    root.FindPath("volume", true)->SetInt(4);
    EXPECT_EQ(root.GetNamedChildren().size(), 1u);
    EXPECT_EQ(root.FindPath("VOLUME")->GetInt(), 4);
}

TEST(DataObject, CopiesComparisonAndSearch) {
    CDataObject a;
    a.FindPath("s.name", true)->SetText("x");
    a.FindPath("s.[1]", true)->SetInt(1);
    a.FindPath("s.[2]", true)->SetInt(2);
    CDataObject b(a);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.Contains(b));
    b.FindPath("s.[2]")->SetInt(3);
    EXPECT_FALSE(a.Equals(b));
    CDataObject renamed;
    renamed.FindPath("t.name", true)->SetText("x");
    renamed.FindPath("t.[1]", true)->SetInt(1);
    renamed.FindPath("t.[2]", true)->SetInt(2);
    EXPECT_FALSE(a.Equals(renamed));  // same values under other names are not equal

    CDataObject part;
    part.FindPath("s.name", true)->SetText("x");
    EXPECT_TRUE(a.Contains(part));
    EXPECT_FALSE(part.Contains(a));

    const CDataObject probe(2);
    const CDataObject* found = a.FindEqual(probe);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "[2]");
    CDataObject results;
    a.CollectParentsOfMatches(probe, results);
    ASSERT_EQ(results.GetListedChildren().size(), 2u);
    EXPECT_TRUE(results.GetChildByIndex(1)->Equals(*a.FindPath("s")));

    CDataObject target;
    a.CopyIntoRoot(target);
    EXPECT_EQ(target.FindPath("s.[2]")->GetInt(), 2);
    EXPECT_EQ(target.FindPath("s.name")->GetString(), "x");

    // Detaching an element renumbers the ones after it.
    std::unique_ptr<CDataObject> first = a.FindPath("s.[1]")->Detach();
    EXPECT_EQ(a.FindPath("s.[1]")->GetInt(), 2);
    EXPECT_EQ(a.FindPath("s.[1]")->GetName(), "[1]");
    // Deleting a child directly leaves its parent.
    delete a.FindPath("s.name");
    EXPECT_EQ(a.FindPath("s.name"), nullptr);
}

TEST(DataObject, HashSkipsExcludedPaths) {
    CDataObject with;
    with.FindPath("options.volume", true)->SetInt(5);
    with.FindPath("session.id", true)->SetText("abc");
    CDataObject without;
    without.FindPath("options.volume", true)->SetInt(5);
    EXPECT_EQ(with.Hash({"session"}, 7), without.Hash({}, 7));
    EXPECT_NE(with.Hash({}, 7), without.Hash({}, 7));
    without.FindPath("options.volume")->SetInt(6);
    EXPECT_NE(with.Hash({"session"}, 7), without.Hash({}, 7));
}

using qv_luatest::LuaTest;

TEST_F(LuaTest, DataObjectsToAndFromLua) {
    ASSERT_EQ(Run("t = {10, 20, name = 'x', ratio = 2.5, _NAME = 'module', _M = {}, empty = {}, "
                  "f = print, ['a.b'] = 1, nested = {deep = true}}"),
              "");
    state.pushGlobal("t");
    CDataObject root;
    state.get_CDataObject(root);
    EXPECT_EQ(state.size(), 0);
    EXPECT_EQ(root.FindPath("[1]")->GetType(), CDataObject::kInt);
    EXPECT_EQ(root.FindPath("[2]")->GetInt(), 20);
    EXPECT_EQ(root.FindPath("name")->GetString(), "x");
    EXPECT_EQ(root.FindPath("ratio")->GetType(), CDataObject::kDouble);
    EXPECT_EQ(root.FindPath("_NAME"), nullptr);
    EXPECT_EQ(root.FindPath("_M"), nullptr);
    EXPECT_EQ(root.FindPath("empty"), nullptr);
    EXPECT_EQ(root.FindPath("f"), nullptr);
    EXPECT_TRUE(root.FindPath("nested.deep")->GetBool());
    // A key holding "." is one name, not a path.
    EXPECT_EQ(root.FindPath("a"), nullptr);

    state.push_CDataObject(root);
    state.setGlobalFromTop("back");
    EXPECT_EQ(Eval("back[1] == 10 and back[2] == 20 and back.name == 'x' and back.ratio == 2.5 and "
                   "back.nested.deep and back['a.b'] == 1"),
              "true");
    // And once more into a tree: equal to the first.
    state.pushGlobal("back");
    CDataObject again;
    state.get_CDataObject(again);
    EXPECT_TRUE(root.Equals(again));
    // A non-table argument is removed and nothing read; a non-table node pushes nil.
    state.push_qvS32(5);
    state.get_CDataObject(again);
    EXPECT_EQ(state.size(), 0);
    state.push_CDataObject(CDataObject(3));
    EXPECT_TRUE(state.isNil(1));
    state.clear();
    // A table that holds itself is read once.
    ASSERT_EQ(Run("cycle = {v = 1} cycle.self = cycle"), "");
    state.pushGlobal("cycle");
    CDataObject cyclic;
    state.get_CDataObject(cyclic);
    EXPECT_EQ(cyclic.FindPath("v")->GetInt(), 1);
}

}  // namespace data_object_test
