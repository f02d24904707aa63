// Text parts: alignment flags and anchors, the fit and wrap flags, owning the text, the fit check and its
// message, what the draw lays out for single lines and scrolling, the fade curve and the font settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/ui/services/qv_ZorvFont.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_text_test {
namespace {

// Checks the flags and the anchor for a 100 by 50 box, so the centre anchor is (50, 25) and the
// bottom right one (100, 50). In scroll mode the vertical choice mostly drops out: left,
// bottom_left and top_left all give 521, the right-hand ones 522, and centre and bottom 524, while
// top keeps its own 652. Values outside the table, such as 12 and -1, are named UNKNOWN but get
// the flags and anchor of top_left.
TEST(TextAlignment, FlagsAndAnchorsOfABox) {
    struct Case {
        std::int32_t value;
        const char* name;
        std::uint32_t flags, scrollFlags;
        float x, y;
    };
    const Case cases[] = {
        {0, "top_left", 521, 521, 0, 0},        {1, "top_right", 522, 522, 100, 0},
        {2, "bottom_left", 0x411, 521, 0, 50},  {3, "bottom_right", 0x412, 522, 100, 50},
        {4, "centre", 0x24, 0x20C, 50, 25},     {5, "left", 33, 521, 0, 25},
        {6, "right", 34, 522, 100, 25},         {7, "top", 0x28C, 652, 50, 0},
        {8, "bottom", 1044, 524, 50, 50},       {12, "UNKNOWN", 521, 521, 0, 0},
        {-1, "UNKNOWN", 521, 521, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(CZorvMIPText::GetAlignmentName(c.value), c.name);
        const CZorvTextAlignment plain = CZorvMIPText::GetAlignment(c.value, false, 100, 50);
        EXPECT_EQ(plain.flags, c.flags);
        EXPECT_EQ(plain.anchorX, c.x);
        EXPECT_EQ(plain.anchorY, c.y);
        EXPECT_EQ(CZorvMIPText::GetAlignment(c.value, true, 100, 50).flags, c.scrollFlags);
    }
}

TEST(TextFit, TheCheckAllowsTenPastTheWidthAndNothingPastTheHeight) {
    EXPECT_EQ(CZorvMIPText::CheckFit("abc", 109, 12, 100, -1), "");
    EXPECT_EQ(CZorvMIPText::CheckFit("abc", 111, 12, 100, -1),
              "mip_Text\n\ttext : 'abc'\n\tDoesn't fit in the box\n\tmax width:  100.00 (   111.00 is too wide )\n\t"
              "max height:   -1.00 (    12.00 is ok )");
    EXPECT_EQ(CZorvMIPText::CheckFit("abc", 50, 20, -1, 20), "");
    EXPECT_NE(CZorvMIPText::CheckFit("abc", 50, 20.5f, -1, 20).find("20.50 is too tall"), std::string::npos);
    EXPECT_EQ(CZorvMIPText::CheckFit("abc", 5000, 5000, 0, 0), "");  // no maxima
}

// Drives a text part from Lua as the global text, in a box of 100 by 50, with no font list set up.
// Anything that needs measuring therefore falls back to its defaults, and line placement is tested
// with line heights passed in by hand. The part is a member, so it is destroyed before the Lua
// state of the base class.
class TextScripts : public qv_luatest::LuaTest {
protected:
    TextScripts() {
        CZorvMIPText::Register(L());
        CZorvMIPText::Push(L(), &text);
        lua_setglobal(L(), "text");
        text.SetSize(100, 50, 0, CTransitionManager::kNone);
    }
    std::vector<CZorvTextLayoutRequest> Requests(float lineHeight = 10.0f) {
        std::vector<CZorvTextLayoutRequest> out;
        text.BuildTextLayoutRequests(CZorvDrawState(), nullptr, nullptr, lineHeight, 0.0f, 1.0f, out);
        return out;
    }
    CZorvMIPText text;
};

TEST_F(TextScripts, TheTableStartsWithTheIdsAndHoldsEveryRow) {
    int count = 0;
    while (CZorvMIPText::kLuaMethods[count].name) ++count;
    EXPECT_EQ(count, 107);
    EXPECT_STREQ(CZorvMIPText::kLuaMethods[0].name, "get_part_id");
    EXPECT_STREQ(CZorvMIPText::kLuaMethods[1].name, "set_part_id");
    // The expected row is searched for by name, so rows after the first two can move without
    // breaking this check. Id 26 must keep leading to set_text_alignment wherever that row stands.
    EXPECT_EQ(CZorvMIPText::GetMethodIdMap()[26], [] {
        for (int i = 0; CZorvMIPText::kLuaMethods[i].name; ++i)
            if (std::strcmp(CZorvMIPText::kLuaMethods[i].name, "set_text_alignment") == 0) return i;
        return -1;
    }());
}

TEST_F(TextScripts, FitAndWrapSettingsAddTheirFlags) {
    Run("text:set_text_alignment(4)");
    // Alignment 4 contributes 0x24, which stays in each sum below, so the remaining bits come from
    // the fit and wrap settings.
    EXPECT_EQ(text.GetLayoutFlags(), 0x24u);
    Run("text:set_scale_to_fit_x(true)");
    EXPECT_EQ(text.GetLayoutFlags(), 0x24u | 0x1000000u);
    Run("text:set_scale_to_fit_xy(true)");
    // Fitting both ways includes the X flag: 0x3000000 contains the 0x1000000 set before, so the X
    // getter still answers true.
    EXPECT_EQ(text.GetLayoutFlags(), 0x24u | 0x3000000u);
    EXPECT_EQ(Eval("text:get_scale_to_fit_x()"), "true");
    // Turning X fitting off is enough to make the XY getter false, since XY fitting needs both.
    Run("text:set_scale_to_fit_x(false)");
    EXPECT_EQ(Eval("text:get_scale_to_fit_xy()"), "false");
    // Turning word wrap off and wrapping at the limit on each adds a flag, so a flag here does not
    // always mean that a setting is enabled.
    Run("text:set_scale_to_fit_xy(false) text:set_word_wrap(false) text:set_wrap_at_limit(true)");
    EXPECT_EQ(text.GetLayoutFlags(), 0x24u | 0x10000000u | 0x20000000u);
}

TEST_F(TextScripts, ThePartOwnsItsText) {
    EXPECT_EQ(Eval("text:get_text()"), "nil");
    Run("text:set_text('abc')");
    // The address is kept to show that setting an equal text does not even reallocate the copy;
    // comparing the characters alone would not reveal that.
    const char16_t* first = text.GetText()->c_str();
    Run("text:set_alpha_fading(1, 0, 0, 1) text:set_text('abc')");
    EXPECT_EQ(text.GetText()->c_str(), first);  // the same text keeps its copy and its fade
    EXPECT_EQ(text.GetFadePoints().size(), 4u);
    // A table is not a text: the old text stays, in contrast to the number below, which is turned
    // into its digits.
    Run("text:set_text({})");
    EXPECT_EQ(*text.GetText(), u"abc");
    Run("text:set_text(42)");
    EXPECT_EQ(*text.GetText(), u"42");
    EXPECT_TRUE(text.GetFadePoints().empty());  // a different text drops the fade

    // A wide string from another part is copied: the other part may change or go.
    {
        CZorvMIPText source;
        CZorvMIPText::Push(L(), &source);
        lua_setglobal(L(), "source");
        Run("source:set_text('from elsewhere') text:set_text(source:get_text()) source:set_text('changed')");
        // The global is cleared before source goes out of scope, so no script can reach the
        // destroyed part. The check after the block then reads a text whose source has been both
        // changed and destroyed.
        lua_pushnil(L());
        lua_setglobal(L(), "source");
    }
    EXPECT_EQ(*text.GetText(), u"from elsewhere");
    EXPECT_EQ(Eval("tostring(text:get_text() ~= nil)"), "true");
    Run("text:set_alpha_fading(1, 0) text:clear_text()");
    EXPECT_EQ(text.GetText(), nullptr);
    EXPECT_TRUE(text.GetFadePoints().empty());
}

TEST_F(TextScripts, FadeCurveAndItsArguments) {
    // Scripts pass pairs of alpha and position, but the part stores position first. Alpha 1 at 0
    // and alpha 0 at 1 thus become {0, 1, 1, 0}. Calling it with no arguments removes the curve.
    Run("text:set_alpha_fading(1, 0, 0, 1)");
    EXPECT_EQ(text.GetFadePoints(), (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}));
    EXPECT_NE(Run("text:set_alpha_fading(1, 0, 0)"), "");  // the missing position raises
    Run("text:set_alpha_fading()");
    EXPECT_TRUE(text.GetFadePoints().empty());
}

TEST_F(TextScripts, FontsAndColoursWithoutAFontList) {
    Run("text:set_font('nope')");
    EXPECT_EQ(text.GetFont(), nullptr);
    // With no font bound the script gets an empty string, not nil, whose tostring would have three
    // characters.
    EXPECT_EQ(Eval("#tostring(text:get_font())"), "0");
    // Each component is clamped to 0 to 255 and the part's alpha goes in the top byte: alpha 128
    // is 0x80, 300 becomes 0xFF, 128 is 0x80 and -5 becomes 0x00, giving 0x80FF8000.
    Run("text:set_alpha(128) text:set_secondary_font_colour({300, 128, -5})");
    EXPECT_EQ(text.GetSecondaryFontColour(), 0x80FF8000u);
    // Nothing to measure with: no lines, no width, the default line height.
    EXPECT_EQ(Eval("text:get_total_num_line()"), "0");
    EXPECT_EQ(Eval("text:calculate_text_num_lines('a b c')"), "0");
    EXPECT_EQ(Eval("text:calculate_line_height()"), "10");
    EXPECT_EQ(Eval("text:get_num_lines_shown()"), "0");
    // With no lines counted there is nowhere to scroll, so all three calls leave the top line at
    // 1, the lowest value, because top lines count from 1.
    Run("text:set_top_line(5) text:page_down() text:line_down()");
    EXPECT_EQ(Eval("text:get_top_line()"), "1");
    EXPECT_EQ(Eval("text:is_text_changing()"), "false");
}

TEST_F(TextScripts, DrawingNothingForNoTextAnEmptyTextOrNoAlpha) {
    CZorvDrawState state;
    text.Draw(state);  // no text: nothing, no font needed
    Run("text:set_text('')");
    text.Draw(state);
    // The getter returns two values, which the table gathers for joining. Neither draw laid
    // anything out, so both are still 0.
    EXPECT_EQ(Eval("table.concat({text:get_visual_size()}, ',')"), "0,0");
}

TEST_F(TextScripts, SingleLinesAndScrollingLayOutTheirLines) {
    Run("text:set_text('one two three') text:set_text_alignment(0)");
    // Every line in one call at the anchor.
    std::vector<CZorvTextLayoutRequest> all = Requests();
    ASSERT_EQ(all.size(), 1u);
    // Index -1 stands for all lines in one request; line indices themselves count from 0.
    EXPECT_EQ(all[0].lineIndex, -1);
    // The wrap width is the box width plus half a unit: 100 + 0.5.
    EXPECT_FLOAT_EQ(all[0].wrapWidth, 100.5f);
    EXPECT_FALSE(all[0].fade);

    // One line outside scroll mode stands where the first line would.
    Run("text:only_show_line_n(2)");
    std::vector<CZorvTextLayoutRequest> single = Requests();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].lineIndex, 2);
    EXPECT_FLOAT_EQ(single[0].transform.m[2][1], -20.0f);

    // In scroll mode it is drawn at its own place.
    Run("text:set_scroll_text(true) text:set_num_lines_shown(3)");
    single = Requests();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].lineIndex, 2);
    EXPECT_FLOAT_EQ(single[0].transform.m[2][1], 0.0f);

    // Scrolling lays out the lines shown, one call each.
    Run("text:only_show_line_n(-1)");
    std::vector<CZorvTextLayoutRequest> lines = Requests();
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].lineIndex, i);
    // Lines shown 0 in scroll mode: as many as the box holds.
    Run("text:set_num_lines_shown(0)");
    // The box is 50 high and 50 / 12 is a little over 4, so four whole lines fit and the partial
    // fifth is left out.
    EXPECT_EQ(Requests(12.0f).size(), 4u);
    // No line height, no count: every line, as outside scroll mode.
    ASSERT_EQ(Requests(0.0f).size(), 1u);
    EXPECT_EQ(Requests(0.0f)[0].lineIndex, -1);

    // A fade is laid out with the primary font alone.
    Run("text:set_scroll_text(false) text:set_alpha_fading(1, 0, 0, 1) text:set_text_alignment(4)");
    std::vector<CZorvTextLayoutRequest> faded = Requests();
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_TRUE(faded[0].fade);
    // Alignment 4 anchors the text at the middle of the 100 by 50 box, and the transform carries
    // that anchor as its translation.
    EXPECT_FLOAT_EQ(faded[0].transform.m[2][0], 50.0f);
    EXPECT_FLOAT_EQ(faded[0].transform.m[2][1], 25.0f);
}

}  // namespace
}  // namespace qv_text_test

