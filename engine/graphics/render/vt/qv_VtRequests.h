// QV::VtRequestAccumulator and QV::VtRequestSelector: which virtual pages one agent pass wants.
//
// The accumulator weighs the pages that feedback captures name: a fixed three-level index (level, x, y)
// over pools allocated once (8 x-tables and 512 y-tables of 4,096 entries, 2,048 weighted entries), so
// adding a weight is three array look-ups and nothing is allocated per pass. A texel asking for a level-k
// page counts (k + 1)^2, and every page below the top two levels also votes for its parent. Finish
// orders the entries heaviest first and drops those lighter than 4 (the heaviest always stays).
//
// The selector merges the accumulator with the prefetch share into the ordered ids of one pass, within
// nine tenths of the request budget. It may list a page twice: the manager's selection skips resident
// pages and its load start skips pending ones.
//
// Threads: the agent pass alone, under the manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {

class CVtPrefetchData;

class VtRequestAccumulator {
public:
    static constexpr std::uint32_t kLevels = 16;
    static constexpr std::uint32_t kXTables = 8;
    static constexpr std::uint32_t kYTables = 512;
    static constexpr std::uint32_t kTableSize = 4096;
    static constexpr std::uint32_t kEntries = 2048;
    static constexpr std::uint32_t kMinimumWeight = 4;

    struct Entry {
        std::uint32_t page = 0;
        std::uint32_t weight = 0;
    };

    VtRequestAccumulator();

    // Counters and level pointers to 0; the tables are cleared as they are taken.
    void Reset();
    void Add(std::uint32_t page, std::uint32_t weight);
    // Texels are packed page entries (qv_VtTypes.h); runs of equal texels are handled once. All-0xFF
    // texels are cleared ones; levels above topLevel are skipped; levels below floor count at floor.
    void AddReadback(const std::uint32_t* texels, std::uint32_t count, std::uint32_t topLevel, std::uint32_t floor);
    void Finish();

    // After Finish: the kept entries, heaviest first.
    std::uint32_t GetLength() const { return m_length; }
    const Entry& GetEntry(std::uint32_t index) const { return m_entries[index]; }
    bool IsEmpty() const { return m_length == 0; }
    // Weights not added in this pass because a table pool was used up (the pass keeps what it has).
    std::uint32_t GetDropped() const { return m_dropped; }

private:
    std::uint16_t* m_levelTables[kLevels] = {};
    std::unique_ptr<std::uint16_t[]> m_xTables;
    std::unique_ptr<std::uint16_t[]> m_yTables;
    std::unique_ptr<Entry[]> m_entries;
    std::uint32_t m_xUsed = 0;
    std::uint32_t m_yUsed = 0;
    std::uint32_t m_entryCount = 0;  // below kEntries
    bool m_exhausted = false;
    std::uint32_t m_dropped = 0;
    void Exhaust();
    std::uint32_t m_length = 0;
};

class VtRequestSelector {
public:
    void Reset();
    // The ids of one pass for budget pages (see the file comment).
    const std::vector<std::uint32_t>& Select(const VtRequestAccumulator& histogram, std::uint32_t budget);
    // The pages of the prefetch data's heaviest textures at level (at most limit, none lighter than
    // threshold): the number added.
    std::uint32_t AddPrefetchPages(float threshold, std::uint32_t limit, std::uint32_t level);

    // The prefetch data the list reads (none: no prefetch share).
    void SetPrefetch(const CVtPrefetchData* prefetch) { m_prefetch = prefetch; }
    void SetPageSize(std::uint32_t size) { m_pageSize = size; }
    void SetLevels(std::uint8_t minLevel, std::uint8_t maxLevel) {
        m_minLevel = minLevel;
        m_maxLevel = maxLevel;
    }
    const std::vector<std::uint32_t>& GetIds() const { return m_ids; }
    std::uint32_t GetPrefetchTotal() const { return m_total; }

private:
    const CVtPrefetchData* m_prefetch = nullptr;
    std::vector<std::uint32_t> m_ids;
    std::uint32_t m_pageSize = 0;
    std::uint8_t m_minLevel = 0;
    std::uint8_t m_maxLevel = 0;
    std::uint32_t m_total = 0;
    std::uint32_t m_count = 0;
};

}  // namespace QV
