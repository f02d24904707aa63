// Fonts as objects: slots, the name and alias registries, release, clones, glyph tables, advances and
// styles.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "tests/engine/graphics/data/font/font_test_support.h"

namespace qv_font_object_test {

using qv_font_test::FontTest;

// A kind-4 font with the glyphs of codes, each of the width given.
qvFont* RuntimeFont(std::initializer_list<std::pair<std::uint32_t, float>> glyphs) {
    // qv_Font_Create takes a place in the slot table, so every font made here must be released by
    // its test.
    qvFont* font = qv_Font_Create();
    // Insertion returns null for a code already present, so the list must not repeat one. The
    // width is written at once because a later insertion may grow the table and move the records.
    for (const auto& g : glyphs) qv_Font_InsertGlyph(font, g.first, -1)->width = g.second;
    return font;
}

// Loads a font with the single glyph 'A', 7 wide, into slot 3. The image is not marked as pending,
// so the font is complete on return, and the caller owns its one reference.
qvFont* LoadSmall(const char* name = "Fonts\\Small") {
    const qv_font_test::Block block = qv_font_test::SortedBlock(8, {}, {{0, 0.1f, 0, 0.2f, 7, 0, 0, 'A', 0}});
    return qv_Font_LoadFromImage(name, 3, qv_font_test::AtlasWith(block));
}

using FontObject = FontTest;

TEST_F(FontObject, LoadedFontsAreFoundByBaseNameAndAliasAndGoAtTheLastRelease) {
    qvFont* font = LoadSmall();
    ASSERT_NE(font, nullptr);
    // Names are stored in upper case, and the base name is what follows the last separator.
    EXPECT_EQ(font->name, "FONTS\\SMALL");
    EXPECT_EQ(font->baseName, "SMALL");
    EXPECT_EQ(qv_Font_Get(3), font);
    // The lookup reduces its argument to a base name too, so a different folder, a forward slash
    // and lower case all still match.
    EXPECT_EQ(qv_Font_FindByName("other/small"), font);
    EXPECT_TRUE(qv_Font_IsRegistered("x\\SMALL"));
    EXPECT_TRUE(qv_Font_AddAlias("title", "Fonts\\Small"));
    EXPECT_EQ(qv_Font_FindByAlias("TITLE"), font);
    // An alias is refused when no registered font has the target name.
    EXPECT_FALSE(qv_Font_AddAlias("other", "Fonts\\Missing"));

    // Raised by hand to stand for another holder; the font must stay registered until the count
    // reaches zero.
    ++font->referenceCount;  // a second user
    qv_Font_Release(font);
    EXPECT_EQ(qv_Font_FindByName("Small"), font) << "one reference remains";
    qv_Font_Release(font);
    EXPECT_EQ(qv_Font_Get(3), nullptr);
    EXPECT_FALSE(qv_Font_IsRegisteredBaseName("SMALL"));
    EXPECT_EQ(qv_Font_FindByAlias("title"), nullptr) << "no alias outlives its font";
}

TEST_F(FontObject, AnOverlongBaseNameFindsNothingRatherThanACutOne) {
    // A name of 259 characters is still found, while one more is too many. With every character
    // the same, cutting the longer name to 259 would give exactly the registered name and wrongly
    // find this font.
    const std::string base(259, 'Q');
    qvFont* font = qv_Font_Create();
    qv_Font_SetName(font, ("Fonts\\" + base).c_str());
    // A font from qv_Font_Create is not in the name registry by itself; the name has to be set
    // first, then registered.
    qv_Font_Register(font);
    EXPECT_EQ(qv_Font_FindByName(base.c_str()), font);
    EXPECT_EQ(qv_Font_FindByName((base + "Q").c_str()), nullptr);
    EXPECT_FALSE(qv_Font_IsRegistered((base + "Q").c_str()));
    qv_Font_Release(font);
}

TEST_F(FontObject, SlotsRunOutAfterThirtyTwoFonts) {
    std::vector<qvFont*> fonts;
    for (int i = 0; i < kQvFontSlotCount; ++i) fonts.push_back(qv_Font_Create());
    // Slots are handed out from the lowest free one upwards.
    for (int i = 0; i < kQvFontSlotCount; ++i) EXPECT_EQ(fonts[static_cast<std::size_t>(i)]->slot, i);
    EXPECT_EQ(qv_Font_Create(), nullptr);
    // Works although the table is full, because slot 40 lies past its end and takes no entry.
    qvFont* outside = qv_Font_CreateInSlot(40, 0);
    EXPECT_EQ(outside->slot, 40);
    EXPECT_EQ(qv_Font_Get(40), nullptr) << "a slot past the table is kept only in the record";
    qv_Font_Release(outside);
    qv_Font_Release(fonts[7]);
    // The one freed slot is reused.
    EXPECT_EQ(qv_Font_Create()->slot, 7);
    // The fonts are fetched from the table and not from the vector, whose entry 7 still points to
    // the font released above.
    for (int i = 0; i < kQvFontSlotCount; ++i) qv_Font_Release(qv_Font_Get(i));
}

// A clone shares the image and glyphs of its source and holds a reference on it, so releasing the
// clone must free neither.
TEST_F(FontObject, AClonesReleaseLeavesItsSourceWhole) {
    qvFont* source = LoadSmall();
    qvFont* clone = qv_Font_Clone("Small", 5);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->source, source);
    // One reference from the load and one from the clone.
    EXPECT_EQ(source->referenceCount, 2);
    EXPECT_EQ(clone->image, source->image);
    EXPECT_EQ(clone->glyphCount, 1);
    EXPECT_EQ(qv_Font_FindByName("Small"), source) << "the clone is not registered";
    // The address is kept to see that the glyph array has been neither replaced nor dropped once
    // the clone is gone.
    const qvFontGlyph* glyphs = source->glyphs;
    qv_Font_Release(clone);
    EXPECT_EQ(source->referenceCount, 1);
    EXPECT_EQ(source->glyphs, glyphs);
    ASSERT_NE(qv_Font_FindGlyph(source, 'A'), nullptr);
    EXPECT_EQ(qv_Font_FindGlyph(source, 'A')->width, 7.0f);
    EXPECT_NE(source->image, nullptr);
    EXPECT_EQ(qv_Font_Clone("Missing", 6), nullptr);
    qv_Font_Release(source);
}

