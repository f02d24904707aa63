// Fonts and text: font blocks, font data and objects, text bitmaps, meshes, metrics and wide text.
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontBlocks.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontLoad.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/font/qv_TextMesh.h"
#include "engine/graphics/data/font/qv_TextMetric.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/hash/qv_Hash.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/font/font_test_support.h"
#include "tests/engine/graphics/data/font/text_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Unicode block statistics of a font: the block list, its search order, the counts and the gaps.
namespace {

using FontBlocks = qv_font_test::FontTest;

// A sorted font (kind 3) of the given codes and flags.
qvFont* SortedFont(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& glyphs) {
    // Slot -1 keeps the font out of the numbered slot table, so these tests don't use up slots.
    // The glyph records are written straight into the table in the order given, with no sorting
    // step, so callers pass the codes in ascending order, as a sorted font expects them.
    qvFont* font = qv_Font_CreateInSlot(-1, static_cast<int>(glyphs.size()));
    font->kind = kQvFontKind_Sorted;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        font->glyphs[i].code = glyphs[i].first;
        font->glyphs[i].flags = glyphs[i].second;
        // A u1 above u0 gives the glyph a quad with some width. Elsewhere in these tests a record
        // whose coordinates are all zero counts as an empty slot, so leaving u1 at 0 could make
        // the glyph look absent.
        font->glyphs[i].u1 = 1.0f;
    }
    return font;
}

// Walks the whole list once and collects the ids in a set. If the node count and the set size
// agree, no id appears twice. Ids run from 2 to 114 without a gap, which is 114 - 2 + 1 = 113
// blocks.
TEST_F(FontBlocks, TheListHoldsEveryBlockOnceAndTheLaterOverlapWins) {
    qvFont* font = SortedFont({});
    qv_Font_BuildBlockList(font);
    std::set<int> ids;
    int nodes = 0;
    // The list is singly linked: the font gives the head and each node leads to the next, until
    // null ends the walk.
    for (qvFontBlock* node = qv_Font_GetBlockList(font); node; node = qv_Font_NextBlock(node)) {
        ++nodes;
        ids.insert(node->id);
        EXPECT_LE(node->first, node->last) << node->id;
    }
    EXPECT_EQ(nodes, 113);
    EXPECT_EQ(ids.size(), 113u);
    EXPECT_EQ(*ids.begin(), 2);
    EXPECT_EQ(*ids.rbegin(), 114);
    // The head is the last block made.
    EXPECT_EQ(qv_Font_GetBlockList(font)->id, 110);

    struct Case {
        std::uint32_t code;
        int id;
    };
    // 0x206B is the overlap case: it lies inside General Punctuation (id 2) and also inside
    // Deprecated Format Characters (id 107), which begins at 0x206A. The narrower block, 107, has
    // to be found, while 0x2010, which lies below the overlap, still gives block 2.
    for (const Case& c : {Case{0x206B, 107}, Case{0xFB01, 13}, Case{0x2010, 2}, Case{0x41, 6}, Case{0x4E00, 114},
                          Case{0xAC00, 113}, Case{0x1F00, 15}, Case{0x20000, 53}}) {
        // The null check is an assertion because the next line reads through the pointer. A code
        // that falls in no block ends the test here instead of crashing it.
        const qvFontBlock* block = qv_Font_FindBlockForChar(font, c.code);
        ASSERT_NE(block, nullptr) << std::hex << c.code;
        EXPECT_EQ(block->id, c.id) << std::hex << c.code;
    }
    // A code outside all the listed ranges gives null, not a nearest or catch-all block. Callers
    // of the search have to expect this, and the counting test below relies on it for the same
    // code.
    EXPECT_EQ(qv_Font_FindBlockForChar(font, 0x1F600), nullptr);
    EXPECT_EQ(qv_Font_FindBlockById(font, 107)->first, 0x206Au);
    EXPECT_EQ(qv_Font_FindBlockById(font, 1), nullptr);

    // Freeing the list leaves the font itself alive with a null head, so the font can be asked for
    // its list again and can still be released afterwards. Stepping on from a null node gives null
    // too, so a walk over an empty list needs no special case.
    qv_Font_FreeBlockList(font);
    EXPECT_EQ(qv_Font_GetBlockList(font), nullptr);
    EXPECT_EQ(qv_Font_NextBlock(nullptr), nullptr);
    qv_Font_Release(font);
}

TEST_F(FontBlocks, NamesComeFromTheTable) {
    EXPECT_STREQ(qv_Unicode_BlockName(107), "Deprecated Format Characters");
    EXPECT_STREQ(qv_Unicode_BlockName(13), "Latin Ligatures");
    EXPECT_STREQ(qv_Unicode_BlockName(2), "General Punctuation");
    // The name is one byte per character, with 0xF3 for the accented letter, not UTF-8. The hex
    // escape ends by itself before the final o, because o is not a hexadecimal digit.
    EXPECT_STREQ(qv_Unicode_BlockName(50), "Hanun\xF3o");
    EXPECT_STREQ(qv_Unicode_BlockName(114), "CJK Unified Ideographs");
    // The ids tested lie just outside both ends of the range 2 to 114, plus zero and a negative
    // one. All of them give a printable string and never null, so the result can go straight into
    // a message.
    for (int id : {1, 115, 0, -1}) EXPECT_STREQ(qv_Unicode_BlockName(id), "Unknown") << id;
}

TEST_F(FontBlocks, CountsGlyphsIntoBlocksAndLeavesUnflaggedHighCodesOut) {
    // 'A' and 'B' (below 128, flags 0): counted; U+00E9 with flags 0: uncounted; U+00E9 flagged and
    // U+FB01 flagged: counted; U+1F600 flagged: in no block, uncounted.
    qvFont* font = SortedFont({{0x41, 0}, {0x42, 0}, {0xE9, 0}, {0xEA, 1}, {0xFB01, 1}, {0x1F600, 1}});
    // Starting at -1, a value the count can't produce, shows that the call really wrote its second
    // result.
    int uncounted = -1;
    // No list has been built for this font before, so counting has to make it. The four are 0x41
    // and 0x42 in block 6, 0xEA in block 7 and 0xFB01 in block 13. The two left over are 0xE9,
    // which is above 127 and has no flag, and 0x1F600, which has a flag but lies in no block.
    EXPECT_EQ(qv_Font_CountGlyphsPerBlock(font, &uncounted), 4);
    EXPECT_EQ(uncounted, 2);
    EXPECT_EQ(qv_Font_FindBlockById(font, 6)->count, 2);
    EXPECT_EQ(qv_Font_FindBlockById(font, 7)->count, 1);
    EXPECT_EQ(qv_Font_FindBlockById(font, 13)->count, 1);
    // From the head (the blocks made last): Latin Ligatures comes before Basic Latin.
    EXPECT_EQ(qv_Font_FirstUsedBlock(font)->id, 13);
    // The search includes the node it is given. To go on from a hit the caller must first step to
    // the next node, otherwise the same block, 13, would come back forever.
    EXPECT_EQ(qv_Font_FirstUsedBlockIn(qv_Font_NextBlock(qv_Font_FirstUsedBlock(font)))->id, 7);

    // Counting again starts from zero.
    EXPECT_EQ(qv_Font_CountGlyphsPerBlock(font, nullptr), 4);
    // If the second count had added to the first, this would be 4. Passing null for the uncounted
    // total in the call above is allowed.
    EXPECT_EQ(qv_Font_FindBlockById(font, 6)->count, 2);
    // Clearing sets the counts back but keeps the nodes. With all counts at zero no block is in
    // use, so the search for the first used one gives null.
    qv_Font_ClearBlockCounts(font);
    EXPECT_EQ(qv_Font_FirstUsedBlock(font), nullptr);
    qv_Font_Release(font);  // frees the list with the font
}

TEST_F(FontBlocks, FirstMissingInABlock) {
    // The seven codes 0xFB00 to 0xFB06 fill block 13 completely. The test takes one out of the
    // middle and later puts it back at the same index, which keeps the vector ascending.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ligatures;
    for (std::uint32_t c = 0xFB00; c <= 0xFB06; ++c) ligatures.push_back({c, 1});
    ligatures.erase(ligatures.begin() + 3);  // U+FB03 missing
    qvFont* partial = SortedFont(ligatures);
    qv_Font_BuildBlockList(partial);
    EXPECT_EQ(qv_Font_FirstMissingInBlock(partial, 13), 0xFB03);
    qv_Font_Release(partial);

    ligatures.insert(ligatures.begin() + 3, {0xFB03, 1});
    qvFont* full = SortedFont(ligatures);
    qv_Font_BuildBlockList(full);
    // The return value -1 has two meanings: nothing is missing, or the question could not be
    // answered. Only the last error tells them apart, so it is cleared first. A full block leaves
    // it at 0, an unknown block id sets the bad-data error, and a null font sets the no-font
    // error.
    qv_Error_Reset();
    EXPECT_EQ(qv_Font_FirstMissingInBlock(full, 13), -1);
    EXPECT_EQ(qv_Error_GetLast(), 0);
    EXPECT_EQ(qv_Font_FirstMissingInBlock(full, 1), -1);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    EXPECT_EQ(qv_Font_FirstMissingInBlock(nullptr, 13), -1);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_NoFont);
    qv_Font_Release(full);
}

}  // namespace

// Building fonts from font data blocks of every version, bad blocks, queued builds, the default font and
// page materials.
namespace qv_font_data_test {

using namespace qv_font_test;

using FontData = FontTest;

// A cell entry is a code, the x and y of its cell in pixels, and a width. The version word carries
// the version in its upper 16 bits and the line height in its lower 16. On the 256 x 64 atlas, A
// at (8, 15) with width 8 and line height 15 gives u from 8/256 to 16/256 and v from 15/64 to
// 30/64.
TEST_F(FontData, CellBlocksGiveKindOneWithTheirLineHeightAndCellCoordinates) {
    const Block block = CellBlock(1, 15, {{'A', 8, 15, 8}, {'3', 0, 0, 5}, {'B', 20, 0, -2}});
    ASSERT_EQ(VersionWord(1, 15), 0x0001000Fu);
    qvFont* font = qv_Font_BuildFromImage(4, AtlasWith(block), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Cells);
    EXPECT_EQ(font->lineHeight, 15.0f);
    EXPECT_EQ(font->slot, 4);
    const qvFontGlyph& a = font->glyphs['A'];
    EXPECT_FLOAT_EQ(a.u0, 8.0f / 256);
    EXPECT_FLOAT_EQ(a.u1, 16.0f / 256);
    EXPECT_FLOAT_EQ(a.v0, 15.0f / 64);
    EXPECT_FLOAT_EQ(a.v1, 30.0f / 64);
    EXPECT_EQ(a.width, 8.0f);
    EXPECT_EQ(a.drawnWidth, 8.0f);
    EXPECT_EQ(font->glyphs['B'].width, 0.0f) << "a negative cell width draws nothing";
    // The widest digit comes from the digits alone, here the 5 of '3', while the widest glyph, 8,
    // comes from 'A'. The entry with width -2 counts as 0 and so can't disturb either.
    EXPECT_EQ(font->widestDigit, 5.0f);
    EXPECT_EQ(font->widestGlyph, 8.0f);

    qvImage* page = nullptr;
    // The four values are left, top, right and bottom. Only the bottom one differs from the stored
    // glyph: 30/64 plus half a texel of the 64-pixel page gives 30.5/64. The glyph record itself
    // is not changed by this.
    float uv[4] = {};
    ASSERT_TRUE(qv_Font_GetGlyphQuadUV(font, 'A', &page, uv));
    EXPECT_EQ(page, font->image);
    EXPECT_FLOAT_EQ(uv[1], 15.0f / 64);
    EXPECT_FLOAT_EQ(uv[3], 30.0f / 64 + 0.5f / 64) << "the bottom edge moves by half a texel";
    EXPECT_FALSE(qv_Font_GetGlyphQuadUV(font, 'C', &page, uv)) << "an empty cell";
    qv_Font_Release(font);
}

// Versions 2 to 4 hold 128 slots and version 5 holds 256. The trailer begins with the line height
// (14) and the widest digit (6). A fourth value, the letter spacing, exists from version 4 on; the
// earlier versions leave the spacing at 0.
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
        // Code 200 is asked for in every version, but a 128-slot table has no place for it. So the
        // glyph must exist in the version 5 font alone, which the last check of the loop tests.
        const Block block = TableBlock(c.version, {{'5', 4}, {200, 3}}, c.trailer);
        qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(block), nullptr);
        ASSERT_NE(font, nullptr) << c.version;
        EXPECT_EQ(font->kind, kQvFontKind_Table) << c.version;
        EXPECT_EQ(font->glyphCount, c.glyphs) << c.version;
        EXPECT_EQ(font->lineHeight, 14.0f) << c.version;
        // The digit '5' is only 4 wide, yet the result is 6: a widest digit given by the trailer
        // is taken as it stands and not measured again from the glyphs.
        EXPECT_EQ(font->widestDigit, 6.0f) << c.version;
        EXPECT_EQ(font->letterSpacing, c.letterSpacing) << c.version;
        EXPECT_EQ(font->glyphs['5'].width, 4.0f) << c.version;
        EXPECT_EQ(font->glyphs['5'].code, static_cast<std::uint32_t>('5')) << c.version;
        EXPECT_EQ(qv_Font_HasGlyph(font, 200), c.glyphs == 256) << c.version;
        qv_Font_Release(font);
    }
}

