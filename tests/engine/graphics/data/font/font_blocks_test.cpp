// Unicode block statistics of a font: the block list, its search order, the counts and the gaps.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/graphics/data/font/qv_FontBlocks.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "tests/engine/graphics/data/font/font_test_support.h"

namespace {

using FontBlocks = qv_font_test::FontTest;

// A sorted font (kind 3) of the given codes and flags.
qvFont* SortedFont(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& glyphs) {
    // Nothing is sorted here: the pairs are stored in the order given, so a caller must list its
    // codes in ascending order to match the sorted kind.
    qvFont* font = qv_Font_CreateInSlot(-1, static_cast<int>(glyphs.size()));
    font->kind = kQvFontKind_Sorted;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        font->glyphs[i].code = glyphs[i].first;
        font->glyphs[i].flags = glyphs[i].second;
        font->glyphs[i].u1 = 1.0f;
    }
    return font;
}

// Walks the list from its head with qv_Font_NextBlock, then looks blocks up by character and by
// id.
TEST_F(FontBlocks, TheListHoldsEveryBlockOnceAndTheLaterOverlapWins) {
    qvFont* font = SortedFont({});
    qv_Font_BuildBlockList(font);
    std::set<int> ids;
    int nodes = 0;
    for (qvFontBlock* node = qv_Font_GetBlockList(font); node; node = qv_Font_NextBlock(node)) {
        ++nodes;
        ids.insert(node->id);
        EXPECT_LE(node->first, node->last) << node->id;
    }
    // The four checks work together: 113 nodes, 113 distinct ids, lowest 2 and highest 114. As 114
    // - 2 + 1 = 113, each id in that range occurs exactly once.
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
    // U+206B falls in two ranges: General Punctuation (id 2) and block 107, which starts at
    // U+206A. The expected 107 pins the search order, while U+2010 lies outside the overlap and
    // still gives 2.
    for (const Case& c : {Case{0x206B, 107}, Case{0xFB01, 13}, Case{0x2010, 2}, Case{0x41, 6}, Case{0x4E00, 114},
                          Case{0xAC00, 113}, Case{0x1F00, 15}, Case{0x20000, 53}}) {
        const qvFontBlock* block = qv_Font_FindBlockForChar(font, c.code);
        ASSERT_NE(block, nullptr) << std::hex << c.code;
        EXPECT_EQ(block->id, c.id) << std::hex << c.code;
    }
    EXPECT_EQ(qv_Font_FindBlockForChar(font, 0x1F600), nullptr);
    EXPECT_EQ(qv_Font_FindBlockById(font, 107)->first, 0x206Au);
    EXPECT_EQ(qv_Font_FindBlockById(font, 1), nullptr);

    // Freeing by hand leaves the font without a list, so the release below also covers that state.
    qv_Font_FreeBlockList(font);
    EXPECT_EQ(qv_Font_GetBlockList(font), nullptr);
    EXPECT_EQ(qv_Font_NextBlock(nullptr), nullptr);
    qv_Font_Release(font);
}

TEST_F(FontBlocks, NamesComeFromTheTable) {
    EXPECT_STREQ(qv_Unicode_BlockName(107), "Deprecated Format Characters");
    EXPECT_STREQ(qv_Unicode_BlockName(13), "Latin Ligatures");
    EXPECT_STREQ(qv_Unicode_BlockName(2), "General Punctuation");
    // The name is stored in a single-byte encoding, with 0xF3 for the accented letter; a UTF-8
    // string would not compare equal. The hex escape ends before the final 'o' because that is no
    // hex digit.
    EXPECT_STREQ(qv_Unicode_BlockName(50), "Hanun\xF3o");
    EXPECT_STREQ(qv_Unicode_BlockName(114), "CJK Unified Ideographs");
    for (int id : {1, 115, 0, -1}) EXPECT_STREQ(qv_Unicode_BlockName(id), "Unknown") << id;
}

TEST_F(FontBlocks, CountsGlyphsIntoBlocksAndLeavesUnflaggedHighCodesOut) {
    // 'A' and 'B' (below 128, flags 0): counted; U+00E9 with flags 0: uncounted; U+00E9 flagged and
    // U+FB01 flagged: counted; U+1F600 flagged: in no block, uncounted.
    qvFont* font = SortedFont({{0x41, 0}, {0x42, 0}, {0xE9, 0}, {0xEA, 1}, {0xFB01, 1}, {0x1F600, 1}});
    int uncounted = -1;
    // The test never builds the list itself, so it must be there once counting is done. Four codes
    // count: 0x41, 0x42, 0xEA and 0xFB01. The two left over are 0xE9, high and without a flag, and
    // 0x1F600, which no block covers.
    EXPECT_EQ(qv_Font_CountGlyphsPerBlock(font, &uncounted), 4);
    EXPECT_EQ(uncounted, 2);
    EXPECT_EQ(qv_Font_FindBlockById(font, 6)->count, 2);
    EXPECT_EQ(qv_Font_FindBlockById(font, 7)->count, 1);
    EXPECT_EQ(qv_Font_FindBlockById(font, 13)->count, 1);
    // From the head (the blocks made last): Latin Ligatures comes before Basic Latin.
    EXPECT_EQ(qv_Font_FirstUsedBlock(font)->id, 13);
    // Passing the node after a hit continues the search, which is how to step through the used
    // blocks: 13, then 7, then 6.
    EXPECT_EQ(qv_Font_FirstUsedBlockIn(qv_Font_NextBlock(qv_Font_FirstUsedBlock(font)))->id, 7);

    // Counting again starts from zero.
    EXPECT_EQ(qv_Font_CountGlyphsPerBlock(font, nullptr), 4);
    EXPECT_EQ(qv_Font_FindBlockById(font, 6)->count, 2);
    qv_Font_ClearBlockCounts(font);
    EXPECT_EQ(qv_Font_FirstUsedBlock(font), nullptr);
    qv_Font_Release(font);  // frees the list with the font
}

TEST_F(FontBlocks, FirstMissingInABlock) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ligatures;
    for (std::uint32_t c = 0xFB00; c <= 0xFB06; ++c) ligatures.push_back({c, 1});
    ligatures.erase(ligatures.begin() + 3);  // U+FB03 missing
    qvFont* partial = SortedFont(ligatures);
    qv_Font_BuildBlockList(partial);
    // The result is signed so that -1 can stand for "nothing missing".
    EXPECT_EQ(qv_Font_FirstMissingInBlock(partial, 13), 0xFB03);
    qv_Font_Release(partial);

    ligatures.insert(ligatures.begin() + 3, {0xFB03, 1});
    qvFont* full = SortedFont(ligatures);
    qv_Font_BuildBlockList(full);
    // -1 is returned for a full block as well as for a failure, so only the error code tells them
    // apart. It must be cleared before the first call.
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
