// The wrapped tile grid.
#include "engine/maths/geometry/qv_WrapGrid.h"

namespace {

struct NeighbourCache {
    int x = -1;
    int y = -1;
    std::int32_t neighbours[4] = {-1, -1, -1, -1};
};
NeighbourCache g_cache;
qvWrapGridFitTest g_fitTest = nullptr;

int Wrap(int value, int size) {
    if (value >= 0 && value < size) return value;
    const int wrapped = value % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

bool Fits(std::int32_t value, const std::int32_t neighbours[4]) {
    if (value < 0) return false;
    if (g_fitTest) return g_fitTest(value, neighbours);
    for (int i = 0; i < 4; ++i)
        if (neighbours[i] != -1) return false;
    return true;
}

}  // namespace


void qv_WrapGrid_SetFitTest(qvWrapGridFitTest test) { g_fitTest = test; }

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
    if (x != g_cache.x || y != g_cache.y) {
        g_cache.neighbours[0] = qv_WrapGrid_Get(cells, w, h, x + 1, y);
        g_cache.neighbours[1] = qv_WrapGrid_Get(cells, w, h, x - 1, y);
        g_cache.neighbours[2] = qv_WrapGrid_Get(cells, w, h, x, y - 1);
        g_cache.neighbours[3] = qv_WrapGrid_Get(cells, w, h, x, y + 1);
        g_cache.x = x;
        g_cache.y = y;
    }
    if (!Fits(value, g_cache.neighbours)) return false;
    qv_WrapGrid_Set(cells, w, h, x, y, value);
    return true;
}

void qv_WrapGrid_ResetCache() { g_cache = NeighbourCache{}; }