TEST_F(FontData, MetricBlocksGiveKindTwoAndItsLineHeight) {
    // The last three values are height B (20), descent (5) and height C (12). The line height is
    // not stored in the block but worked out from them: 5 + max(20, 12) = 25.
    Block block = TableBlock(6, {{'x', 7}}, {3, 8, 1, 2, 10, 20, 5, 12});
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(block), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Metric);
    EXPECT_EQ(font->glyphCount, 256);
    EXPECT_EQ(font->heightB, 20.0f);
    EXPECT_EQ(font->lineHeight, 25.0f) << "descent + the larger of heights B and C";
    EXPECT_EQ(font->lineSpacing, 2.0f);
    qv_Font_Release(font);
}

TEST_F(FontData, SortedBlocksAreSortedAndKeepARuntimeKind) {
    // The records are stored with their codes in descending order on purpose. The build has to
    // sort them before use, because the sorted kind keeps its glyphs by ascending code.
    const std::vector<SortedGlyph> descending = {
        {0, 0.1f, 0, 0.1f, 5, 0, 0, 'c', 0}, {0, 0.1f, 0, 0.1f, 4, 0, 0, 'b', 0}, {0, 0.1f, 0, 0.1f, 3, 0, 0, 'a', 0}};
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(7, {}, descending)), nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->kind, kQvFontKind_Sorted);
    ASSERT_EQ(font->glyphCount, 3);
    EXPECT_EQ(font->glyphs[0].code, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(font->glyphs[2].code, static_cast<std::uint32_t>('c'));
    EXPECT_EQ(qv_Font_FindGlyph(font, 'b')->width, 4.0f);
    qv_Font_Release(font);

    // A font handed in by the caller is filled and returned, not replaced, and a font that was
    // made as a runtime font keeps that kind. With no font handed in, the same block gives the
    // sorted kind, as the empty block further down shows. The line height is 3 + 11 = 14.
    qvFont* runtime = qv_Font_Create();
    BlockMetrics metrics;
    metrics.baselineOffset = 2;
    metrics.heightB = 11;
    metrics.descent = 3;
    ASSERT_EQ(qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, metrics, descending)), runtime), runtime);
    EXPECT_EQ(runtime->kind, kQvFontKind_Runtime);
    EXPECT_EQ(runtime->baselineOffset, 2.0f);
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

TEST_F(FontData, MetricsThatGiveNoLineHeightGetThirty) {
    // Metrics that are all zero would add up to a line height of 0, and lines of text would then
    // fall on top of each other. The builds of versions 6, 7 and 8 all use 30 in that case.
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
    // Holds the values a half-finished read would be likely to change. The defaulted comparison
    // goes member by member. The image is not part of it, so the test compares the image pointer
    // separately.
    std::int32_t kind, count;
    float lineHeight, letterSpacing;
    explicit Snapshot(const qvFont* f) : kind(f->kind), count(f->glyphCount), lineHeight(f->lineHeight), letterSpacing(f->letterSpacing) {}
    bool operator==(const Snapshot&) const = default;
};

// Each bad block is built twice: once without a font, where nothing may be created, and once into
// an existing font, which must keep its old contents. Both times the call fails with the bad-data
// error and still gives up the image reference it was passed.
TEST_F(FontData, BadBlocksAreRefusedWholeAndReleaseTheirImage) {
    // Takes the block by value, so shortening it changes a private copy.
    auto cut = [](Block block, std::size_t size) {
        block.resize(size);
        return block;
    };
    const std::vector<SortedGlyph> two = {{0, 0.1f, 0, 0.1f, 5, 0, 0, 'a', 0}, {0, 0.1f, 0, 0.1f, 5, 0, 0, 'b', 0}};
    struct Case {
        const char* what;
        Block block;
    };
    // Most cuts leave a block one byte short. For cells the full size is 4 + 12 x 128 = 1540
    // bytes, for version 2 it is 4 + 24 x 128 + 12 = 3088. Bytes 2 and 3 are the upper half of the
    // version word. The huge count guards the size calculation: 36 x 0x7FFFFFFF wraps to -36 in 32
    // bits, so with the 56-byte header a check done in 32 bits would ask for a mere 20 bytes.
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
    // An unusual value that none of the bad blocks contains, so a partial write to the font would
    // show up in the comparison.
    given->letterSpacing = 1.25f;
    const Snapshot before(given);
    qvImage* const givenImage = given->image;
    for (const Case& c : cases) {
        // The new image has one reference, which the build takes over even when it fails. With the
        // test's own reference the count goes from 2 to 1, is raised to 2 again for the second
        // build, drops back to 1, and the last release frees the image.
        qvImage* image = AtlasWith(c.block);
        image->AddRef();  // the test's own, to see the build give its reference back
        qv_Error_Reset();
        EXPECT_EQ(qv_Font_BuildFromImage(-1, image, nullptr), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData) << c.what;
        EXPECT_EQ(image->GetRefCount(), 1) << c.what;
        image->AddRef();
        EXPECT_EQ(qv_Font_BuildFromImage(-1, image, given), nullptr) << c.what;
        EXPECT_EQ(Snapshot(given), before) << c.what;
        EXPECT_EQ(given->image, givenImage) << c.what;
        EXPECT_EQ(image->GetRefCount(), 1) << c.what;
        qv_Image_Release(image);
    }
    // The existing font was built with slot -1 and so is not in the table. Any entry found here
    // would be a font left behind by a refused build.
    for (int i = 0; i < kQvFontSlotCount; ++i) EXPECT_EQ(qv_Font_Get(i), nullptr) << "no font was made";
    qv_Font_Release(given);
}

// The readers can be called without the build function around them, so each has to check size and
// version itself. Cell coordinates are divided by the page size, which is why the cell reader
// refuses a font that has no image yet.
TEST_F(FontData, ReadersCheckTheirBlockOnTheirOwn) {
    qvFont* font = qv_Font_Create();
    const Block cells = CellBlock(0, 15, {{'A', 0, 0, 8}});
    EXPECT_FALSE(qv_Font_ReadDataV0(font, cells.data(), cells.size())) << "no page to measure against";
    EXPECT_FALSE(qv_Font_ReadDataV7(font, cells.data(), cells.size())) << "another version";
    const Block sorted = SortedBlock(7, {}, {});
    EXPECT_FALSE(qv_Font_ReadDataV7(font, sorted.data(), sorted.size() - 1));
    // After three refusals the font still has the kind it was created with. The complete block
    // then changes it to the sorted kind, so this reader, called directly, does not keep the
    // runtime kind.
    EXPECT_EQ(font->kind, kQvFontKind_Runtime);
    EXPECT_TRUE(qv_Font_ReadDataV7(font, sorted.data(), sorted.size()));
    EXPECT_EQ(font->kind, kQvFontKind_Sorted);
    qv_Font_Release(font);
}

TEST_F(FontData, AQueuedBuildRunsOnceTheUploadIsDoneAndKeepsMarkedValues) {
    BlockMetrics metrics;
    metrics.baselineOffset = 9;
    metrics.letterSpacing = 4;
    metrics.heightB = 10;
    qvImage* image = AtlasWith(SortedBlock(8, metrics, {{0, 0.1f, 0, 0.1f, 5, 0, 0, 'a', 0}}));
    // While this flag is set the image can't be used for a build. The load then returns a font at
    // once, with no image and no glyphs, and queues the rest.
    image->flagsE |= kQvImageE_UploadPending;
    qvFont* font = qv_Font_LoadFromImage("Fonts\\Queued", 6, image);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(qv_Font_IsSetupQueued(font));
    EXPECT_EQ(font->image, nullptr);
    // Setting a value while the build waits marks it as chosen by the caller. The block asks for a
    // baseline offset of 9, but the marked -3 survives the build. The letter spacing was not
    // touched, so it takes the block's 4.
    qv_Font_SetBaselineOffset(font, -3);
    qv_Font_Reload(font);
    EXPECT_TRUE(qv_Font_IsSetupQueued(font)) << "a reload leaves a font whose build waits untouched";
    EXPECT_EQ(font->name, "FONTS\\QUEUED");

    // Processing the pending work while the upload is unfinished must leave the entry in the
    // queue. If it were dropped here, the font would never get its glyphs.
    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(qv_Font_IsSetupQueued(font)) << "the upload still waits";
    // The complement is calculated as an int, so it is cast back to the 8-bit type of the flags.
    // The rest of the flags are kept.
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
    // The second reference lets the test look at the image after the font has gone. The load hands
    // the first one to the queue, and releasing the font must give it back, which takes the count
    // from 2 to 1.
    image->AddRef();
    qvFont* font = qv_Font_LoadFromImage("Fonts\\Gone", 6, image);
    qv_Font_Release(font);
    EXPECT_FALSE(qv_Font_IsSetupQueued(font));
    EXPECT_EQ(image->GetRefCount(), 1) << "the queued reference was given back";
    image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    // By now the upload counts as finished, so an entry still left in the queue would be built
    // into a font that no longer exists.
    qv_Graphics_ProcessPendingWork();
    qv_Image_Release(image);
}

// The material begins with the test's own reference. Setting it on a font with two pages adds one
// for each page, which makes 3. Replacing it, or releasing the font, takes those two away again
// and leaves the test's reference.
TEST_F(FontData, PageMaterialsHoldOneReferencePerPage) {
    qvFont* font = qv_Font_BuildFromImage(-1, AtlasWith(SortedBlock(8, {}, {})), nullptr);
    qvImage* second = qv_Font_AddPage(font);
    ASSERT_EQ(qv_Font_GetPageCount(font), 2);
    EXPECT_EQ(qv_Font_GetPage(font, 1), second);
    auto* material = new QV::Material("font_base");
    qv_Font_SetPageMaterial(font, material);
    EXPECT_EQ(material->GetRefCount(), 3);
    EXPECT_EQ(qv_Font_GetPageMaterial(font, second), material);
    auto* other = new QV::Material("other");
    qv_Font_SetPageMaterial(font, other);
    EXPECT_EQ(material->GetRefCount(), 1) << "the replaced material was released";
    qv_Material_Release(material);
    qv_Font_Release(font);
    EXPECT_EQ(other->GetRefCount(), 1);
    qv_Material_Release(other);
}

// Font materials over a content folder on the headless device: the default material a build finds,
// materials made for pages on demand, further material sets and their private copies.
class FontMaterials : public FontTest {
protected:
    // The file system is started before the content system, and content is then switched on
    // explicitly. The folder itself is added later by each test through Mount, after the test has
    // written its files.
    void SetUp() override {
        FontTest::SetUp();
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
    }
    void TearDown() override {
        FontTest::TearDown();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // A result of 0 means the folder was added. A failed assertion returns from this helper only;
    // the test that called it carries on and fails at its own checks.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    void WriteMaterial(const std::string& relative, const std::string& effect) {
        qv_files_test::WriteBytes(dir / relative,
                                  "<?xml version=\"1.0\"?>\n<Material><Effect Value=\"" + effect + "\"/></Material>\n");
    }
    // A font named name, built from a version-8 atlas of the pixel format.
    static qvFont* Built(const char* name, std::uint8_t format) {
        // The name has to be set before the build, because the build looks for a material file by
        // the font's name. The font is created empty in no slot and handed to the build, which
        // returns the same font, or null if it fails.
        qvFont* font = qv_Font_CreateInSlot(-1, 0);
        qv_Font_SetName(font, name);
        qvImage* atlas = AtlasWith(SortedBlock(8, {}, {}));
        atlas->format = format;
        return qv_Font_BuildFromImage(-1, atlas, font);
    }
    static QV::Graphics::RenderDevice* Device() { return QV::GraphicSystem::Instance()->GetRenderDevice(); }

