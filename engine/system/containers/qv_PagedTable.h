// QV::PagedTable<T>: a large indexed table whose records are made a page at a time, when an index of the
// page is first reached. Its size is what the owner set (a table "of 128,000 records"), and every index
// below it reads as a default-made record, but only the pages of the indices in use take memory: a table
// sized for rare growth costs what its few live records need.
//
// Records keep their addresses for the life of the table (pages never move), so a pointer into it stays
// good until Clear. Threads: none of its own; the owner guards it as it would a vector.
#pragma once

#include "engine/system/diag/qv_Assert.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace QV {

template <typename T, std::size_t kPageRecords = 1024>
class PagedTable {
public:
    std::size_t size() const { return m_size; }
    // The table's size; records past a smaller size are gone, those below a larger one are made as reached.
    void resize(std::size_t size) {
        m_size = size;
        const std::size_t pages = (size + kPageRecords - 1) / kPageRecords;
        if (pages < m_pages.size()) m_pages.resize(pages);
        else m_pages.reserve(pages);
        // A shrink that ends inside the last page leaves records past the end there: made again as default.
        if (size % kPageRecords && pages == m_pages.size() && m_pages.back())
            for (std::size_t i = size % kPageRecords; i < kPageRecords; ++i) m_pages.back()[i] = T{};
    }
    // The record at index (below size), made with its page when the page is first reached.
    T& operator[](std::size_t index) {
        // A record past the size would survive a shrink that should have reset it.
        QV_ASSERT_MSG(index < m_size, "an index below the table's size");
        const std::size_t page = index / kPageRecords;
        if (page >= m_pages.size()) m_pages.resize(page + 1);
        if (!m_pages[page]) m_pages[page] = std::make_unique<T[]>(kPageRecords);
        return m_pages[page][index % kPageRecords];
    }
    void clear() {
        m_pages.clear();
        m_size = 0;
    }
    // Pages made so far (what the table costs: this many times kPageRecords records).
    std::size_t GetPageCount() const {
        std::size_t made = 0;
        for (const auto& page : m_pages) made += page ? 1 : 0;
        return made;
    }

private:
    std::size_t m_size = 0;
    std::vector<std::unique_ptr<T[]>> m_pages;
};

}  // namespace QV
