// Text forms of data trees (the Lua table form, the typed form and its reader) and the Lua identifier
// check.
#include "engine/files/files_test_support.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "lua_test_support.h"

#include <memory>
#include <sstream>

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
    EXPECT_EQ(values.ToString(), "d = 0.123457, \npath = \"C:\\\\save\"\n");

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
