// The menus' font list: defaults of a new font, replacement by name, exact-name lookup, colour scaling,
// and the fallback to the built-in font when no engine font loaded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/services/qv_ZorvFont.h"

namespace {

// Every test here holds one use of the shared font list, taken after the id counter restarts, so
// the first font a test adds has id 0. TearDown gives that use back and expects a count of 0, so a
// use that a test leaves behind shows up in that test.
class FontList : public ::testing::Test {
protected:
    void SetUp() override {
        CZorvFont::ResetIds();
        qv_ZorvFont_Acquire();
    }
    void TearDown() override {
        qv_ZorvFont_Release();
        EXPECT_EQ(CZorvFontListService::UseCount(), 0);
    }
    // The names come in list order, so a comparison checks the order of the entries as well as
    // their presence.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : CZorvFontListService::Get()->entries) names.push_back(entry.name);
        return names;
    }
};

TEST_F(FontList, ANewFontStartsAtItsDefaultsAndANameInUseIsReplaced) {
    CZorvFont* big = qv_ZorvFont_Add("big", "font_big", 20.0f, 30.0f);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetWidth(), 20.0f);
    EXPECT_EQ(big->GetHeight(), 30.0f);
    EXPECT_EQ(big->GetDefaultWidth(), 20.0f);
    EXPECT_EQ(big->GetDefaultHeight(), 30.0f);
    EXPECT_EQ(big->GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(big->GetAlpha(), 1.0f);
    EXPECT_EQ(big->GetId(), 0);
    EXPECT_EQ(big->GetFileName(), "font_big");
    EXPECT_EQ(big->GetEngineFont(), nullptr) << "no font system: nothing loads";

    qv_ZorvFont_Add("small", "font_small", 8.0f, 8.0f);
    qv_ZorvFont_Add("title", "font_title", 40.0f, 40.0f);
    // Adding a name in use drops the old entry and appends the new one at the end, which is why
    // "big" comes last in the list. Ids are not reused: the first three fonts took 0, 1 and 2, so
    // the replacement gets 3.
    CZorvFont* again = qv_ZorvFont_Add("big", "font_big2", 22.0f, 33.0f);
    EXPECT_EQ(Names(), (std::vector<std::string>{"small", "title", "big"}));
    EXPECT_EQ(qv_ZorvFont_Find("big"), again);
    EXPECT_EQ(again->GetId(), 3);
    EXPECT_EQ(qv_ZorvFont_Find("BIG"), nullptr) << "case matters";
    EXPECT_EQ(qv_ZorvFont_Find(nullptr), nullptr);
    // This returns an engine font, not a list entry. "small" is first by now, and without a font
    // system it has none.
    EXPECT_EQ(qv_ZorvFont_GetFirst(), nullptr) << "the first font has no engine font";

    qv_ZorvFont_Clear();
    EXPECT_TRUE(Names().empty());
    EXPECT_NE(CZorvFontListService::Get(), nullptr) << "the list stays";
}

