// CZorvItemList: a menu's ordered list of items with an optional limit on the entries in use (-1: none).
// While a limit is set only the first entries count; every walk covers those, except the look-up by id,
// which looks at every entry.
//
// The list does not own its items unless DeleteAll is called (the menu's navigation list deletes them,
// its drawing-order copy never does).
#pragma once

#include <cstdint>
#include <vector>

class CZorvMenuItem;

class CZorvItemList {
public:
    // The entries in use.
    std::vector<CZorvMenuItem*> InUse() const;
    std::size_t CountInUse() const;
    std::size_t Size() const { return m_items.size(); }
    CZorvMenuItem* At(std::size_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    bool Empty() const { return CountInUse() == 0; }

    void Append(CZorvMenuItem* item) { m_items.push_back(item); }
    // Keeps the order of the rest.
    void Remove(CZorvMenuItem* item);
    void RemoveAndDelete(CZorvMenuItem* item);
    // 1-based; -1 when absent.
    std::int32_t IndexOf(const CZorvMenuItem* item) const;
    // The first entry with the id (over every entry); null when no entry is in use.
    CZorvMenuItem* FindById(std::int32_t id) const;
    // The n-th (0-based) item of the group; null when none.
    CZorvMenuItem* GroupItem(std::int32_t group, std::int32_t n) const;
    // 0-based position within its group; -1.
    std::int32_t GroupPosition(const CZorvMenuItem* item) const;
    std::int32_t GroupCount(std::int32_t group) const;
    // 0-based index of the group's first item; -1.
    std::int32_t GroupStart(std::int32_t group) const;
    // To the end (start) of its group, or of the list for group -1.
    void MoveToGroupEnd(CZorvMenuItem* item);
    void MoveToGroupStart(CZorvMenuItem* item);
    // To the very end (start) of the list, whatever its group.
    void MoveToEnd(CZorvMenuItem* item);
    void MoveToStart(CZorvMenuItem* item);
    void CopyFrom(const CZorvItemList& other);
    void SetLimit(std::int32_t n);
    std::int32_t GetLimit() const { return m_limit; }
    void Clear() {
        m_items.clear();
        m_limit = -1;
    }
    void DeleteAll();

private:
    std::vector<CZorvMenuItem*> m_items;
    std::int32_t m_limit = -1;
};
