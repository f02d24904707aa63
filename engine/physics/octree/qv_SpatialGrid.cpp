// The navigation's spatial grids, the edge-join classifier of its neighbour search and the read guards
// of the ped lock.
#include "engine/physics/octree/qv_SpatialGrid.h"

#include "engine/maths/geometry/qv_Box.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kFineRate = 0.025f;
constexpr float kCoarseRate = 0.0025f;
constexpr std::uint32_t kOverflowCell = 0xFFFFFFFFu;

// Cells along an axis of the given extent: the integer part of extent x rate + 0.9999, at least one.
std::int32_t CellCount(float extent, float rate) {
    // Rounds up except for a sliver: an extent of 100 at rate 0.025 gives 3.4999, so 3 cells of
    // 33.3 units, and 80 gives 2.9999, so 2 cells of 40.
    const float n = extent * rate + 0.9999f;
    // Written negated so that NaN also ends at one cell. The upper cap is tested before the cast,
    // since converting a float that int32 cannot hold is undefined.
    if (!(n >= 1.0f)) return 1;
    if (n >= 65536.0f) return 65536;
    return static_cast<std::int32_t>(n);
}

// A flat axis gets 0, which maps every finite coordinate to cell 0 instead of dividing by zero.
float GridInverse(float size) { return size > 0.0f ? 1.0f / size : 0.0f; }

// The cell index of a coordinate, clamped to the grid's cells at both ends.
std::int32_t GridClamped(float value, float min, float inverse, std::int32_t count) {
    const float at = (value - min) * inverse;
    // With min 0, inverse 1/40 and 3 cells, 50 gives 1.25 and lands in cell 1, -10 lands in cell 0
    // and 500 in cell 2.
    if (!(at >= 0.0f)) return 0;
    if (at >= static_cast<float>(count - 1)) return count - 1;
    return static_cast<std::int32_t>(at);
}

// A query's range on one axis: [first, end); empty when the box lies wholly beyond either side.
void QueryRange(float lo, float hi, float min, float inverse, std::int32_t count, std::int32_t* first, std::int32_t* end) {
    const float start = (std::max(lo, min) - min) * inverse;
    const float stop = (hi - min) * inverse;
    // Three 40 unit cells from 0: a box from 30 to 50 gives 0.75 and 1.25, so [0, 2). One from 130
    // to 150 starts past the last cell and gives the empty [3, 3); one from -20 to -5 has a
    // negative stop and leaves here.
    if (!(stop >= 0.0f) || !(start >= 0.0f)) {
        *first = 0;
        *end = 0;
        return;
    }
    *first = start >= static_cast<float>(count) ? count : static_cast<std::int32_t>(start);
    *end = stop >= static_cast<float>(count) ? count : std::min(static_cast<std::int32_t>(stop) + 1, count);
}

// Releases only the old head array, so any links still in its cells must be freed beforehand. The
// overflow list and the stamp carry over.
void InitGrid(qvSpatialGrid* grid, const qvBox& box, float rate) {
    qvSpatialGrid_FreeCells(grid);
    grid->bounds = box;
    const float width = box.max.x - box.min.x, height = box.max.y - box.min.y, depth = box.max.z - box.min.z;
    grid->nx = CellCount(width, rate);
    grid->ny = 1;
    grid->nz = CellCount(depth, rate);
    grid->cellSize = {width / static_cast<float>(grid->nx), height, depth / static_cast<float>(grid->nz)};
    // Computed in 64 bits because 65536 x 65536 would wrap to 0 in 32. A grid whose heads would
    // take 4 GiB or more is left without cells, and the insert functions that need cells then
    // return without filing anything.
    const std::uint64_t cells = static_cast<std::uint64_t>(grid->nx) * static_cast<std::uint64_t>(grid->nz);
    if (cells * sizeof(qvGridLink) > std::numeric_limits<std::uint32_t>::max()) {
        grid->nx = grid->nz = 0;
        return;
    }
    grid->cells = new qvGridLink[cells];
    for (std::uint64_t i = 0; i < cells; ++i) qvGridList_Init(&grid->cells[i]);
}

