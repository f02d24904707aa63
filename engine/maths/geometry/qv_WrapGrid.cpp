// The wrapped tile grid.
#include "engine/maths/geometry/qv_WrapGrid.h"
#include "engine/maths/geometry/qv_WrapGridState.h"

namespace {

int Wrap(int value, int size) {
    if (value >= 0 && value < size) return value;
    // The remainder takes the sign of value, hence the correction: with size 8, −9 leaves −1 and
    // becomes 7.
    const int wrapped = value % size;
    return wrapped < 0 ? wrapped + size : wrapped;
}

bool Fits(std::int32_t value, const std::int32_t neighbours[4]) {
    qvWrapGridState& grid = qv_Maths_WrapGridState();
    // Checked before the installed test, so that test never receives a negative tile and the empty
    // marker cannot be placed as one.
    if (value < 0) return false;
    if (grid.fitTest) return grid.fitTest(value, neighbours);
    for (int i = 0; i < 4; ++i)
        if (neighbours[i] != -1) return false;
    return true;
}

}  // namespace

void qv_WrapGrid_SetFitTest(qvWrapGridFitTest test) { qv_Maths_WrapGridState().fitTest = test; }

std::int32_t qv_WrapGrid_Get(const std::int32_t* cells, int w, int h, int x, int y) {
    if (!cells || w <= 0 || h <= 0) return 0;
    return cells[Wrap(x, w) + w * Wrap(y, h)];
}

std::int32_t qv_WrapGrid_Set(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value) {
    if (cells && w > 0 && h > 0) cells[Wrap(x, w) + w * Wrap(y, h)] = value;
    return value;
}

bool qv_WrapGrid_PlaceIfFits(std::int32_t* cells, int w, int h, int x, int y, std::int32_t value) {
    qvWrapGridState& grid = qv_Maths_WrapGridState();
    if (!cells || w <= 0 || h <= 0) return false;
    // The key is the position before wrapping, without the grid or its contents. After switching
    // grids or changing a neighbour through qv_WrapGrid_Set, a further attempt at the same
    // position still sees the old neighbours until qv_WrapGrid_ResetCache is called.
    if (x != grid.cache.x || y != grid.cache.y) {
        // This order is the one the fit test expects: right, left, y − 1, y + 1.
        grid.cache.neighbours[0] = qv_WrapGrid_Get(cells, w, h, x + 1, y);
        grid.cache.neighbours[1] = qv_WrapGrid_Get(cells, w, h, x - 1, y);
        grid.cache.neighbours[2] = qv_WrapGrid_Get(cells, w, h, x, y - 1);
        grid.cache.neighbours[3] = qv_WrapGrid_Get(cells, w, h, x, y + 1);
        grid.cache.x = x;
        grid.cache.y = y;
    }
    if (!Fits(value, grid.cache.neighbours)) return false;
    qv_WrapGrid_Set(cells, w, h, x, y, value);
    return true;
}

// Clears only the neighbours; the installed fit test stays.
void qv_WrapGrid_ResetCache() { qv_Maths_WrapGridState().cache = qvWrapGridNeighbourCache{}; }
