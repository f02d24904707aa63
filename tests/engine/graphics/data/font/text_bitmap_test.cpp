// Narrow text with table fonts: alignment, tabs, inline codes, wrapping, the shadow pass, vertices and
// their commands, the formatting calls and measuring.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "tests/engine/graphics/data/font/text_test_support.h"

namespace qv_text_bitmap_test {

using qv_text_test::Drawn;
using TextBitmap = qv_text_test::TextTest;

// Draws strings with table fonts and compares the queued geometry with positions worked out by
// hand. TableFont takes the font slot, which @F(n) codes refer to, and the advance given to its
// glyphs; its rows are 10 high. Queued() hands over the draws made since its previous call, so
// several draws can follow each other in one test, and Lefts and Tops reduce them to one
// coordinate per glyph. Tests change glyph widths, spacing or colours on the font before drawing.
TEST_F(TextBitmap, RightAndCentreAlignmentAnchorOnTheStartX) {
    qvFont* font = TableFont(1, 10);
    qv_DrawText(nullptr, font, "AB", kQvTextFlag_AlignRight, 100, 0, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    EXPECT_EQ(drawn[0].vertices[0].x, 80.0f);
    // Vertices 6 to 11 belong to B and the second of a glyph's six is its top-right corner, so
    // index 7 is the right edge: 100 - 20 + 20 = 100.
    EXPECT_EQ(drawn[0].vertices[7].x, 100.0f) << "the right edge of B";

    qv_DrawText(nullptr, font, "ABC", kQvTextFlag_AlignCentre, 100, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{85, 95, 105})) << "floor(30 / 2) to the left";
}

TEST_F(TextBitmap, TabsMoveToTheNextStopOfFourSpaces) {
    qvFont* font = TableFont(1, 10);
    font->glyphs[' '].width = 5;  // tab stops every 20 pixels
    qv_DrawText(nullptr, font, "a\tb", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 20}));
    // The pen stands at 20, exactly on a stop, and a tab still moves on to the next one, 40.
    qv_DrawText(nullptr, font, "aa\tb", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 40}));
}

TEST_F(TextBitmap, InlineCodes) {
    qvFont* font = TableFont(1, 10);
    struct Case {
        const char* text;
        std::vector<float> lefts;
    };
    // Expected left edges, one per drawn glyph, so the list's length also checks how many
    // characters survive the parsing.
    const Case cases[] = {
        {"@@", {0}},            // one '@'
        {"@x", {0}},            // only the x
        {"a@C(3)b", {0, 10}},   // the code draws nothing
        {"a@J(50)b", {0, 50}},  // jump from the line start
        {"@Q(z)", {0, 10, 20, 30}},  // no code: the '@' goes, "Q(z)" is drawn
    };
    for (const Case& c : cases) {
        qv_DrawText(nullptr, font, c.text, 0, 0, 0, -1, 0, nullptr, 0);
        EXPECT_EQ(Lefts(Queued()), c.lefts) << c.text;
    }

    qv_DrawText(nullptr, font, "a@C(3)b", 0, 0, 0, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    // A colour code does not split the run: both glyphs share one draw, with b starting at vertex
    // 6.
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    EXPECT_EQ(drawn[0].vertices[0].colour, qv_2D_VertexColour(0xFFFFFFFFu));
    EXPECT_EQ(drawn[0].vertices[6].colour, qv_2D_VertexColour(0xFF000000u)) << "colour set 3 is black";
}

TEST_F(TextBitmap, FontCodesStartRunsAndAnEmptySlotMeansTheDefaultFont) {
    qvFont* font = TableFont(1, 10);
    qvFont* wide = TableFont(2, 20);
    // Slot 7 was never filled. The pen goes 0 + 10 for a, then twice 20 for the b's, which puts c
    // at 50.
    qv_DrawText(nullptr, font, "a@F(2)bb@F(7)c", 0, 0, 0, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].command.heldImage, font->image);
    EXPECT_EQ(drawn[1].command.heldImage, wide->image);
    EXPECT_EQ(drawn[2].command.heldImage, qv_Font_GetDefault()->image);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 30, 50})) << "each run continues where the last one ended";
}