std::int32_t CellIndex(const qvSpatialGrid* grid, std::int32_t x, std::int32_t y, std::int32_t z) {
    return x + grid->nx * (z + grid->nz * y);
}

qvSpatialGridLink* MakeLink(qvSpatialRegion* region, std::uint32_t cellIndex) {
    auto* link = new qvSpatialGridLink{};
    link->cellIndex = cellIndex;
    link->region = region;
    link->regionPrev = region->lastLink;
    if (region->lastLink) {
        region->lastLink->regionNext = link;
    } else {
        region->firstLink = link;
    }
    region->lastLink = link;
    return link;
}

// Repairs the region's list but not the cell's, so the link has to be off its cell list first and
// its region still alive.
void FreeLink(qvSpatialGridLink* link) {
    qvSpatialRegion* region = link->region;
    if (link->regionPrev) {
        link->regionPrev->regionNext = link->regionNext;
    } else {
        region->firstLink = link->regionNext;
    }
    if (link->regionNext) {
        link->regionNext->regionPrev = link->regionPrev;
    } else {
        region->lastLink = link->regionPrev;
    }
    delete link;
}

// Calls fn with the head of every cell the box spans: y outermost, then x, then z.
template <typename Fn>
void ForEachSpannedCell(qvSpatialGrid* grid, const qvBox& box, Fn fn) {
    if (!grid->cells) return;
    std::int32_t y0, y1, x0, x1, z0, z1;
    QueryRange(box.min.y, box.max.y, grid->bounds.min.y, GridInverse(grid->cellSize.y), grid->ny, &y0, &y1);
    QueryRange(box.min.x, box.max.x, grid->bounds.min.x, GridInverse(grid->cellSize.x), grid->nx, &x0, &x1);
    QueryRange(box.min.z, box.max.z, grid->bounds.min.z, GridInverse(grid->cellSize.z), grid->nz, &z0, &z1);
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            for (std::int32_t z = z0; z < z1; ++z) fn(&grid->cells[CellIndex(grid, x, y, z)]);
        }
    }
}

void FreeList(qvGridLink* head) {
    while (qvGridLink* first = head->next) {
        qvGridList_Unlink(head, first);
        // The cast relies on cell being the first member of qvSpatialGridLink, so only lists of
        // box-grid links may come here. Unlinking comes first because FreeLink deletes the memory
        // that holds the entry.
        FreeLink(reinterpret_cast<qvSpatialGridLink*>(first));
    }
}

}  // namespace

void qvGridList_Init(qvGridLink* head) {
    QV_ASSERT_MSG(head, "qvGridList_Init needs its head");
    head->next = nullptr;
    head->prev = head;
}

void qvGridList_PushFront(qvGridLink* head, qvGridLink* entry) {
    QV_ASSERT_MSG(head && entry, "qvGridList_PushFront needs its head and entry");
    entry->next = head->next;
    entry->prev = head;
    if (head->next) {
        head->next->prev = entry;
    } else {
        head->prev = entry;
    }
    head->next = entry;
}

void qvGridList_Unlink(qvGridLink* head, qvGridLink* entry) {
    QV_ASSERT_MSG(entry, "qvGridList_Unlink needs its entry");
    // The first entry's prev is the head, so this also moves the head's next without a special
    // case. An entry that has been unlinked has a null prev and must not be passed again.
    entry->prev->next = entry->next;
    if (entry->next) {
        entry->next->prev = entry->prev;
    } else {
        head->prev = entry->prev;
    }
    entry->next = nullptr;
    entry->prev = nullptr;
}

void qvSpatialGrid_Construct(qvSpatialGrid* grid) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_Construct needs its grid");
    grid->cells = nullptr;
    qvGridList_Init(&grid->overflow);
    grid->bounds = {};
    grid->cellSize = {};
    grid->nx = grid->ny = grid->nz = 0;
    grid->stamp = 0;
}

void qvSpatialGrid_InitFine(qvSpatialGrid* grid, const qvBox& box) { InitGrid(grid, box, kFineRate); }

void qvSpatialGrid_InitCoarse(qvSpatialGrid* grid, const qvBox& box) { InitGrid(grid, box, kCoarseRate); }

