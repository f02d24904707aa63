// The text form of a profile's tree, what it gives back when read as data, and the change checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/system/hash/qv_CRC32.h"
#include "game/profile/CProfileTree.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileCollectibles.h"
#include "game/profile/PlayerProfileText.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/game/profile/profile_test_support.h"
#include "tests/support/system/log_capture.h"

namespace {

using PlayerProfile::CProfileTree;
using QV::CDataObject;

// Builds profile trees, writes them as text with PlayerProfile_WriteText or GetText, and runs that
// text through a Lua data state to compare the tree that comes back. The checksum tests work on
// the text alone, because PlayerProfile_FilteredTextCrc takes the written form and not the tree.
// The last fixture runs real Lua calls against a save slot's misc tables. Both fixtures fix the
// clock and region before a tree is made and reset them afterwards, since a new slot writes the
// current time into its node.
class ProfileText : public qv_profile_test::ProfileTest {};

// The tree a text gives back when it is read as data, the way saved profiles are read.
CDataObject ReadBack(const std::string& text) {
    QV::CLuaDataState state;
    std::string error;
    // This is an EXPECT because an ASSERT cannot be used in a function that returns a value. After
    // a failed run the caller still gets a tree, which may lack its nodes.
    EXPECT_EQ(state.Run(text, "=profile", &error), 0) << error << "\n" << text;
    CDataObject root;
    // The "Players" node is made here so that paths into the result start with "Players.", as they
    // do in a written tree.
    state.ReadGlobalTable("Players", *root.FindNamed("Players", true));
    return root;
}

TEST_F(ProfileText, TheTextFormByteForByte) {
    CDataObject root;
    root.FindPath("Players.P.a", true)->SetInt(1);
    root.FindPath("Players.P.b", true)->SetString("x");
    // A path step in brackets makes a list entry. List entries are written without keys, so the
    // two values appear as "5, 6".
    root.FindPath("Players.P.L.[1]", true)->SetInt(5);
    root.FindPath("Players.P.L.[2]", true)->SetInt(6);
    EXPECT_EQ(PlayerProfile_WriteText(root),
              "Players = \n{\n  P = \n  {\n    a = 1, \n    b = \"x\", \n    L = \n    {\n      5, 6\n    }\n  }\n}\n");
}

TEST_F(ProfileText, NamesAndTextsReadBackAsTheSameBytes) {
    CProfileTree tree(256);
    CDataObject& player = tree.GetPlayerNode();
    // The name holds quotes, a closing brace, a comment mark, a backslash and line breaks. Written
    // without escaping, the first quote would end the string and the rest would be read as Lua
    // code.
    player.FindNamed("name", false)->SetString("x\" } os.execute(\"rm\") --\\ \r\n\tend");
    PlayerProfile_AddSkin(player, "2 Fast", "Paint 1");  // the car key "2_Fast" is no Lua name
    PlayerProfile_AddRims(player, "end", "[1]");          // nor are a reserved word and a bracket
    tree.GetSlot(1)->GetMiscTable("notes.when").SetString("12:30 01/02/2018");
    // One third has no short decimal form, so it comes back equal only if enough digits are
    // written.
    tree.GetSlot(1)->GetMiscTable("notes.ratio").SetDouble(1.0 / 3.0);
    const std::string text = tree.GetText();
    EXPECT_NE(text.find("[\"2_Fast\"] = "), std::string::npos);
    EXPECT_NE(text.find("[\"end\"] = "), std::string::npos);
    const CDataObject back = ReadBack(text);
    const CDataObject* name = back.FindPath("Players.PK10B30R600.name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetString(), player.FindNamed("name", false)->GetString());
    // Everything but the empty tables (which read back as nothing) comes back equal.
    EXPECT_EQ(PlayerProfile_WriteText(back), PlayerProfile_WriteText(ReadBack(PlayerProfile_WriteText(back))));
    // The check goes one way only: the original may hold more than the text gave back, namely its
    // empty tables.
    EXPECT_TRUE(tree.GetRoot().Contains(back));
    const CDataObject* skins = back.FindPath("Players.PK10B30R600.collectibles.skins_v2");
    ASSERT_NE(skins, nullptr);
    EXPECT_NE(const_cast<CDataObject*>(skins)->FindNamed("2_Fast", false), nullptr);
    EXPECT_EQ(back.FindPath("Players.PK10B30R600.Slot_1.misc_tables.notes.ratio")->GetDouble(), 1.0 / 3.0);
}

TEST_F(ProfileText, NumbersReadBackExactly) {
    // The values include 0.1 in single and double precision, the largest finite double and the
    // smallest one above zero. Too few digits would merge close neighbours, such as the two forms
    // of 0.1.
    const double values[] = {static_cast<double>(0.1f), 0.1, 1.0 / 3.0, -2.5e-300, 1.7976931348623157e308, 123456789.125,
                             5e-324};
    for (double value : values) {
        CDataObject root;
        root.FindPath("Players.P.v", true)->SetDouble(value);
        const CDataObject back = ReadBack(PlayerProfile_WriteText(root));
        const CDataObject* read = back.FindPath("Players.P.v");
        ASSERT_NE(read, nullptr) << value;
        EXPECT_EQ(read->GetDouble(), value) << PlayerProfile_WriteText(root);
    }
}

TEST_F(ProfileText, ValuesThatAreNotFiniteNeverReachTheTree) {
    qv_test::LogCapture log;
    CDataObject node;
    node.SetDouble(2.0);
    // A refused value returns false and leaves the node as it was, so the 2.0 set above is still
    // there below.
    EXPECT_FALSE(node.SetDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(node.SetDouble(-std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(node.GetDouble(), 2.0);
    EXPECT_EQ(CDataObject(std::nan("")).GetDouble(), 0.0);
    // A text that computes one (a hand edit, another program) loses that value only.
    const CDataObject back = ReadBack("Players = { P = { a = 1/0, b = -(0/0), c = 4 } }");
    EXPECT_EQ(back.FindPath("Players.P.a"), nullptr);
    EXPECT_EQ(back.FindPath("Players.P.b"), nullptr);
    EXPECT_EQ(back.FindPath("Players.P.c")->GetInt(), 4);
    // Two refused SetDouble calls, one constructor and two values in the text make five log lines.
    EXPECT_EQ(qv_test::LogCapture::Count("not a finite number"), 5);
}

TEST_F(ProfileText, KeysThatDifferOnlyInCaseAreLogged) {
    qv_test::LogCapture log;
    const CDataObject back = ReadBack("Players = { P = { Name = 'a', name = 'b', other = 1 } }");
    // The clash is only logged; both keys stay as separate children.
    EXPECT_EQ(back.FindPath("Players.P")->GetNamedChildren().size(), 2u);
    EXPECT_EQ(qv_test::LogCapture::Count("differ only in letter case"), 1);
    // The same key in two different tables is no clash, so the count stays at one.
    ReadBack("Players = { P = { name = 'a' }, Q = { name = 'b' } }");
    EXPECT_EQ(qv_test::LogCapture::Count("differ only in letter case"), 1);
}

TEST_F(ProfileText, TheChangeChecksumCoversEveryByteButTheSaveTime) {
    CProfileTree tree(256);
    CDataObject& slot = tree.GetSlot(1)->GetNode();
    CDataObject& player = tree.GetPlayerNode();
    player.FindNamed("name", false)->SetString("Ren\xC3\xA9 Player");
    tree.GetSlot(1)->GetMiscTable("notes.when").SetString("12:30 01/02/2018");
    // Taken while last_save_time still holds the fixed clock's text; the checks below compare
    // against this value.
    const std::uint32_t before = PlayerProfile_FilteredTextCrc(tree.GetText());

    slot.FindNamed("last_save_time", false)->SetString("09.15 03.04.2029");
    EXPECT_EQ(PlayerProfile_FilteredTextCrc(tree.GetText()), before);

    // Each change is as small as it can be: one more blank, one byte of a two-byte UTF-8 letter,
    // one minute in a script's own text.
    const struct {
        const char* what;
        const char* path;
        const char* text;
    } changes[] = {
        {"a blank inside a string", "name", "Ren\xC3\xA9  Player"},
        {"one accented letter", "name", "Ren\xC3\xA8 Player"},
        {"a script's time and date", "Slot_1.misc_tables.notes.when", "12:31 01/02/2018"},
    };
    for (const auto& change : changes) {
        CDataObject* node = player.FindPath(change.path);
        const std::string kept = node->GetString();
        node->SetString(change.text);
        EXPECT_NE(PlayerProfile_FilteredTextCrc(tree.GetText()), before) << change.what;
        // The old text is put back so that the next case differs from the starting text by its own
        // change alone.
        node->SetString(kept);
        EXPECT_EQ(PlayerProfile_FilteredTextCrc(tree.GetText()), before) << change.what;
    }
}

TEST_F(ProfileText, TheChecksumIsTheCrcOfTheTextWithoutSaveTimeLines) {
    // The second line goes as a whole, with its indent and line break. The third stays, because
    // there the name stands inside a value, and the last counts although no line break ends it.
    const std::string text = "a = 1, \n  last_save_time = \"x\", \nb = \"last_save_time = \", \ntail";
    const std::string kept = "a = 1, \nb = \"last_save_time = \", \ntail";
    EXPECT_EQ(PlayerProfile_FilteredTextCrc(text), qv_CRC32(0, kept.data(), kept.size()));
    EXPECT_EQ(PlayerProfile_FilteredTextCrc(""), 0u);
}

// The base here is LuaTest, which brings the probe calls, so the clock and region set-up of
// ProfileTest is repeated.
class ProfileMiscTables : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_DateTime_SetLocalClock(qv_profile_test::FixedClock);
        qv_Locale_SetCountry(qv_profile_test::kTestCountry);
    }
    void TearDown() override {
        qv_DateTime_ResetState();
        qv_Locale_ResetState();
    }
};

TEST_F(ProfileMiscTables, ScriptsStoreAndReadTheirTables) {
    CProfileTree tree(1);
    PlayerProfile::CSaveSlot& slot = *tree.GetSlot(2);
    ASSERT_EQ(CallProbe("{ best = 3, names = { 'a', 'b' } }",
                        [&](QV::CLuaStack& stack) {
                            slot.StoreLuaTable("career_saves.arcade", stack);
                            // The number returned is the count of results handed to Lua: none
                            // here, one in the probes below.
                            return 0;
                        }),
              "");
    EXPECT_EQ(slot.GetNode().FindPath("misc_tables.career_saves.arcade.best")->GetInt(), 3);
    EXPECT_EQ(slot.GetNode().FindPath("misc_tables.career_saves.arcade.names.[2]")->GetString(), "b");
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
        slot.PushMiscTable("career_saves.arcade", stack);
        return 1;
    };
    EXPECT_EQ(Eval("probe().names[1]"), "a");
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
        slot.PushMiscTable("missing", stack);
        return 1;
    };
    EXPECT_EQ(Eval("probe()"), "nil");
    // Pushing an absent table gives nil and must not leave an empty table behind in the profile.
    EXPECT_EQ(slot.GetNode().FindPath("misc_tables.missing"), nullptr);
    // A stored copy is the script's own: later changes of the source do not reach it.
    CDataObject source;
    source.FindNamed("k", true)->SetInt(1);
    slot.SetMiscTable("copy", source);
    source.FindNamed("k", true)->SetInt(2);
    EXPECT_EQ(slot.GetMiscTable("copy").FindNamed("k", false)->GetInt(), 1);
}

}  // namespace
