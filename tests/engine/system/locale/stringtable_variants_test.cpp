// String tables: tags by platform and control scheme, tag queries and listing, pooled copies, and the
// removal of parenthesised notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_WStringPool.h"

namespace stringtable_variants_test {

// The table is a member and gtest builds a new fixture for each test, so texts added by one test
// do not reach the next. Only the global locale state needs resetting.
class StringTableVariants : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Locale_SetLanguage(1);
        table.SetString(u"Press A", u"PROMPT_CONTROLLER");
        // Entered in lower case on purpose: SetString upper-cases tags, so this is found as
        // PROMPT_KEYBMOUSE.
        table.SetString(u"Press Enter", u"prompt_keybmouse");
        table.SetString(u"Tap", u"PROMPT_TOUCHSCREEN");
        table.SetString(u"Prompt", u"PROMPT");
        table.SetString(u"Only on this machine", u"PLATPC_QUIT");
    }
    void TearDown() override { qv_Locale_ResetState(); }
    QV::StringTable table;
};

TEST_F(StringTableVariants, PlatformTagsAreFilteredWhileTablesLoad) {
    const struct {
        const char16_t* tag;
        bool kept;
        const char16_t* after;
    } cases[] = {
        {u"PC_BRAKE", true, u"BRAKE"},   {u"XB1_BRAKE", false, u"XB1_BRAKE"}, {u"PS4_BRAKE", false, u"PS4_BRAKE"},
        {u"IPAD_X", false, u"IPAD_X"},   {u"ANDROID_X", false, u"ANDROID_X"}, {u"BRAKE", true, u"BRAKE"},
        {u"X_PC_Y", true, u"X_PC_Y"},
    };
    for (const auto& c : cases) {
        // The filter edits the tag in place, so it works on a copy. PC_ is cut only at the front,
        // which leaves X_PC_Y alone, and a refused tag comes back unchanged.
        std::u16string tag = c.tag;
        EXPECT_EQ(QV::StringTable::FilterPlatformTag(tag), c.kept);
        EXPECT_EQ(tag, c.after);
    }
}

TEST_F(StringTableVariants, ControlTagsTakeTheSuffixOfTheirControlKind) {
    // Kind 1 takes _CONTROLLER and 5 takes _TOUCHSCREEN, while 0 and 2 share _KEYBMOUSE.
    const struct {
        int kind;
        const char* tag;
        const char16_t* text;
    } cases[] = {
        {1, "PROMPT_CONTROLLER", u"Press A"}, {5, "PROMPT_TOUCHSCREEN", u"Tap"},
        {0, "PROMPT_KEYBMOUSE", u"Press Enter"}, {2, "PROMPT_KEYBMOUSE", u"Press Enter"},
    };
    for (const auto& c : cases) {
        std::string tag;
        ASSERT_TRUE(table.MakeControlTag("PROMPT", false, c.kind, &tag));
        EXPECT_EQ(tag, c.tag);
        std::u16string text;
        ASSERT_TRUE(table.GetControlSpecificString("prompt", c.kind, &text));
        EXPECT_EQ(text, c.text) << c.kind;
    }
    std::string kept = "kept";
    // With true, a tag is made only when the plain one is not in the table. PROMPT is there, so
    // the call returns false and leaves the output alone, whereas NO_SUCH below gets its suffix.
    EXPECT_FALSE(table.MakeControlTag("PROMPT", true, 1, &kept)) << "the tag exists";
    EXPECT_EQ(kept, "kept");
    EXPECT_TRUE(table.MakeControlTag("NO_SUCH", true, 1, &kept));
    // A null tag or a null output is refused with false.
    EXPECT_FALSE(table.MakeControlTag(nullptr, false, 1, &kept));
    EXPECT_FALSE(table.MakeControlTag("PROMPT", false, 1, nullptr));
    std::u16string text = u"kept";
    EXPECT_FALSE(table.GetControlSpecificString("", 1, &text));
    EXPECT_FALSE(table.GetControlSpecificString("PROMPT", 1, nullptr));
    EXPECT_EQ(text, u"kept");
}

