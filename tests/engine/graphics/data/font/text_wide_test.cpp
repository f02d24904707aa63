// Wide text: markup, breaking, fit to width, continuation, ruby, fades and bounds, bracket fonts, the
// limits, and layout from two threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/engine/graphics/data/font/text_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace qv_text_wide_test {

using qv_text_test::Drawn;

// Lays out wide strings and checks what is queued or measured: markup, wrapping, scaling, ruby and
// fades, then limits and bad input. SetUp turns continuation off once the base class has started
// the font system; the test that needs it turns it on again. SortedFont gives a font of one fixed
// advance, so expected positions are plain sums of advances, and TearDown releases these fonts
// before the font system shuts down. Draw lays out one text at y 0 and empties the queue at once,
// so successive texts do not mix.
class TextWide : public qv_text_test::TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        qv_Text_DisableContinuation(true);  // every text starts at its own x unless a test says otherwise
    }

    // A sorted font (kind 3): every printable code width w, its quad w wide and 16 high, height B 20.
    qvFont* SortedFont(float width, const char* name = nullptr) {
        qvFont* font = qv_Font_Create();
        font->kind = kQvFontKind_Sorted;
        font->image = qv_Image_CreateEmpty(256, 64, 7, "sorted");
        font->heightB = 20;
        font->lineHeight = 24;
        for (char16_t c = 32; c < 127; ++c) {
            qvFontGlyph* g = qv_Font_InsertGlyph(font, c, -1);
            g->u0 = 0.0f;
            // The page is 256 pixels wide, so width / 256 makes the quad exactly as wide as the
            // advance.
            g->u1 = width / 256.0f;
            g->v0 = 0.0f;
            g->v1 = 0.25f;
            g->width = width;
        }
        // A name and registration are needed only where markup must find the font; elsewhere it is
        // passed by pointer.
        if (name) {
            qv_Font_SetName(font, name);
            qv_Font_Register(font);
        }
        // The base class keeps its font list private and fills it in TableFont, so fonts made here
        // need their own list.
        m_owned.push_back(font);
        return font;
    }
    void TearDown() override {
        for (qvFont* font : m_owned) qv_Font_Release(font);
        TextTest::TearDown();
    }

    std::vector<Drawn> Draw(qvFont* font, const std::u16string& text, std::uint32_t flags = 0, float wrap = 0.0f, float x = 0.0f) {
        qv_Text_DrawWideAt(font, text.c_str(), flags, x, 0.0f, wrap);
        return Queued();
    }
    // A glyph quad has six vertices, so taking the first of every six gives one colour per glyph,
    // in the same order as Lefts and Tops.
    static std::vector<std::uint32_t> Colours(const std::vector<Drawn>& drawn) {
        std::vector<std::uint32_t> out;
        for (const Drawn& d : drawn)
            for (std::size_t i = 0; i < d.vertices.size(); i += 6) out.push_back(d.vertices[i].colour);
        return out;
    }

private:
    std::vector<qvFont*> m_owned;
};

constexpr std::uint32_t kWhite = qv_2D_VertexColour(0xFFFFFFFFu);
constexpr std::uint32_t kRed = qv_2D_VertexColour(0xFFFF0000u);

TEST_F(TextWide, ColourMarkupPushesAndPops) {
    qvFont* font = SortedFont(10);
    // The markup adds no glyphs, so six letters give six colours; the pop brings back the white
    // that was in force before the push.
    EXPECT_EQ(Colours(Draw(font, u"AB@(PUSH_COL[255,0,0])CD@(POP_COL)EF")),
              (std::vector<std::uint32_t>{kWhite, kWhite, kRed, kRed, kWhite, kWhite}));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&kRed);
    EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{0xFF, 0, 0, 0xFF}));
    // The push with too few numbers changes no colour but is still swallowed as markup: just A and
    // B are drawn.
    EXPECT_EQ(Colours(Draw(font, u"A@(PUSH_COL[300,0])B")), (std::vector<std::uint32_t>{kWhite, kWhite})) << "two numbers";
    EXPECT_EQ(Colours(Draw(font, u"A@(PUSH_COL[300,0,-1])B")), (std::vector<std::uint32_t>{kWhite, qv_2D_VertexColour(0xFFFF00FFu)}))
        << "out of range becomes 255";
    // The text before pushed a colour without a pop, so it is popped here before the next text is
    // expected to start white.
    Draw(font, u"@(POP_COL)");
    EXPECT_EQ(Colours(Draw(font, u"A@C(1)B")), (std::vector<std::uint32_t>{kWhite, kRed})) << "a colour set for one run";
}

