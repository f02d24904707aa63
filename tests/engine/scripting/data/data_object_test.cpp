// Data object trees and their text forms.
#include "engine/files/files_test_support.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaTable.h"

#include "lua_test_support.h"

#include <memory>
#include <sstream>

// Data object trees: paths, values, copies, comparison, Lua conversion and hashing.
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
    // The handle forms: a tree into a table handle and back.
    QV::CLuaTable handle(state);
    root.ToLuaTable(handle);
    EXPECT_EQ(handle["name"].GetText(), std::string("x"));
    EXPECT_EQ(handle[2].GetS32(), 20);
    CDataObject from_handle;
    from_handle.FromLuaTable(handle);
    EXPECT_TRUE(root.Equals(from_handle));
    CDataObject(3).ToLuaTable(handle);
    EXPECT_FALSE(handle.HoldsTable());
    // A table that holds itself is read once.
    ASSERT_EQ(Run("cycle = {v = 1} cycle.self = cycle"), "");
    state.pushGlobal("cycle");
    CDataObject cyclic;
    state.get_CDataObject(cyclic);
    EXPECT_EQ(cyclic.FindPath("v")->GetInt(), 1);
}

// A table that must arrive whole: one that nests too deep or holds itself is refused, and the node keeps
// what it had; otherwise it is added as FromLuaTop adds it.
TEST_F(LuaTest, ALimitedReadTakesATableWholeOrNotAtAll) {
    ASSERT_EQ(Run("three = { a = { b = { c = 1 } }, n = 2 } cycle = { v = 1 } cycle.self = cycle "
                  "deep = { x = { cycle = cycle } }"),
              "");
    const struct {
        const char* global;
        int depth;
        bool read;
        const char* reason;
    } cases[] = {
        {"three", 3, true, ""},
        {"three", 2, false, "its tables nest deeper than 2"},
        {"cycle", 10, false, "a table holds itself"},
        {"deep", 10, false, "a table holds itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.global) + " " + std::to_string(c.depth));
        CDataObject node;
        node.FindNamed("kept", true)->SetInt(7);
        lua_getglobal(L(), c.global);
        std::string reason = "unset";
        EXPECT_EQ(node.FromLuaTopLimited(L(), c.depth, &reason), c.read);
        lua_pop(L(), 1);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(node.FindPath("kept")->GetInt(), 7);
        EXPECT_EQ(node.FindPath("a.b.c") != nullptr, c.read);
        EXPECT_EQ(node.FindPath("v"), nullptr) << "nothing of a refused table";
    }
    lua_pushnumber(L(), 1);
    CDataObject node;
    std::string reason;
    EXPECT_FALSE(node.FromLuaTopLimited(L(), 10, &reason));
    EXPECT_EQ(reason, "it is not a table");
    lua_pop(L(), 1);
}

// Thirty levels, each holding the one below twice: 2^30 values from a short text. A read stops at its
// budget of values (the whole read refused when it must arrive whole) instead of filling the memory.
TEST_F(LuaTest, TablesSharedLevelAfterLevelStopAtTheReadsBudgetOfValues) {
    ASSERT_EQ(Run("local a = { v = 1 } for i = 1, 30 do a = { a, a } end shared = a"), "");
    lua_getglobal(L(), "shared");
    CDataObject limited;
    std::string reason;
    EXPECT_FALSE(limited.FromLuaTopLimited(L(), 64, &reason));
    EXPECT_EQ(reason, "its tables hold more than 262144 values");
    EXPECT_EQ(limited.FindPath("[1]"), nullptr);
    CDataObject partial;
    partial.FromLuaTop(L());
    lua_pop(L(), 1);
    EXPECT_EQ(lua_gettop(L()), 0);
    ASSERT_NE(partial.FindPath("[1].[1].[1]"), nullptr) << "what came before the budget ran out is kept";
    // Shared tables within the budget are read whole, once for each field.
    ASSERT_EQ(Run("local common = { x = 1 } pair = { a = common, b = common }"), "");
    lua_getglobal(L(), "pair");
    CDataObject pair;
    EXPECT_TRUE(pair.FromLuaTopLimited(L(), 4, &reason)) << reason;
    lua_pop(L(), 1);
    EXPECT_EQ(pair.FindPath("a.x")->GetInt(), 1);
    EXPECT_EQ(pair.FindPath("b.x")->GetInt(), 1);
}

TEST(DataObject, MergingStoresEachValueByItsExactNameAndKeepsTheRest) {
    CDataObject tree;
    tree.FindPath("a.kept", true)->SetInt(1);
    tree.FindPath("a.changed", true)->SetInt(2);
    CDataObject* table = tree.FindPath("holder", true);
    table->FindNamed("child", true)->SetInt(3);
    CDataObject source;
    source.FindPath("a.changed", true)->SetString("two");
    source.FindNamed("x.y", true)->SetBool(true);  // one name holding a dot
    source.FindPath("list.[2]", true)->SetDouble(0.5);
    source.FindNamed("holder", true)->SetInt(9);  // a value where the tree holds a table with children
    tree.MergeFrom(source);
    EXPECT_EQ(tree.FindPath("a.kept")->GetInt(), 1);
    EXPECT_EQ(tree.FindPath("a.changed")->GetString(), "two");
    ASSERT_NE(tree.FindNamed("x.y", false), nullptr);
    EXPECT_TRUE(tree.FindNamed("x.y", false)->GetBool());
    EXPECT_EQ(tree.FindPath("x"), nullptr) << "not read as a path";
    EXPECT_DOUBLE_EQ(tree.FindPath("list.[2]")->GetDouble(), 0.5);
    EXPECT_EQ(tree.FindPath("holder"), table) << "the same node, still a table";
    EXPECT_TRUE(table->IsTable());
    EXPECT_EQ(table->FindNamed("child", false)->GetInt(), 3);
}

}  // namespace data_object_test

