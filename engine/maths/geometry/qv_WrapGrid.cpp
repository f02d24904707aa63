// The wrapped tile grid.
#include "engine/maths/geometry/qv_WrapGrid.h"

namespace {

struct NeighbourCache {
    int x = -1;
    int y = -1;
    std::int32_t neighbours[4] = {-1, -1, -1, -1};
};
// The wrapped grid's process-wide state: the neighbours of the cell last placed at, and the fit test that
// replaces the default one.
struct WrapGridState {
    NeighbourCache cache;
    qvWrapGridFitTest fitTest = nullptr;
};
WrapGridState g_wrapGrid;

int Wrap(int value, int size) {
    if (value >= 0 && value < size) return value;
    const int wrapped = value % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

bool Fits(std::int32_t value, const std::int32_t neighbours[4]) {
    if (value < 0) return false;
    if (g_wrapGrid.fitTest) return g_wrapGrid.fitTest(value, neighbours);
    for (int i = 0; i < 4; ++i)
        if (neighbours[i] != -1) return false;
    return true;
}

}  // namespace


void qv_WrapGrid_SetFitTest(qvWrapGridFitTest test) { g_wrapGrid.fitTest = test; }

std::int32_t qv_WrapGrid_Get(const std::int32_t* cells, int w, int h, int x, int y) {
    if (!cells || w <= 0 || h <= 0) return 0;
    return cells[Wrap(x, w) + w * Wrap(y, h)];
}

std::int32_t qv_WrapGrid_Set(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value) {
    if (cells && w > 0 && h > 0) cells[Wrap(x, w) + w * Wrap(y, h)] = value;
    return value;
}

bool qv_WrapGrid_PlaceIfFits(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value) {
    if (!cells || w <= 0 || h <= 0) return false;
    if (x != g_wrapGrid.cache.x || y != g_wrapGrid.cache.y) {
        g_wrapGrid.cache.neighbours[0] = qv_WrapGrid_Get(cells, w, h, x + 1, y);
        g_wrapGrid.cache.neighbours[1] = qv_WrapGrid_Get(cells, w, h, x - 1, y);
        g_wrapGrid.cache.neighbours[2] = qv_WrapGrid_Get(cells, w, h, x, y - 1);
        g_wrapGrid.cache.neighbours[3] = qv_WrapGrid_Get(cells, w, h, x, y + 1);
        g_wrapGrid.cache.x = x;
        g_wrapGrid.cache.y = y;
    }
    if (!Fits(value, g_wrapGrid.cache.neighbours)) return false;
    qv_WrapGrid_Set(cells, w, h, x, y, value);
    return true;
}

void qv_WrapGrid_ResetCache() { g_wrapGrid.cache = NeighbourCache{}; }