void qvSpatialGrid_FreeCells(qvSpatialGrid* grid) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_FreeCells needs its grid");
    delete[] grid->cells;
    grid->cells = nullptr;
}

void qvSpatialGrid_InsertPoint(qvSpatialGrid* grid, qvGridLink* entry, const qvV3& point) {
    if (!grid->cells) return;
    const std::int32_t x = GridClamped(point.x, grid->bounds.min.x, GridInverse(grid->cellSize.x), grid->nx);
    const std::int32_t z = GridClamped(point.z, grid->bounds.min.z, GridInverse(grid->cellSize.z), grid->nz);
    qvGridList_PushFront(&grid->cells[CellIndex(grid, x, 0, z)], entry);
}

void qvSpatialGrid_InsertOverflow(qvSpatialGrid* grid, qvGridLink* entry) { qvGridList_PushFront(&grid->overflow, entry); }

void qvSpatialGrid_InsertBox(qvSpatialGrid* grid, qvSpatialRegion* region) {
    QV_ASSERT_MSG(region, "qvSpatialGrid_InsertBox needs its region");
    if (!grid->cells) return;
    const qvBox& b = region->box;
    const float ix = GridInverse(grid->cellSize.x), iz = GridInverse(grid->cellSize.z);
    const std::int32_t x0 = GridClamped(b.min.x, grid->bounds.min.x, ix, grid->nx);
    const std::int32_t x1 = GridClamped(b.max.x, grid->bounds.min.x, ix, grid->nx);
    const std::int32_t z0 = GridClamped(b.min.z, grid->bounds.min.z, iz, grid->nz);
    const std::int32_t z1 = GridClamped(b.max.z, grid->bounds.min.z, iz, grid->nz);
    // Each cell needs a link of its own, since a link has one place in one cell list: a box over 2
    // by 3 cells makes 6 links.
    for (std::int32_t z = z0; z <= z1; ++z) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::int32_t cell = CellIndex(grid, x, 0, z);
            qvSpatialGridLink* link = MakeLink(region, static_cast<std::uint32_t>(cell));
            qvGridList_PushFront(&grid->cells[cell], &link->cell);
        }
    }
}

void qvSpatialGrid_InsertBoxOverflow(qvSpatialGrid* grid, qvSpatialRegion* region) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_InsertBoxOverflow needs its grid");
    qvSpatialGridLink* link = MakeLink(region, kOverflowCell);
    qvGridList_PushFront(&grid->overflow, &link->cell);
}

void qvSpatialGrid_QueryPoints(qvSpatialGrid* grid, const qvBox& box, void (*visit)(qvGridLink* entry, void* user), void* user) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_QueryPoints needs its grid");
    const auto visitList = [&](qvGridLink* head) {
        for (qvGridLink* entry = head->next; entry;) {
            // Read before the call, so visit may unlink or free the entry it is given.
            qvGridLink* next = entry->next;
            visit(entry, user);
            entry = next;
        }
    };
    ForEachSpannedCell(grid, box, visitList);
    // Runs even for a grid without cells. No entry is tested against the box, so visit also gets
    // entries that merely share a cell with it.
    visitList(&grid->overflow);
}

void qvSpatialGrid_QueryBoxes(qvSpatialGrid* grid, const qvBox& box,
                              void (*handler)(qvSpatialRegion* region, const qvBox& box, void* user), void* user) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_QueryBoxes needs its grid");
    // A new number for each query marks regions as met without a clearing pass. Constructed at 0,
    // the grid issues 1 first, so a region whose stamp is 0 counts as not met.
    const std::uint32_t stamp = ++grid->stamp;
    ForEachSpannedCell(grid, box, [&](qvGridLink* head) {
        for (qvGridLink* at = head->next; at; at = at->next) {
            qvSpatialRegion* region = reinterpret_cast<qvSpatialGridLink*>(at)->region;
            if (region->stamp == stamp) continue;
            // Set before the overlap test, so a region filed in several cells is tested once,
            // whether it passes or not. The handler must leave these lists alone, because at->next
            // is read after it returns.
            region->stamp = stamp;
            if (qv_Box_OverlapsBox(region->box, box)) handler(region, box, user);
        }
    });
    for (qvGridLink* at = grid->overflow.next; at; at = at->next) {
        qvSpatialRegion* region = reinterpret_cast<qvSpatialGridLink*>(at)->region;
        if (region->stamp == stamp) continue;
        region->stamp = stamp;
        handler(region, box, user);
    }
}

