// Page priority lists and the page rectangle list.
#include "engine/system/containers/qv_PageList.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/containers/qv_PageListState.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Room for `needed` rectangles in all: the larger of one and a half times the size and that.
void ReserveRects(std::uint64_t needed) {
    // The limit is tested first, so a request over it throws even when the storage is already
    // large enough. From capacity 1024, needing 1025 gives 1536; from capacity 0 the growth term
    // is 0 and `needed` decides.
    qvPageListState& pages = qv_PageList_State();
    if (needed > kQvPageRectsMax) throw std::length_error("vector<T> too long");
    if (needed <= pages.rects.capacity()) return;
    const std::uint64_t grown = pages.rects.capacity() + pages.rects.capacity() / 2;
    pages.rects.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(grown, needed), kQvPageRectsMax)));
}

void AppendRect(const qvPageRect& rect) {
    qvPageListState& pages = qv_PageList_State();
    // Growing here, before the push, keeps push_back from reallocating by its own rule and past
    // the limit.
    if (pages.rects.size() == pages.rects.capacity()) ReserveRects(pages.rects.size() + 1);
    pages.rects.push_back(rect);
}

}  // namespace

// The list must still be in id order, so one already sorted by priority has to be cleared before
// the next merge.
void qv_PageList_Merge(qvPageList& list, const std::uint32_t* ids, std::size_t count, float priority) {
    if (list.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            QV_ASSERT_MSG(i == 0 || ids[i - 1] < ids[i], "merged identifiers come sorted ascending, each once");
            list.push_back({ids[i], priority});
        }
        return;
    }
    // It is an index, not an iterator, because push_back and insert may move the storage.
    std::size_t position = 0;  // only moves forward: the identifiers come sorted
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = ids[i];
        QV_ASSERT_MSG(i == 0 || ids[i - 1] < id, "merged identifiers come sorted ascending, each once");
        const auto at = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(position), list.end(), id,
                                         [](const qvPageEntry& entry, std::uint32_t key) { return entry.id < key; });
        position = static_cast<std::size_t>(at - list.begin());
        if (at == list.end()) {
            list.push_back({id, priority});
        } else if (at->id == id) {
            at->priority = std::max(at->priority, priority);
        } else {
            list.insert(at, {id, priority});
        }
        // Steps past the entry just merged, since the next id is larger. Merging {5, 7} into ids
        // {3, 7}: 5 goes in at index 1, the search resumes at 2 and finds 7 there, which keeps the
        // higher priority.
        ++position;
    }
}

void qv_PageList_SortByPriority(qvPageList& list) {
    std::sort(list.begin(), list.end(), [](const qvPageEntry& a, const qvPageEntry& b) {
        // std::sort is not stable; the id tie-break makes the order of distinct pages repeatable.
        return a.priority != b.priority ? a.priority > b.priority : a.id > b.id;
    });
}

void qv_PageList_Clear(qvPageList& list) { list.clear(); }

void qv_PageList_AddRegion(const qvPageSource& source, int mip_level) {
    const std::int32_t t = source.page_size;
    // Also keeps the divisions below from dividing by zero.
    if (t <= 0) return;
    const std::int32_t x0 = (source.x0 >> mip_level) / t * t;
    const std::int32_t y0 = (source.y0 >> mip_level) / t * t;
    // The far edges round up to the next page only past half a page.
    auto snap_far = [t](std::int32_t v) { return v % t > t / 2 ? (v / t + 1) * t : v / t * t; };
    // With 128-texel pages, a far edge of 350 leaves 94 and rounds up to 384, while 300 leaves 44
    // and falls back to 256. A region from 0 to 50 therefore yields no rectangle.
    const std::int32_t x1 = snap_far(source.x1 >> mip_level);
    const std::int32_t y1 = snap_far(source.y1 >> mip_level);
    // A negative span would become a huge count in the unsigned cast.
    if (x1 > x0 && y1 > y0)
        ReserveRects(static_cast<std::uint64_t>((x1 - x0) / t) * static_cast<std::uint64_t>((y1 - y0) / t));
    // Both edges are multiples of the page size, so the loops end exactly on them and each
    // rectangle is one full page.
    for (std::int64_t x = x0; x < x1; x += t)
        for (std::int64_t y = y0; y < y1; y += t)
            AppendRect({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + t),
                        static_cast<std::int32_t>(y + t)});
}

void qv_VtTileTable_Init() {
    std::vector<qvPageRect>& rects = qv_PageList_State().rects;
    rects.clear();
    // Storage that has already grown past the initial size is kept.
    if (rects.capacity() < kQvVtTileTableInitial) rects.reserve(kQvVtTileTableInitial);
}

void qv_VtTileTable_Clear() { qv_PageList_State().rects.clear(); }

void qv_VtTileTable_Reserve(std::size_t count) {
    std::vector<qvPageRect>& rects = qv_PageList_State().rects;
    if (count > kQvPageRectsMax) throw std::length_error("vector<T> too long");
    if (rects.capacity() < count) rects.reserve(count);
}

std::size_t qv_VtTileTable_Capacity() { return qv_PageList_State().rects.capacity(); }

void qv_PageList_ResetState() { qv_ProcessState_Reset(qv_PageList_State()); }

// This is the live list, not a copy: appending may move its elements, and a clear under either
// name empties it.
const std::vector<qvPageRect>& qv_PageList_GetRects() { return qv_PageList_State().rects; }
void qv_PageList_ClearRects() { qv_PageList_State().rects.clear(); }

int qv_PageList_MipsAbove(std::int32_t width, std::int32_t height, std::int32_t limit) {
    std::int32_t size = std::max(width, height);
    int mips = 0;
    // 5000 against a limit of 2048 goes 2500, 1250: two mips. The test against 0 ends the loop for
    // a negative limit, which a size of 0 would still exceed.
    while (size > limit && size > 0) {
        size >>= 1;
        ++mips;
    }
    return mips;
}
