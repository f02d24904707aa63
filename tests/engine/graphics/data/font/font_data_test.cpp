// Building fonts from font data blocks of every version, bad blocks, queued builds, the default font and
// page materials.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "tests/engine/graphics/data/font/font_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

namespace qv_font_data_test {

using namespace qv_font_test;

using FontData = FontTest;

// Versions 0 and 1 store pixel cells, which the build turns into texture coordinates by dividing
// by the page size, here 256 by 64.
TEST_F(FontData, CellBlocksGiveKindOneWithTheirLineHeightAndCellCoordinates) {
    const Block block = CellBlock(1, 15, {{'A', 8, 15, 8}, {'3', 0, 0, 5}, {'B', 20, 0, -2}});
    // The first word packs the version in its high half and the line height in its low half: 1 and
    // 15 give 0x0001000F.
    ASSERT_EQ(VersionWord(1, 15), 0x0001000Fu);
    // The build takes over the image reference, so the test releases the font and never the image.
    qvFont* font = qv_Font_BuildFromImage(4, AtlasWith(block), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Cells);
    EXPECT_EQ(font->lineHeight, 15.0f);
    EXPECT_EQ(font->slot, 4);
    const qvFontGlyph& a = font->glyphs['A'];
    EXPECT_FLOAT_EQ(a.u0, 8.0f / 256);
    // The right edge is x plus width, (8 + 8) / 256; the bottom edge is y plus the line height,
    // (15 + 15) / 64.
    EXPECT_FLOAT_EQ(a.u1, 16.0f / 256);
    EXPECT_FLOAT_EQ(a.v0, 15.0f / 64);
    EXPECT_FLOAT_EQ(a.v1, 30.0f / 64);
    EXPECT_EQ(a.width, 8.0f);
    EXPECT_EQ(a.drawnWidth, 8.0f);
    EXPECT_EQ(font->glyphs['B'].width, 0.0f) << "a negative cell width draws nothing";
    EXPECT_EQ(font->widestDigit, 5.0f);
    EXPECT_EQ(font->widestGlyph, 8.0f);

    qvImage* page = nullptr;
    float uv[4] = {};
    ASSERT_TRUE(qv_Font_GetGlyphQuadUV(font, 'A', &page, uv));
    EXPECT_EQ(page, font->image);
    EXPECT_FLOAT_EQ(uv[1], 15.0f / 64);
    // The half texel is added when the quad is asked for: the glyph record keeps v1 at 30/64,
    // while the quad gets 30.5/64.
    EXPECT_FLOAT_EQ(uv[3], 30.0f / 64 + 0.5f / 64) << "the bottom edge moves by half a texel";
    EXPECT_FALSE(qv_Font_GetGlyphQuadUV(font, 'C', &page, uv)) << "an empty cell";
    qv_Font_Release(font);
}

// The trailer follows the glyph records. Its first float becomes the line height, its second the
// widest digit, and in versions 4 and 5 a fourth gives the letter spacing, which is 0 for versions
// 2 and 3.
TEST_F(FontData, TableBlocksFillTheirSlotsAndTrailers) {
    struct Case {
        int version, glyphs;
        std::vector<float> trailer;
        float letterSpacing;
    };
    const Case cases[] = {
        {2, 128, {14, 6, 9}, 0},
        {3, 128, {14, 6, 9}, 0},
        {4, 128, {14, 6, 9, 1.5f}, 1.5f},
        {5, 256, {14, 6, 9, 2.5f}, 2.5f},
    };
    for (const Case& c : cases) {
        const Block block = TableBlock(c.version, {{'5', 4}, {200, 3}}, c.trailer);
        qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(block), nullptr);
        ASSERT_NE(font, nullptr) << c.version;
        EXPECT_EQ(font->kind, kQvFontKind_Table) << c.version;
        EXPECT_EQ(font->glyphCount, c.glyphs) << c.version;
        EXPECT_EQ(font->lineHeight, 14.0f) << c.version;
        // Read from the trailer and not measured: the one digit in the block is 4 wide, yet the
        // font reports 6.
        EXPECT_EQ(font->widestDigit, 6.0f) << c.version;
        EXPECT_EQ(font->letterSpacing, c.letterSpacing) << c.version;
        EXPECT_EQ(font->glyphs['5'].width, 4.0f) << c.version;
        // In a table font the slot index is the character code, and the build writes that code
        // into the record too.
        EXPECT_EQ(font->glyphs['5'].code, static_cast<std::uint32_t>('5')) << c.version;
        // Code 200 lies past a 128-slot table, so of these cases only version 5, with 256 slots,
        // can hold it.
        EXPECT_EQ(qv_Font_HasGlyph(font, 200), c.glyphs == 256) << c.version;
        qv_Font_Release(font);
    }
}

