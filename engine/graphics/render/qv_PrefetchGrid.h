// The texture prefetch grid: a uniform 3-D grid of cells, each listing the items (whatever the prefetcher
// tracks) whose boxes overlap it, and the division helpers that turn world extents into cell ranges.
//
// Bounds are cell coordinates, x0/y0/z0 inclusive and x1/y1/z1 exclusive. Cells are stored y-major:
//
//   index(x, y, z) = ((y - y0) * countX + (x - x0)) * countZ + (z - z0)
//
// An item is listed at most once per cell. Threads: the prefetcher that owns the grid.
#pragma once

#include <cstdint>
#include <vector>

// A box of cell coordinates: x0, x1, y0, y1, z0, z1, ends exclusive.
struct qvBox6 {
    std::int32_t x0, x1, y0, y1, z0, z1;
};

struct qvPrefetchGrid {
    std::int32_t x0 = 0, y0 = 0, z0 = 0;
    std::int32_t x1 = 0, y1 = 0, z1 = 0;
    std::int32_t countX = 0, countZ = 0;
    std::vector<std::vector<const void*>> cells;
};

// Sets the bounds and makes one empty cell per position (none for empty or inverted bounds).
void qv_Grid_Setup(qvPrefetchGrid* grid, const qvBox6& bounds);
// Clamps the box to the grid and lists the item in every cell of it that does not list it yet.
void qv_Grid_Insert(qvPrefetchGrid* grid, const void* item, const qvBox6& box);
int qv_Grid_CellIndex(const qvPrefetchGrid* grid, std::int32_t x, std::int32_t y, std::int32_t z);
bool qv_Grid_Contains(const qvPrefetchGrid* grid, std::int32_t x, std::int32_t y, std::int32_t z);

// floor(a / b) and ceil(a / b) as integers.
int qv_FloorDiv(float a, float b);
int qv_CeilDiv(float a, float b);
void qv_Box6_Clear(qvBox6* box);