    // Members are constructed before SetUp runs and destroyed after TearDown, so the headless
    // device and the temporary folder exist for the whole life of the fonts and materials in a
    // test.
    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

// A material file with the font's own path wins; without one the shared font_base is used. The
// pixel format decides the technique: the 8888 and 1555 formats take Default, while the 88, alpha
// and A8 formats take Alpha_only.
TEST_F(FontMaterials, ABuildGivesThePagesTheFontsOwnMaterialElseTheSharedBase) {
    WriteMaterial("font_base.MT2", "fx_base");
    WriteMaterial("Fonts/own.MT2", "fx_own");
    Mount();
    struct Case {
        const char* name;
        std::uint8_t format;
        const char* material;  // short name
        const char* technique;
    };
    const Case cases[] = {
        {"Fonts\\Own", QV_IMAGE_8888, "own", "Default"},
        {"Fonts\\Plain", QV_IMAGE_1555, "font_base", "Default"},
        {"Fonts\\Pairs", QV_IMAGE_88, "font_base", "Alpha_only"},
        {"Fonts\\Alpha", QV_IMAGE_ALPHA, "font_base", "Alpha_only"},
        {"Fonts\\A8", QV_IMAGE_A8, "font_base", "Alpha_only"},
    };
    for (const Case& c : cases) {
        qvFont* font = Built(c.name, c.format);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(font->materialSet, 0);
        QV::Material* material = qv_Font_GetPageMaterial(font, font->image);
        ASSERT_NE(material, nullptr) << c.name;
        // Names are compared without regard to case, since fonts store theirs in upper case while
        // the files here are written in lower case.
        EXPECT_EQ(strcasecmp(material->GetShortName().c_str(), c.material), 0) << c.name << ": " << material->GetName();
        EXPECT_EQ(material->GetLightingTechniqueHash(), qv_HashName(c.technique)) << c.name;
        EXPECT_EQ(material->GetRefCount(), 1) << c.name << ": the page's reference only, the load's was dropped";
        qv_Font_Release(font);
    }

    // Every page of a multi-page atlas maps to the one material, a reference each.
    qvFont* font = Built("Fonts\\Own", QV_IMAGE_8888);
    // A page added after the build has no material yet. Running the material setup again covers
    // it, and the single shared material then holds two references, one from each page's entry.
    qv_Font_AddPage(font);
    qv_Font_SetupMaterials(font);
    QV::Material* material = qv_Font_GetPageMaterial(font, font->image);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(qv_Font_GetPageMaterial(font, font->image->next), material);
    EXPECT_EQ(material->GetRefCount(), 2);
    qv_Font_Release(font);
}

TEST_F(FontMaterials, WithoutAMaterialFileThePagesStayWithout) {
    // The unrelated file makes sure the mounted folder is not empty, so what is tested is a failed
    // search by name, not the absence of content. Not even the map for set 0 is made in this case.
    WriteMaterial("Fonts/unrelated.MT2", "fx");
    Mount();
    qvFont* font = Built("Fonts\\Own", QV_IMAGE_8888);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(qv_Font_GetPageMaterial(font, font->image), nullptr);
    for (const auto& set : font->materialSets) EXPECT_EQ(set, nullptr);
    qv_Font_Release(font);
}

TEST_F(FontMaterials, PagesWithoutAMaterialGetOneOnDemand) {
    Mount();
    qvFont* font = Built("Fonts\\Own", QV_IMAGE_8888);
    qvImage* second = qv_Font_AddPage(font);
    // Selects a set that has not been made. The call below must create that set first and then the
    // material for the page asked for.
    font->materialSet = 2;
    QV::Material* material = qv_Font_GetOrCreatePageMaterial(font, second);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(font->materialSets[2], nullptr) << "the current set was made";
    EXPECT_EQ(qv_Font_GetPageMaterial(font, second), material);
    EXPECT_EQ(material->GetShortName(), "OWN") << "named after the font";
    EXPECT_EQ(material->GetEffectName(), kQvFontPageEffect);
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_PostSortAlpha);
    EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), second);
    EXPECT_EQ(qv_Font_GetOrCreatePageMaterial(font, second), material) << "made once";
    EXPECT_NE(qv_Font_GetOrCreatePageMaterial(font, font->image), material) << "each page its own";

    // An image that is not one of the font's pages gets no material. The count on the map also
    // shows that the search left no null entry behind, which a plain map index expression would
    // have added.
    qvImage* stranger = qv_Image_CreateEmpty(8, 8, QV_IMAGE_8888, "stranger");
    EXPECT_EQ(qv_Font_GetOrCreatePageMaterial(font, stranger), nullptr);
    EXPECT_EQ(font->materialSets[2]->count(stranger), 0u);
    qv_Image_Release(stranger);

    // Without this extra reference the material would be destroyed together with the font, and its
    // count could not be read afterwards.
    material->AddRef();
    qv_Font_Release(font);
    EXPECT_EQ(material->GetRefCount(), 1) << "the set's reference went with the font";
    qv_Material_Release(material);
}

TEST_F(FontMaterials, AMaterialSetFillsEveryPageWithOneClampedSampler) {
    WriteMaterial("font_base.MT2", "fx_base");
    Mount();
    qvFont* font = Built("Fonts\\Own", QV_IMAGE_8888);
    qvImage* second = qv_Font_AddPage(font);
    qv_Font_SetupMaterials(font);  // the second page too
    QV::Material* base = qv_Font_GetPageMaterial(font, second);
    ASSERT_NE(base, nullptr);

    // These are the nearest invalid indexes on either side of the valid range. The inner loop
    // begins at 1 because set 0 already holds the base material from the build.
    for (int index : {-1, kQvFontMaterialSetCount}) {
        qv_Font_CreateMaterialSet(font, index, 0x10, "fx_set", nullptr, 1);
        for (int s = 1; s < kQvFontMaterialSetCount; ++s) EXPECT_EQ(font->materialSets[static_cast<std::size_t>(s)], nullptr);
    }

    // The arguments after the set index are the material flags to add, the effect, the technique
    // and the sampler filter. One new material is made for each page, but they all share a single
    // sampler state.
    qv_Font_CreateMaterialSet(font, 1, 0x10, "fx_set", "Glow", 1);
    EXPECT_EQ(font->materialSet, 0) << "the set does not become current";
    ASSERT_NE(font->materialSets[1], nullptr);
    // The reference is kept across the later calls on the same set. That works because a repeated
    // call changes the existing map and materials and does not build new ones.
    const qvFontMaterialMap& set = *font->materialSets[1];
    ASSERT_EQ(set.size(), 2u);
    QV::Material* first = set.at(font->image);
    QV::Material* other = set.at(second);
    EXPECT_NE(first, other);
    EXPECT_NE(first, base) << "set 0 keeps its material";
    qvD3D11SamplerState* sampler = first->GetSampler(QV::Graphics::kQvSamplerId_Diffuse);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(other->GetSampler(QV::Graphics::kQvSamplerId_Diffuse), sampler) << "one state made for the call";
    QV::Graphics::SamplerDesc desc;
    ASSERT_TRUE(Device()->FindSamplerDesc(sampler, &desc));
    // Address mode 3 is clamping in Direct3D 11. It stops texels from the opposite edge of the
    // page from bleeding into glyphs at the border. The filter value 1 passed in is used for
    // minification, magnification and mip levels alike.
    EXPECT_EQ((std::vector<int>{desc.addressU, desc.addressV, desc.addressW}), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ((std::vector<int>{desc.minFilter, desc.magFilter, desc.mipFilter}), (std::vector<int>{1, 1, 1}));
    for (QV::Material* material : {first, other}) {
        EXPECT_TRUE(material->mFlags & 0x10);
        EXPECT_EQ(material->GetEffectName(), "fx_set");
        EXPECT_EQ(material->GetLightingTechniqueHash(), qv_HashName("Glow"));
        EXPECT_EQ(material->GetShortName(), "OWN");
        EXPECT_EQ(material->GetRefCount(), 1) << "the set's reference";
    }
    EXPECT_EQ(first->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), font->image);

    // Again on the same set: its materials are kept and changed; a filter the device refuses makes no
    // state, and the materials keep the one they have.
    qv_Font_CreateMaterialSet(font, 1, 0x20, "fx_again", nullptr, 9);
    EXPECT_EQ(set.at(font->image), first);
    // Flags from a second call are added to those already there: 0x10 from the first and 0x20 from
    // this one give 0x30.
    EXPECT_TRUE((first->mFlags & 0x30) == 0x30);
    EXPECT_EQ(first->GetEffectName(), "fx_again");
    EXPECT_EQ(first->GetLightingTechniqueHash(), qv_HashName("Glow")) << "no technique given: kept";
    EXPECT_EQ(first->GetSampler(QV::Graphics::kQvSamplerId_Diffuse), sampler);
    // With a filter the device accepts, the same call does replace the sampler, so the earlier
    // refusal depended on the filter value and not on the set being in use already.
    qv_Font_CreateMaterialSet(font, 1, 0, "fx_again", nullptr, 2);
    ASSERT_TRUE(Device()->FindSamplerDesc(first->GetSampler(QV::Graphics::kQvSamplerId_Diffuse), &desc));
    EXPECT_EQ(desc.minFilter, 2);
    qv_Font_Release(font);
}

TEST_F(FontMaterials, ClonedSetsGiveEachMaterialAPrivateCopyAsItsSourceKey) {
    Mount();
    qvFont* font = Built("Fonts\\Own", QV_IMAGE_8888);
    qv_Font_AddPage(font);
    // The two flag bits are there for the masks further down: one of them, 0x10, gets cleared in a
    // copy, and the other must stay.
    qv_Font_CreateMaterialSet(font, 3, 0x10 | 0x1, "fx_set", nullptr, 2);
    const qvFontMaterialMap& set = *font->materialSets[3];
    QV::Material* source = set.at(font->image);

    // The first mask names bits to set in the copy and the second names bits to clear. With both
    // at zero the copy keeps the flags of its source. The copy hangs on the source material as its
    // source key, and the set itself goes on mapping pages to the source.
    qv_Font_CloneMaterialSet(font, 3, 0, 0);
    QV::Material* copy = source->mSourceKey;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "font_clone");
    EXPECT_EQ(copy->mFlags, source->mFlags) << "no masks: the flags as copied";
    EXPECT_EQ(copy->GetEffectName(), "fx_set");
    EXPECT_NE(set.at(font->image->next)->mSourceKey, nullptr) << "every material of the set";
    EXPECT_NE(set.at(font->image->next)->mSourceKey, copy);

    // A second clone replaces the first copy, which goes back; the masks' high words are not used.
    copy->AddRef();
    // Only the lower 32 bits of the masks take effect, so this sets 0x4 and clears 0x10. The bits
    // 0x11 of the source become 0x05 in the copy. The previous copy had two references; the new
    // copy takes a third along with the key, and the source then drops its own, leaving two.
    qv_Font_CloneMaterialSet(font, 3, 0x100000004ull, 0x100000010ull);
    ASSERT_NE(source->mSourceKey, copy);
    EXPECT_EQ(copy->GetRefCount(), 2) << "the source let it go; the test and the new copy (which copied the key) hold it";
    qv_Material_Release(copy);
    EXPECT_EQ(source->mSourceKey->mFlags, (source->mFlags | 0x4u) & ~0x10u);
    EXPECT_TRUE(source->mFlags & 0x10) << "the source keeps its own flags";

    // Sets outside 0..4, or not made, copy nothing.
    qv_Font_CloneMaterialSet(font, 5, 0, 0);
    qv_Font_CloneMaterialSet(font, 4, 0, 0);
    EXPECT_EQ(font->materialSets[4], nullptr);
    qv_Font_Release(font);
}

class DefaultFont : public FontTest {
protected:
    qv_image_test::HeadlessGraphics graphics;
};

TEST_F(DefaultFont, IsAnEightByFifteenMonospaceSetOnItsOwnAtlas) {
    qvFont* font = qv_Font_GetDefault();
    ASSERT_NE(font->image, nullptr);
    // Asking twice gives the same font, so it is made on first use and then shared.
    EXPECT_EQ(qv_Font_GetDefault(), font);
    const qvImage* image = font->image;
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 64);
    EXPECT_STREQ(qv_Image_GetName(image), "DefaultFont");
    EXPECT_EQ(image->format, kQvDefaultFontFormat);
    EXPECT_EQ(image->creationFlags, 7u);
    EXPECT_TRUE(image->flagsB & kQvImageB_NonPowerOfTwoOk);
    for (std::uint32_t code = 0; code < 128; ++code)
        EXPECT_EQ(font->glyphs[code].width, code >= 32 && code <= 126 ? 8.0f : 0.0f) << code;
    EXPECT_EQ(font->shadowColourIndex, 31);
    EXPECT_EQ(font->shadowOffset[0], 2);
    EXPECT_EQ(font->shadowOffset[1], 2);
    EXPECT_EQ(font->lineHeight, 15.0f);
    EXPECT_EQ(font->lineSpacing, 15.0f);
    EXPECT_EQ(font->slot, -1);
    // Cells are 9 pixels apart, so a 256-pixel row holds 28 of them. '~' is code 126, index 94
    // counted from the space: 94 / 28 = 3 leaves 10, which puts it in the fourth row, at 3 x 15 =
    // 45 pixels.
    EXPECT_FLOAT_EQ(font->glyphs['~'].v0, 45.0f / 64) << "the last row of cells";
    EXPECT_EQ(qv_Font_GetAdvance(nullptr, 'x', 0), 8.0f) << "no font means the default font";
}

