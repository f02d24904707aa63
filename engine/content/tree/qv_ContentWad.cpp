// WAD archives as content sources: mounting an archive's entries into a node tree, and the entry
// handles that content opens read through the WAD reader.
#include "engine/content/tree/qv_ContentINodeTree.h"

#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/system/diag/qv_Log.h"

#include <new>
#include <string>
#include <unordered_map>

namespace qv_contentwad_detail {

struct WadWalk {
    qvWADArchive* archive;
    const QV::ContentFilter* filter;
    std::unordered_map<const qvWADEntry*, std::uint32_t> index;  // entry -> its place in the flat index
};

}  // namespace qv_contentwad_detail

namespace QV {

using namespace qv_contentwad_detail;

// Adds a WAD folder (named like it, under folder) with its entries, then its subfolders.
void CINodeTree::AddWadFolder(WadWalk& walk, const qvWADDir* dir, const std::string& parent) {
    std::string folder = parent;
    if (dir->name && *dir->name) folder += std::string(dir->name) + "\\";
    for (const qvWADEntry* entry = dir->first_entry; entry; entry = entry->next) {
        const std::string name = entry->name ? entry->name : "";
        const std::string path = folder + name;
        if (name.empty() || !qv_Zip_IsSafeEntryName(path.c_str(), path.size())) continue;
        if (walk.filter && !(walk.filter->AcceptsFolder(folder.c_str()) && walk.filter->AcceptsFile(name.c_str()))) continue;
        PushPath(folder.c_str(), true);
        ContentNode* node = AddFile(name.c_str(), 0);
        PopToRoot();
        if (!node) continue;
        TakeData(node, m_currentMount, qv_WAD_EntryDataOffset(walk.archive, entry), entry->size);
        const auto at = walk.index.find(entry);
        node->size = at == walk.index.end() ? entry->size : qv_WAD_EntryUncompressedSize(walk.archive, at->second);
    }
    for (const qvWADDir* sub = dir->first_subfolder; sub; sub = sub->next) AddWadFolder(walk, sub, folder);
}

bool CINodeTree::AddWadEntries(qvWADArchive* archive, const ContentFilter* filter) {
    if (!archive || !archive->root) return false;
    WadWalk walk{archive, filter, {}};
    const std::uint32_t count = qv_WAD_EntryCount(archive);
    walk.index.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) walk.index.emplace(qv_WAD_FlatEntry(archive, i), i);
    AddWadFolder(walk, archive->root, std::string());
    return true;
}

int CINodeTree::MountWad(const char* archivePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                         const ContentFilter* filter) {
    if (!archivePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string path = archivePath;
    qv_ContentPath_Normalise(path);
    const std::string name = sourceFolder && *sourceFolder ? path + "@" + sourceFolder : path;
    ContentMount* mount = BeginMount(name, kMountKind_Wad, path.c_str(), sourceFolder, targetFolder, order, 0, filter, 0);
    // The mount keeps its archive open for the reads of its entries; a rebuild reuses it.
    qvWADArchive* archive = mount ? mount->wad : nullptr;
    if (!archive) {
        archive = qv_WAD_Open(path.c_str());
        if (!archive) return 20;
        if (mount) mount->wad = archive;
    }
    int result = 0;
    try {
        if (!targetFolder || !*targetFolder) {
            AddWadEntries(archive, filter);
        } else {
            CINodeTree temporary(m_owner);
            temporary.m_currentMount = m_currentMount;
            {
                qvRWSpinLockWriteGuard tempGuard(temporary.m_lock);
                temporary.AddWadEntries(archive, filter);
                temporary.PopToRoot();
            }
            MergeInto(targetFolder, temporary, sourceFolder);
        }
    } catch (const std::bad_alloc&) {
        // An archive too large for the memory left is a failed mount, not an exception out of content.
        qv_Log("WAD \"%s\": not enough memory to mount its entries", path.c_str());
        PopToRoot();
        result = 20;
    }
    if (!mount) qv_WAD_Close(archive);
    return result;
}

}  // namespace QV
