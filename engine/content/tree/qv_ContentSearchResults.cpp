// Content search results.
#include "engine/content/tree/qv_ContentSearchResults.h"

#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/system/diag/qv_Log.h"

#include <cctype>
#include <string>

namespace {

// Turns index entries into result records and keeps one record per content path key. Add looks the
// key up in m_index, which holds positions in m_items, lets mount order decide whether the new
// entry wins, and has qv_ContentFileInfo_FromEntry fill the record. The upper-casing here keeps
// the length, so a position found in the upper-cased copy also fits the original path.
std::string Upper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The path with its first occurrence of alias (compared in upper case) replaced; an empty alias puts the
// replacement and a "\" in front instead.
std::string ReplaceAlias(const std::string& path, const std::string& alias, const std::string& replacement) {
    if (alias.empty()) return replacement.empty() ? path : replacement + "\\" + path;
    const std::size_t at = Upper(path).find(Upper(alias));
    if (at == std::string::npos) return path;
    return path.substr(0, at) + replacement + path.substr(at + alias.size());
}

// A null entry or one without a mount ranks as order 0, level with a mount of order 0.
std::uint32_t MountOrder(const QV::ContentNode* entry) {
    return entry && entry->mount ? entry->mount->order : 0;
}

}  // namespace

namespace QV {

void qv_ContentFileInfo_FromEntry(const ContentNode* entry, const char* path, ContentFileInfo* info) {
    if (!info) return;
    info->name = path ? path : "";
    info->source = entry;
    info->found = true;
    info->SetWriteTime(entry ? entry->time : 0);
    if (!entry || !entry->mount) {
        info->path = info->name;
        info->altPath = info->name;
        return;
    }
    // Leading separators go first because an empty alias puts the folder and a "\" in front:
    // "\a\b.txt" with folder "base" gives "base\a\b.txt", with no doubled separator.
    std::string bare = path ? path : "";
    while (!bare.empty() && (bare[0] == '\\' || bare[0] == '/')) bare.erase(0, 1);
    info->path = ReplaceAlias(bare, entry->mount->alias, entry->mount->folder).c_str();
    info->altPath = ReplaceAlias(bare, entry->mount->alias, entry->mount->archivePath).c_str();
}

int CSearchResults::Add(int tree, const char* path, const char* text, const ContentNode* entry) {
    const std::uint32_t key = qv_ContentPathKey(path ? path : "");
    auto found = m_index.find(key);
    ContentFileInfo* item = nullptr;
    if (found == m_index.end()) {
        // The stored position stays valid because items are not removed singly; Clear empties both
        // containers together.
        m_index.emplace(key, m_items.size());
        m_items.push_back(std::make_unique<ContentFileInfo>());
        item = m_items.back().get();
    } else {
        if (!entry) return 0;
        item = m_items[found->second].get();
        // An item stored without an entry keeps its place until Clear.
        if (!item->source) return 0;
        // With order 5 stored, a new entry of order 3 returns 0, while one of order 5 overwrites
        // the item.
        if (MountOrder(item->source) > MountOrder(entry)) return 0;
    }
    qv_ContentFileInfo_FromEntry(entry, path, item);
    item->prefix = text ? text : "";
    item->tree = tree;
    return 1;
}

void CSearchResults::Clear() {
    m_items.clear();
    m_index.clear();
}

void CSearchResults::PrintToDebugger() const {
    qv_Log("CSearchResults::PrintToDebugger");
    if (m_items.empty()) {
        qv_Log("\t-- Empty -- ");
        return;
    }
    qv_Log("\tFound %ld items", static_cast<long>(m_items.size()));
    for (const auto& item : m_items) qv_Log("%s", item->Describe().c_str());
}

}  // namespace QV