TEST_F(FontObject, GlyphLookUpAndMissingFonts) {
    qvFont* empty = qv_Font_Create();
    EXPECT_EQ(qv_Font_FindGlyph(empty, 'a'), nullptr);
    // Clears any earlier error, so the code read below must come from the lookup on a null font.
    qv_Error_Reset();
    EXPECT_EQ(qv_Font_FindGlyph(nullptr, 'a'), nullptr);
    EXPECT_EQ(qv_LastError(), kQvFontError_NoFont);
    // Removal reports failure through its return value, unlike the lookup, which returns null and
    // sets the last error.
    EXPECT_EQ(qv_Font_RemoveGlyph(nullptr, 'a'), kQvFontError_NoFont);
    EXPECT_EQ(qv_Font_GetGlyphCount(nullptr), 0);

    qvFont* table = qv_Font_CreateInSlot(2, 128);
    // A nonzero right edge is enough for a slot to count as used; the width is still 0.
    table->glyphs[65].u1 = 0.5f;
    EXPECT_TRUE(qv_Font_HasGlyph(table, 65));
    EXPECT_FALSE(qv_Font_HasGlyph(table, 66)) << "an empty slot";
    EXPECT_FALSE(qv_Font_HasGlyph(table, 200)) << "past a 128-slot table";
    EXPECT_EQ(qv_Font_GetAdvance(table, 200, 0), 0.0f);
    EXPECT_TRUE(qv_Font_IsGlyphSlotUsed(table, 65));
    // 128 is the first index past the table, so this checks the upper bound itself.
    EXPECT_FALSE(qv_Font_IsGlyphSlotUsed(table, 128));
    EXPECT_TRUE(qv_Font_HasGlyphs(table, u"AAA"));
    // Every character must be present: 'A' is, 'B' is not.
    EXPECT_FALSE(qv_Font_HasGlyphs(table, u"AB"));
    qv_Font_Release(table);
    qv_Font_Release(empty);
}

