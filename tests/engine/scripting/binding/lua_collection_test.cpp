// Collections in scripts: keys, table replacement and fills, the owner's callbacks, texts, element
// references that follow the items, and collections that scripts make.
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "lua_test_support.h"

namespace lua_collection_test {

using QV::CLuaCollection;
using qv_luatest::LuaTest;
using qv_luatest::RaisedInTest;

// Records what a collection reports.
struct Recorder {
    int replaced = 0;
    std::vector<std::pair<int, std::string>> changed;  // (position, previous value as text)

    void OnReplaced() { ++replaced; }
    void OnIntChanged(int* position, void* previous) {
        changed.emplace_back(*position, std::to_string(*static_cast<int*>(previous)));
    }
    void OnFloatChanged(int* position, void* previous) {
        changed.emplace_back(*position, std::to_string(*static_cast<float*>(previous)));
    }
};

template <class T>
void Watch(CLuaCollection<T>& c, Recorder& r, void (Recorder::*element)(int*, void*)) {
    c.SetListener(new QV::TDelegate0<Recorder, void>(&r, &Recorder::OnReplaced));
    c.SetNotifier(new QV::TDelegate2<Recorder, void, int*, void*>(&r, element));
}

class LuaCollections : public LuaTest {
protected:
    LuaCollections() {
        CLuaCollection<int>::LuaRegister(L());
        CLuaCollection<float>::LuaRegister(L());
        CLuaCollection<qvV3>::LuaRegister(L());
        CLuaCollection<QV::LuaString>::LuaRegister(L());
        CLuaCollection<CLuaCollection<int>>::LuaRegister(L());
    }
    template <class T>
    void Expose(const char* name, CLuaCollection<T>& c) {
        QV::qv_Lua_PushCollection(state, &c);
        lua_setglobal(L(), name);
    }
    // Takes the global's value into the collection as a native owner would.
    template <class T>
    std::string Take(CLuaCollection<T>& c, const std::string& expression) {
        return CallProbe(expression, [&](QV::CLuaStack& stack) {
            stack.get_CLuaCollection(c);
            stack.clear();
            return 0;
        });
    }
};

TEST_F(LuaCollections, KeysOutsideTheItemsReadNilAndAssignNothing) {
    CLuaCollection<int> c;
    for (int v : {1, 2, 3}) c.Append(v);
    c.SetName("two", 1);
    Recorder r;
    Watch(c, r, &Recorder::OnIntChanged);
    Expose("c", c);

    for (const char* key : {"0", "-1", "4", "'unknown'", "'0'", "1e10"}) {
        EXPECT_EQ(Eval(std::string("c[") + key + "]"), "nil") << key;
        EXPECT_EQ(Run(std::string("c[") + key + "] = 9"), "") << key;
    }
    EXPECT_EQ(Eval("c[1] + c['2'] + c.two + c[3]"), "8");
    EXPECT_EQ(c.count(), 3u);
    EXPECT_EQ(c[0] + c[1] + c[2], 6);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaCollections, ATableReplacesItemsAndNames) {
    CLuaCollection<float> c;
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    Expose("c", c);

    ASSERT_EQ(Take(c, "{1.5, 2.5, x = 3.5}"), "");
    ASSERT_EQ(c.count(), 3u);
    EXPECT_EQ(c[0], 1.5f);
    EXPECT_EQ(c[1], 2.5f);
    EXPECT_EQ(c[2], 3.5f);
    EXPECT_EQ(c.IndexOf("x"), 2);
    EXPECT_EQ(Eval("c.x == c[3] and c.x == 3.5"), "true");
    EXPECT_EQ(r.replaced, 1);

    // Numeric keys only order the items.
    ASSERT_EQ(Take(c, "{[5] = 8}"), "");
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(Eval("c[1]"), "8");
    EXPECT_EQ(Eval("c[5]"), "nil");
    EXPECT_EQ(Eval("c.x"), "nil");

    // An empty table empties items and names; the listener runs once per replacement, the notifier never.
    ASSERT_EQ(Take(c, "{}"), "");
    EXPECT_EQ(c.count(), 0u);
    EXPECT_TRUE(c.nameIndex.empty());
    EXPECT_EQ(r.replaced, 3);
    EXPECT_TRUE(r.changed.empty());
}

TEST_F(LuaCollections, ACollectionOfCollectionsTakesEachInnerTable) {
    CLuaCollection<CLuaCollection<int>> outer;
    outer.defaultValue.Append(7);
    Expose("o", outer);
    ASSERT_EQ(Take(outer, "{{1, 2}, {}, named = {3}}"), "");
    ASSERT_EQ(outer.count(), 3u);
    EXPECT_EQ(outer.IndexOf("named"), 2);
    EXPECT_EQ(outer[1].count(), 0u);  // an inner table replaces the default's items too
    EXPECT_EQ(Eval("o[1][2] + o.named[1]"), "5");
    EXPECT_EQ(Eval("o"), "{ 1, 2, 3, }");
}

TEST_F(LuaCollections, ANonTableFillsEveryItemWithoutCallbacks) {
    CLuaCollection<float> c;
    c.Resize(3);
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    ASSERT_EQ(Take(c, "7"), "");
    for (float v : c) EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(r.replaced, 0);
    EXPECT_TRUE(r.changed.empty());

    // An empty collection reads nothing: the argument stays.
    CLuaCollection<float> empty;
    int left = -1;
    ASSERT_EQ(CallProbe("7", [&](QV::CLuaStack& stack) {
                  stack.get_CLuaCollection(empty);
                  left = stack.size();
                  stack.clear();
                  return 0;
              }),
              "");
    EXPECT_EQ(left, 1);
    EXPECT_EQ(empty.count(), 0u);
}

TEST_F(LuaCollections, AnAssignedItemNotifiesWithItsPreviousValue) {
    CLuaCollection<int> c;
    for (int v : {1, 2, 3}) c.Append(v);
    Recorder r;
    Watch(c, r, &Recorder::OnIntChanged);
    Expose("c", c);
    ASSERT_EQ(Run("c[2] = 9"), "");
    EXPECT_EQ(c[1], 9);
    ASSERT_EQ(r.changed.size(), 1u);
    EXPECT_EQ(r.changed[0], std::make_pair(1, std::string("2")));
}

TEST_F(LuaCollections, AWronglyTypedValueRaisesAndChangesNothing) {
    CLuaCollection<float> c;
    c.Resize(2, 4.0f);
    Recorder r;
    Watch(c, r, &Recorder::OnFloatChanged);
    Expose("c", c);
    EXPECT_EQ(Run("c[1] = {}"), RaisedInTest(" parameter mismatch or too few parameters [expected qvScalar]"));
    EXPECT_EQ(c[0], 4.0f);
    EXPECT_TRUE(r.changed.empty());

    // Inside a table walk: the items read so far stay, the listener does not run.
    EXPECT_NE(Take(c, "{1, 'x', 3}"), "");
    ASSERT_EQ(c.count(), 1u);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(r.replaced, 0);
}

TEST_F(LuaCollections, Texts) {
    CLuaCollection<int> ints;
    CLuaCollection<int> none;
    CLuaCollection<float> floats;
    CLuaCollection<qvV3> vectors;
    CLuaCollection<QV::LuaString> texts;
    for (int v : {1, 2, 3}) ints.Append(v);
    for (float v : {1.0f, 2.0f, 3.0f}) floats.Append(v);
    floats.SetName("b", 1);
    vectors.Append({1, 2, 3});
    texts.Append("it's");
    Expose("ints", ints);
    Expose("none", none);
    Expose("floats", floats);
    Expose("vectors", vectors);
    Expose("texts", texts);
    EXPECT_EQ(Eval("ints"), "{ 1, 2, 3, }");
    EXPECT_EQ(Eval("none"), "{ }");
    EXPECT_EQ(Eval("floats"), "{ b = 2.0000, }");  // only the named items once any is named
    EXPECT_EQ(Eval("vectors"), "{ {1.0000, 2.0000, 3.0000}, }");
    EXPECT_EQ(Eval("texts"), "{ \n\t'it\\'s',\n}");
    EXPECT_EQ(Eval("texts[1]"), "it's");

    // As a property value: the stringifier of a collection.
    floats.multiline = true;
    floats.Clear();
    floats.Append(1.0f);
    floats.SetName("a", 0);
    std::string text;
    QV::GenericStringifier<CLuaCollection<float>>::Instance()->Append(text, "weights", &floats, nullptr);
    EXPECT_EQ(text, "weights = \n{\na = 1.0000, \n}");
}

TEST_F(LuaCollections, AVectorItemIsAReferenceThatFollowsTheItem) {
    CLuaCollection<qvV3> c;
    c.Append({1, 2, 3});
    Expose("c", c);
    ASSERT_EQ(Run("v = c[1]; v.x = 5"), "");
    EXPECT_EQ(c[0].x, 5.0f);

    // Growth moves the items; the reference still designates item 1.
    for (int i = 0; i < 100; ++i) c.Append({0, 0, 0});
    ASSERT_EQ(Run("v.y = 6"), "");
    EXPECT_EQ(c[0].y, 6.0f);

    // Once the item is gone the reference is an invalid reference, not a read of freed memory.
    c.Clear();
    EXPECT_EQ(Run("v.z = 1"), RaisedInTest("Invalid object reference passed to C++"));
    EXPECT_EQ(Run("local x = v.x"), RaisedInTest("Invalid object reference passed to C++"));
}

TEST_F(LuaCollections, ScriptsMakeCollectionsTheyOwn) {
    const std::string name = CLuaCollection<float>::TypeName();
    EXPECT_EQ(name.rfind("CluaCollection_", 0), 0u);
    EXPECT_NE(name, CLuaCollection<int>::TypeName());
    EXPECT_EQ(Eval(name + "(1, 2)"), "{ }");

    // Filled through a native reader, read back, then collected with a vector reference outliving the
    // script's own name for it.
    CLuaCollection<qvV3>* made = nullptr;
    ASSERT_EQ(Run("mine = " + std::string(CLuaCollection<qvV3>::TypeName()) + "()"), "");
    ASSERT_EQ(CallProbe("mine", [&](QV::CLuaStack& stack) {
                  made = static_cast<CLuaCollection<qvV3>*>(
                      qv_LuaObjectBoxTarget(static_cast<qvLuaObjectBox*>(qv_LuaToCell(L(), 1)->box)));
                  stack.clear();
                  return 0;
              }),
              "");
    ASSERT_NE(made, nullptr);
    made->Append({1, 1, 1});
    ASSERT_EQ(Run("ref = mine[1]; mine = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(Eval("ref.x"), "1");
    ASSERT_EQ(Run("ref = nil; collectgarbage(); collectgarbage()"), "");
}

}  // namespace lua_collection_test