TEST_F(DefaultFont, AtlasPixelsFollowTheBitmap) {
    qvFont* font = qv_Font_GetDefault();
    const std::uint32_t* bits = qv_DefaultFont_Bitmap();
    // A row of 256 pixels takes eight 32-bit words, and the lowest bit of a word is its leftmost
    // pixel. For the pixel tested, x = 12 x 9 + 1 = 109 and y = 19: the word is 19 x 8 + 3 = 155
    // and the bit is 13.
    auto bitAt = [bits](int x, int y) { return (bits[y * 8 + x / 32] >> (x % 32)) & 1u; };
    // 'H' (code 72, index 40: second row, twelfth cell) has its left stroke one pixel into the cell.
    const int hx = 12 * 9 + 1, hy = 15 + 4;
    // Checks the chosen pixel pair in the bitmap itself first. If the stroke were somewhere else,
    // the comparison with the texture below would mean nothing.
    ASSERT_EQ(bitAt(hx, hy), 1u);
    ASSERT_EQ(bitAt(hx + 1, hy), 0u);
    // Read back from the texture: every byte of a pixel under a set bit is 0xFF, under a clear one 0.
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(font->image->texture);
    ASSERT_EQ(bytes.size() % (256 * 64), 0u);
    // The pixel size is worked out from the amount of data, so the test doesn't depend on the
    // exact texture format. The index used in the loop assumes that rows follow each other without
    // padding.
    const std::size_t bytesPerPixel = bytes.size() / (256 * 64);
    ASSERT_GE(bytesPerPixel, 2u);
    for (std::size_t i = 0; i < bytesPerPixel; ++i) {
        EXPECT_EQ(bytes[(hy * 256 + hx) * bytesPerPixel + i], 0xFF) << i;
        EXPECT_EQ(bytes[(hy * 256 + hx + 1) * bytesPerPixel + i], 0x00) << i;
    }
}

}  // namespace qv_font_data_test

// Fonts as objects: slots, the name and alias registries, release, clones, glyph tables, advances and
// styles.
namespace qv_font_object_test {

using qv_font_test::FontTest;

// A kind-4 font with the glyphs of codes, each of the width given.
qvFont* RuntimeFont(std::initializer_list<std::pair<std::uint32_t, float>> glyphs) {
    // The font takes the next free slot. Inserting a code that is already there returns null, and
    // the result is written through directly, so the codes in the list must all be different.
    qvFont* font = qv_Font_Create();
    for (const auto& g : glyphs) qv_Font_InsertGlyph(font, g.first, -1)->width = g.second;
    return font;
}

qvFont* LoadSmall(const char* name = "Fonts\\Small") {
    // One glyph, 'A', 7 pixels wide, in slot 3. The clone test recognises the source's glyph by
    // that width.
    const qv_font_test::Block block = qv_font_test::SortedBlock(8, {}, {{0, 0.1f, 0, 0.2f, 7, 0, 0, 'A', 0}});
    return qv_Font_LoadFromImage(name, 3, qv_font_test::AtlasWith(block));
}

using FontObject = FontTest;

TEST_F(FontObject, LoadedFontsAreFoundByBaseNameAndAliasAndGoAtTheLastRelease) {
    qvFont* font = LoadSmall();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "FONTS\\SMALL");
    EXPECT_EQ(font->baseName, "SMALL");
    EXPECT_EQ(qv_Font_Get(3), font);
    // A search drops the folder part, with either kind of slash, and ignores case. So a path the
    // font never had still finds it, as long as the last part matches.
    EXPECT_EQ(qv_Font_FindByName("other/small"), font);
    EXPECT_TRUE(qv_Font_IsRegistered("x\\SMALL"));
    EXPECT_TRUE(qv_Font_AddAlias("title", "Fonts\\Small"));
    EXPECT_EQ(qv_Font_FindByAlias("TITLE"), font);
    // An alias can only be made for a font that is registered at that moment.
    EXPECT_FALSE(qv_Font_AddAlias("other", "Fonts\\Missing"));

    // A second user is simulated by raising the count by hand. The first release then only lowers
    // it; the second clears the slot, the name entry and the alias together.
    ++font->referenceCount;  // a second user
    qv_Font_Release(font);
    EXPECT_EQ(qv_Font_FindByName("Small"), font) << "one reference remains";
    qv_Font_Release(font);
    EXPECT_EQ(qv_Font_Get(3), nullptr);
    EXPECT_FALSE(qv_Font_IsRegisteredBaseName("SMALL"));
    EXPECT_EQ(qv_Font_FindByAlias("title"), nullptr) << "no alias outlives its font";
}

TEST_F(FontObject, AnOverlongBaseNameFindsNothingRatherThanACutOne) {
    // 259 characters is a length that still works. Asking for 260 must fail: if the search cut the
    // name back to 259, it would match this font by mistake.
    const std::string base(259, 'Q');
    qvFont* font = qv_Font_Create();
    qv_Font_SetName(font, ("Fonts\\" + base).c_str());
    qv_Font_Register(font);
    EXPECT_EQ(qv_Font_FindByName(base.c_str()), font);
    EXPECT_EQ(qv_Font_FindByName((base + "Q").c_str()), nullptr);
    EXPECT_FALSE(qv_Font_IsRegistered((base + "Q").c_str()));
    qv_Font_Release(font);
}

TEST_F(FontObject, SlotsRunOutAfterThirtyTwoFonts) {
    std::vector<qvFont*> fonts;
    // Each creation takes the lowest free slot, so the font made at step i sits in slot i. Once
    // all are in use the call returns null and does not push another font out.
    for (int i = 0; i < kQvFontSlotCount; ++i) fonts.push_back(qv_Font_Create());
    for (int i = 0; i < kQvFontSlotCount; ++i) EXPECT_EQ(fonts[static_cast<std::size_t>(i)]->slot, i);
    EXPECT_EQ(qv_Font_Create(), nullptr);
    qvFont* outside = qv_Font_CreateInSlot(40, 0);
    EXPECT_EQ(outside->slot, 40);
    EXPECT_EQ(qv_Font_Get(40), nullptr) << "a slot past the table is kept only in the record";
    qv_Font_Release(outside);
    // Releasing a font in the middle frees its slot, and the next creation fills that gap again.
    qv_Font_Release(fonts[7]);
    EXPECT_EQ(qv_Font_Create()->slot, 7);
    for (int i = 0; i < kQvFontSlotCount; ++i) qv_Font_Release(qv_Font_Get(i));
}

TEST_F(FontObject, AClonesReleaseLeavesItsSourceWhole) {
    // The clone shares the image and the glyphs and holds a reference on its source, which raises
    // the count from 1 to 2. Releasing the clone must drop only that reference. If it also freed
    // the shared glyph table, the source would be left pointing at freed memory.
    qvFont* source = LoadSmall();
    qvFont* clone = qv_Font_Clone("Small", 5);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->source, source);
    EXPECT_EQ(source->referenceCount, 2);
    EXPECT_EQ(clone->image, source->image);
    EXPECT_EQ(clone->glyphCount, 1);
    EXPECT_EQ(qv_Font_FindByName("Small"), source) << "the clone is not registered";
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
    qv_Error_Reset();
    EXPECT_EQ(qv_Font_FindGlyph(nullptr, 'a'), nullptr);
    EXPECT_EQ(qv_LastError(), kQvFontError_NoFont);
    EXPECT_EQ(qv_Font_RemoveGlyph(nullptr, 'a'), kQvFontError_NoFont);
    EXPECT_EQ(qv_Font_GetGlyphCount(nullptr), 0);

    // In a table font the code is the index into the table. A slot counts as used once it has
    // texture coordinates, so setting u1 for 65 is enough, while 66 stays empty and 200 lies
    // beyond the 128 slots. No read may happen past the end for such codes.
    qvFont* table = qv_Font_CreateInSlot(2, 128);
    table->glyphs[65].u1 = 0.5f;
    EXPECT_TRUE(qv_Font_HasGlyph(table, 65));
    EXPECT_FALSE(qv_Font_HasGlyph(table, 66)) << "an empty slot";
    EXPECT_FALSE(qv_Font_HasGlyph(table, 200)) << "past a 128-slot table";
    EXPECT_EQ(qv_Font_GetAdvance(table, 200, 0), 0.0f);
    EXPECT_TRUE(qv_Font_IsGlyphSlotUsed(table, 65));
    EXPECT_FALSE(qv_Font_IsGlyphSlotUsed(table, 128));
    // The whole string must be covered: 'A' is there, but one missing 'B' makes the answer false.
    EXPECT_TRUE(qv_Font_HasGlyphs(table, u"AAA"));
    EXPECT_FALSE(qv_Font_HasGlyphs(table, u"AB"));
    qv_Font_Release(table);
    qv_Font_Release(empty);
}

TEST_F(FontObject, InsertionKeepsCodesSortedAndGrowsByRowsOfSixtyFour) {
    qvFont* font = qv_Font_Create();
    ASSERT_TRUE(qv_Font_SetGlyphCapacity(font, 128));
    // The count is put to 0 so that the table is empty while having room for 128 glyphs. The loop
    // fills it with the even codes from 1000 down to 746, and since each is lower than all before
    // it, each insertion goes in at the front.
    font->glyphCount = 0;
    for (std::uint32_t code = 0; code < 128; ++code) ASSERT_NE(qv_Font_InsertGlyph(font, 1000 - 2 * code, -1), nullptr);
    EXPECT_EQ(font->glyphCapacity, 128);

    const std::vector<qvFontGlyph> before(font->glyphs, font->glyphs + font->glyphCount);
    // A refused insertion must change nothing. The table is full at this point, and the old
    // records are compared byte for byte with the copy taken before.
    EXPECT_EQ(qv_Font_InsertGlyph(font, 1000, -1), nullptr) << "an existing code";
    ASSERT_EQ(font->glyphCount, 128);
    EXPECT_EQ(std::memcmp(before.data(), font->glyphs, before.size() * sizeof(qvFontGlyph)), 0);

    // Code 801 is odd, so it falls in a gap between the even codes. It is the 129th glyph in a
    // table for 128, so the capacity grows by one row, to 128 + 64 = 192, and the glyphs are still
    // in ascending order afterwards.
    qvFontGlyph* added = qv_Font_InsertGlyph(font, 801, -1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->flags, kQvGlyphFlag_Inserted);
    EXPECT_EQ(font->glyphCapacity, 192);
    EXPECT_EQ(font->glyphCount, 129);
    for (int i = 0; i + 1 < font->glyphCount; ++i) ASSERT_LT(font->glyphs[i].code, font->glyphs[i + 1].code);
    EXPECT_EQ(qv_Font_FindGlyph(font, 801)->code, 801u);

    EXPECT_EQ(qv_Font_RemoveGlyph(font, 801), 0);
    EXPECT_EQ(qv_Font_FindGlyph(font, 801), nullptr);
    EXPECT_EQ(qv_Font_RemoveGlyph(font, 801), 0) << "absent";
    // Giving a glyph a code that another one has removes the other: 128 glyphs become 127. The
    // changed glyph was the first (746) and has to move to the end, because 1000 is now the
    // highest code.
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
    // The last argument asks for the glyph to be skipped, and that wins even though the source has
    // it and the target lacks it. The same call with 0 inserts it between a and c, at index 1.
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'b', 1), nullptr) << "skipped";
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'c', 0), nullptr) << "already there";
    EXPECT_EQ(qv_Font_AddMissingGlyph(target, source, 'd', 0), nullptr) << "the source lacks it";
    ASSERT_NE(qv_Font_AddMissingGlyph(target, source, 'b', 0), nullptr);
    EXPECT_EQ(target->glyphs[1].code, static_cast<std::uint32_t>('b'));
    qv_Font_Release(source);
    qv_Font_Release(target);
}

TEST_F(FontObject, AdvancesFollowTheFlagsSpacingAndBothScales) {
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
    // With a screen scale of 2: the fixed digit is 9 x 2 = 18, the letter 10 x 2 = 20, the bearing
    // case (6 + 3) x 2 = 18 and monospace 11 x 2 = 22. Spacing is added before both scales apply:
    // (10 + 2) x 1.5 x 2 = 36. A missing glyph gives 0, without even the letter spacing.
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
    font->letterSpacing = 0;
    font->horizontalScale = 1;
    EXPECT_FLOAT_EQ(qv_Font_GetCharAdvance(font, 'a', 0), 12) << "without the bearing";
    EXPECT_FLOAT_EQ(qv_Font_GetGlyphAdvance(font, '7'), 10);
    qv_Font_Release(font);
}

