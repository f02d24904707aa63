// qv_WrapGrid: a grid of 32-bit cells whose coordinates wrap at both edges (it tiles the plane like a
// torus), with a placement that stores a tile number only where it fits the cell's four neighbours.
//
// A grid is passed as its cells (w x h, row by row: cell (x, y) is cells[x + w * y]), w and h. Cells
// hold -1 while empty. Whether a tile fits its neighbours is the business of the code that owns the
// tiles' edges (the shadow tiling installs its test); without a test a tile fits only among empty
// neighbours. Either way an empty neighbour fits anything and a negative tile fits nowhere.
//
// The neighbours of the last cell placed at are cached, keyed on its position alone: repeated
// attempts at one cell read them once. A new fill clears the cache first (qv_WrapGrid_ResetCache).
//
// Threads: one process-wide cache; used from one thread at a time.
#pragma once

#include <cstdint>

// Whether a tile fits beside its four neighbours: (x + 1, y), (x - 1, y), (x, y - 1), (x, y + 1).
using qvWrapGridFitTest = bool (*)(std::int32_t value, const std::int32_t neighbours[4]);
void qv_WrapGrid_SetFitTest(qvWrapGridFitTest test);

// The cell at (x, y) after wrapping (0 for an empty grid).
std::int32_t qv_WrapGrid_Get(const std::int32_t* cells, int w, int h, int x, int y);
// Stores value in the wrapped cell; returns value.
std::int32_t qv_WrapGrid_Set(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value);
// Stores value when it fits the neighbours (read once per position); true when stored.
bool qv_WrapGrid_PlaceIfFits(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value);
// Forgets the cached neighbours.
void qv_WrapGrid_ResetCache();