TEST_F(FontObject, InsertionKeepsCodesSortedAndGrowsByRowsOfSixtyFour) {
    qvFont* font = qv_Font_Create();
    ASSERT_TRUE(qv_Font_SetGlyphCapacity(font, 128));
    // The count is set to zero by hand so that insertion starts from an empty table with room for
    // 128 records.
    font->glyphCount = 0;
    // Inserts 1000, 998 and so on down to 746. Each code is lower than all before it, so every
    // insertion has to shift the whole table.
    for (std::uint32_t code = 0; code < 128; ++code) ASSERT_NE(qv_Font_InsertGlyph(font, 1000 - 2 * code, -1), nullptr);
    EXPECT_EQ(font->glyphCapacity, 128);

    const std::vector<qvFontGlyph> before(font->glyphs, font->glyphs + font->glyphCount);
    // The table is exactly full here. A duplicate must be noticed before anything is shifted or
    // grown, which the byte comparison below confirms.
    EXPECT_EQ(qv_Font_InsertGlyph(font, 1000, -1), nullptr) << "an existing code";
    ASSERT_EQ(font->glyphCount, 128);
    EXPECT_EQ(std::memcmp(before.data(), font->glyphs, before.size() * sizeof(qvFontGlyph)), 0);

    // 801 is odd and falls between 800 and 802, so this insertion lands inside the table as well
    // as forcing it to grow.
    qvFontGlyph* added = qv_Font_InsertGlyph(font, 801, -1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->flags, kQvGlyphFlag_Inserted);
    // 128 + 64: growth adds one row of 64.
    EXPECT_EQ(font->glyphCapacity, 192);
    EXPECT_EQ(font->glyphCount, 129);
    for (int i = 0; i + 1 < font->glyphCount; ++i) ASSERT_LT(font->glyphs[i].code, font->glyphs[i + 1].code);
    EXPECT_EQ(qv_Font_FindGlyph(font, 801)->code, 801u);

    EXPECT_EQ(qv_Font_RemoveGlyph(font, 801), 0);
    EXPECT_EQ(qv_Font_FindGlyph(font, 801), nullptr);
    EXPECT_EQ(qv_Font_RemoveGlyph(font, 801), 0) << "absent";
    // 746 is the lowest code and 1000 the highest, already taken by another glyph. That glyph is
    // removed, 128 - 1 = 127, and the recoded one must move from the front to the end to keep the
    // order.
    ASSERT_EQ(qv_Font_SetGlyphCode(font, qv_Font_FindGlyph(font, 746), 1000), 0);
    EXPECT_EQ(font->glyphCount, 127) << "the glyph that had the new code went";
    EXPECT_EQ(font->glyphs[font->glyphCount - 1].code, 1000u);
    EXPECT_EQ(qv_Font_FindGlyph(font, 746), nullptr);
    qv_Font_Release(font);
}

TEST_F(FontObject, MissingCharactersMapToTheFirstStandInTheFontHas) {
    struct Case {
        std::initializer_list<std::pair<std::uint32_t, float>> glyphs;
        std::uint32_t asked, expected;
    };
    const Case cases[] = {
        {{{'x', 1}}, 'x', 'x'},
        {{{'m', 1}, {'z', 1}}, 0x4E00, 'm'},
        {{{'m', 1}, {'0', 1}, {0x2022, 1}}, 0x4E00, 0x2022},
        {{{'z', 1}}, 0x4E00, 0x4E00},
    };
    for (const Case& c : cases) {
        qvFont* font = RuntimeFont(c.glyphs);
        EXPECT_EQ(qv_Font_MapMissingChar(font, c.asked), c.expected) << std::hex << c.asked;
        qv_Font_Release(font);
    }
}

TEST_F(FontObject, AddMissingGlyphCopiesOnlyWhatTheTargetLacks) {
    qvFont* target = RuntimeFont({{'a', 1}, {'c', 1}});
    qvFont* source = RuntimeFont({{'b', 1}, {'c', 1}});
    // The last argument, when set, suppresses the copy, although the source has 'b' and the target
    // lacks it.
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'b', 1), nullptr) << "skipped";
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'c', 0), nullptr) << "already there";
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'd', 0), nullptr) << "the source lacks it";
    ASSERT_NE(qv_Font_AddMissingGlyph(target, source, 'b', 0), nullptr);
    // The copy goes to its sorted place between 'a' and 'c', not to the end.
    EXPECT_EQ(target->glyphs[1].code, static_cast<std::uint32_t>('b'));
    qv_Font_Release(source);
    qv_Font_Release(target);
}