TEST_F(FontObject, WidestDigitAndGlyphAreComputedOnlyWhereUnknown) {
    qvFont* font = RuntimeFont({{'1', 4}, {'8', 6}, {'W', 9}, {'~', 20}});
    // '~' is the widest at 20, but its code, 126, lies outside the measured range, so W with 9
    // sets the result. A width that is already there is kept, which lets a value from font data,
    // or one set by hand, survive a second call.
    qv_Font_UpdateWidths(font);
    EXPECT_EQ(font->widestDigit, 6);
    EXPECT_EQ(font->widestGlyph, 9) << "measured over codes 32..95";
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
    const Row rows[] = {{0, 0xFFFFFFFFu}, {1, 0xFFFF0000u}, {3, 0xFF000000u}, {4, 0xC8000000u},
                        {8, 0xFFFF00FFu}, {9, 0xFFFFFFFFu}, {10, 0u},         {31, 0xFF000000u}};
    for (const Row& row : rows) {
        // The colours are written as alpha, red, green, blue. Each set has four of them, one for
        // each corner of a glyph, and in these sets all four are equal.
        const qvFontColourSet& set = qv_Font_GetColourSet(row.index);
        for (std::uint32_t c : set.colours) EXPECT_EQ(c, row.colour) << row.index;
        EXPECT_EQ(set.blendMode, 0u);
    }
}

TEST_F(FontObject, ColourSettersWorkOnTheColoursInUse) {
    qvFont* font = qv_Font_Create();
    qv_Font_SetColourSet(12, 0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 3);
    // The call returns the index used before, 0 here and -1 further down, where setting the alpha
    // has detached the font from its set.
    EXPECT_EQ(qv_Font_SetColourIndex(font, 12), 0);
    EXPECT_EQ(font->colours[0], 0xFFFFFFFFu) << "only metric fonts copy the set";
    // Alpha can't be changed in a shared colour set, so the font first takes over the set's
    // colours and blend mode and then goes on without an index. An alpha of 0.5 becomes 127, which
    // is 0x7F, and the other three channels stay as they were.
    qv_Font_SetAlpha(font, 0.5f);
    EXPECT_EQ(font->colourIndex, -1);
    EXPECT_EQ(font->colours[0], 0x7F223344u);
    EXPECT_EQ(font->colours[3], 0x7FEEFF00u);
    EXPECT_EQ(font->blendMode, 3u);

    font->kind = kQvFontKind_Metric;
    EXPECT_EQ(qv_Font_SetColourIndex(font, 4), -1);
    EXPECT_EQ(font->colours[2], 0xC8000000u);
    EXPECT_EQ(font->blendMode, 0u);
    EXPECT_EQ(qv_Font_SetColourIndex(nullptr, 4), 0);

    qv_Font_SetColourAlpha(font, 0x123456u, 1.0f);
    EXPECT_EQ(font->colours[1], 0xFF123456u);
    qv_Font_SetBlendMode(font, 5);
    EXPECT_EQ(font->colours[1], 0xFF123456u);
    EXPECT_EQ(font->blendMode, 5u);
    qv_Font_Release(font);
}

TEST_F(FontObject, ValuesSetBeforeTheImageIsReadyAreMarked) {
    qvFont* font = qv_Font_Create();
    // The mark records that a value was set while the font had no finished image, so that a queued
    // build won't overwrite it. It is 1 without an image, 0 with a ready image, and 1 again while
    // the image's upload is pending.
    qv_Font_SetBaselineOffset(font, 4);
    EXPECT_EQ(font->baselineOffsetMark, 1) << "no image yet";
    font->image = qv_Image_CreateEmpty(8, 8, 7, "page");
    qv_Font_ClearLetterSpacing(font);
    EXPECT_EQ(font->letterSpacingMark, 0);
    font->image->flagsE |= kQvImageE_UploadPending;
    qv_Font_ClearLineSpacing(font);
    EXPECT_EQ(font->lineSpacingMark, 1);
    font->image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);

    qv_Font_SetBaseScale(font, 2, 3);
    // The current scale is the product of base and given scale: 2 x 0.5 = 1 across and 3 x 2 = 6
    // down. Resetting the style goes back to the base scale of 2, not to 1.
    qv_Font_SetScale(font, 0.5f, 2);
    float sx = 0, sy = 0;
    ASSERT_TRUE(qv_Font_GetScale(font, &sx, &sy));
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 6.0f);
    font->letterSpacing = 3;
    qv_Font_ResetStyle(font);
    EXPECT_EQ(font->horizontalScale, 2.0f);
    EXPECT_EQ(font->letterSpacing, 0.0f);
    EXPECT_EQ(font->colours[0], 0xFFFFFFFFu);
    EXPECT_EQ(font->colourIndex, -1);
    qv_Font_Release(font);
}

TEST_F(FontObject, RubyValuesGoOnBothFonts) {
    qvFont* font = qv_Font_Create();
    qvFont* ruby = qv_Font_Create();
    // The raise is stored on the ruby font, the scales and the link on the base font. One font
    // can't therefore serve as ruby for two others with different raises.
    EXPECT_EQ(qv_Font_SetRubyFont(font, ruby, 5, 0.5f, 0.6f), 0);
    EXPECT_EQ(font->rubyFont, ruby);
    EXPECT_EQ(ruby->rubyRaise, 5.0f);
    EXPECT_EQ(font->rubyVerticalScale, 0.6f);
    qv_Font_Release(ruby);
    qv_Font_Release(font);
}

}  // namespace qv_font_object_test

// Narrow text with table fonts: alignment, tabs, inline codes, wrapping, the shadow pass, vertices and
// their commands, the formatting calls and measuring.
namespace qv_text_bitmap_test {

using qv_text_test::Drawn;
using TextBitmap = qv_text_test::TextTest;

TEST_F(TextBitmap, RightAndCentreAlignmentAnchorOnTheStartX) {
    qvFont* font = TableFont(1, 10);
    qv_DrawText(nullptr, font, "AB", kQvTextFlag_AlignRight, 100, 0, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    // The text is 20 wide, so it starts at 100 - 20 = 80. Each glyph has six vertices, beginning
    // with top-left and top-right, so vertex 7 is the top-right corner of the second glyph.
    EXPECT_EQ(drawn[0].vertices[0].x, 80.0f);
    EXPECT_EQ(drawn[0].vertices[7].x, 100.0f) << "the right edge of B";

    qv_DrawText(nullptr, font, "ABC", kQvTextFlag_AlignCentre, 100, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{85, 95, 105})) << "floor(30 / 2) to the left";
}

TEST_F(TextBitmap, TabsMoveToTheNextStopOfFourSpaces) {
    qvFont* font = TableFont(1, 10);
    font->glyphs[' '].width = 5;  // tab stops every 20 pixels
    qv_DrawText(nullptr, font, "a\tb", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 20}));
    qv_DrawText(nullptr, font, "aa\tb", 0, 0, 0, -1, 0, nullptr, 0);
    // Two letters end exactly on the stop at 20. A tab always moves on, so the next letter goes to
    // 40 and does not stay at 20.
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 40}));
}

TEST_F(TextBitmap, InlineCodes) {
    qvFont* font = TableFont(1, 10);
    struct Case {
        const char* text;
        std::vector<float> lefts;
    };
    // A doubled '@' prints one, and an '@' before an ordinary letter is dropped. Table fonts don't
    // swallow the brackets of an unknown code: Q, (, z and ) are drawn as four glyphs, which
    // differs from metric fonts.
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
    // Both letters are still in one command of 12 vertices: for table fonts a colour code changes
    // the vertex colours without starting a new run.
    ASSERT_EQ(drawn[0].vertices.size(), 12u);
    EXPECT_EQ(drawn[0].vertices[0].colour, qv_2D_VertexColour(0xFFFFFFFFu));
    EXPECT_EQ(drawn[0].vertices[6].colour, qv_2D_VertexColour(0xFF000000u)) << "colour set 3 is black";
}

TEST_F(TextBitmap, FontCodesStartRunsAndAnEmptySlotMeansTheDefaultFont) {
    qvFont* font = TableFont(1, 10);
    qvFont* wide = TableFont(2, 20);
    // A font code ends the current run, because each command draws from one atlas image. The
    // positions add up across fonts: a takes 10, the two wide letters take 20 each, and c starts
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
    // A first line of "aaa bbb" would be 30 + 5 + 30 = 65 wide, over the limit of 50, so it breaks
    // at the space. The line pitch is the line height of 10 plus the line spacing of 2.
    qv_DrawText(nullptr, font, "aaa bbb ccc", 0, 0, 0, -1, 50, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 0, 10, 20, 0, 10, 20})) << "no space drawn at a break";
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 12, 12, 12, 24, 24, 24}));

    // A word with no space in it is cut where the width runs out. Five letters are exactly 50 wide
    // and still fit, so the sixth starts the next line.
    qv_DrawText(nullptr, font, "abcdefgh", 0, 0, 0, -1, 50, nullptr, 0);
    drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 40, 0, 10, 20}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 0, 0, 12, 12, 12}));
}

TEST_F(TextBitmap, TheShadowIsDrawnFirstInItsColoursAndIgnoresColourCodes) {
    qvFont* font = TableFont(1, 10);
    qv_DrawText(nullptr, font, "a@C(1)b", kQvTextFlag_Shadow, 10, 20, -1, 0, nullptr, 0);
    std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 2u);
    // The shadow lies 6 pixels to the right and 6 down. Its second glyph keeps the shadow colour
    // although a colour code comes before it, while the same glyph in the text pass is red.
    EXPECT_EQ(drawn[0].vertices[0].x, 16.0f);
    EXPECT_EQ(drawn[0].vertices[0].y, 26.0f);
    EXPECT_EQ(drawn[0].vertices[6].colour, qv_2D_VertexColour(0xC8000000u));
    EXPECT_EQ(drawn[1].vertices[0].x, 10.0f);
    EXPECT_EQ(drawn[1].vertices[6].colour, qv_2D_VertexColour(0xFFFF0000u));
}

TEST_F(TextBitmap, SixVerticesPerGlyphInOneTriangleListPerRun) {
    qvFont* font = TableFont(1, 8);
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
    // The bottom edge is moved down by half a texel of the 64-pixel page: 0.5 + 0.5 / 64 =
    // 0.5078125. The truncated part is 0 for this glyph.
    const float bottomV = 0.5f - std::trunc(0.5f - 0.5f / 64) + 0.5f / 64;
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
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v[0].colour);
    EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{0x10, 0x20, 0x30, 0x80}))
        << "R, G, B, A in memory";
}

TEST_F(TextBitmap, FormattedTextKeepsAtMostItsBuffer) {
    qvFont* font = TableFont(1, 1);
    // 1023 characters just fit, and longer text is cut to that length without failing. Both
    // lengths must therefore give the same number of glyphs.
    for (std::size_t length : {1023u, 1500u}) {
        qv_DrawTextf(nullptr, font, "%s", 0, 0, 0, 0, std::string(length, 'a').c_str());
        std::size_t glyphs = 0;
        for (const Drawn& d : Queued()) glyphs += d.vertices.size() / 6;
        EXPECT_EQ(glyphs, 1023u) << length;
    }
}

TEST_F(TextBitmap, BadInputDrawsNothingAndKeepsGoing) {
    qvFont* font = TableFont(1, 10);
    // With no text the y position passed in comes back unchanged, so a caller that stacks lines by
    // the returned value doesn't jump.
    EXPECT_EQ(qv_DrawText(nullptr, font, nullptr, 0, 5, 77, -1, 0, nullptr, 0), 77);
    qvFont* empty = qv_Font_CreateInSlot(3, 0);
    empty->kind = kQvFontKind_Table;
    // The run in the empty font neither draws nor advances, so c is placed right after a, at 10.
    // One unusable run must not stop the runs that follow it.
    qv_DrawText(nullptr, font, "a@F(3)b@F(1)c", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10})) << "the run without glyph table draws nothing";
    qv_Font_Release(empty);
    // The literal is split because b is a hexadecimal digit: written in one piece, the escape
    // would take the b in and the letter would be lost.
    qv_DrawText(nullptr, font, "a\xC8" "b", 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10})) << "a byte past the table draws nothing and advances 0";
}