// Text forms of data trees (the Lua table form, the typed form and its reader) and the Lua identifier
// check.
namespace data_object_text_test {

using QV::CDataObject;

CDataObject Typed(const std::string& text) {
    CDataObject root;
    std::istringstream in(text);
    root.ReadTyped(in);
    return root;
}

TEST(DataObjectText, TheLuaTableForm) {
    CDataObject root;
    root.FindOrCreateChild("volume")->SetInt(3);
    root.FindOrCreateChild("lua_debugger")->SetBool(false);
    EXPECT_EQ(root.ToString(), "lua_debugger = false, \nvolume = 3\n");

    CDataObject values;
    values.FindOrCreateChild("d")->SetDouble(0.1234567);
    values.FindOrCreateChild("path")->SetString("C:\\save");
    // Doubles are written so that they read back as the same number.
    EXPECT_EQ(values.ToString(), "d = 0.1234567, \npath = \"C:\\\\save\"\n");

    // A nested table, then elements with a gap: written one after the other on the line.
    CDataObject nested;
    nested.FindOrCreateChild("t.x")->SetInt(1);
    nested.GetOrCreateChildByIndex(1)->SetInt(10);
    nested.GetOrCreateChildByIndex(3)->SetInt(30);
    EXPECT_EQ(nested.ToString(), "t = \n{\n  x = 1\n}, 10, 30\n");
    CDataObject list;
    list.GetOrCreateChildByIndex(1)->SetString("a");
    list.FindOrCreateChild("[2].k")->SetInt(2);
    EXPECT_EQ(list.ToString(), "\"a\", \n{\n  k = 2\n}\n");
    EXPECT_EQ(CDataObject().ToString(), "");
}

// Saved text must load back as the same data whatever a string or a name holds: otherwise a name with a
// quote in a profile would lose the save, or run as code.
class DataObjectTextLua : public qv_luatest::LuaTest {};

TEST_F(DataObjectTextLua, QuotesLineEndsAndOddNamesStillLoadAsData) {
    CDataObject root;
    root.FindOrCreateChild("name")->SetString("Bob \"the\" \\ builder\n\r\t\x01 end");
    root.FindOrCreateChild("x\") os.exit(1) --")->SetInt(7);
    root.FindOrCreateChild("end")->SetBool(true);
    const std::string text = "saved = {" + root.ToString() + "}";
    ASSERT_EQ(Run(text), "") << text;
    CDataObject back;
    lua_getglobal(L(), "saved");
    back.FromLuaTop(L());
    lua_pop(L(), 1);
    EXPECT_TRUE(back.Equals(root)) << text;
}

TEST_F(DataObjectTextLua, NamesThatLookLikePathsStayWhole) {
    ASSERT_EQ(Run("saved = { ['a.b'] = 1, ['[2]x'] = 2, ['[3]'] = 3 }"), "");
    CDataObject back;
    lua_getglobal(L(), "saved");
    back.FromLuaTop(L());
    lua_pop(L(), 1);
    for (const char* name : {"a.b", "[2]x", "[3]"}) EXPECT_NE(back.FindNamed(name, false), nullptr) << name;
    EXPECT_TRUE(back.GetListedChildren().empty());
    // Written with their names quoted, they read back the same.
    ASSERT_EQ(Run("again = {" + back.ToString() + "}"), "");
    CDataObject again;
    lua_getglobal(L(), "again");
    again.FromLuaTop(L());
    lua_pop(L(), 1);
    EXPECT_TRUE(again.Equals(back)) << back.ToString();
}

TEST(DataObjectText, TheTypedFormWritesAndReadsBack) {
    CDataObject two;
    two.FindOrCreateChild("s")->SetString("ab");
    EXPECT_EQ(two.WriteTyped(), "[s][S:2][ab]");

    CDataObject root;
    root.FindOrCreateChild("flag")->SetBool(true);
    root.FindOrCreateChild("count")->SetInt(-42);
    root.FindOrCreateChild("ratio")->SetDouble(0.1234567);
    root.FindOrCreateChild("text")->SetString("a]b[c}{");
    root.FindOrCreateChild("table.inner")->SetInt(5);
    root.GetOrCreateChildByIndex(1)->SetString("one");
    root.GetOrCreateChildByIndex(3)->SetBool(false);
    const std::string typed = root.WriteTyped();
    EXPECT_NE(typed.find("[ratio][D][0.123457]"), std::string::npos) << typed;
    EXPECT_NE(typed.find("[3][B][0]"), std::string::npos) << typed;
    CDataObject back = Typed(typed);
    EXPECT_EQ(back.FindPath("text")->GetString(), "a]b[c}{");
    EXPECT_EQ(back.GetChildByIndex(3)->GetType(), CDataObject::kBool);
    EXPECT_EQ(back.FindPath("table.inner")->GetInt(), 5);
    root.FindPath("ratio")->SetDouble(0.123457);  // the form keeps six digits
    EXPECT_TRUE(back.Equals(root)) << typed;
    EXPECT_EQ(back.WriteTyped(), typed);
}

TEST(DataObjectText, TheTypedReaderSurvivesBadInput) {
    // A "}" at the root is ignored; the rest is read.
    EXPECT_EQ(Typed("}}[a][I][1]").FindPath("a")->GetInt(), 1);
    // A length past the end stops the read, keeping what was read before.
    CDataObject cut = Typed("[a][I][1][b][S:999][ab");
    EXPECT_EQ(cut.FindPath("a")->GetInt(), 1);
    ASSERT_NE(cut.FindPath("b"), nullptr);
    EXPECT_NE(cut.FindPath("b")->GetType(), CDataObject::kString);
    // An unknown type letter is skipped; a bool that is neither 0 nor 1 leaves the value alone.
    CDataObject odd = Typed("[a][Q][b][I][2][c][B][x]");
    EXPECT_EQ(odd.FindPath("b")->GetInt(), 2);
    EXPECT_EQ(odd.FindPath("c")->GetType(), CDataObject::kTable);
    // Lengths that are no numbers, or absurd, end the read without allocating.
    EXPECT_EQ(Typed("[a][S:-1][x][b][I][1]").FindPath("b"), nullptr);
    EXPECT_EQ(Typed("[a][S:99999999999999999999][x]").FindPath("a")->GetType(), CDataObject::kTable);
    // Elements beyond the bound are read and dropped.
    CDataObject far = Typed("[99999999]{[x][I][1]}[y][I][2]");
    EXPECT_EQ(far.GetListedChildren().size(), 0u);
    EXPECT_EQ(far.FindPath("y")->GetInt(), 2);
    // Ten thousand nested tables stop at the depth cap, with no stack to exhaust.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "[a]{";
    CDataObject capped = Typed(deep);
    int depth = 0;
    for (const CDataObject* node = &capped; node && node->FindPath("a"); node = node->FindPath("a")) ++depth;
    EXPECT_LE(depth, CDataObject::kMaxTypedDepth + 1);
    EXPECT_GT(depth, 10);
}

// A dotted key nests as deep as braces do, so it counts towards the same cap: a tree the reader makes
// is always one it can read back.
TEST(DataObjectText, DottedKeysCountTowardsTheDepthCap) {
    auto dotted = [](int segments) {
        std::string key = "k";
        for (int i = 1; i < segments; ++i) key += ".k";
        return key;
    };
    auto depth_of = [](const CDataObject& root) {
        int depth = 0;
        for (const CDataObject* node = root.FindPath("k"); node; node = node->FindPath("k")) ++depth;
        return depth;
    };
    const int cap = CDataObject::kMaxTypedDepth;
    struct Case {
        std::string braces;  // opened before the key
        int segments;
        bool kept;
    };
    const Case cases[] = {
        {"", cap, true},
        {"", cap + 1, false},
        {"", 100000, false},
        {"[k]{", cap - 1, true},  // one level of braces and the rest in dots
        {"[k]{", cap, false},
        {"[k]{[k]{[k]{", cap - 2, false},
    };
    for (const Case& c : cases) {
        const std::string text = "[before][I][1]" + c.braces + "[" + dotted(c.segments) + "][I][7]";
        const CDataObject root = Typed(text);
        EXPECT_EQ(root.FindPath("before")->GetInt(), 1) << c.braces << c.segments;
        const int made = depth_of(root);
        EXPECT_LE(made, cap) << c.braces << c.segments;
        EXPECT_EQ(made == static_cast<int>(c.braces.size() / 4) + c.segments, c.kept) << c.braces << c.segments;
        const std::string written = root.WriteTyped();
        EXPECT_EQ(Typed(written).WriteTyped(), written) << c.braces << c.segments;
    }
}

// Trees made through paths can be far deeper than any text may nest; freeing and writing them must not
// use the machine stack per level.
TEST(DataObjectText, VeryDeepTreesAreWrittenAndFreedWithoutRecursion) {
    constexpr int kLevels = 200000;
    auto root = std::make_unique<CDataObject>();
    CDataObject* node = root.get();
    for (int i = 0; i < kLevels; ++i) node = node->WalkStep("k", true);
    node->SetInt(5);
    const std::string typed = root->WriteTyped();
    EXPECT_EQ(typed.size(), static_cast<std::size_t>(kLevels) * 5 + 4);  // "[k]{" and "}" a level, "[k][I][5]" last
    EXPECT_EQ(typed.find("[k][I][5]}}"), static_cast<std::size_t>(kLevels - 1) * 4);
    root.reset();
}

// Whatever text arrives, the tree it makes writes out as text that reads back to the same text.
TEST(DataObjectText, AnyTypedTextSettlesAfterOneReading) {
    const char* const pieces[] = {"[", "]", "{", "}", "a", "B", "7", "0", ".", ":", "S", "I", "D", "1", "x",
                                  "[S:3]", "[I]", "[B]", "[D]", "[2]", "[a.b]", "-", "e", "nan", "[]", "[S:99]"};
    std::uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(seed % 40);
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        const std::string written = Typed(text).WriteTyped();
        ASSERT_EQ(Typed(written).WriteTyped(), written) << "from " << text;
    }
}

TEST(DataObjectText, LuaIdentifiers) {
    qv_files_test::LogCapture log;
    for (const char* bad : {"", "end", "1abc", "a-b"}) {
        EXPECT_FALSE(qv_DataObject_IsValidLuaName(bad)) << bad;
        EXPECT_EQ(qv_files_test::LogCapture::Count("ERROR: CDataObject: Invalid Lua identifier '" + std::string(bad) + "'"), 1)
            << bad;
    }
    for (const char* good : {"_x1", "volume", "Endless"}) EXPECT_TRUE(qv_DataObject_IsValidLuaName(good)) << good;
    EXPECT_EQ(qv_files_test::LogCapture::Count("Invalid Lua identifier"), 4);
}

}  // namespace data_object_text_test
