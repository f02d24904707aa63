// Metric-font text (kind 2): line pitch, vertical alignment, wrapping, single lines and the vertical
// placement of glyphs.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextMetric.h"
#include "tests/engine/graphics/data/font/text_test_support.h"

namespace qv_text_metric_test {

// Draws short texts in a metric font whose heights all differ and compares where the glyphs land.
// MetricFont builds on TableFont, so the base class releases the result. Queued empties the
// display's lists, so each check sees just the draws made since the one before, and Lefts and Tops
// reduce them to one x and one y for a glyph. Line counts and the end position come from separate
// calls.
class TextMetric : public qv_text_test::TextTest {
protected:
    // A metric font: every printable code 10 pixels wide and 16 high on the page, height B 20.
    qvFont* MetricFont() {
        qvFont* font = TableFont(4, 10);
        font->kind = kQvFontKind_Metric;
        font->heightA = 8;
        font->heightB = 20;
        font->heightC = 12;
        font->descent = 4;
        font->lineHeight = 24;
        for (int c = 32; c < 127; ++c) font->glyphs[c].verticalOffset = 5;
        font->glyphs[' '].u1 = font->glyphs[' '].u0;  // a space has no quad, only its advance
        font->glyphs[' '].width = 5;
        return font;
    }
};

TEST_F(TextMetric, LinesAreHeightBTimesOnePointFourApartAndAlignAsAWhole) {
    qvFont* font = MetricFont();
    // The pitch comes from height B, 20 x 1.4 = 28, and not from the line height 24.
    qv_DrawText(nullptr, font, "ab\ncd", 0, 0, 100, -1, 0, nullptr, 0);
    EXPECT_EQ(Tops(Queued()), (std::vector<float>{100, 100, 128, 128}));
    // CR LF counts as one break, so there are still two lines. The first top is 100 - 28 - 20 - 16
    // = 36.
    qv_DrawText(nullptr, font, "ab\r\ncd", kQvTextFlag_AlignBottom, 0, 100, -1, 0, nullptr, 0);
    EXPECT_EQ(Tops(Queued()), (std::vector<float>{36, 36, 64, 64}))
        << "the text lifted by 28 + 20, each glyph by its own height (16) as 0x10 alone places it";
    EXPECT_EQ(qv_Text_CountLinesMetric(font, "a\n\nb", 0, 0), 3);
}

TEST_F(TextMetric, WrappedLinesDropTheirBreakSpaceAndLongWordsBreakBeforeTheOverflow) {
    qvFont* font = MetricFont();
    // aaa and the space take 35; with bbb the line would reach 65, over the 50 allowed, so it
    // breaks at the space.
    qv_Text_DrawMetric(font, "aaa bbb", 0, 0, 0, -1, 50);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 0, 10, 20}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 28, 28, 28}));

    // Four letters fill 40 of 45 and a fifth would reach 50, so 'e' opens the second line.
    qv_Text_DrawMetric(font, "abcdefg", 0, 0, 0, -1, 45);
    drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 0, 10, 20}));
    EXPECT_EQ(qv_Text_CountLinesMetric(font, "abcdefg", 0, 45), 2);
}

TEST_F(TextMetric, ALineIndexDrawsThatLineWhereItBelongs) {
    qvFont* font = MetricFont();
    qv_Text_DrawMetric(font, "ab\ncd\nef", 0, 7, 0, 1, 0);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{7, 17}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{28, 28}));
    float x = 0, y = 0;
    qv_Font_GetMetricEndPosition(&x, &y);
    // Three lines of 28 make 84, though only one was drawn.
    EXPECT_EQ(y, 84.0f) << "every line still advances";
}

TEST_F(TextMetric, TheFirstPlacementFlagInTestOrderWins) {
    qvFont* font = MetricFont();
    // In the paired rows the second flag opens the next row, so the rows form a chain that fixes
    // the whole test order.
    struct Case {
        std::uint32_t flags;
        // Several placements start from 100 - 5 = 95 and add a metric: half of height B gives 95 +
        // 10 = 105, the descent 95 - 4 = 91. Half the line height is taken from the pen itself:
        // 100 - 12 = 88.
        float top;
    };
    // Offset 5, vertical scale 1, pen y 100.
    const Case cases[] = {
        {0, 100},
        {kQvTextFlag_PlaceBaseline | kQvTextFlag_PlaceHalfHeightB, 95},
        {kQvTextFlag_PlaceHalfHeightB | kQvTextFlag_PlaceHeightA, 105},
        {kQvTextFlag_PlaceHeightA | kQvTextFlag_PlaceHalfHeightA, 103},
        {kQvTextFlag_PlaceHalfHeightA | kQvTextFlag_PlaceHalfLine, 99},
        {kQvTextFlag_PlaceHalfLine | kQvTextFlag_PlaceHeightB, 88},
        {kQvTextFlag_PlaceHeightB | kQvTextFlag_PlaceHeightC, 115},
        {kQvTextFlag_PlaceHeightC | kQvTextFlag_PlaceDescent, 107},
        {kQvTextFlag_PlaceDescent | kQvTextFlag_PlaceHalfHeightC, 91},
        {kQvTextFlag_PlaceHalfHeightC, 101},
        {kQvTextFlag_AlignBottom, 64},  // alone: the glyph lifted by its height (16), the text by its line (20)
    };
    for (const Case& c : cases) {
        qv_Text_DrawMetric(font, "a", c.flags, 0, 100, -1, 0);
        const std::vector<float> tops = Tops(Queued());
        ASSERT_EQ(tops.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(tops[0], c.top) << std::hex << c.flags;
    }
}

TEST_F(TextMetric, ColourCodesStartRunsAndAnEmptyGlyphTableDrawsNothing) {
    qvFont* font = MetricFont();
    // A colour code starts a new command but does not move the pen. Code -1 returns to the font's
    // first colour.
    qv_Text_DrawMetric(font, "a@C(1)b@C(-1)c", 0, 0, 0, -1, 0);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].vertices[0].colour, qv_2D_VertexColour(0xFFFF0000u));
    EXPECT_EQ(drawn[2].vertices[0].colour, qv_2D_VertexColour(font->colours[0]));
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20}));

    // '@@' draws one '@', the '@' before y is dropped, and the unknown code Q vanishes with its
    // brackets.
    qv_Text_DrawMetric(font, "@@x@y@Q(zz)w", 0, 0, 0, -1, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 20, 30})) << "'@', x, y and w";

    qvFont* bare = qv_Font_CreateInSlot(6, 0);
    bare->kind = kQvFontKind_Metric;
    qv_Text_DrawMetric(bare, "abc", 0, 0, 0, -1, 0);
    EXPECT_TRUE(Queued().empty());
    qv_Font_Release(bare);
}

}  // namespace qv_text_metric_test