TEST_F(TextBitmap, TextOfMoreThanThirtyOneRunsDrawsItsFirstThirtyOne) {
    TableFont(1, 10);
    std::string text;
    // The text begins with a font code, so the first run is already closed with nothing in it. Of
    // the 31 runs kept, 30 hold a letter, and the other ten letters are left out.
    for (int i = 0; i < 40; ++i) text += "@F(1)x";
    qv_DrawText(nullptr, qv_Font_Get(1), text.c_str(), 0, 0, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()).size(), 30u) << "the first run is empty, 30 more hold one x each";
}

TEST_F(TextBitmap, MeasuringFollowsTheDrawingRules) {
    qvFont* font = TableFont(1, 10);
    qv_2D_SetScale(2.0f, 1.0f);
    // Colour codes take no width and the doubled '@' counts as one glyph: 3 x 10 = 30. In the next
    // line the jump sets the position to 5, so c ends at 15 and the letters before it no longer
    // count.
    EXPECT_EQ(qv_Text_MeasureWidth(font, "ab@C(1)@@", 0), 30.0f) << "unscaled";
    EXPECT_EQ(qv_Text_MeasureWidth(font, "ab@J(5)c", 0), 15.0f);
    qvFont* wide = TableFont(2, 20);
    EXPECT_EQ(qv_Text_MeasureWidth(font, "a@F(2)b", 0), 30.0f);
    EXPECT_EQ(qv_Text_MeasureTwoFonts(font, wide, "a{b}c", 0), 40.0f);
    qv_2D_SetScale(1.0f, 1.0f);

    qvTextRect rect{};
    qv_Text_GetRect(&rect, font, "AB", 0, 0);
    EXPECT_EQ(rect.x, 0);
    // Table fonts get one extra pixel each way: 20 + 1 and 10 + 1. The shadow then adds its offset
    // of 6, which gives 27.
    EXPECT_EQ(rect.width, 21);
    EXPECT_EQ(rect.height, 11);
    qv_Text_GetRect(&rect, font, "AB", kQvTextFlag_Shadow, 0);
    EXPECT_EQ(rect.width, 27) << "the shadow widens it";
    EXPECT_TRUE(Queued().empty()) << "measuring queues nothing";
}

}  // namespace qv_text_bitmap_test

// Text meshes (vertices, faces, scales, finalisation), line splitting and the layout test screen.
namespace {

class TextMesh : public qv_text_test::TextTest {
protected:
    // The models are released before the base fixture is taken down, so they go first and the
    // fixture's own clean-up follows.
    void TearDown() override {
        for (QV::Model* model : models) qv_Model_Release(model);
        TextTest::TearDown();
    }
    // Accepts null and passes it on, so a test can wrap the creation call directly and check the
    // result afterwards.
    QV::Model* Keep(QV::Model* model) {
        if (model) models.push_back(model);
        return model;
    }
    std::vector<QV::Model*> models;
};

TEST_F(TextMesh, GlyphQuadsInWorldUnits) {
    qvFont* font = TableFont(1, 8.0f);
    QV::Material* material = new QV::Material("page");
    qv_Font_SetPageMaterial(font, material);
    QV::Model* model = Keep(qv_Text_CreateMesh(font, "words", u"a bc", kQvTextFlag_KeepModelOpen, 0.0f, 10.0f, 0.0f));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr) << "flag 0x8000 keeps the geometry";
    const QV::ModelAppData& data = *model->appData;
    // Three visible glyphs; the space adds nothing.
    ASSERT_EQ(data.VertexCount(), 12);
    ASSERT_EQ(data.FaceCount(), 6);
    // b = 0 takes c: 0.1 units per pixel both ways; y points up.
    const qvFontGlyph& a = font->glyphs['a'];
    const float top = data.vertices[0].position.y;
    const float bottom = data.vertices[3].position.y;
    EXPECT_FLOAT_EQ(data.vertices[0].position.x, 0.0f);
    // The pixel width of the quad comes from the texture coordinates and the page width of 256.
    // The scale argument of 10 is a divisor, so one pixel becomes 1 / 10 of a unit.
    EXPECT_FLOAT_EQ(data.vertices[1].position.x, (a.u1 - a.u0) * 256 * 0.1f);
    EXPECT_FLOAT_EQ(top - bottom, (a.v1 - a.v0) * 64 * 0.1f) << "the top corners are above the bottom ones";
    EXPECT_LE(top, 0.0f);
    EXPECT_FLOAT_EQ(data.vertices[4].position.x, 16 * 0.1f) << "'b' after 'a' and the space";
    EXPECT_FLOAT_EQ(data.vertices[8].position.x, 24 * 0.1f);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(data.vertices[static_cast<std::size_t>(k)].position.z, 0.0f);
    // Corners top-left, top-right, bottom-right, bottom-left.
    EXPECT_FLOAT_EQ(data.vertices[1].position.y, top);
    EXPECT_FLOAT_EQ(data.vertices[2].position.x, data.vertices[1].position.x);
    EXPECT_FLOAT_EQ(data.vertices[2].position.y, bottom);
    EXPECT_FLOAT_EQ(data.vertices[3].position.x, 0.0f);
    // Faces (0, 1, 2) and (0, 2, 3) of each quad, with face flag 1, the page's material and the corners'
    // texture coordinates and colours.
    const QV::ModelAppFace& first = data.faces[0];
    const QV::ModelAppFace& second = data.faces[1];
    EXPECT_EQ((std::vector<int>{first.vertices[0], first.vertices[1], first.vertices[2]}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ((std::vector<int>{second.vertices[0], second.vertices[1], second.vertices[2]}), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(data.faces[2].vertices[0], 4);
    for (const QV::ModelAppFace& face : data.faces) {
        EXPECT_EQ(face.flags, 1);
        EXPECT_EQ(face.material, material);
        EXPECT_EQ(face.colours[0], 0xFFFFFFFFu);
    }
    // Each corner takes four floats in the array, so the corners begin at 0, 4 and 8. The third
    // corner of the second face is the bottom-left one, which has the left coordinate again.
    EXPECT_FLOAT_EQ(first.uv[0], a.u0);
    EXPECT_FLOAT_EQ(first.uv[1], a.v0);
    EXPECT_FLOAT_EQ(first.uv[4], a.u1);
    EXPECT_FLOAT_EQ(first.uv[8], a.u1);
    EXPECT_FLOAT_EQ(first.uv[9], a.v1);
    EXPECT_FLOAT_EQ(second.uv[8], a.u0);
    qv_Material_Release(material);

    // A page without a material gets one made for it, kept by the font.
    qvFont* bare = TableFont(2, 8.0f);
    QV::Model* plain = Keep(qv_Text_CreateMesh(bare, "plain", u"ab", kQvTextFlag_KeepModelOpen, 0.0f, 10.0f, 0.0f));
    ASSERT_NE(plain, nullptr);
    QV::Material* made = plain->appData->faces[0].material;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, qv_Font_GetPageMaterial(bare, bare->image));
    EXPECT_EQ(plain->appData->faces[3].material, made) << "one material for the page";
    EXPECT_EQ(made->GetEffectName(), kQvFontPageEffect);
}

TEST_F(TextMesh, ScalesFinalisationAndBadFonts) {
    qvFont* font = TableFont(1, 8.0f);
    QV::Model* scaled = Keep(qv_Text_CreateMesh(font, "scaled", u"ab", kQvTextFlag_KeepModelOpen, 2.0f, 0.0f, 0.0f));
    ASSERT_NE(scaled, nullptr);
    // The letter starts at pixel 8, and a scale argument of 2 halves that to 4 units.
    EXPECT_FLOAT_EQ(scaled->appData->vertices[4].position.x, 8 * 0.5f) << "c = 0 takes b";
    // Sized: b divided by the text's width (16 pixels), c by the line height (10): 16 units a pixel.
    QV::Model* sized = Keep(qv_Text_CreateMeshSized(font, "sized", u"ab", kQvTextFlag_KeepModelOpen, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(sized, nullptr);
    EXPECT_FLOAT_EQ(sized->appData->vertices[4].position.x, 8.0f * 16.0f);

    // Without 0x8000 the model is finalised and its CPU-side geometry freed.
    QV::Model* finished = Keep(qv_Text_CreateMesh(font, "finished", u"ab", 0, 1.0f, 1.0f, 0.0f));
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->appData, nullptr);

    // A font (or a bracket font) without its atlas: last error 281 and nothing.
    qvFont* blank = qv_Font_CreateInSlot(2, 128);
    qv_Error_Reset();
    EXPECT_EQ(qv_Text_CreateMesh(blank, "x", u"ab", 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    qv_Error_Reset();
    EXPECT_EQ(qv_Text_CreateMeshTwoFonts(font, blank, "x", u"a{b}", u'{', u'}', 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    EXPECT_EQ(qv_Text_CreateMeshTwoFonts(font, nullptr, "x", u"ab", u'{', u'}', 0, 1.0f, 1.0f, 0.0f), nullptr);
    qvFont* const fonts[2] = {font, blank};
    // The entry at index 0 is a placeholder: the first font draws the text outside all brackets
    // and needs none. Each further font has its bracket pair at its own index.
    const char16_t opens[2] = {0, u'['};
    const char16_t closes[2] = {0, u']'};
    qv_Error_Reset();
    // All fonts in the list are checked, not just the first. One font without an atlas makes the
    // whole call fail, and a font count of 0 gives nothing as well.
    EXPECT_EQ(qv_Text_CreateMeshFonts(fonts, opens, closes, 2, "x", u"a[b]", 0, 1.0f, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(qv_Error_GetLast(), kQvFontError_BadFontData);
    EXPECT_EQ(qv_Text_CreateMeshFonts(fonts, opens, closes, 0, "x", u"ab", 0, 1.0f, 1.0f, 0.0f), nullptr);
    qv_Font_Release(blank);

    // Bracket fonts: the part between the brackets in the second font.
    qvFont* wide = TableFont(3, 16.0f);
    QV::Model* two = Keep(qv_Text_CreateMeshTwoFonts(font, wide, "two", u"a{b}c", u'{', u'}', kQvTextFlag_KeepModelOpen,
                                                     1.0f, 1.0f, 0.0f));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->appData->VertexCount(), 12);
    // Vertex 8 is the first corner of the third glyph, c. It follows an 8-pixel a and a 16-pixel
    // b, and the brackets themselves take no room.
    EXPECT_FLOAT_EQ(two->appData->vertices[8].position.x, 8.0f + 16.0f);
    qvFont* const both[2] = {font, wide};
    QV::Model* several = Keep(qv_Text_CreateMeshFonts(both, opens, closes, 2, "several", u"a[b]c", kQvTextFlag_KeepModelOpen,
                                                      1.0f, 1.0f, 0.0f));
    ASSERT_NE(several, nullptr);
    EXPECT_FLOAT_EQ(several->appData->vertices[8].position.x, 8.0f + 16.0f);
}

TEST_F(TextMesh, SplitLinesStopsAtTheCount) {
    qvFont* font = TableFont(1, 8.0f);
    std::u16string lines[3];
    // The limit is the size of the caller's array. With a limit of 1 the rest of the text is
    // dropped, and it must be neither joined to the first line nor written to the second.
    EXPECT_EQ(qv_Text_SplitLines(u"one\ntwo\nthree", font, 0, lines, 1), 1);
    // Only the first three characters are compared, which leaves open what a broken line carries
    // after them. The final line of the text is compared whole.
    EXPECT_EQ(lines[0].compare(0, 3, u"one"), 0);
    EXPECT_EQ(lines[0].find(u"two"), std::u16string::npos);
    EXPECT_TRUE(lines[1].empty());
    EXPECT_EQ(qv_Text_SplitLines(u"one\ntwo\nthree", font, 0, lines, 3), 3);
    EXPECT_EQ(lines[1].compare(0, 3, u"two"), 0);
    EXPECT_EQ(lines[2], u"three") << "the last line runs to the end of the text";
    EXPECT_EQ(qv_Text_SplitLines(u"x", font, 0, lines, 0), 0);
}

TEST_F(TextMesh, TheTestScreenKeysAndWhatItQueues) {
    qvFont* font = TableFont(1, 8.0f);
    qvTextTestViewState& state = qv_Text_GetTestViewState();
    // The state is shared and outlives a frame, so it is set back to its defaults before the keys
    // are tried, and again before the frame is drawn.
    state = qvTextTestViewState();
    // Exclusive groups.
    qv_Text_TestViewKey(0x02);  // 1
    EXPECT_EQ(state.flags & 0x7u, 0x1u);
    qv_Text_TestViewKey(0x04);  // 3
    EXPECT_EQ(state.flags & 0x7u, 0x4u);
    qv_Text_TestViewKey(0x03);  // 2
    EXPECT_EQ(state.flags & 0x7u, 0x2u);
    // V moves a single bit upwards through its group, from 0x8 to 0x10. D goes through three
    // states, 0x20000, 0x40000 and off. F, E and T each switch one bit on and off independently,
    // so pressing F again clears that bit alone.
    qv_Text_TestViewKey(0x2F);  // V
    EXPECT_EQ(state.flags & 0x7FF8u, 0x8u);
    qv_Text_TestViewKey(0x2F);
    EXPECT_EQ(state.flags & 0x7FF8u, 0x10u);
    qv_Text_TestViewKey(0x20);  // D
    EXPECT_EQ(state.flags & 0x60000u, 0x20000u);
    qv_Text_TestViewKey(0x20);
    EXPECT_EQ(state.flags & 0x60000u, 0x40000u);
    qv_Text_TestViewKey(0x20);
    EXPECT_EQ(state.flags & 0x60000u, 0u);
    qv_Text_TestViewKey(0x21);  // F
    qv_Text_TestViewKey(0x12);  // E
    qv_Text_TestViewKey(0x14);  // T
    EXPECT_EQ(state.flags & 0x7000000u, 0x7000000u);
    qv_Text_TestViewKey(0x21);
    EXPECT_EQ(state.flags & 0x7000000u, 0x6000000u);
    // Rotation and wrap width.
    qv_Text_TestViewKey(0x1B);  // ]
    EXPECT_FLOAT_EQ(state.rotation, 11.25f);
    qv_Text_TestViewKey(0x1A);  // [
    qv_Text_TestViewKey(0x1A);
    EXPECT_FLOAT_EQ(state.rotation, -11.25f);
    struct Case {
        int key;
        float width;
    };
    // 5, 7, -, =, ",", ".", 6.
    for (const Case& c : {Case{0x06, 50}, Case{0x08, 1024}, Case{0x0C, 1004}, Case{0x0D, 1024}, Case{0x33, 1023},
                          Case{0x34, 1024}, Case{0x07, 700}}) {
        qv_Text_TestViewKey(c.key);
        EXPECT_FLOAT_EQ(state.wrapWidth, c.width) << c.key;
    }

    // One frame: the guide lines, the sample text, the outline of its bounds, the wrap box.
    state = qvTextTestViewState();
    qv_Text_TestView(font, nullptr);
    int textGlyphs = 0;
    bool outline = false, white = false, green = false;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) {
        for (const qv2DCommand& c : list.commands) {
            if (c.kind == kQv2DKind_Triangles) {
                // Two triangles make one glyph quad, so half the primitive count is the number of
                // glyphs.
                textGlyphs += static_cast<int>(c.primitiveCount / 2);
            } else if (c.kind == kQv2DKind_Outline || c.kind == kQv2DKind_Lines) {
                // Outlines and lines use untextured vertices, while the triangles above are
                // textured. The kind has to be checked first, because reading the data as the
                // wrong vertex type would give meaningless colours.
                for (const qv2DVertexColour& v : qv_2d_test::VerticesOf<qv2DVertexColour>(c.vertexData)) {
                    outline |= c.kind == kQv2DKind_Outline && v.colour == qv_2D_VertexColour(0xFFFF0000u);
                    white |= c.kind == kQv2DKind_Lines && v.colour == 0xFFFFFFFFu;
                    green |= c.kind == kQv2DKind_Lines && v.colour == qv_2D_VertexColour(0xFF00FF00u);
                }
            }
        }
    }
    EXPECT_EQ(textGlyphs, 26) << "the sample's visible glyphs";
    EXPECT_TRUE(outline);
    EXPECT_TRUE(white);
    EXPECT_TRUE(green);
}

}  // namespace

// Metric-font text (kind 2): line pitch, vertical alignment, wrapping, single lines and the vertical
// placement of glyphs.
namespace qv_text_metric_test {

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
        // Equal left and right coordinates mean there is nothing to draw, yet the width still
        // moves the pen. This lets the tests tell a drawn glyph from a mere advance.
        font->glyphs[' '].u1 = font->glyphs[' '].u0;  // a space has no quad, only its advance
        font->glyphs[' '].width = 5;
        return font;
    }
};

TEST_F(TextMetric, LinesAreHeightBTimesOnePointFourApartAndAlignAsAWhole) {
    qvFont* font = MetricFont();
    qv_DrawText(nullptr, font, "ab\ncd", 0, 0, 100, -1, 0, nullptr, 0);
    // The pitch is 20 x 1.4 = 28, taken from height B and not from the line height of 24.
    EXPECT_EQ(Tops(Queued()), (std::vector<float>{100, 100, 128, 128}));
    qv_DrawText(nullptr, font, "ab\r\ncd", kQvTextFlag_AlignBottom, 0, 100, -1, 0, nullptr, 0);
    // For the first line: 100 - (28 + 20) - 16 = 36, and the second is 28 lower at 64. The
    // carriage return and newline together count as a single break.
    EXPECT_EQ(Tops(Queued()), (std::vector<float>{36, 36, 64, 64}))
        << "the text lifted by 28 + 20, each glyph by its own height (16) as 0x10 alone places it";
    EXPECT_EQ(qv_Text_CountLinesMetric(font, "a\n\nb", 0, 0), 3);
}

TEST_F(TextMetric, WrappedLinesDropTheirBreakSpaceAndLongWordsBreakBeforeTheOverflow) {
    qvFont* font = MetricFont();
    qv_Text_DrawMetric(font, "aaa bbb", 0, 0, 0, -1, 50);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 0, 10, 20}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{0, 0, 0, 28, 28, 28}));

    // Four letters take 40 and a fifth would reach 50, past the limit of 45, so it moves to the
    // second line. Counting the lines must use the same rule as drawing them.
    qv_Text_DrawMetric(font, "abcdefg", 0, 0, 0, -1, 45);
    drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 0, 10, 20}));
    EXPECT_EQ(qv_Text_CountLinesMetric(font, "abcdefg", 0, 45), 2);
}

