// WAD archives as content sources: mounting an archive's entries into a node tree, and the entry
// handles that content opens read through the WAD reader.
#include "engine/content/tree/qv_ContentINodeTree.h"

#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <new>
#include <string>
#include <unordered_map>

namespace QV {

struct CINodeTree::WadWalk {
    qvWADArchive* archive;
    const ContentFilter* filter;
    std::unordered_map<const qvWADEntry*, std::uint32_t> index;  // entry -> its place in the flat index
};

// Adds a WAD folder (named like it, under folder) with its entries, then its subfolders.
void CINodeTree::AddWadFolder(WadWalk& walk, const qvWADDir* dir, const std::string& parent) {
    QV_ASSERT_MSG(dir, "AddWadFolder needs its dir");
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
    // The mount keeps its archive open for the reads of its entries; a rebuild reuses it. A registered
    // image of the archive is read in place of the file (an archive opened from the file before the image
    // came is opened again from the image).
    qvZipMemoryArchive image;
    const bool inMemory = m_owner && m_owner->Images().FindImage(path.c_str(), &image) && image.image;
    qvWADArchive* archive = mount ? mount->wad : nullptr;
    if (archive && inMemory && archive->block != image.image) {
        qv_WAD_Close(archive);
        archive = mount->wad = nullptr;
    }
    if (!archive) {
        archive = inMemory ? qv_WAD_OpenFromMemory(path.c_str(), image.image, image.size) : qv_WAD_Open(path.c_str());
        if (!archive) return 20;
        if (mount) mount->wad = archive;
    }
    if (mount) mount->flags = archive->flags;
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

int CINodeTree::MountWadByName(const char* name, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                               const ContentFilter* filter) {
    if (!name) return 30;
    return MountWad(qv_Content_WadPath(name).c_str(), sourceFolder, targetFolder, order, filter);
}

int CINodeTree::MountWadFromMemory(const char* name, void* image, std::size_t size, const char* sourceFolder,
                                   const char* targetFolder, std::uint32_t order, bool notOwned,
                                   const ContentFilter* filter) {
    if (!name || !image || size == 0 || !m_owner) return 30;
    const std::string path = qv_Content_WadPath(name);
    if (!m_owner->Images().RegisterImage(path.c_str(), image, size, notOwned)) return 30;
    return MountWad(path.c_str(), sourceFolder, targetFolder, order, filter);
}

}  // namespace QV

std::string qv_Content_WadPath(const char* name) {
    std::string path = name ? name : "";
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    path += ".WAD";
    qv_ContentPath_Normalise(path);
    return path;
}