TEST_F(TextWide, FontMarkupFindsAliasesAndBaseNamesAndIgnoresTheRest) {
    qvFont* font = SortedFont(10);
    qvFont* small = SortedFont(4, "Fonts\\Small");
    // The lookup ignores case and spaces and drops the folder part, so this finds "Fonts\Small". B
    // is then 4 wide, which puts C at 10 + 4 = 14.
    std::vector<Drawn> drawn = Draw(font, u"A@(push_font[ s m a l l ])B@(POP_FONT)C");
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].command.heldImage, small->image);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 14}));
    EXPECT_EQ(Lefts(Draw(font, u"A@(PUSH_FONT[NOSUCH])B@(POP_FONT)C")), (std::vector<float>{0, 10, 20}))
        << "an unknown name and a pop of an empty stack change nothing";
    ASSERT_TRUE(qv_Font_AddAlias("tiny", "Small"));
    // The alias leads to the same font as its full name: the second letter stands at 4.
    EXPECT_EQ(Lefts(Draw(font, u"@(PUSH_FONT[tiny])AB@(POP_FONT)")), (std::vector<float>{0, 4}));
    const std::u16string longName(256, u'S');
    EXPECT_EQ(Lefts(Draw(font, u"@(PUSH_FONT[" + longName + u"])AB")), (std::vector<float>{0, 10})) << "names past 255 are refused";
}

TEST_F(TextWide, AtSigns) {
    qvFont* font = SortedFont(10);
    EXPECT_EQ(Lefts(Draw(font, u"@@(x)")).size(), 4u) << "'@', '(', 'x', ')'";
    // A lone '@' before an ordinary letter is drawn here, whereas metric text drops it.
    EXPECT_EQ(Lefts(Draw(font, u"a@b")).size(), 3u);
    const std::u16string open = u"@(" + std::u16string(1100, u'x');
    EXPECT_EQ(Lefts(Draw(font, open)).size(), 1102u) << "no ')' within 1023 characters: drawn as text";
}

TEST_F(TextWide, Breaking) {
    qvFont* font = SortedFont(10);
    // There is no space to break at, so the word is cut before the letter that would pass 45: four
    // letters take 40, a fifth 50.
    std::vector<Drawn> drawn = Draw(font, u"abcdefgh", 0, 45.0f);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 0, 10, 20, 30}));
    EXPECT_EQ(Tops(drawn)[4], 28.0f) << "height B x 1.4";

    EXPECT_EQ(qv_Text_CountLines(font, u"a\r\nb", 0, 0), 2);
    EXPECT_EQ(qv_Text_CountLines(font, u"a\n\nb", 0, 0), 3);
    // The seven characters need 70, so at 45 the text breaks at the space.
    EXPECT_EQ(qv_Text_CountLines(font, u"aaa bbb", 45, 0), 2);

    // Line-break mode 1: "ab(cd)." of wide characters may break only where neither side forbids it.
    qv_Text_SetLineBreakMode(1);
    // The font has no glyphs for the four characters above the ASCII range, yet each of them is
    // expected to draw a quad.
    const std::u16string text = u"\u4E00\u4E01(\u4E02\u4E03).";
    drawn = Draw(font, text, 0, 55.0f);
    const std::vector<float> tops = Tops(drawn);
    // One quad for each character is what lets the index of a glyph also be used as an index into
    // text below.
    ASSERT_EQ(tops.size(), 7u);
    int firstOfSecondLine = 0;
    while (firstOfSecondLine < 7 && tops[firstOfSecondLine] == tops[0]) ++firstOfSecondLine;
    // Shows that the text did wrap, and keeps the index inside the string for the checks that
    // follow.
    ASSERT_LT(firstOfSecondLine, 7);
    // A line may not begin with a full stop or a closing bracket, and the one before it may not
    // end with an opening bracket.
    EXPECT_NE(text[firstOfSecondLine], u'.');
    EXPECT_NE(text[firstOfSecondLine], u')');
    EXPECT_NE(text[firstOfSecondLine - 1], u'(');
    // The mode belongs to neither the font nor the draw call, so it is put back for later layouts.
    qv_Text_SetLineBreakMode(0);
}