TEST_F(FontData, MetricBlocksGiveKindTwoAndItsLineHeight) {
    Block block = TableBlock(6, {{'x', 7}}, {3, 8, 1, 2, 10, 20, 5, 12});
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(block), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Metric);
    EXPECT_EQ(font->glyphCount, 256);
    EXPECT_EQ(font->heightB, 20.0f);
    // 5 + 20 = 25: the last value of the trailer, 12, is the smaller height and adds nothing.
    EXPECT_EQ(font->lineHeight, 25.0f) << "descent + the larger of heights B and C";
    EXPECT_EQ(font->lineSpacing, 2.0f);
    qv_Font_Release(font);
}

TEST_F(FontData, SortedBlocksAreSortedAndKeepARuntimeKind) {
    // The records are given in the order c, b, a, so a reader that kept file order would fail the
    // checks on the first and last glyph.
    const std::vector<SortedGlyph> descending = {
        {0, 0.1f, 0, 0.1f, 5, 0, 0, 'c', 0}, {0, 0.1f, 0, 0.1f, 4, 0, 0, 'b', 0}, {0, 0.1f, 0, 0.1f, 3, 0, 0, 'a', 0}};
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(7, {}, descending)), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Sorted);
    ASSERT_EQ(font->glyphCount, 3);
    EXPECT_EQ(font->glyphs[0].code, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(font->glyphs[2].code, static_cast<std::uint32_t>('c'));
    // Width 4 was given with 'b', which shows that whole records move in the sort and not just
    // their codes.
    EXPECT_EQ(qv_Font_FindGlyph(font, 'b')->width, 4.0f);
    qv_Font_Release(font);

    qvFont* runtime = qv_Font_Create();
    BlockMetrics metrics;
    metrics.baselineOffset = 2;
    metrics.heightB = 11;
    metrics.descent = 3;
    // When a font is passed in, the build fills it and returns the same pointer. A font from
    // qv_Font_Create keeps its runtime kind here, where a newly made one becomes sorted.
    ASSERT_EQ(qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, metrics, descending)), runtime), runtime);
    EXPECT_EQ(runtime->kind, kQvFontKind_Runtime);
    EXPECT_EQ(runtime->baselineOffset, 2.0f);
    // Descent 3 plus height B 11.
    EXPECT_EQ(runtime->lineHeight, 14.0f);
    qv_Font_Release(runtime);

    qvFont* none = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, {}, {})), nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->kind, kQvFontKind_Sorted);
    EXPECT_EQ(none->glyphCount, 0);
    EXPECT_EQ(qv_Font_MapMissingChar(none, 'x'), static_cast<std::uint32_t>('x'));
    EXPECT_EQ(qv_Font_GetAdvance(none, 'x', 0), 0.0f);
    qv_Font_Release(none);
}

// In versions 6 to 8 the line height is derived from descent and heights. When all of them are 0
// the sum is 0, and the font gets 30 instead of a line height that would stack every line on the
// first.
TEST_F(FontData, MetricsThatGiveNoLineHeightGetThirty) {
    for (int version : {6, 7, 8}) {
        const Block block = version == 6 ? TableBlock(6, {}, {0, 0, 0, 0, 0, 0, 0, 0}) : SortedBlock(version, {}, {});
        qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(block), nullptr);
        ASSERT_NE(font, nullptr) << version;
        EXPECT_EQ(font->lineHeight, 30.0f) << version;
        qv_Font_Release(font);
    }
}

// A font that bad blocks must leave exactly as it is.
struct Snapshot {
    // Plain copies of values, never recomputed, so exact float comparison is right here.
    std::int32_t kind, count;
    float lineHeight, letterSpacing;
    explicit Snapshot(const qvFont* f) : kind(f->kind), count(f->glyphCount), lineHeight(f->lineHeight), letterSpacing(f->letterSpacing) {}
    // A defaulted comparison, which needs C++20, checks every member; a field added to the struct
    // is compared without further work.
    bool operator==(const Snapshot&) const = default;
};

