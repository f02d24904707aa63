// The texture prefetch grid.
#include "engine/graphics/render/qv_PrefetchGrid.h"

#include <algorithm>
#include <cmath>

#include "engine/system/diag/qv_Assert.h"

// Keeps a flat array of item lists, one per cell of a box of cell coordinates. Setup must run
// first: it fixes the origin and counts that the index formula and the clamping of inserts read,
// and it replaces the whole array, dropping earlier listings. Items are held as bare pointers and
// only compared, so their lifetime is the caller's concern.
void qv_Grid_Setup(qvPrefetchGrid* grid, const qvBox6& bounds) {
    QV_ASSERT_MSG(grid, "qv_Grid_Setup needs its grid");
    grid->x0 = bounds.x0;
    grid->x1 = bounds.x1;
    grid->y0 = bounds.y0;
    grid->y1 = bounds.y1;
    grid->z0 = bounds.z0;
    grid->z1 = bounds.z1;
    grid->countX = std::max(0, bounds.x1 - bounds.x0);
    grid->countZ = std::max(0, bounds.z1 - bounds.z0);
    const std::int64_t countY = std::max(0, bounds.y1 - bounds.y0);
    grid->cells.assign(static_cast<std::size_t>(countY * grid->countX * grid->countZ), {});
}

int qv_Grid_CellIndex(const qvPrefetchGrid* grid, std::int32_t x, std::int32_t y, std::int32_t z) {
    QV_ASSERT_MSG(grid, "qv_Grid_CellIndex needs its grid");
    // With origin 0, countX 4 and countZ 3, cell (1, 1, 2) gives (1 * 4 + 1) * 3 + 2 = 17. The
    // range is not checked here, so the coordinates must lie inside the bounds.
    return ((y - grid->y0) * grid->countX + (x - grid->x0)) * grid->countZ + (z - grid->z0);
}

bool qv_Grid_Contains(const qvPrefetchGrid* grid, std::int32_t x, std::int32_t y, std::int32_t z) {
    return grid->x0 <= x && x < grid->x1 && grid->y0 <= y && y < grid->y1 && grid->z0 <= z && z < grid->z1;
}

void qv_Grid_Insert(qvPrefetchGrid* grid, const void* item, const qvBox6& box) {
    QV_ASSERT_MSG(grid, "qv_Grid_Insert needs its grid");
    // A box of x 5 to 7 on a grid of x 0 to 4 clamps to start 5 and end 4, so the loop over x
    // never runs.
    const std::int32_t x0 = std::max(box.x0, grid->x0), x1 = std::min(box.x1, grid->x1);
    const std::int32_t y0 = std::max(box.y0, grid->y0), y1 = std::min(box.y1, grid->y1);
    const std::int32_t z0 = std::max(box.z0, grid->z0), z1 = std::min(box.z1, grid->z1);
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t z = z0; z < z1; ++z) {
            for (std::int32_t x = x0; x < x1; ++x) {
                const int index = qv_Grid_CellIndex(grid, x, y, z);
                QV_ASSERT(index >= 0 && static_cast<std::size_t>(index) < grid->cells.size());
                std::vector<const void*>& cell = grid->cells[static_cast<std::size_t>(index)];
                if (std::find(cell.begin(), cell.end(), item) == cell.end()) cell.push_back(item);
            }
        }
    }
}

// The floor matters for negative quotients: -0.5 / 1 gives -1, where the cast alone would give 0.
int qv_FloorDiv(float a, float b) { return static_cast<int>(std::floor(a / b)); }
int qv_CeilDiv(float a, float b) { return static_cast<int>(std::ceil(a / b)); }

void qv_Box6_Clear(qvBox6* box) { *box = {0, 0, 0, 0, 0, 0}; }