TEST_F(TextBitmap, WrappingBreaksAtSpacesAndInsideOverlongWords) {
    qvFont* font = TableFont(1, 10);
    font->glyphs[' '].width = 5;
    font->lineSpacing = 2;
    // "aaa bbb" would take 30 + 5 + 30 = 65 of the 50 allowed, so each word gets its own line, 10
    // + 2 = 12 below the last.
    qv_DrawText(nullptr, font, "aaa bbb ccc", 0, 0, 0, -1, 50, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 0, 10, 20, 0, 10, 20})) << "no space drawn at a break";
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 12, 12, 12, 24, 24, 24}));

    // Five glyphs fill the 50 exactly and still fit; the sixth opens the next line.
    qv_DrawText(nullptr, font, "abcdefgh", 0, 0, 0, -1, 50, nullptr, 0);
    drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 40, 0, 10, 20}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 0, 0, 12, 12, 12}));
}

TEST_F(TextBitmap, TheShadowIsDrawnFirstInItsColoursAndIgnoresColourCodes) {
    qvFont* font = TableFont(1, 10);
    // The shadow is the same text moved by 6 in x and y, from (10, 20) to (16, 26). Vertex 6 is
    // the first of b, which follows the colour code: black in the shadow, red in the text itself.
    qv_DrawText(nullptr, font, "a@C(1)b", kQvTextFlag_Shadow, 10, 20, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].vertices[0].x, 16.0f);
    EXPECT_EQ(drawn[0].vertices[0].y, 26.0f);
    EXPECT_EQ(drawn[0].vertices[6].colour, qv_2D_VertexColour(0xC8000000u));
    EXPECT_EQ(drawn[1].vertices[0].x, 10.0f);
    EXPECT_EQ(drawn[1].vertices[6].colour, qv_2D_VertexColour(0xFFFF0000u));
}

TEST_F(TextBitmap, SixVerticesPerGlyphInOneTriangleListPerRun) {
    qvFont* font = TableFont(1, 8);
    // With index -1 each corner takes its own entry of colours.
    font->colourIndex = -1;
    font->colours[0] = 0x80102030u;  // top-left
    font->colours[1] = 0x81112131u;  // top-right
    font->colours[2] = 0x82122232u;  // bottom-left
    font->colours[3] = 0x83132333u;  // bottom-right
    qvFontGlyph& g = font->glyphs['Q'];
    g.v0 = 0.25f;
    g.v1 = 0.5f;
    qv_DrawText(nullptr, font, "Q", 0, 4, 6, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = qv_text_test::TextTest::Queued();
    ASSERT_EQ(drawn.size(), 1u);
    const qv2DCommand& c = drawn[0].command;
    EXPECT_EQ(c.kind, kQv2DKind_Triangles);
    EXPECT_EQ(c.primitiveCount, 2u);
    EXPECT_EQ(c.heldImage, font->image);
    const std::vector<qv2DVertexTextured>& v = drawn[0].vertices;
    ASSERT_EQ(v.size(), 6u);
    // The truncated part is 0 here, so the bottom edge lies half of 1/64 below v1: 0.5 + 0.0078125
    // = 0.5078125.
    const float bottomV = 0.5f - std::trunc(0.5f - 0.5f / 64) + 0.5f / 64;
    // Two triangles, top-left, top-right, bottom-right and top-left, bottom-right, bottom-left, so
    // the colour entries appear in the order 0, 1, 3, 0, 3, 2.
    const struct {
        float x, y, u, v;
        std::uint32_t argb;
    } expected[6] = {{4, 6, g.u0, 0.25f, 0x80102030u},  {12, 6, g.u1, 0.25f, 0x81112131u}, {12, 16, g.u1, bottomV, 0x83132333u},
                     {4, 6, g.u0, 0.25f, 0x80102030u},  {12, 16, g.u1, bottomV, 0x83132333u}, {4, 16, g.u0, bottomV, 0x82122232u}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i].v) << i;
        EXPECT_EQ(v[i].colour, qv_2D_VertexColour(expected[i].argb)) << i;
    }
    // Looks at the raw bytes, because the comparisons above go through qv_2D_VertexColour and
    // would not notice a wrong channel order in it.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v[0].colour);
    EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{0x10, 0x20, 0x30, 0x80}))
        << "R, G, B, A in memory";
}