TEST_F(TextWide, FitToWidthScalesTheTransform) {
    qvFont* font = SortedFont(10);
    const std::u16string twenty(20, u'a');  // 200 pixels
    float m[6] = {1, 0, 0, 1, 0, 0};
    struct Case {
        std::uint32_t flags;
        std::u16string text;
        float secondLeft, top;
    };
    // The scale is 100 / text width. Twenty letters give 100 / 200 = 0.5, so the second starts at
    // 5. Five letters are 50 wide: with FitEnlarge they double and the second starts at 20,
    // without it they keep their size and it stays at 10.
    const Case cases[] = {
        {kQvTextFlag_FitToWidth, twenty, 5, 0},
        {kQvTextFlag_FitToWidth | kQvTextFlag_FitVertically, twenty, 5, 0},
        {kQvTextFlag_FitToWidth | kQvTextFlag_FitEnlarge, std::u16string(5, u'a'), 20, 0},
        {kQvTextFlag_FitToWidth, std::u16string(5, u'a'), 10, 0},
    };
    for (const Case& c : cases) {
        qv_Font_LayoutText(font, c.text.c_str(), c.flags | kQvTextFlag_PlaceHeightB, m, -1, 100.0f, kQvTextMode_Draw, nullptr,
                           nullptr, 0, nullptr);
        const std::vector<Drawn> drawn = Queued();
        ASSERT_EQ(drawn.size(), 1u);
        // Vertex 6 opens the second quad, so its x is one scaled advance.
        EXPECT_FLOAT_EQ(drawn[0].vertices[6].x, c.secondLeft) << std::hex << c.flags;
        // Placed by height B, a glyph's top sits 20 above the pen line: the vertical scale shows there.
        const float scaleY = (c.flags & kQvTextFlag_FitVertically) ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].y, 20.0f * scaleY) << std::hex << c.flags;
    }
}

TEST_F(TextWide, ContinuationPlacesTheNextTextAfterTheLast) {
    qvFont* font = SortedFont(10);
    qv_Text_DisableContinuation(false);
    Draw(font, u"ab");
    // Draw passes x = 0 again, yet 'c' starts at 20, where "ab" ended.
    EXPECT_EQ(Lefts(Draw(font, u"cd")), (std::vector<float>{20, 30}));
    qv_Text_DisableContinuation(true);
    EXPECT_EQ(Lefts(Draw(font, u"ef")), (std::vector<float>{0, 10}));
}

TEST_F(TextWide, RubyIsCentredOverItsBaseAndTakesNoRoom) {
    qvFont* font = SortedFont(20);
    qvFont* ruby = SortedFont(6);
    qv_Font_SetRubyFont(font, ruby, 0.5f, 0.5f, 0.5f);
    const std::vector<Drawn> drawn = Draw(font, u"X@(RUBY)yy@(RUBY)Z");
    // X, the reading in the ruby font and Z each make a command; the reading follows its base in
    // the text.
    ASSERT_EQ(drawn.size(), 3u);
    // X at 0 (20 wide); yy laid out at 6 each is 12, times the ruby scale 0.5: 6, so centred at 7.
    EXPECT_EQ(drawn[0].vertices[0].x, 0.0f);
    ASSERT_EQ(drawn[1].vertices.size(), 12u);
    EXPECT_FLOAT_EQ(drawn[1].vertices[0].x, 7.0f);
    EXPECT_FLOAT_EQ(drawn[1].vertices[1].x - drawn[1].vertices[0].x, 3.0f) << "the ruby font's quad at half scale";
    // The line height is 24 and the raise 0.5, hence 12; negative y is up here.
    EXPECT_FLOAT_EQ(drawn[1].vertices[0].y, -12.0f) << "raised by line height x raise";
    EXPECT_EQ(drawn[2].vertices[0].x, 20.0f) << "Z follows X directly";
}

TEST_F(TextWide, FadesBoundsAndBoundsOnlyMode) {
    qvFont* font = SortedFont(10);
    // Two stops: full alpha at 0, falling to none at 1, as fractions of the wrap width.
    const float fade[4] = {0, 1, 1, 0};
    float m[6] = {1, 0, 0, 1, 0, 0};
    qv_Font_LayoutText(font, u"aaaaaa", 0, m, -1, 100.0f, kQvTextMode_Draw, nullptr, fade, 2, nullptr);
    const std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn[0].vertices.size(), 36u);
    // Vertex 30 opens the sixth glyph, halfway along the fade: 255 x 0.5 = 127.5, cut to 127.
    EXPECT_EQ(drawn[0].vertices[30].colour >> 24, 127u) << "x = 50 of a 100-pixel wrap";
    EXPECT_EQ(drawn[0].vertices[0].colour >> 24, 255u);

    float rect[4] = {};
    qv_Font_LayoutText(font, u"abc", 0, m, -1, 0.0f, kQvTextMode_Bounds, rect, nullptr, 0, nullptr);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(rect[2], 30.0f);
    // The height is that of the quad, 0.25 x 64 = 16, not height B (20) or the line height (24).
    EXPECT_EQ(rect[3], 16.0f);
    qv_Text_GetWideRect(rect, font, u"ab", 0, 0);
    EXPECT_EQ(rect[2], 20.0f);
    float width = 0, height = 0;
    // The last size belongs to the latest layout, so it is the 20 of "ab" and not the 30 of "abc"
    // before it.
    qv_Text_GetLastSize(&width, &height);
    EXPECT_EQ(width, 20.0f);
}