TEST_F(StringTableVariants, PlatformTagsArePrefixedForThisPlatform) {
    std::string tag = "kept";
    // The same rule holds for platform tags: PROMPT exists and is left alone, while QUIT exists
    // only as PLATPC_QUIT and gets the prefix.
    EXPECT_FALSE(table.MakePlatformTag("PROMPT", true, &tag));
    EXPECT_EQ(tag, "kept");
    ASSERT_TRUE(table.MakePlatformTag("QUIT", true, &tag));
    EXPECT_EQ(tag, "PLATPC_QUIT");
    std::u16string text;
    ASSERT_TRUE(table.GetPlatformString("QUIT", false, &text));
    EXPECT_EQ(text, u"Only on this machine");
    EXPECT_FALSE(table.GetPlatformString(nullptr, false, &text));
}

TEST_F(StringTableVariants, TagsCanBeAskedForCountedListedAndCopied) {
    EXPECT_TRUE(table.HasTag("prompt"));
    EXPECT_TRUE(table.HasTag(u"Prompt_Controller"));
    EXPECT_FALSE(table.HasTag("NO_SUCH"));
    EXPECT_FALSE(table.HasTag(static_cast<const char*>(nullptr)));
    // These are the five texts from SetUp; asking for NO_SUCH has added nothing.
    EXPECT_EQ(table.GetTagCount(), 5);
    table.SetCurrentBank(2);
    table.SetString(u"Later", u"A_FIRST_BY_NAME");
    EXPECT_EQ(table.GetTagCount(), 6);
    std::vector<std::string> tags = {"before"};
    // The tags are appended, so "before" stays in front. The result is not the number added: six
    // tags are appended and 3 is returned.
    EXPECT_EQ(table.ListTags(tags), 3);
    // Bank by bank, each in key order.
    EXPECT_EQ(tags, (std::vector<std::string>{"before", "PLATPC_QUIT", "PROMPT", "PROMPT_CONTROLLER",
                                              "PROMPT_KEYBMOUSE", "PROMPT_TOUCHSCREEN", "A_FIRST_BY_NAME"}));
    table.SetFlags(0x30);
    EXPECT_EQ(table.GetFlags(), 0x30u);

    // The pool must be set up before a copy is asked for. The copy belongs to the caller, who
    // gives it back with qv_WString_Delete before the pool is shut down.
    ASSERT_EQ(qv_WString_PoolInit(), 0);
    std::u16string* copy = table.GetStringCopy("prompt_touchscreen");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, u"Tap");
    qv_WString_Delete(copy);
    qv_WString_PoolShutdown();
}

TEST_F(StringTableVariants, ParenthesisedNotesAreRemoved) {
    // ASCII and full-width parentheses are both removed together with what they enclose. A space
    // before the note stays, and an opening parenthesis without a closing one removes the rest of
    // the text.
    const struct {
        const char16_t* text;
        const char16_t* stripped;
    } cases[] = {
        {u"word (note)", u"word "},
        {u"a(1)b(2)c", u"abc"},
        {u"x\uFF08\u6CE8\uFF09y", u"xy"},
        {u"a(1)b\uFF082\uFF09c", u"abc"},
        {u"keep (open", u"keep "},
        {u"none", u"none"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        QV::StringTable::StripParentheses(text);
        EXPECT_EQ(text, c.stripped);
    }
}

// The table follows the engine's language, and only a change of it empties and reloads the table: a
// text entered after the first apply survives a second one; on a new table language 0 changes nothing.
TEST(StringTableLanguage, ApplyingTheCurrentLanguageReloadsOnlyOnAChange) {
    qv_Locale_SetLanguage(0);
    QV::StringTable table;
    table.SetString(u"Kept", u"APPLICATION_TITLE");
    table.ApplyCurrentLanguage();
    EXPECT_EQ(table.GetLanguage(), 0);
    EXPECT_TRUE(table.HasTag("application_title"));

    qv_Locale_SetLanguage(3);
    table.ApplyCurrentLanguage();
    EXPECT_EQ(table.GetLanguage(), 3);
    // No file was registered with this table, so the reload after the change from 0 to 3 has
    // nothing to bring back.
    EXPECT_FALSE(table.HasTag("APPLICATION_TITLE")) << "a new language starts from an empty table";
    // Entered after the change as a marker: a second reload would empty the table and lose it.
    table.SetString(u"Titel", u"APPLICATION_TITLE");
    table.ApplyCurrentLanguage();
    EXPECT_TRUE(table.HasTag("Application_Title")) << "the same language again loads nothing";
    // This test has no fixture to clean up after it, so it resets the global language itself.
    qv_Locale_ResetState();
}

}  // namespace stringtable_variants_test
