/*
 * Keeps a menu's item pointers in order and answers look-ups by position, id and group. CountInUse
 * turns the limit into a number of leading entries, and InUse copies those pointers, so the group
 * look-ups walk a snapshot. The Remove and Move methods search the full vector instead and leave
 * the limit alone, so an entry can slide into or out of use when the order changes.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/qv_ZorvItemList.h"

#include <algorithm>

#include "engine/ui/qv_ZorvMenuItem.h"

std::size_t CZorvItemList::CountInUse() const {
    if (m_limit < 0) return m_items.size();
    return std::min(m_items.size(), static_cast<std::size_t>(m_limit));
}

std::vector<CZorvMenuItem*> CZorvItemList::InUse() const {
    return std::vector<CZorvMenuItem*>(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(CountInUse()));
}

// With five entries and a limit of 3, removing the first leaves four entries and three still in
// use: the former fourth comes into use.
void CZorvItemList::Remove(CZorvMenuItem* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found != m_items.end()) m_items.erase(found);
}

void CZorvItemList::RemoveAndDelete(CZorvMenuItem* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) return;
    // Taken out before the delete, so the list holds no dangling pointer while the destructor
    // runs. An item that is not in the list is not deleted.
    m_items.erase(found);
    delete item;
}

std::int32_t CZorvItemList::IndexOf(const CZorvMenuItem* item) const {
    const std::size_t count = CountInUse();
    for (std::size_t i = 0; i < count; ++i)
        if (m_items[i] == item) return static_cast<std::int32_t>(i + 1);
    return -1;
}

CZorvMenuItem* CZorvItemList::FindById(std::int32_t id) const {
    if (CountInUse() == 0) return nullptr;
    for (CZorvMenuItem* item : m_items)
        if (item && item->GetId() == id) return item;
    return nullptr;
}

CZorvMenuItem* CZorvItemList::GroupItem(std::int32_t group, std::int32_t n) const {
    std::int32_t seen = 0;
    for (CZorvMenuItem* item : InUse()) {
        if (!item || item->GetGroup() != group) continue;
        if (seen++ == n) return item;
    }
    return nullptr;
}

std::int32_t CZorvItemList::GroupPosition(const CZorvMenuItem* item) const {
    if (!item) return -1;
    std::int32_t seen = 0;
    for (CZorvMenuItem* entry : InUse()) {
        if (!entry || entry->GetGroup() != item->GetGroup()) continue;
        if (entry == item) return seen;
        ++seen;
    }
    return -1;
}

std::int32_t CZorvItemList::GroupCount(std::int32_t group) const {
    std::int32_t count = 0;
    for (CZorvMenuItem* item : InUse())
        if (item && item->GetGroup() == group) ++count;
    return count;
}

std::int32_t CZorvItemList::GroupStart(std::int32_t group) const {
    const std::vector<CZorvMenuItem*> items = InUse();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && items[i]->GetGroup() == group) return static_cast<std::int32_t>(i);
    return -1;
}

void CZorvItemList::MoveToEnd(CZorvMenuItem* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) return;
    m_items.erase(found);
    m_items.push_back(item);
}

void CZorvItemList::MoveToStart(CZorvMenuItem* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) return;
    m_items.erase(found);
    m_items.insert(m_items.begin(), item);
}

void CZorvItemList::MoveToGroupEnd(CZorvMenuItem* item) {
    QV_ASSERT_MSG(item, "MoveToGroupEnd needs its item");
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) return;
    // The erase invalidates iterators, so the place is kept as an index. It stays a valid insert
    // position in the shortened vector.
    const std::ptrdiff_t place = found - m_items.begin();
    m_items.erase(found);
    const std::int32_t group = item->GetGroup();
    auto at = m_items.end();
    if (group != -1) {
        // Alone in its group, the item keeps its place.
        at = m_items.begin() + place;
        // The last match wins. With items A, B, C, D in groups 1, 2, 1, 2, moving A leaves B, C,
        // D; C is the last of group 1, and the result is B, C, A, D.
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (*it && (*it)->GetGroup() == group) at = it + 1;
    }
    m_items.insert(at, item);
}

void CZorvItemList::MoveToGroupStart(CZorvMenuItem* item) {
    QV_ASSERT_MSG(item, "MoveToGroupStart needs its item");
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end()) return;
    const std::ptrdiff_t place = found - m_items.begin();
    m_items.erase(found);
    const std::int32_t group = item->GetGroup();
    auto at = m_items.begin();
    if (group != -1) {
        at = m_items.begin() + place;
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (*it && (*it)->GetGroup() == group) {
                at = it;
                break;
            }
        }
    }
    m_items.insert(at, item);
}

void CZorvItemList::CopyFrom(const CZorvItemList& other) {
    // Takes over just the entries in use, so the copy needs no limit of its own. The pointers are
    // shared with the other list, not the items.
    m_items = other.InUse();
    m_limit = -1;
}

void CZorvItemList::SetLimit(std::int32_t n) {
    // Clamped to the size at the time of the call: with four entries SetLimit(10) stores 4, and a
    // fifth one appended later stays out of use.
    m_limit = n < 0 ? -1 : static_cast<std::int32_t>(std::min<std::size_t>(m_items.size(), static_cast<std::size_t>(n)));
}

void CZorvItemList::DeleteAll() {
    std::vector<CZorvMenuItem*> items;
    // Emptied before the first delete, so an item's destructor that reaches this list finds
    // nothing in it. Entries beyond the limit are deleted too.
    items.swap(m_items);
    m_limit = -1;
    for (CZorvMenuItem* item : items) delete item;
}