TEST_F(FontObject, AdvancesFollowTheFlagsSpacingAndBothScales) {
    // The horizontal 2D scale of 2 doubles every advance below.
    qv_2D_SetScale(2.0f, 1.0f);
    qvFont* font = RuntimeFont({{'7', 5}, {'a', 6}, {'b', 10}});
    font->widestDigit = 9;
    font->widestGlyph = 11;
    qv_Font_FindGlyph(font, 'a')->bearing = 3;
    struct Case {
        const char* what;
        std::uint32_t code, flags;
        float letterSpacing, horizontalScale, expected;
    };
    // With the 2D scale of 2: a fixed-width digit takes the widest digit, 9 * 2 = 18; 'a' adds its
    // bearing, (6 + 3) * 2 = 18; monospace takes the widest glyph, 11 * 2 = 22. Letter spacing is
    // added before both scales: (10 + 2) * 1.5 * 2 = 36. A missing glyph gives 0 even with letter
    // spacing set.
    const Case cases[] = {
        {"fixed-width digit", '7', kQvTextFlag_FixedWidthDigits, 0, 1, 18},
        {"the digit flag leaves letters", 'b', kQvTextFlag_FixedWidthDigits, 0, 1, 20},
        {"kind 4 adds the bearing", 'a', 0, 0, 1, 18},
        {"monospace", 'b', kQvTextFlag_Monospace, 0, 1, 22},
        {"spacing and scales", 'b', 0, 2, 1.5f, 36},
        {"no glyph", 'q', 0, 2, 1, 0},
    };
    for (const Case& c : cases) {
        font->letterSpacing = c.letterSpacing;
        font->horizontalScale = c.horizontalScale;
        EXPECT_FLOAT_EQ(qv_Font_GetAdvance(font, c.code, c.flags), c.expected) << c.what;
    }
    // The loop leaves the last case's spacing of 2 in the font, which would add to the advances
    // below.
    font->letterSpacing = 0;
    font->horizontalScale = 1;
    // 6 * 2 = 12, where qv_Font_GetAdvance gives 18 for the same glyph.
    EXPECT_FLOAT_EQ(qv_Font_GetCharAdvance(font, 'a', 0), 12) << "without the bearing";
    EXPECT_FLOAT_EQ(qv_Font_GetGlyphAdvance(font, '7'), 10);
    qv_Font_Release(font);
}

TEST_F(FontObject, WidestDigitAndGlyphAreComputedOnlyWhereUnknown) {
    qvFont* font = RuntimeFont({{'1', 4}, {'8', 6}, {'W', 9}, {'~', 20}});
    qv_Font_UpdateWidths(font);
    EXPECT_EQ(font->widestDigit, 6);
    // '~' is code 126, outside the measured range, so its width of 20 is ignored and 'W' decides.
    EXPECT_EQ(font->widestGlyph, 9) << "measured over codes 32..95";
    // Smaller than the true 6, so recomputing would show. A nonzero value counts as known and is
    // kept.
    font->widestDigit = 2;
    qv_Font_UpdateWidths(font);
    EXPECT_EQ(font->widestDigit, 2);
    qv_Font_Release(font);
}

TEST_F(FontObject, ColourSetsStartAsTheTableSays) {
    struct Row {
        int index;
        std::uint32_t colour;
    };
    // The alpha is in the top byte, so entry 4 is a partly transparent black and entry 10 is fully
    // transparent.
    const Row rows[] = {{0, 0xFFFFFFFFu}, {1, 0xFFFF0000u}, {3, 0xFF000000u}, {4, 0xC8000000u},
                        {8, 0xFFFF00FFu}, {9, 0xFFFFFFFFu}, {10, 0u},         {31, 0xFF000000u}};
    for (const Row& row : rows) {
        const qvFontColourSet& set = qv_Font_GetColourSet(row.index);
        for (std::uint32_t c : set.colours) EXPECT_EQ(c, row.colour) << row.index;
        EXPECT_EQ(set.blendMode, 0u);
    }
}