TEST_F(FontList, ColoursScaleByBrightnessAndResetToTheDefaults) {
    CZorvFont* font = qv_ZorvFont_Add("body", "font_body", 12.0f, 14.0f);
    // The arguments are colour, alpha and brightness. Brightness 0.5 takes FF to 127.5, which is
    // stored as 80, so channels are rounded; 80 becomes 40 and 40 becomes 20.
    font->SetColourScaled(0x00FF8040u, 1.0f, 0.5f);
    EXPECT_EQ(font->GetColour(), 0x00804020u);
    // Brightness 2 doubles 10, 20 and 30 to 20, 40 and 60. The top byte is not scaled, and the
    // separate alpha value takes the 0.25.
    font->SetColourScaled(0x7F102030u, 0.25f, 2.0f);
    EXPECT_EQ(font->GetColour(), 0x7F204060u) << "alpha byte kept";
    EXPECT_EQ(font->GetAlpha(), 0.25f);
    // F0 doubled is 1E0, which no longer fits in a byte; without the limit it would carry into the
    // alpha byte.
    font->SetColourScaled(0x00F00000u, 1.0f, 2.0f);
    EXPECT_EQ(font->GetColour(), 0x00FF0000u) << "a channel stops at 255";

    font->SetWidth(1.0f);
    font->SetHeight(2.0f);
    // The two resets split the work: this one restores only the size given to Add, 12 by 14, and
    // ResetAlphaColour restores the rest.
    font->ResetSize();
    EXPECT_EQ(font->GetWidth(), 12.0f);
    EXPECT_EQ(font->GetHeight(), 14.0f);
    EXPECT_EQ(font->GetColour(), 0x00FF0000u) << "the colour stays";
    font->ResetAlphaColour();
    EXPECT_EQ(font->GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(font->GetAlpha(), 1.0f);

    // The built-in font belongs to the font system, whose shut-down frees it.
    qv_Font_InitSystem();
    EXPECT_EQ(font->Prepare(), qv_Font_GetDefault()) << "no engine font: the built-in one";
    qv_Font_ShutdownSystem();
}

// A plain test without the fixture, so nobody holds a use and no list exists: the calls must
// return null or do nothing.
TEST(FontListService, WithoutAListNothingIsAddedOrFound) {
    EXPECT_EQ(qv_ZorvFont_Add("big", "font_big", 20.0f, 30.0f), nullptr);
    EXPECT_EQ(qv_ZorvFont_Find("big"), nullptr);
    EXPECT_EQ(qv_ZorvFont_GetFirst(), nullptr);
    qv_ZorvFont_Clear();
}

TEST(FontListService, EachMenuSystemHoldsOneUseUntilItShutsDown) {
    {
        CZorv zorv;
        EXPECT_EQ(CZorvFontListService::UseCount(), 1);
        qv_ZorvFont_Add("big", "font_big", 20.0f, 30.0f);
        // The list goes with its last use even though "big" is still in it. The destructor runs
        // after this explicit Shutdown and must leave the list gone.
        zorv.Shutdown();
        EXPECT_EQ(CZorvFontListService::UseCount(), 0);
    }
    EXPECT_EQ(CZorvFontListService::Get(), nullptr);
}

// The sample atlas through "#ZORV_FONT" on the headless device, with the font system on this thread.
class LoadedFont : public FontList {
protected:
    // A font looks for its engine font as it is added, so the content folder, the section entry
    // and the font system must all be ready before a test body adds one.
    void SetUp() override {
        FontList::SetUp();
        qv_File_Init();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        const std::string root = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";
        ASSERT_EQ(qv_Content_AddLooseFolder(root.c_str(), "", true, 1), 0);
        qv_Content_AddSectionEntry("#ZORV_FONT", "TEXTURES", "Fonts");
        qv_Font_InitSystem();
    }
    // Taken down from the users to what they use: the entries point at engine fonts, so they are
    // cleared before the font system shuts down, and content goes after both.
    void TearDown() override {
        qv_ZorvFont_Clear();
        qv_Font_ShutdownSystem();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        // A default-constructed id stands for no thread, so this thread does not stay registered
        // for later tests.
        qv_PendingWork_Reset(std::thread::id());
        FontList::TearDown();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the device outlasts
    // the fonts loaded on it.
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(LoadedFont, PrepareWritesTheColourAndAlphaIntoTheEngineFont) {
    CZorvFont* font = qv_ZorvFont_Add("sample", "sample_font", 16.0f, 16.0f);
    ASSERT_NE(font->GetEngineFont(), nullptr);
    EXPECT_EQ(qv_ZorvFont_GetFirst(), font->GetEngineFont());
    // Alpha 0.5 is 127.5 of 255 and is cut to 7F, unlike the rounded colour channels. It replaces
    // the colour's own top byte, 00, giving 7FFF8040 once Prepare has run.
    font->SetColourAlpha(0x00FF8040u, 0.5f);
    qvFont* engine = font->Prepare();
    ASSERT_EQ(engine, font->GetEngineFont());
    for (std::uint32_t colour : engine->colours) EXPECT_EQ(colour, 0x7FFF8040u);

    // A font whose file cannot be found still gets a list entry; only Prepare falls back to the
    // built-in font.
    CZorvFont* missing = qv_ZorvFont_Add("missing", "no_such_font", 16.0f, 16.0f);
    EXPECT_EQ(missing->GetEngineFont(), nullptr);
    EXPECT_EQ(missing->Prepare(), qv_Font_GetDefault());
}

}  // namespace