namespace qv_text_test {
namespace {

// Measured with the sample font atlas, the font list's one font, on the headless device.
class MeasuredText : public qv_luatest::LuaTest {
protected:
    // The order matters: the font list is acquired and the content folder mounted before the font
    // system starts, and the font is added last because it must find its engine font at once. The
    // checks are EXPECT because a fatal ASSERT returns from its function, which a constructor does
    // not allow.
    MeasuredText() {
        CZorvFont::ResetIds();
        qv_ZorvFont_Acquire();
        qv_File_Init();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        const std::string root = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";
        EXPECT_EQ(qv_Content_AddLooseFolder(root.c_str(), "", true, 1), 0);
        qv_Content_AddSectionEntry("#ZORV_FONT", "TEXTURES", "Fonts");
        qv_Font_InitSystem();
        EXPECT_NE(qv_ZorvFont_Add("plain", "sample_font", 16.0f, 16.0f)->GetEngineFont(), nullptr);
        CZorvMIPText::Register(L());
        CZorvMIPText::Push(L(), &text);
        lua_setglobal(L(), "text");
        text.SetSize(60, 50, 0, CTransitionManager::kNone);
    }
    // Undoes the setup, with the fonts going before the content they were loaded from. The text
    // member is destroyed only after this body, so it still exists while the font list is cleared
    // and when the use count is checked to be back at 0.
    ~MeasuredText() override {
        qv_ZorvFont_Clear();
        qv_Font_ShutdownSystem();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_PendingWork_Reset(std::thread::id());
        qv_ZorvFont_Release();
        EXPECT_EQ(CZorvFontListService::UseCount(), 0);
    }
    qv_image_test::HeadlessGraphics graphics;
    CZorvMIPText text;
};

TEST_F(MeasuredText, TheFirstFontIsBoundAndLinesAreCountedAtTheBoxWidth) {
    EXPECT_EQ(text.GetFont(), nullptr);
    Run("text:set_text('one two three four five six seven eight nine ten eleven twelve')");
    // Counting the lines is what binds a font: the part had none before this call and has the
    // list's first one after it.
    const int total = std::stoi(Eval("text:get_total_num_line()"));
    EXPECT_EQ(text.GetFont(), qv_ZorvFont_Find("plain"));
    // Paging below shows three lines at a time, so the text must wrap to more than three at a
    // width of 60 for the top line to have room to move.
    ASSERT_GT(total, 3);
    EXPECT_EQ(Eval("tostring(#tostring(text:get_font()) > 0)"), "true");

    Run("text:set_scroll_text(true) text:set_num_lines_shown(3)");
    Run("text:set_top_line(1)");
    EXPECT_EQ(Eval("text:get_top_line()"), "1");
    Run("text:line_up()");
    EXPECT_EQ(Eval("text:get_top_line()"), "1");
    Run("text:page_down()");
    // A page moves by one line less than is shown: from 1 by 3 - 1 = 2 to 3, so the last line of
    // the old page becomes the first of the new one.
    EXPECT_EQ(Eval("text:get_top_line()"), "3");
    Run("text:set_top_line(" + std::to_string(total + 10) + ")");
    EXPECT_EQ(Eval("text:get_top_line()"), std::to_string(total - 3 + 1));
    Run("text:page_up() text:page_up() text:page_up() text:page_up() text:page_up() text:page_up()");
    EXPECT_EQ(Eval("text:get_top_line()"), "1");

    // Fewer lines than are shown: paging stays at the top.
    Run("text:set_text('one') text:set_top_line(1) text:page_down() text:line_down()");
    EXPECT_EQ(Eval("text:get_top_line()"), "1");
}

TEST_F(MeasuredText, AutoSizingFitsTheBoxAndRaisesWhenTheTextIsTooWide) {
    // The width and its maximum are set before the text, so that setting the text sizes the box.
    // The width then differs from the 60 given by the fixture.
    Run("text:set_auto_width(true) text:set_max_size(1000, -1) text:set_text('abc')");
    const float width = text.GetWidth();
    EXPECT_GT(width, 0.0f);
    EXPECT_NE(width, 60.0f);
    // The text wraps at the maximum width, so a box too low is what does not fit.
    const std::string error = Run("text:set_auto_height(true) text:set_max_size(1000, 2) text:set_text('abc def ghi')");
    EXPECT_NE(error.find("Doesn't fit in the box"), std::string::npos) << error;
    EXPECT_NE(error.find("is too tall"), std::string::npos) << error;
    EXPECT_GT(text.GetWidth(), width);  // the size set before the error stays
    EXPECT_GT(text.GetHeight(), 2.0f);
    // The new text is in place although the script raised, so the error came from set_text itself,
    // after it had stored the text and resized the box.
    EXPECT_EQ(*text.GetText(), u"abc def ghi");
}

TEST_F(MeasuredText, DrawingRecordsTheVisualSizeUnlessTheColourHasNoAlpha) {
    Run("text:set_text('abc')");
    CZorvDrawState state;
    text.Draw(state);
    const float width = text.GetVisualWidth();
    EXPECT_GT(width, 0.0f);
    Run("text:set_text('abcdef')");
    // The top byte is the alpha, so this white is fully transparent. The longer text would measure
    // wider; an unchanged width shows that the draw stopped before recording anything.
    state.colour = 0x00FFFFFFu;
    text.Draw(state);
    EXPECT_EQ(text.GetVisualWidth(), width);
    EXPECT_GT(std::stof(Eval("text:set_width_as_string_width()")), 0.0f);
}

}  // namespace
}  // namespace qv_text_test