TEST_F(TextMetric, ALineIndexDrawsThatLineWhereItBelongs) {
    qvFont* font = MetricFont();
    // The line index filters only what is drawn. The line keeps its place at 1 x 28, and the pen
    // passes over all three lines and ends at 3 x 28 = 84.
    qv_Text_DrawMetric(font, "ab\ncd\nef", 0, 7, 0, 1, 0);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{7, 17}));
    EXPECT_EQ(Tops(drawn), (std::vector<float>{28, 28}));
    float x = 0, y = 0;
    qv_Font_GetMetricEndPosition(&x, &y);
    EXPECT_EQ(y, 84.0f) << "every line still advances";
}

TEST_F(TextMetric, TheFirstPlacementFlagInTestOrderWins) {
    qvFont* font = MetricFont();
    struct Case {
        std::uint32_t flags;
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
    // For metric fonts a colour code does start a new run, so three commands come out. An index of
    // -1 goes back to the font's own colours.
    qv_Text_DrawMetric(font, "a@C(1)b@C(-1)c", 0, 0, 0, -1, 0);
    std::vector<qv_text_test::Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].vertices[0].colour, qv_2D_VertexColour(0xFFFF0000u));
    EXPECT_EQ(drawn[2].vertices[0].colour, qv_2D_VertexColour(font->colours[0]));
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20}));

    // A metric font drops an unknown code together with its brackets, so only w follows y. An '@'
    // before an ordinary letter vanishes and the letter is drawn.
    qv_Text_DrawMetric(font, "@@x@y@Q(zz)w", 0, 0, 0, -1, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 20, 30})) << "'@', x, y and w";

    qvFont* bare = qv_Font_CreateInSlot(6, 0);
    bare->kind = kQvFontKind_Metric;
    qv_Text_DrawMetric(bare, "abc", 0, 0, 0, -1, 0);
    EXPECT_TRUE(Queued().empty());
    qv_Font_Release(bare);
}

TEST_F(TextMetric, ARunOfSpacesAdvancesByItsTruncatedLengthTimesTheSpace) {
    qvFont* font = MetricFont();
    // A fractional width makes truncation visible; with the usual 5 all the results would be whole
    // numbers anyway.
    font->glyphs[' '].width = 2.5f;
    struct Case {
        const char* text;
        int lineIndex;
        float endX;
        const char* why;
    };
    const Case cases[] = {
        {"a@C(1)   @C(-1)b", -1, 27.0f, "three spaces between codes: trunc(3 x 2.5) = 7, not 7.5"},
        {"a@C(1) @C(-1)b", -1, 22.0f, "one space: trunc(2.5) = 2"},
        {"a@C(1)   \nb", 0, 17.0f, "the newline that ends the run is not one of its characters"},
        {"a  b", -1, 25.0f, "spaces inside a run of glyphs advance untruncated (and b's own advance is truncated)"},
    };
    for (const Case& c : cases) {
        qv_Text_DrawMetric(font, c.text, 0, 0, 0, c.lineIndex, 0);
        const std::vector<float> lefts = Lefts(Queued());
        float x = 0, y = 0;
        qv_Font_GetMetricEndPosition(&x, &y);
        EXPECT_EQ(x, c.endX) << c.text << ": " << c.why;
        // Only the cases that draw all lines have a b to find. It is 10 wide, so it starts 10
        // before the end position.
        if (c.lineIndex < 0) {
            ASSERT_EQ(lefts.size(), 2u) << c.text;
            EXPECT_EQ(lefts[1], c.endX - 10.0f) << c.text;
        }
    }
}

}  // namespace qv_text_metric_test

// Wide text: markup, breaking, fit to width, continuation, ruby, fades and bounds, bracket fonts, the
// limits, and layout from two threads.
namespace qv_text_wide_test {

using qv_text_test::Drawn;

class TextWide : public qv_text_test::TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        // Continuation is a global setting, and with it on, where one test's text ends could move
        // the start of the next one's.
        qv_Text_DisableContinuation(true);  // every text starts at its own x unless a test says otherwise
    }

    // A sorted font (kind 3): every printable code width w, its quad w wide and 16 high, height B 20.
    qvFont* SortedFont(float width, const char* name = nullptr) {
        qvFont* font = qv_Font_Create();
        font->kind = kQvFontKind_Sorted;
        font->image = qv_Image_CreateEmpty(256, 64, 7, "sorted");
        font->heightB = 20;
        font->lineHeight = 24;
        // The codes are inserted in ascending order, so each goes at the end of the sorted table.
        // A v1 of 0.25 on the 64-pixel page makes the quad 16 high.
        for (char16_t c = 32; c < 127; ++c) {
            qvFontGlyph* g = qv_Font_InsertGlyph(font, c, -1);
            g->u0 = 0.0f;
            g->u1 = width / 256.0f;
            g->v0 = 0.0f;
            g->v1 = 0.25f;
            g->width = width;
        }
        // Only fonts that markup has to find by name are registered. The others stay unknown to
        // the name search.
        if (name) {
            qv_Font_SetName(font, name);
            qv_Font_Register(font);
        }
        m_owned.push_back(font);
        return font;
    }
    void TearDown() override {
        for (qvFont* font : m_owned) qv_Font_Release(font);
        TextTest::TearDown();
    }

    std::vector<Drawn> Draw(qvFont* font, const std::u16string& text, std::uint32_t flags = 0, float wrap = 0.0f, float x = 0.0f) {
        // Drawing only queues commands. Taking them out at once means each call returns its own
        // output and leaves an empty queue for the next one.
        qv_Text_DrawWideAt(font, text.c_str(), flags, x, 0.0f, wrap);
        return Queued();
    }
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
    // A pop brings back the colour that was in use before the push, so E and F are white again.
    EXPECT_EQ(Colours(Draw(font, u"AB@(PUSH_COL[255,0,0])CD@(POP_COL)EF")),
              (std::vector<std::uint32_t>{kWhite, kWhite, kRed, kRed, kWhite, kWhite}));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&kRed);
    EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<int, 4>{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(Colours(Draw(font, u"A@(PUSH_COL[300,0])B")), (std::vector<std::uint32_t>{kWhite, kWhite})) << "two numbers";
    // Both 300 and -1 become 255, so the colour is (255, 0, 255). A value out of range doesn't
    // make the code invalid, whereas a wrong number of values does.
    EXPECT_EQ(Colours(Draw(font, u"A@(PUSH_COL[300,0,-1])B")), (std::vector<std::uint32_t>{kWhite, qv_2D_VertexColour(0xFFFF00FFu)}))
        << "out of range becomes 255";
    // The text just before pushed a colour without popping it. This pop balances it, so that the
    // next check begins with white.
    Draw(font, u"@(POP_COL)");
    EXPECT_EQ(Colours(Draw(font, u"A@C(1)B")), (std::vector<std::uint32_t>{kWhite, kRed})) << "a colour set for one run";
}

