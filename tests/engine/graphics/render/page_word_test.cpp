// Texture page words, the prefetch grid and the texture path cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/graphics/render/qv_PageWord.h"
#include "engine/graphics/render/qv_PrefetchGrid.h"
#include "engine/graphics/render/qv_TexturePathCache.h"

namespace {

// Packs, reads and rescales page words, files items into the cells of a grid and resolves texture
// names, each against results worked out by hand. Words are mostly built with the setters and read
// back with the getters, so the two check each other. The grid test keeps adding to one grid, so
// its later counts rest on the earlier inserts. The cache test counts calls through a file-level
// counter that has to be zeroed first.
TEST(PageWords, CompactCodesAndLevels) {
    // Bytes A5 20 10 03 in memory order.
    const std::uint32_t compact = 0x031020A5u;
    // Byte A5 splits into nibbles: the low 5 tops x and the high A tops y. With 10 and 20 as their
    // low bytes that gives x 0x510 and y 0xA20, and 03 is the level.
    const std::uint32_t word = qv_PageWord_FromCompact(compact);
    EXPECT_EQ(qv_PageWord_GetX(word), 0x510u);
    EXPECT_EQ(qv_PageWord_GetY(word), 0xA20u);
    EXPECT_EQ(qv_PageWord_GetLevel(word), 3u);
    EXPECT_EQ(qv_PageCode_GetX(compact), 0x510u);
    EXPECT_EQ(qv_PageCode_GetY(compact), 0xA20u);
    EXPECT_EQ(qv_PageWord_GetLevel(qv_PageWord_FromCompact(0xF3000000u)), 3u) << "the level's upper nibble is not carried";

    struct Case {
        const char* name;
        std::uint32_t x, y, from, to;
        std::uint32_t expected;  // a page word, or no page
    };
    const auto make = [](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        std::uint32_t w = 0;
        qv_PageWord_SetX(&w, x);
        qv_PageWord_SetY(&w, y);
        qv_PageWord_SetLevel(&w, level);
        return w;
    };
    // Each coarser level halves the coordinates, so two levels turn 100 into 100 / 4 = 25. Going
    // finer doubles them, and 0x800 doubled is 0x1000, which needs a thirteenth bit.
    const Case cases[] = {
        {"coarser by two", 100, 40, 0, 2, make(25, 10, 2)},
        {"finer by two", 25, 10, 2, 0, make(100, 40, 0)},
        {"finer past 12 bits gives no page", 0x800, 4, 1, 0, kQvNoPage},
        {"the same level", 7, 9, 4, 4, make(7, 9, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t w = make(c.x, c.y, c.from);
        qv_PageWord_ChangeLevel(&w, c.to);
        EXPECT_EQ(w, c.expected);
    }
    std::uint32_t w = make(4095, 4095, 255);
    EXPECT_EQ(w, 0xFFFFFFFFu);
    qv_PageWord_SetX(&w, 0x1001);  // only 12 bits land
    EXPECT_EQ(qv_PageWord_GetX(w), 1u);
    EXPECT_EQ(qv_PageWord_GetY(w), 4095u);
}

TEST(PageWords, NextSetBit) {
    struct Case {
        std::uint32_t word;
        int after;
        int expected;
    };
    // The search starts strictly above the given bit, so -1 is what lets bit 0 be found, and 31 or
    // more leaves nothing to search.
    const Case cases[] = {
        {0b1010, 1, 3}, {0b0010, 1, -1}, {0xFFFFFFFFu, 0, -1}, {0x80000000u, 30, 31}, {0x80000000u, 31, -1}, {0x80000000u, 40, -1}, {1, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_PageWord_NextSetBit(c.word, c.after), c.expected) << std::hex << c.word << " after " << std::dec << c.after;
    }
}

TEST(PrefetchGrid, InsertsClampedOncePerCell) {
    qvPrefetchGrid grid;
    qv_Grid_Setup(&grid, {-2, 2, 0, 3, 10, 12});  // x -2..1, y 0..2, z 10..11
    ASSERT_EQ(grid.cells.size(), 4u * 3u * 2u);
    EXPECT_EQ(qv_Grid_CellIndex(&grid, -2, 0, 10), 0);
    // z runs fastest, then x, then y: (2 * 4 + 3) * 2 + 1 = 23, the last of the 24 cells.
    EXPECT_EQ(qv_Grid_CellIndex(&grid, 1, 2, 11), ((2 - 0) * 4 + (1 + 2)) * 2 + (11 - 10));
    EXPECT_TRUE(qv_Grid_Contains(&grid, 1, 2, 11));
    EXPECT_FALSE(qv_Grid_Contains(&grid, 2, 2, 11));

    // Both hold 0, so only their addresses tell the entries apart.
    const int a = 0, b = 0;
    qv_Grid_Insert(&grid, &a, {10, 20, 0, 3, 10, 12});  // wholly outside along x
    for (const auto& cell : grid.cells) EXPECT_TRUE(cell.empty());
    qv_Grid_Insert(&grid, &a, {-10, 0, 1, 2, 0, 100});  // clamped to x -2..-1, y 1, z 10..11
    qv_Grid_Insert(&grid, &a, {-2, 0, 1, 2, 10, 12});   // the same cells again
    qv_Grid_Insert(&grid, &b, {-1, 0, 1, 2, 11, 12});
    int listed = 0;
    for (const auto& cell : grid.cells) listed += static_cast<int>(cell.size());
    // The first box of a covers 2 * 1 * 2 = 4 cells, its repeat adds nothing, and b adds one entry
    // beside a.
    EXPECT_EQ(listed, 4 + 1);
    const auto& shared = grid.cells[static_cast<std::size_t>(qv_Grid_CellIndex(&grid, -1, 1, 11))];
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0], &a);
    EXPECT_EQ(shared[1], &b);

    qvBox6 box{1, 2, 3, 4, 5, 6};
    qv_Box6_Clear(&box);
    EXPECT_EQ(box.x0 | box.x1 | box.y0 | box.y1 | box.z0 | box.z1, 0);
}

TEST(PrefetchGrid, FloorAndCeilDivision) {
    // -3.5 / 2 is -1.75; truncating would give -1 both times, so a negative quotient tells floor
    // from ceiling.
    EXPECT_EQ(qv_FloorDiv(-3.5f, 2.0f), -2);
    EXPECT_EQ(qv_CeilDiv(-3.5f, 2.0f), -1);
    EXPECT_EQ(qv_FloorDiv(4.0f, 2.0f), 2);
    EXPECT_EQ(qv_CeilDiv(4.0f, 2.0f), 2);
    EXPECT_EQ(qv_CeilDiv(4.5f, 2.0f), 3);
}

int g_lookups = 0;
bool CountingLookup(const std::string& name, std::string& path, const QV::ContentContext*) {
    ++g_lookups;
    if (name != "rock") return false;
    path = "TEXTURES\\ROCK.IMG";
    return true;
}

TEST(TexturePathCache, EachNameCostsOneLookup) {
    qvTexturePathCache cache;
    cache.lookup = CountingLookup;
    g_lookups = 0;
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "missing", nullptr), nullptr);
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "missing", nullptr), nullptr);
    EXPECT_EQ(g_lookups, 1) << "a name that does not resolve is cached too";
    const char* path = qv_Grid_ResolveTexture(&cache, "rock", nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "TEXTURES\\ROCK.IMG");
    // The same pointer, not just equal text: the stored string is handed out again.
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, "rock", nullptr), path);
    EXPECT_EQ(g_lookups, 2);
    EXPECT_EQ(qv_Grid_ResolveTexture(&cache, nullptr, nullptr), nullptr);
}

}  // namespace