TEST_F(TextBitmap, FormattedTextKeepsAtMostItsBuffer) {
    qvFont* font = TableFont(1, 1);
    // The longest text that fits whole, and one that is cut to the same 1023 characters.
    for (std::size_t length : {1023u, 1500u}) {
        qv_DrawTextf(nullptr, font, "%s", 0, 0, 0, 0, std::string(length, 'a').c_str());
        std::size_t glyphs = 0;
        for (const Drawn& d : Queued()) glyphs += d.vertices.size() / 6;
        EXPECT_EQ(glyphs, 1023u) << length;
    }
}

TEST_F(TextBitmap, BadInputDrawsNothingAndKeepsGoing) {
    qvFont* font = TableFont(1, 10);
    // Null text returns the y it was given, 77.
    EXPECT_EQ(qv_DrawText(nullptr, font, nullptr, 0, 5, 77, -1, 0, nullptr, 0), 77);
    // Slot 3 is occupied, so @F(3) does not fall back to the default font; b has no glyphs to draw
    // and advances 0, leaving c at 10.
    qvFont* empty = qv_Font_CreateInSlot(3, 0);
    empty->kind = kQvFontKind_Table;
    qv_DrawText(nullptr, font, "a@F(3)b@F(1)c", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10})) << "the run without glyph table draws nothing";
    qv_Font_Release(empty);
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    qv_DrawText(nullptr, font, "a\xC8" "b", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10})) << "a byte past the table draws nothing and advances 0";
}

TEST_F(TextBitmap, TextOfMoreThanThirtyOneRunsDrawsItsFirstThirtyOne) {
    TableFont(1, 10);
    std::string text;
    // Every code starts a run, even the one at the very beginning, so the text holds 41 runs, the
    // first without characters.
    for (int i = 0; i < 40; ++i) text += "@F(1)x";
    qv_DrawText(nullptr, qv_Font_Get(1), text.c_str(), 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()).size(), 30u) << "the first run is empty, 30 more hold one x each";
}

TEST_F(TextBitmap, MeasuringFollowsTheDrawingRules) {
    qvFont* font = TableFont(1, 10);
    qv_2D_SetScale(2.0f, 1.0f);
    EXPECT_EQ(qv_Text_MeasureWidth(font, "ab@C(1)@@", 0), 30.0f) << "unscaled";
    // The result is where the pen ends, not the widest point reached: ab gets to 20, the jump goes
    // back to 5, and c ends at 15.
    EXPECT_EQ(qv_Text_MeasureWidth(font, "ab@J(5)c", 0), 15.0f);
    qvFont* wide = TableFont(2, 20);
    EXPECT_EQ(qv_Text_MeasureWidth(font, "a@F(2)b", 0), 30.0f);
    // The braces switch to the second font and take no width themselves: 10 + 20 + 10.
    EXPECT_EQ(qv_Text_MeasureTwoFonts(font, wide, "a{b}c", 0), 40.0f);
    qv_2D_SetScale(1.0f, 1.0f);

    qvTextRect rect{};
    qv_Text_GetRect(&rect, font, "AB", 0, 0);
    EXPECT_EQ(rect.x, 0);
    // One more than the text in each direction, 20 + 1 and 10 + 1; the shadow's offset of 6 then
    // makes the width 27.
    EXPECT_EQ(rect.width, 21);
    EXPECT_EQ(rect.height, 11);
    qv_Text_GetRect(&rect, font, "AB", kQvTextFlag_Shadow, 0);
    EXPECT_EQ(rect.width, 27) << "the shadow widens it";
    EXPECT_TRUE(Queued().empty()) << "measuring queues nothing";
}

}  // namespace qv_text_bitmap_test