// Each bad block is tried twice, once with no font given and once against an existing font. Both
// must return null, and the second must leave the font and its page untouched.
TEST_F(FontData, BadBlocksAreRefusedWholeAndReleaseTheirImage) {
    // The block is taken by value, so cutting it changes a copy.
    auto cut = [](Block block, std::size_t size) {
        block.resize(size);
        return block;
    };
    const std::vector<SortedGlyph> two = {{0, 0.1f, 0, 0.1f, 5, 0, 0, 'a', 0}, {0, 0.1f, 0, 0.1f, 5, 0, 0, 'b', 0}};
    struct Case {
        const char* what;
        Block block;
    };
    // The cut sizes are one byte short of a full block, which pins each size check exactly.
    // Version 2 needs 4 + 24 * 128 + 12 = 3088 bytes and gets 3087; version 5 needs 4 + 28 * 256 +
    // 16 = 7188 and gets 7187. The version sits in bytes 2 and 3 of the little-endian first word,
    // so 0x80 in byte 3 makes it negative. The huge count times 36 bytes per record does not fit
    // in 32 bits, so a wrapped product could pass for a small size.
    const Case cases[] = {
        {"no block", {}},
        {"version 9", [] { Block b = SortedBlock(8, {}, {}); b[2] = 9; return b; }()},
        {"a negative version", [] { Block b = SortedBlock(8, {}, {}); b[3] = 0x80; return b; }()},
        {"cells cut short", cut(CellBlock(0, 15, {}), 4 + 12 * 128 - 1)},
        {"version 2 without its trailer", cut(TableBlock(2, {}, {1, 2, 3}), 3087)},
        {"version 4 without letter spacing", cut(TableBlock(4, {}, {1, 2, 3, 4}), 3603)},
        {"version 5 cut", cut(TableBlock(5, {}, {1, 2, 3, 4}), 7187)},
        {"version 6 cut", cut(TableBlock(6, {}, {1, 2, 3, 4, 5, 6, 7, 8}), 7203)},
        {"version 7 short of its records", cut(SortedBlock(7, {}, two), 52 + 36 * 2 - 1)},
        {"version 8 short of its records", cut(SortedBlock(8, {}, two), 56 + 36 * 2 - 1)},
        {"a negative count", SortedBlock(8, {}, two, -1)},
        {"a huge count", SortedBlock(8, {}, two, 0x7FFFFFFF)},
        {"one word", cut(SortedBlock(8, {}, {}), 3)},
    };
    qvFont* given = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, {}, two)), nullptr);
    ASSERT_NE(given, nullptr);
    // The block did not supply this value, so a refused build that had already begun writing
    // defaults would show up in the snapshot.
    given->letterSpacing = 1.25f;
    const Snapshot before(given);
    qvImage* const givenImage = given->image;
    for (const Case& c : cases) {
        qvImage* image = AtlasWith(c.block);
        image->AddRef();  // the test's own, to see the build give its reference back
        qv_Error_Reset();
        EXPECT_EQ(qv_Font_BuildFromImage(-1, image, nullptr), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData) << c.what;
        // Two references went in, the atlas's own and the test's. One left means the failed build
        // released the one it was handed.
        EXPECT_EQ(image->GetRefCount(), 1) << c.what;
        // The next build consumes a reference as well, so the count is raised again first; without
        // this the image would be gone before it is checked.
        image->AddRef();
        EXPECT_EQ(qv_Font_BuildFromImage(-1, image, given), nullptr) << c.what;
        EXPECT_EQ(Snapshot(given), before) << c.what;
        EXPECT_EQ(given->image, givenImage) << c.what;
        EXPECT_EQ(image->GetRefCount(), 1) << c.what;
        qv_Image_Release(image);
    }
    // The font in use was built with slot -1 and sits in no table entry, so every entry is
    // expected to be null.
    for (int i = 0; i < kQvFontSlotCount; ++i) EXPECT_EQ(qv_Font_Get(i), nullptr) << "no font was made";
    qv_Font_Release(given);
}

