// CSearchResults: the files a content search found, one item per content path.
//
// The same path can exist in several mounts; the item is taken from the mount with the highest order (a
// later mount of equal order replaces an earlier one). Paths that differ only in letter case or in "/"
// against "\" are one path (they share a content path key).
#pragma once

#include "engine/content/tree/qv_ContentFileInfo.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {

struct ContentNode;

// Fills a record from an index entry: path, entry, found, write time; the resolved path is the path with
// the mount's alias replaced by its folder, the archive path with the alias replaced by its archive path
// (both the path itself for an entry without mount).
void qv_ContentFileInfo_FromEntry(const ContentNode* entry, const char* path, ContentFileInfo* info);

class CSearchResults {
public:
    CSearchResults() = default;
    CSearchResults(const CSearchResults&) = delete;
    CSearchResults& operator=(const CSearchResults&) = delete;

    // Stores or refreshes the path's item; non-zero when the path was stored.
    int Add(int tree, const char* path, const char* text, const ContentNode* entry);
    void Clear();
    std::size_t GetCount() const { return m_items.size(); }
    const ContentFileInfo& GetItem(std::size_t index) const { return *m_items[index]; }
    // Logs "CSearchResults::PrintToDebugger", then "\tFound %ld items" and each item's line, or
    // "\t-- Empty -- ".
    void PrintToDebugger() const;

private:
    std::vector<std::unique_ptr<ContentFileInfo>> m_items;
    std::unordered_map<std::uint32_t, std::size_t> m_index;
};

}  // namespace QV