TEST_F(FontObject, ColourSettersWorkOnTheColoursInUse) {
    qvFont* font = qv_Font_Create();
    qv_Font_SetColourSet(12, 0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 3);
    // For other kinds the call stores the index and leaves the font's own colours white.
    EXPECT_EQ(qv_Font_SetColourIndex(font, 12), 0);
    EXPECT_EQ(font->colours[0], 0xFFFFFFFFu) << "only metric fonts copy the set";
    qv_Font_SetAlpha(font, 0.5f);
    EXPECT_EQ(font->colourIndex, -1);
    // The alpha change starts from the colours in use, here set 12, and copies them into the font
    // with a new top byte: 0.5 * 255 = 127.5, cut to 0x7F. The index becomes -1 because the font
    // no longer follows a set. The blend mode of the set comes along too.
    EXPECT_EQ(font->colours[0], 0x7F223344u);
    EXPECT_EQ(font->colours[3], 0x7FEEFF00u);
    EXPECT_EQ(font->blendMode, 3u);

    font->kind = kQvFontKind_Metric;
    // The call returns the index held before, the -1 left by the alpha change.
    EXPECT_EQ(qv_Font_SetColourIndex(font, 4), -1);
    EXPECT_EQ(font->colours[2], 0xC8000000u);
    EXPECT_EQ(font->blendMode, 0u);
    EXPECT_EQ(qv_Font_SetColourIndex(nullptr, 4), 0);

    // Takes a colour without alpha and puts 1.0 in the top byte as 0xFF.
    qv_Font_SetColourAlpha(font, 0x123456u, 1.0f);
    EXPECT_EQ(font->colours[1], 0xFF123456u);
    qv_Font_SetBlendMode(font, 5);
    EXPECT_EQ(font->colours[1], 0xFF123456u);
    EXPECT_EQ(font->blendMode, 5u);
    qv_Font_Release(font);
}

TEST_F(FontObject, ValuesSetBeforeTheImageIsReadyAreMarked) {
    qvFont* font = qv_Font_Create();
    qv_Font_SetBaselineOffset(font, 4);
    // The mark tells a later build from font data to keep this value instead of the one in the
    // block.
    EXPECT_EQ(font->baselineOffsetMark, 1) << "no image yet";
    font->image = qv_Image_CreateEmpty(8, 8, 7, "page");
    qv_Font_ClearLetterSpacing(font);
    // The page is present and not waiting for an upload, so there is no build to guard against and
    // no mark is set.
    EXPECT_EQ(font->letterSpacingMark, 0);
    font->image->flagsE |= kQvImageE_UploadPending;
    qv_Font_ClearLineSpacing(font);
    EXPECT_EQ(font->lineSpacingMark, 1);
    font->image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);

    qv_Font_SetBaseScale(font, 2, 3);
    qv_Font_SetScale(font, 0.5f, 2);
    float sx = 0, sy = 0;
    ASSERT_TRUE(qv_Font_GetScale(font, &sx, &sy));
    // The scale reported is the base scale times the set scale: 2 * 0.5 = 1 across and 3 * 2 = 6
    // down.
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 6.0f);
    font->letterSpacing = 3;
    qv_Font_ResetStyle(font);
    // A reset returns to the base scale of 2 and not to 1.
    EXPECT_EQ(font->horizontalScale, 2.0f);
    EXPECT_EQ(font->letterSpacing, 0.0f);
    EXPECT_EQ(font->colours[0], 0xFFFFFFFFu);
    EXPECT_EQ(font->colourIndex, -1);
    qv_Font_Release(font);
}

TEST_F(FontObject, RubyValuesGoOnBothFonts) {
    qvFont* font = qv_Font_Create();
    qvFont* ruby = qv_Font_Create();
    // One call writes the ruby settings into both records, so either font can be asked for them:
    // the raise is read from the ruby font and the vertical scale from the main one.
    EXPECT_EQ(qv_Font_SetRubyFont(font, ruby, 5, 0.5f, 0.6f), 0);
    EXPECT_EQ(font->rubyFont, ruby);
    EXPECT_EQ(ruby->rubyRaise, 5.0f);
    EXPECT_EQ(font->rubyVerticalScale, 0.6f);
    qv_Font_Release(ruby);
    qv_Font_Release(font);
}

}  // namespace qv_font_object_test