// Calls the readers directly, without the build in front of them, so each must check version, size
// and page by itself.
TEST_F(FontData, ReadersCheckTheirBlockOnTheirOwn) {
    qvFont* font = qv_Font_Create();
    const Block cells = CellBlock(0, 15, {{'A', 0, 0, 8}});
    // Version 0 holds pixel positions that are divided by the page size, and a font fresh from
    // qv_Font_Create has no image.
    EXPECT_FALSE(qv_Font_ReadDataV0(font, cells.data(), cells.size())) << "no page to measure against";
    EXPECT_FALSE(qv_Font_ReadDataV7(font, cells.data(), cells.size())) << "another version";
    const Block sorted = SortedBlock(7, {}, {});
    EXPECT_FALSE(qv_Font_ReadDataV7(font, sorted.data(), sorted.size() - 1));
    // The refused reads have not changed the kind.
    EXPECT_EQ(font->kind, kQvFontKind_Runtime);
    EXPECT_TRUE(qv_Font_ReadDataV7(font, sorted.data(), sorted.size()));
    // Called directly, the version 7 reader makes even a runtime font sorted, unlike the version 8
    // build into a given font tested above.
    EXPECT_EQ(font->kind, kQvFontKind_Sorted);
    qv_Font_Release(font);
}

TEST_F(FontData, AQueuedBuildRunsOnceTheUploadIsDoneAndKeepsMarkedValues) {
    BlockMetrics metrics;
    metrics.baselineOffset = 9;
    metrics.letterSpacing = 4;
    metrics.heightB = 10;
    qvImage* image = AtlasWith(SortedBlock(8, metrics, {{0, 0.1f, 0, 0.1f, 5, 0, 0, 'a', 0}}));
    // The pending flag makes the loader queue the build: the font comes back at once, but without
    // its page or glyphs.
    image->flagsE |= kQvImageE_UploadPending;
    qvFont* font = qv_Font_LoadFromImage("Fonts\\Queued", 6, image);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(qv_Font_IsSetupQueued(font));
    EXPECT_EQ(font->image, nullptr);
    // Set while the build is queued, this value is marked as chosen by the caller. The block's own
    // 9 must not overwrite it later, while the unmarked letter spacing is still taken from the
    // block.
    qv_Font_SetBaselineOffset(font, -3);

    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(qv_Font_IsSetupQueued(font)) << "the upload still waits";
    // The cast is needed because ~ promotes its operand to int, and the flags are a single byte.
    image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    qv_Graphics_ProcessPendingWork();
    EXPECT_FALSE(qv_Font_IsSetupQueued(font));
    EXPECT_EQ(font->image, image);
    EXPECT_EQ(font->glyphCount, 1);
    EXPECT_EQ(font->baselineOffset, -3.0f) << "set while the upload was pending";
    EXPECT_EQ(font->letterSpacing, 4.0f);
    qv_Font_Release(font);
}

TEST_F(FontData, AFontReleasedBeforeItsQueuedBuildLeavesNothingBehind) {
    qvImage* image = AtlasWith(SortedBlock(8, {}, {}));
    image->flagsE |= kQvImageE_UploadPending;
    // An extra reference keeps the image alive, so its count can still be read after the font has
    // gone: 2 before the release, 1 after.
    image->AddRef();
    qvFont* font = qv_Font_LoadFromImage("Fonts\\Gone", 6, image);
    qv_Font_Release(font);
    EXPECT_FALSE(qv_Font_IsSetupQueued(font));
    EXPECT_EQ(image->GetRefCount(), 1) << "the queued reference was given back";
    image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    // The upload now counts as done, so an entry left in the queue would run at this point,
    // against a font already released.
    qv_Graphics_ProcessPendingWork();
    qv_Image_Release(image);
}

TEST_F(FontData, PageMaterialsHoldOneReferencePerPage) {
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, {}, {})), nullptr);
    // A font starts with its own image as page 0; the added page becomes page 1.
    qvImage* second = qv_Font_AddPage(font);
    ASSERT_EQ(qv_Font_GetPageCount(font), 2);
    EXPECT_EQ(qv_Font_GetPage(font, 1), second);
    auto* material = new QV::Material("font_base");
    qv_Font_SetPageMaterial(font, material);
    // One reference is the test's own and two belong to the pages: 1 + 2 = 3.
    EXPECT_EQ(material->GetRefCount(), 3);
    EXPECT_EQ(qv_Font_GetPageMaterial(font, second), material);
    auto* other = new QV::Material("other");
    qv_Font_SetPageMaterial(font, other);
    // Setting a new material gives back one reference per page, 3 - 2 = 1, which leaves the test's
    // own to release.
    EXPECT_EQ(material->GetRefCount(), 1) << "the replaced material was released";
    qv_Material_Release(material);
    qv_Font_Release(font);
    // Releasing the font drops the references its two pages held.
    EXPECT_EQ(other->GetRefCount(), 1);
    qv_Material_Release(other);
}