TEST_F(TextWide, BracketFontsAndMeasuring) {
    qvFont* font = SortedFont(10);
    qvFont* bracket = SortedFont(4);
    qv_Text_DrawTwoFonts(font, bracket, u"a{bb}c", 0, 0, 0, -1, 0, kQvTextMode_Draw, nullptr, nullptr);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 14, 18}));
    // 10 + 4 + 4 + 10 = 28: brackets add no width.
    EXPECT_EQ(qv_Text_MeasureTwoFontsWide(font, bracket, u"a{bb}c", 0), 28.0f);
    EXPECT_EQ(qv_Text_MeasureWide(font, u"abcdefgh", 0), 80.0f);
    // "aaaa" and the space already fill 50, so the bracketed part moves to a second line.
    EXPECT_EQ(qv_Text_CountLinesTwoFonts(font, bracket, u"aaaa {bb} c", 0, 50.0f), 2);
    // Line index 1 is the second line: 8 for bb, 10 for the space and 10 for c.
    EXPECT_EQ(qv_Text_GetLineWidthTwoFonts(font, bracket, u"aaaa {bb} c", 0, 50.0f, 1), 28.0f);
    EXPECT_EQ(qv_Text_FitCount(u"abcdef", font, 35.0f, 1), 3);
    int last = -1;
    float lastWidth = 0;
    // Called for what it leaves behind: the index of the last line, counted from 0, and its width.
    qv_Text_CountLines(font, u"a\nbcd", 0, 0);
    qv_Text_GetLastLineInfo(&last, &lastWidth);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(lastWidth, 30.0f);
}

TEST_F(TextWide, NarrowTextOfSortedFontsTakesTheWidePath) {
    qvFont* font = SortedFont(10);
    // The narrow call gives the same even spacing of 10, shifted by the x of 5.
    qv_DrawText(nullptr, font, "abc", 0, 5, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{5, 15, 25}));
    qvTextRect rect{};
    qv_Text_GetRect(&rect, font, "abcd", 0, 0);
    EXPECT_EQ(rect.width, 40);
}

TEST_F(TextWide, BadInput) {
    qvFont* font = SortedFont(10);
    qvFont* bare = qv_Font_Create();
    qv_Error_Reset();
    qv_Text_DrawWideAt(bare, u"abc", 0, 0, 0, 0);
    EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData);
    qv_Error_Reset();
    // The bracket font is checked before anything is queued, so even 'a', whose font is complete,
    // is not drawn.
    qv_Text_DrawTwoFonts(font, bare, u"a{b}", 0, 0, 0, -1, 0, kQvTextMode_Draw, nullptr, nullptr);
    EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData);
    EXPECT_TRUE(Queued().empty());
    qv_Font_Release(bare);

    std::u16string lines;
    // Far more breaks than the layout has lines for: the count stops at the limit instead of
    // growing with the text.
    for (int i = 0; i < 600; ++i) lines += u"a\n";
    EXPECT_EQ(qv_Text_CountLines(font, lines.c_str(), 0, 0), kQvTextLayoutLines);
    std::u16string runs;
    // Each repeat starts a new run with one glyph in it, so the number of glyphs drawn stands for
    // the number of runs kept.
    for (int i = 0; i < 1100; ++i) runs += u"a@C(1)";
    qv_Text_DrawWideAt(font, runs.c_str(), 0, 0, 0, 0);
    std::size_t glyphs = Lefts(Queued()).size();
    EXPECT_LE(glyphs, static_cast<std::size_t>(kQvTextLayoutRuns));
    EXPECT_GE(glyphs, static_cast<std::size_t>(kQvTextLayoutRuns - 1));
}

TEST_F(TextWide, ANullFontMeansTheDefaultFont) {
    qv_image_test::HeadlessGraphics graphics;
    qv_Text_DrawWideAt(nullptr, u"ab", 0, 0, 0, 0);
    const std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].command.heldImage, qv_Font_GetDefault()->image);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 8}));
    // Freed here, while graphics is still alive; that object is destroyed when the test returns.
    qv_Font_FreeDefault();
}

TEST_F(TextWide, TwoThreadsLayingOutAreSerialised) {
    qvFont* font = SortedFont(10);
    // Both threads share the font but have their own matrix and rectangle. Bounds mode queues
    // nothing, so the threads meet only in the layout itself.
    auto work = [font] {
        const float m[6] = {1, 0, 0, 1, 0, 0};
        float rect[4];
        for (int i = 0; i < 200; ++i)
            qv_Font_LayoutText(font, u"abc def ghi", 0, m, -1, 35.0f, kQvTextMode_Bounds, rect, nullptr, 0, nullptr);
    };
    std::thread other(work);
    work();
    // Joined before the final count, so that layout runs alone and the font is not released while
    // the other thread uses it.
    other.join();
    // Each word is 30 wide and the next would not fit in 35, so three lines.
    EXPECT_EQ(qv_Text_CountLines(font, u"abc def ghi", 35.0f, 0), 3);
}

}  // namespace qv_text_wide_test