TEST_F(TextWide, FontMarkupFindsAliasesAndBaseNamesAndIgnoresTheRest) {
    qvFont* font = SortedFont(10);
    qvFont* small = SortedFont(4, "Fonts\\Small");
    // The code and the font name are matched without regard to case, and spaces in the name are
    // ignored. B is drawn in the 4-pixel font, so C follows at 10 + 4 = 14.
    std::vector<Drawn> drawn = Draw(font, u"A@(push_font[ s m a l l ])B@(POP_FONT)C");
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].command.heldImage, small->image);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 14}));
    EXPECT_EQ(Lefts(Draw(font, u"A@(PUSH_FONT[NOSUCH])B@(POP_FONT)C")), (std::vector<float>{0, 10, 20}))
        << "an unknown name and a pop of an empty stack change nothing";
    ASSERT_TRUE(qv_Font_AddAlias("tiny", "Small"));
    // An alias works in markup in the same place as a base name. The second letter at 4 and not at
    // 10 shows that the small font was really used.
    EXPECT_EQ(Lefts(Draw(font, u"@(PUSH_FONT[tiny])AB@(POP_FONT)")), (std::vector<float>{0, 4}));
    const std::u16string longName(256, u'S');
    EXPECT_EQ(Lefts(Draw(font, u"@(PUSH_FONT[" + longName + u"])AB")), (std::vector<float>{0, 10})) << "names past 255 are refused";
}

TEST_F(TextWide, AtSigns) {
    qvFont* font = SortedFont(10);
    EXPECT_EQ(Lefts(Draw(font, u"@@(x)")).size(), 4u) << "'@', '(', 'x', ')'";
    // Unlike in narrow text, a single '@' before a letter is drawn here, which gives three glyphs.
    EXPECT_EQ(Lefts(Draw(font, u"a@b")).size(), 3u);
    // An opening without its closing bracket must not swallow the rest of the text. All 2 + 1100
    // characters are drawn.
    const std::u16string open = u"@(" + std::u16string(1100, u'x');
    EXPECT_EQ(Lefts(Draw(font, open)).size(), 1102u) << "no ')' within 1023 characters: drawn as text";
}

TEST_F(TextWide, Breaking) {
    qvFont* font = SortedFont(10);
    std::vector<Drawn> drawn = Draw(font, u"abcdefgh", 0, 45.0f);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 10, 20, 30, 0, 10, 20, 30}));
    EXPECT_EQ(Tops(drawn)[4], 28.0f) << "height B x 1.4";

    EXPECT_EQ(qv_Text_CountLines(font, u"a\r\nb", 0, 0), 2);
    EXPECT_EQ(qv_Text_CountLines(font, u"a\n\nb", 0, 0), 3);
    EXPECT_EQ(qv_Text_CountLines(font, u"aaa bbb", 45, 0), 2);

    // Line-break mode 1: "ab(cd)." of wide characters may break only where neither side forbids it.
    qv_Text_SetLineBreakMode(1);
    const std::u16string text = u"\u4E00\u4E01(\u4E02\u4E03).";
    drawn = Draw(font, text, 0, 55.0f);
    const std::vector<float> tops = Tops(drawn);
    ASSERT_EQ(tops.size(), 7u);
    int firstOfSecondLine = 0;
    while (firstOfSecondLine < 7 && tops[firstOfSecondLine] == tops[0]) ++firstOfSecondLine;
    ASSERT_LT(firstOfSecondLine, 7);
    EXPECT_NE(text[firstOfSecondLine], u'.');
    EXPECT_NE(text[firstOfSecondLine], u')');
    EXPECT_NE(text[firstOfSecondLine - 1], u'(');
    // The break mode is global, so it is put back for the tests that follow.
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
    // Twenty letters are 200 wide and are halved to fit 100, so the second one starts at 5. Five
    // letters are 50 wide: they are doubled only when enlarging is allowed, which gives 20, and
    // otherwise stay at 10.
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
    // The second text is asked for at x = 0 but starts at 20, where the first one ended. With
    // continuation turned off again the given x counts.
    EXPECT_EQ(Lefts(Draw(font, u"cd")), (std::vector<float>{20, 30}));
    qv_Text_DisableContinuation(true);
    EXPECT_EQ(Lefts(Draw(font, u"ef")), (std::vector<float>{0, 10}));
}

TEST_F(TextWide, RubyIsCentredOverItsBaseAndTakesNoRoom) {
    qvFont* font = SortedFont(20);
    qvFont* ruby = SortedFont(6);
    // The three numbers are the raise and the two scales. The raise is a share of the line height,
    // so 24 x 0.5 = 12 pixels up.
    qv_Font_SetRubyFont(font, ruby, 0.5f, 0.5f, 0.5f);
    const std::vector<Drawn> drawn = Draw(font, u"X@(RUBY)yy@(RUBY)Z");
    ASSERT_EQ(drawn.size(), 3u);
    // X at 0 (20 wide); yy laid out at 6 each is 12, times the ruby scale 0.5: 6, so centred at 7.
    EXPECT_EQ(drawn[0].vertices[0].x, 0.0f);
    ASSERT_EQ(drawn[1].vertices.size(), 12u);
    // The ruby text is 6 wide after scaling over a base of 20, so it starts at (20 - 6) / 2 = 7.
    EXPECT_FLOAT_EQ(drawn[1].vertices[0].x, 7.0f);
    EXPECT_FLOAT_EQ(drawn[1].vertices[1].x - drawn[1].vertices[0].x, 3.0f) << "the ruby font's quad at half scale";
    EXPECT_FLOAT_EQ(drawn[1].vertices[0].y, -12.0f) << "raised by line height x raise";
    EXPECT_EQ(drawn[2].vertices[0].x, 20.0f) << "Z follows X directly";
}

TEST_F(TextWide, FadesBoundsAndBoundsOnlyMode) {
    qvFont* font = SortedFont(10);
    // Two stops of a position and an alpha each: full at the left end and gone at the wrap width.
    // The sixth letter starts at 50 of 100, so its alpha is 0.5 x 255, cut down to 127.
    const float fade[4] = {0, 1, 1, 0};
    float m[6] = {1, 0, 0, 1, 0, 0};
    qv_Font_LayoutText(font, u"aaaaaa", 0, m, -1, 100.0f, kQvTextMode_Draw, nullptr, fade, 2, nullptr);
    const std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn[0].vertices.size(), 36u);
    EXPECT_EQ(drawn[0].vertices[30].colour >> 24, 127u) << "x = 50 of a 100-pixel wrap";
    EXPECT_EQ(drawn[0].vertices[0].colour >> 24, 255u);

    float rect[4] = {};
    // Bounds mode runs the same layout but queues nothing. The third and fourth values are the
    // width, 3 x 10, and the height of the quads, 16, which is smaller than height B.
    qv_Font_LayoutText(font, u"abc", 0, m, -1, 0.0f, kQvTextMode_Bounds, rect, nullptr, 0, nullptr);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(rect[2], 30.0f);
    EXPECT_EQ(rect[3], 16.0f);
    qv_Text_GetWideRect(rect, font, u"ab", 0, 0);
    EXPECT_EQ(rect[2], 20.0f);
    float width = 0, height = 0;
    qv_Text_GetLastSize(&width, &height);
    EXPECT_EQ(width, 20.0f);
}

TEST_F(TextWide, BracketFontsAndMeasuring) {
    qvFont* font = SortedFont(10);
    qvFont* bracket = SortedFont(4);
    qv_Text_DrawTwoFonts(font, bracket, u"a{bb}c", 0, 0, 0, -1, 0, kQvTextMode_Draw, nullptr, nullptr);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{0, 10, 14, 18}));
    EXPECT_EQ(qv_Text_MeasureTwoFontsWide(font, bracket, u"a{bb}c", 0), 28.0f);
    EXPECT_EQ(qv_Text_MeasureWide(font, u"abcdefgh", 0), 80.0f);
    // The first line takes aaaa and the space, 40 + 10 = 50. The second holds 4 + 4 for bb, 10 for
    // the space and 10 for c, which makes 28. The two calls must break at the same place, or the
    // width would belong to another line.
    EXPECT_EQ(qv_Text_CountLinesTwoFonts(font, bracket, u"aaaa {bb} c", 0, 50.0f), 2);
    EXPECT_EQ(qv_Text_GetLineWidthTwoFonts(font, bracket, u"aaaa {bb} c", 0, 50.0f, 1), 28.0f);
    // Three letters are 30 wide and a fourth would pass 35.
    EXPECT_EQ(qv_Text_FitCount(u"abcdef", font, 35.0f, 1), 3);
    int last = -1;
    float lastWidth = 0;
    // Counting also stores the index and width of the last line for the call below: index 1, with
    // bcd 30 wide.
    qv_Text_CountLines(font, u"a\nbcd", 0, 0);
    qv_Text_GetLastLineInfo(&last, &lastWidth);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(lastWidth, 30.0f);
}

TEST_F(TextWide, NarrowTextOfSortedFontsTakesTheWidePath) {
    qvFont* font = SortedFont(10);
    qv_DrawText(nullptr, font, "abc", 0, 5, 0, -1, 0, nullptr, 0);
    EXPECT_EQ(Lefts(Queued()), (std::vector<float>{5, 15, 25}));
    qvTextRect rect{};
    qv_Text_GetRect(&rect, font, "abcd", 0, 0);
    // The width is exactly 4 x 10. The extra pixel that table fonts get is not added on this path.
    EXPECT_EQ(rect.width, 40);
}

TEST_F(TextWide, BadInput) {
    qvFont* font = SortedFont(10);
    qvFont* bare = qv_Font_Create();
    qv_Error_Reset();
    // A font without image and glyphs is refused with an error and nothing is queued. The same
    // goes for the bracket font, even though the main font is usable.
    qv_Text_DrawWideAt(bare, u"abc", 0, 0, 0, 0);
    EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData);
    qv_Error_Reset();
    qv_Text_DrawTwoFonts(font, bare, u"a{b}", 0, 0, 0, -1, 0, kQvTextMode_Draw, nullptr, nullptr);
    EXPECT_EQ(qv_LastError(), kQvFontError_BadFontData);
    EXPECT_TRUE(Queued().empty());
    qv_Font_Release(bare);

    std::u16string lines;
    // 600 lines are more than the layout can hold, so the count stops at its limit without an
    // error.
    for (int i = 0; i < 600; ++i) lines += u"a\n";
    EXPECT_EQ(qv_Text_CountLines(font, lines.c_str(), 0, 0), kQvTextLayoutLines);
    std::u16string runs;
    // Each colour code starts a new run, so 1100 of them pass the run limit as well. The bounds
    // allow one run less than the limit, and drawing fewer than that would mean lost text.
    for (int i = 0; i < 1100; ++i) runs += u"a@C(1)";
    qv_Text_DrawWideAt(font, runs.c_str(), 0, 0, 0, 0);
    std::size_t glyphs = Lefts(Queued()).size();
    EXPECT_LE(glyphs, static_cast<std::size_t>(kQvTextLayoutRuns));
    EXPECT_GE(glyphs, static_cast<std::size_t>(kQvTextLayoutRuns - 1));
}

TEST_F(TextWide, ANullFontMeansTheDefaultFont) {
    // The default font makes its own atlas texture, which needs a device, and this fixture has
    // none.
    qv_image_test::HeadlessGraphics graphics;
    qv_Text_DrawWideAt(nullptr, u"ab", 0, 0, 0, 0);
    const std::vector<Drawn> drawn = Queued();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].command.heldImage, qv_Font_GetDefault()->image);
    EXPECT_EQ(Lefts(drawn), (std::vector<float>{0, 8}));
    // Frees the font while the local device still exists. The device is destroyed at the end of
    // this function, and a default font left over would keep an atlas that belonged to it.
    qv_Font_FreeDefault();
}

TEST_F(TextWide, TwoThreadsLayingOutAreSerialised) {
    qvFont* font = SortedFont(10);
    auto work = [font] {
        // Matrix and result are local to each thread, while the font is shared. Both threads go
        // through the same layout function, so any working state it has in common must be guarded
        // against being mixed up.
        const float m[6] = {1, 0, 0, 1, 0, 0};
        float rect[4];
        for (int i = 0; i < 200; ++i)
            qv_Font_LayoutText(font, u"abc def ghi", 0, m, -1, 35.0f, kQvTextMode_Bounds, rect, nullptr, 0, nullptr);
    };
    std::thread other(work);
    // The main thread does the same work at the same time as the other one. The join comes before
    // the last check, so that check runs alone and shows that the layout still gives right
    // results: three lines, as each word is 30 wide and the limit is 35.
    work();
    other.join();
    EXPECT_EQ(qv_Text_CountLines(font, u"abc def ghi", 35.0f, 0), 3);
}

}  // namespace qv_text_wide_test