class DefaultFont : public FontTest {
protected:
    // As a member this is constructed after the FontTest base and destroyed before it, so graphics
    // exists for the whole test body. The default font needs it to create its atlas texture.
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(DefaultFont, IsAnEightByFifteenMonospaceSetOnItsOwnAtlas) {
    qvFont* font = qv_Font_GetDefault();
    ASSERT_NE(font->image, nullptr);
    // The font is made once, and later calls return the same object.
    EXPECT_EQ(qv_Font_GetDefault(), font);
    const qvImage* image = font->image;
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 64);
    EXPECT_STREQ(qv_Image_GetName(image), "DefaultFont");
    EXPECT_EQ(image->format, kQvDefaultFontFormat);
    EXPECT_EQ(image->creationFlags, 7u);
    EXPECT_TRUE(image->flagsB & kQvImageB_NonPowerOfTwoOk);
    // Codes 32 to 126 are the printable ASCII range; the others keep a zero width and draw
    // nothing.
    for (std::uint32_t code = 0; code < 128; ++code)
        EXPECT_EQ(font->glyphs[code].width, code >= 32 && code <= 126 ? 8.0f : 0.0f) << code;
    EXPECT_EQ(font->shadowColourIndex, 31);
    EXPECT_EQ(font->shadowOffset[0], 2);
    EXPECT_EQ(font->shadowOffset[1], 2);
    EXPECT_EQ(font->lineHeight, 15.0f);
    EXPECT_EQ(font->lineSpacing, 15.0f);
    // It lives outside the slot table and so uses up none of the places for loaded fonts.
    EXPECT_EQ(font->slot, -1);
    // Cells are 9 pixels apart, so 28 fit in a 256-pixel row. '~' is code 126, index 94 = 3 * 28 +
    // 10, hence row 3, whose top is 3 * 15 = 45.
    EXPECT_FLOAT_EQ(font->glyphs['~'].v0, 45.0f / 64) << "the last row of cells";
    EXPECT_EQ(qv_Font_GetAdvance(nullptr, 'x', 0), 8.0f) << "no font means the default font";
}

TEST_F(DefaultFont, AtlasPixelsFollowTheBitmap) {
    qvFont* font = qv_Font_GetDefault();
    const std::uint32_t* bits = qv_DefaultFont_Bitmap();
    // A row of 256 bits takes eight 32-bit words, with the leftmost pixel in the lowest bit. For x
    // = 109, y = 19 that is word 19 * 8 + 3 = 155, bit 13.
    auto bitAt = [bits](int x, int y) { return (bits[y * 8 + x / 32] >> (x % 32)) & 1u; };
    // 'H' (code 72, index 40: second row, twelfth cell) has its left stroke one pixel into the cell.
    const int hx = 12 * 9 + 1, hy = 15 + 4;
    // The source bits are checked first, so a later mismatch points to the conversion or the
    // upload and not to the chosen pixel.
    ASSERT_EQ(bitAt(hx, hy), 1u);
    ASSERT_EQ(bitAt(hx + 1, hy), 0u);
    // Read back from the texture: every byte of a pixel under a set bit is 0xFF, under a clear one 0.
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(font->image->texture);
    ASSERT_EQ(bytes.size() % (256 * 64), 0u);
    // The pixel size is worked out from the data, which keeps the test independent of the texture
    // format.
    const std::size_t bytesPerPixel = bytes.size() / (256 * 64);
    ASSERT_GE(bytesPerPixel, 2u);
    for (std::size_t i = 0; i < bytesPerPixel; ++i) {
        EXPECT_EQ(bytes[(hy * 256 + hx) * bytesPerPixel + i], 0xFF) << i;
        EXPECT_EQ(bytes[(hy * 256 + hx + 1) * bytesPerPixel + i], 0x00) << i;
    }
}

}  // namespace qv_font_data_test