// For box grids only, as FreeList deletes the links it finds; the regions themselves stay with
// their owner and must still exist here.
void qvSpatialGrid_DestroyBoxes(qvSpatialGrid* grid) {
    QV_ASSERT_MSG(grid, "qvSpatialGrid_DestroyBoxes needs its grid");
    if (grid->cells) {
        const std::int64_t cells = static_cast<std::int64_t>(grid->nx) * grid->ny * grid->nz;
        for (std::int64_t i = 0; i < cells; ++i) FreeList(&grid->cells[i]);
    }
    FreeList(&grid->overflow);
    qvSpatialGrid_FreeCells(grid);
}

void qvSpatialGrid_Delete(qvSpatialGrid* grid) {
    if (!grid) return;
    qvSpatialGrid_DestroyBoxes(grid);
    delete grid;
}

// Tests the candidate against all three edges, and the order of the branches sets the priority:
// steps first, then border, then flat. With step limits of 0.5 and a flat band of 0.2 both ways, h
// = -0.7 is a step down, 0.3 a border and 0.1 flat, provided the groups match and the candidate
// has no forced border.
void qvNavJoin_ClassifyEdges(const qvNavJoinClassifier& classifier, void* candidate) {
    const qvNavJoinOps& ops = *classifier.ops;
    void* triangle = classifier.triangle;
    float stepDown = 0, stepUp = 0, flatUpper = 0, flatLower = 0;
    ops.limits(classifier.context, &stepDown, &stepUp, &flatUpper, &flatLower);
    for (int edge = 0; edge < 3; ++edge) {
        int kind = 0;
        // An edge already covered by one full join is done, except for a step down, which may
        // still gain a join to this candidate.
        if (ops.singleFullJoin(triangle, edge, &kind) && kind != kNavJoin_StepDown) continue;
        if (!ops.usable(candidate)) continue;
        float h = 0;
        int s = 0, e = 0;
        if (!ops.match(classifier.context, triangle, edge, candidate, &h, &s, &e)) continue;
        if (h > 2.0f || h < -2.0f) continue;
        const std::int32_t index = ops.index(classifier.context, candidate);
        if (h < -stepDown) {
            if (s != e) ops.addJoin(triangle, edge, kNavJoin_StepDown, s, e, index, ops.regionId(candidate));
        } else if (h > stepUp) {
            if (s != e) ops.addJoin(triangle, edge, kNavJoin_StepUp, s, e, index, 0xFFFF);
        } else if (ops.group(triangle) != ops.group(candidate) || h > flatUpper || h < -flatLower ||
                   (ops.flags(candidate) & kNavTriangle_ForcedBorder)) {
            // The mark goes on the candidate, not the triangle, and does not depend on s and e:
            // with s equal to e the overlap is empty and only the join is left out.
            ops.setFlags(candidate, ops.flags(candidate) | kNavTriangle_Border);
            if (s != e) ops.addJoin(triangle, edge, kNavJoin_Border, s, e, index, ops.regionId(candidate));
        } else {
            if (s != e) ops.addJoin(triangle, edge, kNavJoin_Flat, s, e, index, ops.regionId(candidate));
            if (!(ops.flags(candidate) & kNavTriangle_Queued)) ops.enqueue(classifier.context, candidate);
        }
    }
}

void PedLock_ReadGuard(qvRWSpinLock& lock, qvRWSpinLockReadGuard& guard) { qv_RWSpinLock_ScopedReadLock(&lock, guard); }

void PedLock_TryReadGuard(qvRWSpinLock& lock, qvRWSpinLockReadGuard& guard) { qv_RWSpinLock_TryAcquireReadGuard(&lock, guard); }

void PedLock_ReleaseReadGuard(qvRWSpinLockReadGuard& guard) { qv_RWSpinLock_ReleaseReadGuard(guard); }
