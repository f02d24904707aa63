// The wrapped tile grid: wrapping, placement, the neighbour cache and an edge-matched fill.
#include "engine/maths/geometry/qv_WrapGrid.h"

#include "engine/maths/random/qv_Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WrapGrid, CoordinatesWrapAtBothEdges) {
    std::vector<std::int32_t> cells(4 * 3);
    for (int i = 0; i < 12; ++i) cells[static_cast<std::size_t>(i)] = i;
    const struct {
        int x, y, cell;
    } cases[] = {{-1, 0, 3}, {4, 2, 8}, {1, -1, 9}, {1, 3, 1}, {-5, -4, 11}, {2, 1, 6}};
    for (const auto& c : cases) EXPECT_EQ(qv_WrapGrid_Get(cells.data(), 4, 3, c.x, c.y), c.cell) << c.x << "," << c.y;
    EXPECT_EQ(qv_WrapGrid_Set(cells.data(), 4, 3, 4, 3, 77), 77);
    EXPECT_EQ(cells[0], 77);
}

TEST(WrapGrid, AmongEmptyNeighboursAnyTileFitsButNoNegativeOne) {
    qv_WrapGrid_SetFitTest(nullptr);
    qv_WrapGrid_ResetCache();
    std::vector<std::int32_t> cells(4 * 3, -1);
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 1, 1, -1));
    EXPECT_TRUE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 1, 1, 5));
    EXPECT_EQ(cells[1 + 4], 5);
    // Without an edge test a tile beside a placed one does not fit.
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 2, 1, 0));
}

TEST(WrapGrid, NeighboursAreReadOncePerPosition) {
    qv_WrapGrid_SetFitTest(nullptr);
    qv_WrapGrid_ResetCache();
    std::vector<std::int32_t> cells(4 * 3, -1);
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, -7));  // reads the neighbours
    cells[1] = 3;  // the right neighbour changes, but the cache of (0, 0) still holds it empty
    EXPECT_TRUE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, 2));
    cells[0] = -1;
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 2, 0, 2));  // the next cell reads them again
    qv_WrapGrid_ResetCache();
    EXPECT_FALSE(qv_WrapGrid_PlaceIfFits(cells.data(), 4, 3, 0, 0, 2));
}

// Sixteen tiles: bit 0 north edge, 1 east, 2 south, 3 west. A tile fits when each edge matches the
// facing edge of every placed neighbour.
bool EdgesMatch(std::int32_t tile, const std::int32_t n[4]) {
    const auto edge = [](std::int32_t t, int bit) { return (t >> bit) & 1; };
    if (n[0] >= 0 && edge(tile, 1) != edge(n[0], 3)) return false;  // east neighbour's west edge
    if (n[1] >= 0 && edge(tile, 3) != edge(n[1], 1)) return false;  // west neighbour's east edge
    if (n[2] >= 0 && edge(tile, 0) != edge(n[2], 2)) return false;  // north neighbour's south edge
    if (n[3] >= 0 && edge(tile, 2) != edge(n[3], 0)) return false;  // south neighbour's north edge
    return true;
}

TEST(WrapGrid, AnEdgeMatchedFillMatchesEverywhereIncludingTheWrap) {
    qv_WrapGrid_SetFitTest(EdgesMatch);
    qv_WrapGrid_ResetCache();
    constexpr int kSize = 8;
    std::vector<std::int32_t> cells(kSize * kSize, -1);
    QV::Random random(4242);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int tries = 0;
            while (!qv_WrapGrid_PlaceIfFits(cells.data(), kSize, kSize, x, y, random.GetInt(0, 15))) {
                ASSERT_LT(++tries, 10000) << "no tile fits at " << x << "," << y;
            }
        }
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::int32_t here = qv_WrapGrid_Get(cells.data(), kSize, kSize, x, y);
            const std::int32_t east = qv_WrapGrid_Get(cells.data(), kSize, kSize, x + 1, y);
            const std::int32_t south = qv_WrapGrid_Get(cells.data(), kSize, kSize, x, y + 1);
            EXPECT_EQ((here >> 1) & 1, (east >> 3) & 1) << x << "," << y;
            EXPECT_EQ((here >> 2) & 1, south & 1) << x << "," << y;
        }
    qv_WrapGrid_SetFitTest(nullptr);
}

}  // namespace
