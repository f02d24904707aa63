// Virtual-texturing request histogram and request list.
#include "engine/graphics/render/vt/qv_VtRequests.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/graphics/render/vt/qv_VtPrefetch.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"
#include "engine/system/containers/qv_PageList.h"

namespace QV {

// Gathers the pages that feedback captures name into a weighted histogram, then merges its
// heaviest pages with prefetched ones into one pass's list of ids. A pass runs Reset, then Add or
// AddReadback, then Finish, after which Select reads the sorted entries. Y-table and entry numbers
// start at 1, because a zero in a table means that nothing is there yet. Finish reorders the
// entries without updating the tables that point at them, so a Reset must come before anything
// more is added.
VtRequestAccumulator::VtRequestAccumulator()
    : m_xTables(new std::uint16_t[kXTables * kTableSize]),
      m_yTables(new std::uint16_t[kYTables * kTableSize]),
      m_entries(new Entry[kEntries]) {}

// Clearing the level pointers is enough to forget the last pass, since y-tables and entries are
// reached only through them; the 4 MiB of y-tables need no clearing here.
void VtRequestAccumulator::Reset() {
    std::fill(std::begin(m_levelTables), std::end(m_levelTables), nullptr);
    m_xUsed = 0;
    m_yUsed = 0;
    m_entryCount = 0;
    m_length = 0;
    m_exhausted = false;
    m_dropped = 0;
}

void VtRequestAccumulator::Add(std::uint32_t page, std::uint32_t weight) {
    // Once a pool is used up, the rest of the pass adds nothing: a wrapped table would be cleared and
    // handed out again while older look-ups still point into it, moving weights onto other pages.
    if (m_exhausted) {
        ++m_dropped;
        return;
    }
    const std::uint32_t level = qv_Vt_PageLevel(page) & (kLevels - 1);
    std::uint16_t*& xTable = m_levelTables[level];
    if (!xTable) {
        // A null pointer marks a level without a table, so all 8 x-tables are usable, and a ninth
        // distinct level in one pass exhausts the pool.
        if (m_xUsed >= kXTables) {
            Exhaust();
            return;
        }
        xTable = &m_xTables[m_xUsed * kTableSize];
        std::memset(xTable, 0, kTableSize * sizeof(std::uint16_t));
        ++m_xUsed;
    }
    std::uint16_t& yIndex = xTable[qv_Vt_PageX(page)];
    std::uint16_t* yTable;
    if (yIndex == 0) {
        // Index 0 means none, so 511 y-tables can be handed out.
        if (m_yUsed + 1 >= kYTables) {
            Exhaust();
            return;
        }
        ++m_yUsed;
        yIndex = static_cast<std::uint16_t>(m_yUsed);
        yTable = &m_yTables[yIndex * kTableSize];
        // The table may still hold entry numbers from an earlier pass, which would send weights to
        // unrelated pages.
        std::memset(yTable, 0, kTableSize * sizeof(std::uint16_t));
    } else {
        yTable = &m_yTables[yIndex * kTableSize];
    }
    std::uint16_t& entryIndex = yTable[qv_Vt_PageY(page)];
    if (entryIndex == 0) {
        // Entry 0 stays unused while adding, so 2,047 distinct pages fit and the next new one
        // exhausts the pool.
        if (m_entryCount + 1 >= kEntries) {
            Exhaust();
            return;
        }
        ++m_entryCount;
        entryIndex = static_cast<std::uint16_t>(m_entryCount);
        m_entries[entryIndex] = {page, weight};
    } else {
        m_entries[entryIndex].weight += weight;
    }
}

void VtRequestAccumulator::Exhaust() {
    m_exhausted = true;
    ++m_dropped;
}

void VtRequestAccumulator::AddReadback(const std::uint32_t* texels, std::uint32_t count, std::uint32_t topLevel,
                                      std::uint32_t floor) {
    if (!texels) return;
    std::uint32_t i = 0;
    while (i < count) {
        const std::uint32_t texel = texels[i];
        std::uint32_t end = i + 1;
        while (end < count && texels[end] == texel) ++end;
        const std::uint32_t run = end - i;
        i = end;
        // This test comes before the decoding because an all-ones word would otherwise read as a
        // level-15 page.
        if (texel == 0xFFFFFFFFu) continue;
        const std::uint32_t r = (texel >> 16) & 0xFFu;
        const std::uint32_t g = (texel >> 8) & 0xFFu;
        const std::uint32_t b = texel & 0xFFu;
        std::uint32_t level = (texel >> 24) & 0x0Fu;
        if (level > topLevel) continue;
        // The blue byte carries the high nibbles, x in its low half and y in its high half:
        // 0x02234501 gives x 0x123, y 0x045, level 2.
        std::uint32_t page = qv_Vt_PageId(r | ((b & 15u) << 8), g | ((b >> 4) << 8), level);
        if (level < floor) {
            page = qv_Vt_Relevel(page, floor);
            level = floor;
        }
        // With topLevel 5, a run of three level-0 texels adds 3 to its page and 12 to the parent
        // at level 1. A lone level-0 texel therefore falls below the minimum weight of 4, while
        // its parent just reaches it.
        Add(page, (level + 1) * (level + 1) * run);
        if (level + 1 < topLevel) Add(qv_Vt_Relevel(page, level + 1), (level + 2) * (level + 2) * run);
    }
}

void VtRequestAccumulator::Finish() {
    const std::uint32_t n = m_entryCount % kEntries;
    if (n == 0) {
        m_length = 0;
        return;
    }
    // The entries occupy 1 to n, so moving the last one into the free slot 0 makes 0 to n - 1
    // contiguous for the sort.
    m_entries[0] = m_entries[n];
    std::qsort(m_entries.get(), n, sizeof(Entry), [](const void* a, const void* b) {
        const std::uint32_t wa = static_cast<const Entry*>(a)->weight;
        const std::uint32_t wb = static_cast<const Entry*>(b)->weight;
        return wa > wb ? -1 : (wa < wb ? 1 : 0);
    });
    // Weights 9, 4, 3, 1 keep two entries.
    std::uint32_t kept = n;
    while (kept > 1 && m_entries[kept - 1].weight < kMinimumWeight) --kept;
    m_length = kept;
}

void VtRequestSelector::Reset() {
    m_ids.clear();
    m_total = 0;
    m_count = 0;
}

const std::vector<std::uint32_t>& VtRequestSelector::Select(const VtRequestAccumulator& histogram, std::uint32_t budget) {
    Reset();
    // A budget of 100 gives a share of 90, of which the first prefetch call may take 18. If it
    // takes them all, feedback gets up to 72, and the loop below fills whatever is left.
    const std::uint32_t share = budget * 9 / 10;
    // This runs even when feedback is empty. By the falloff 1 / (0.08 d^2 + 1), a weight of 0.15
    // corresponds to a distance of about 8.4 cells.
    const std::uint32_t prefetched = AddPrefetchPages(0.15f, share / 5, m_maxLevel);
    const std::uint32_t room = share > prefetched ? share - prefetched : 0;
    const std::uint32_t fromFeedback = std::min(room, histogram.GetLength());
    for (std::uint32_t i = 0; i < fromFeedback; ++i) m_ids.push_back(histogram.GetEntry(i).page);
    if (!histogram.IsEmpty() && m_maxLevel >= m_minLevel) {
        // The counter is an int so that it can pass below a minimum level of 0 and end the loop.
        // With levels 1 to 14 the threshold rises from 0 at level 14 to 1 at level 1, so the
        // finest pages go only to textures of full weight.
        for (int j = m_maxLevel; j >= m_minLevel && m_ids.size() < share; --j) {
            const float threshold = m_maxLevel == m_minLevel
                                        ? 1.0f
                                        : static_cast<float>(m_maxLevel - j) / static_cast<float>(m_maxLevel - m_minLevel);
            AddPrefetchPages(threshold, share - static_cast<std::uint32_t>(m_ids.size()), static_cast<std::uint32_t>(j));
        }
    }
    m_count = static_cast<std::uint32_t>(m_ids.size());
    return m_ids;
}

std::uint32_t VtRequestSelector::AddPrefetchPages(float threshold, std::uint32_t limit, std::uint32_t level) {
    if (!m_prefetch || limit == 0 || m_pageSize == 0 || !m_prefetch->IsEnabled()) return 0;
    const std::uint32_t page = m_pageSize;
    // The tile table is made on the builder's first call, once.
    static std::once_flag tileTable;
    std::call_once(tileTable, [] { qv_VtTileTable_Init(); });
    std::uint32_t added = 0;
    std::uint32_t visited = 0;
    m_prefetch->PublishedResult([&](const VtPrefetchEntry& entry) {
        // The limit bounds the textures visited as well as the pages added. Entries come heaviest
        // first, so the first one below the threshold ends the walk.
        if (visited++ >= limit || entry.weight < threshold) return false;
        const VtTextureRecord& texture = *entry.texture;
        const auto w = static_cast<std::uint32_t>(std::max(0, texture.width));
        const auto h = static_cast<std::uint32_t>(std::max(0, texture.height));
        // A texture is not requested at a level coarser than the one where its longer side fits a
        // page: 1024 by 512 with 128-texel pages stops at level 3, even when level 14 is asked
        // for.
        const std::uint32_t textureLevel = std::min<std::uint32_t>(qv_Vt_HalvingsTo(std::max(w, h), page), m_maxLevel);
        const std::uint32_t m = std::min(level, textureLevel);
        const std::int32_t x = std::max(0, texture.x);
        const std::int32_t y = std::max(0, texture.y);
        // A side that rounding would leave without any page (shorter than half a page at this level) still
        // gets the page it starts in: otherwise a small texture would never be prefetched. Its end is moved
        // to the end of that page (in level-0 texels) before the tiling.
        const auto reach = [&](std::int32_t start, std::uint32_t size) {
            // With 128-texel pages at level 1, a start of 200 lies in the page covering texels 0
            // to 255, so a size of 20 ends at 256 instead of 220. The 64-bit sums keep the shift
            // from overflowing before the clamp.
            const std::int64_t first = (std::int64_t{start} >> m) / page * page;
            const std::int64_t least = (first + page) << m;
            return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t{start} + size, least), INT32_MAX));
        };
        // The tile table holds the rectangle's pages at level m (x outer, y inner).
        qv_PageList_AddRegion({static_cast<std::int32_t>(page), x, y, reach(x, w), reach(y, h)}, static_cast<int>(m));
        const std::vector<qvPageRect>& tiles = qv_PageList_GetRects();
        for (const qvPageRect& tile : tiles) {
            // Leaving only the tile loop lets the table still be cleared below, so these tiles do
            // not mix with those of the next texture.
            if (added >= limit) break;
            m_ids.push_back(qv_Vt_PageId(static_cast<std::uint32_t>(tile.x0) / page, static_cast<std::uint32_t>(tile.y0) / page, m));
            ++added;
        }
        qv_VtTileTable_Clear();
        return added < limit;
    });
    m_total += added;
    return added;
}

}  // namespace QV
