// Page lists: the texture-page lists that the renderer's virtual-texture requests are built from.
//
// A priority list holds (page id, priority) pairs, kept sorted by id while identifiers are merged in
// (a page asked for twice keeps its higher priority), then sorted by priority for the requests. The
// rectangle list is one process-wide array of page rectangles (x0, y0, x1, y1) that covers regions at
// a mip level; it grows to the larger of one and a half times its size and the size needed, up to
// 0xFFFFFFF rectangles ("vector<T> too long", std::length_error, beyond).
//
// Threads: none of their own; the rectangle list belongs to the one thread that builds requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct qvPageEntry {
    std::uint32_t id;
    float priority;
};
using qvPageList = std::vector<qvPageEntry>;

struct qvPageRect {
    std::int32_t x0, y0, x1, y1;
};

// What a page request covers: the page size in texels and the region at mip level 0.
struct qvPageSource {
    std::int32_t page_size;
    std::int32_t x0, y0, x1, y1;
};

inline constexpr std::size_t kQvPageRectsMax = 0xFFFFFFF;

// Merges `count` identifiers, sorted ascending, each with `priority`, into the list (sorted by id).
void qv_PageList_Merge(qvPageList& list, const std::uint32_t* ids, std::size_t count, float priority);
// Sorts by priority, highest first; equal priorities by id, highest first.
void qv_PageList_SortByPriority(qvPageList& list);
// Empties the list, keeping its storage.
void qv_PageList_Clear(qvPageList& list);

// Appends the rectangles of the pages that cover the source's region at a mip level (x outer, y inner).
void qv_PageList_AddRegion(const qvPageSource& source, int mip_level);
// The process-wide rectangle list, and its emptying (storage kept).
const std::vector<qvPageRect>& qv_PageList_GetRects();
void qv_PageList_ClearRects();
// The list emptied and its storage released.
void qv_PageList_ResetState();

// The same process-wide list as the virtual-texture tile table, which the page-request builder refills
// for each rectangle: Init empties it with room for 1024 tiles (the builder's first call), Clear empties it
// keeping the storage, Reserve grows the storage to exactly n tiles when it holds fewer (tiles kept).
inline constexpr std::size_t kQvVtTileTableInitial = 1024;
void qv_VtTileTable_Init();
void qv_VtTileTable_Clear();
void qv_VtTileTable_Reserve(std::size_t count);
std::size_t qv_VtTileTable_Capacity();

// How often the larger of two sizes must be halved until it is no longer above the limit.
int qv_PageList_MipsAbove(std::int32_t width, std::int32_t height, std::int32_t limit);
