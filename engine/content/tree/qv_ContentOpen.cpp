// Opening content files through their mounts and the direct search used without the index.
#include "engine/content/tree/qv_ContentSource.h"

#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/tree/qv_ContentTreeState.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/files/io/qv_FileTime.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/system/diag/qv_Log.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace {

// Opens content for the rest of the engine and replaces the global file callbacks so that ordinary
// file calls reach it. A read looks the path up in the index, picks the node's mount, and ends in
// a zip entry, a WAD entry or a loose file; later calls on the handle are sent on by its kind.
// Loose files go through the callback table saved at install, which keeps the disk reachable from
// inside the callbacks. A second route, DirectFind, searches without the index by expanding
// sections and probing the disk.
constexpr int kMaxDirectDepth = 8;

// The letters count wherever they stand: "rb" is read-only, "r+b" and "wb" are not. A null mode is
// not read-only either, so callers treat it as a write.
bool IsReadOnly(const char* mode) {
    return mode && !std::strchr(mode, 'a') && !std::strchr(mode, '+') && !std::strchr(mode, 'w');
}

// Gives both sides of a path comparison the same separator, so "data/guns" and "data\guns" compare
// equal. Null becomes an empty string.
std::string Backslashed(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

// Marks a node opened, following first alternatives of multi-source entries.
void MarkOpened(QV::ContentNode* node) {
    // Takes the same steps as qv_ContentNode_GetDataNode but marks each node on the way. For a
    // multi-source entry, both the entry and its first alternative end up marked; the other
    // alternatives stay as they were.
    while (node) {
        node->SetState(QV::kNodeState_Opened);
        node = node->IsMultiSource() && node->alternatives ? node->alternatives->node : nullptr;
    }
}

}  // namespace

namespace QV {

// Reads and writes part here. A read is mapped through the mount, while a write uses the path
// exactly as given and leaves the node unmarked. A null node or a folder gives no container, and
// the path is then handled as a plain loose file.
qvFileHandle* ContentSource::OpenFile(const char* path, const char* mode, ContentNode* node) {
    const ContentNode* data = qv_ContentNode_GetDataNode(node);
    const ContentMount* container = data && data->IsFile() ? data->mount : nullptr;
    if (IsReadOnly(mode)) return OpenThroughMount(path, mode, node, container);
    // Archives are never written; loose files are, even while reads of loose files are blocked.
    if (container && container->kind != kMountKind_LooseFolder && container->kind != 255) return nullptr;
    return m_looseFiles.open ? m_looseFiles.open(path, mode) : qv_DiskFile_Open(path, mode);
}

// The container must be the mount of the node's data node, because the WAD branch reads offset and
// size from that node without checking it. A null container is allowed and means a loose file at
// the path as given.
qvFileHandle* ContentSource::OpenThroughMount(const char* path, const char* mode, ContentNode* node,
                                              const ContentMount* container) {
    qvFileHandle* file = nullptr;
    const std::uint32_t kind = container ? container->kind : kMountKind_LooseFolder;
    if (!container || kind == kMountKind_LooseFolder || kind == 255) {
        // Only loose reads stop here. Entries in archives still open while loose files are
        // blocked.
        if (m_looseFilesBlocked) return nullptr;
        // An indexed loose file opens at its place on disk: the path under the mount's folder.
        std::string disk = path;
        if (container) {
            ContentFileInfo info;
            qv_ContentFileInfo_FromEntry(qv_ContentNode_GetDataNode(node), path, &info);
            disk = info.path.CStr();
        }
        file = m_looseFiles.open ? m_looseFiles.open(disk.c_str(), mode) : qv_DiskFile_Open(disk.c_str(), mode);
    } else if (kind == kMountKind_Zad) {
        file = ArchiveImageRegistry::OpenEntry(node, mode);
    } else if (kind == kMountKind_Wad) {
        // Offset and stored size belong to the node that holds the bytes, so a multi-source entry
        // has to be resolved to its first alternative before they are used.
        const ContentNode* data = qv_ContentNode_GetDataNode(node);
        if (!container->wad) return nullptr;
        // The archive's own file is read through the table content replaced, not back through content.
        file = qv_WAD_OpenEntry(container->wad, data->offset, data->storedSize, &m_looseFiles);
    } else {
        // Atlas rectangles are parts of an image, not files.
        return nullptr;
    }
    // Marking comes last so that a failed open leaves the state bits alone. It starts from the
    // node the caller passed, not the data node, so a multi-source entry is marked as well.
    if (file && node) MarkOpened(node);
    return file;
}

void ContentSource::MarkNodeOpened(ContentNode* node) { MarkOpened(node); }

// Compares only the last path component, ignoring case: a mount of "packs/Guns.wad" is found by
// "guns.wad". A name that itself holds a folder does not match, since the leaf has no separator
// left.
bool ContentSource::IsMountedByLeafName(const char* name) const {
    if (!name) return false;
    bool found = false;
    m_mounts.ForEach([&](ContentMount& mount) {
        const std::string path = Backslashed(mount.archivePath.c_str());
        const std::size_t slash = path.find_last_of('\\');
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        found = found || strcasecmp(leaf.c_str(), name) == 0;
    });
    return found;
}

// Finds the mount with the longest matching parent folder. The last component is cut off before
// the first comparison, so "DATA\GUNS\A.TXT" tries "DATA\GUNS" and then "DATA", never the full
// path. With byTarget the mounts' aliases are compared, otherwise their archive paths.
const ContentMount* ContentSource::FindMountByPath(const char* path, bool byTarget) const {
    if (!path) return nullptr;
    std::string prefix = Backslashed(path);
    const ContentMount* result = nullptr;
    for (std::size_t slash = prefix.find_last_of('\\'); slash != std::string::npos && !result;
         slash = prefix.find_last_of('\\')) {
        prefix.erase(slash);
        m_mounts.ForEach([&](ContentMount& mount) {
            // ForEach goes on after a match, so this check keeps the first mount that fitted from
            // being replaced by a later one.
            if (result) return;
            const std::string name = Backslashed(byTarget ? mount.alias.c_str() : mount.archivePath.c_str());
            if (!name.empty() && strcasecmp(name.c_str(), prefix.c_str()) == 0) result = &mount;
        });
    }
    return result;
}

// Tests for existence by opening the file and closing it again at once. On failure info is left
// untouched, so a caller can try several candidates with the same record. The path must not be
// null.
bool ContentSource::TryOpen(const char* path, const char* extra, ContentFileInfo* info) const {
    std::string name = path;
    if (const ContentMount* mount = FindMountByPath(path, true)) {
        std::string mapped;
        qv_Path_ApplySourceAlias(mount, mapped, path);
        if (!mapped.empty()) name = mapped;
    }
    qvFileHandle* file = m_looseFiles.open ? m_looseFiles.open(name.c_str(), "rb") : qv_DiskFile_Open(name.c_str(), "rb");
    if (!file) return false;
    if (m_looseFiles.close) {
        m_looseFiles.close(file);
    } else {
        qv_DiskFile_Close(file);
    }
    if (info) {
        info->found = true;
        // The name stays the content path that was asked for, while path and altPath hold the
        // place on disk after alias mapping.
        info->name = path;
        info->path = name.c_str();
        info->altPath = name.c_str();
        info->source = nullptr;
        info->SetWriteTime(qv_File_GetModifiedTime(name.c_str()));
        if (extra) info->prefix = extra;
    }
    return true;
}

bool ContentSource::DirectFind(const char* path, ContentFileInfo* info, const char* const* extensions,
                               const ContentContext* context, const char* extra) const {
    // Set by the recursion when it gets too deep. It is passed down through every level, so one
    // search logs one message however deep it was cut.
    bool cut = false;
    const bool found = DirectFindDepth(path, info, extensions, context, extra, 0, &cut);
    if (cut) qv_Log("Content: sections of \"%s\" name each other too deep (a cycle?): not found", path ? path : "");
    return found;
}

// Each level expands macros, then either follows a section's entries one level deeper or, when no
// section matches, probes the disk. The first hit in entry order wins.
bool ContentSource::DirectFindDepth(const char* path, ContentFileInfo* info, const char* const* extensions,
                                    const ContentContext* context, const char* extra, int depth, bool* cut) const {
    if (!path) return false;
    // Depths 0 to 8 are searched and depth 9 is refused. A section that leads back to itself
    // therefore ends after nine levels instead of exhausting the stack.
    if (depth > kMaxDirectDepth) {
        *cut = true;
        return false;
    }
    char buffer[kQvContentPathChars];
    const char* expanded = qv_Path_ExpandMacros(&m_macros, buffer, path, context);
    if (!expanded) return false;
    const char* rest = nullptr;
    if (const SectionList::Section* section = m_sections->FindByToken(expanded, &rest)) {
        // Walk a private copy: entry paths are expanded there, the shared table stays as it is.
        const std::string tail = rest;
        for (std::uint32_t e = 0; e < section->count; ++e) {
            char folderBuffer[kQvContentPathChars];
            const char* folder = qv_Path_ExpandMacros(&m_macros, folderBuffer, section->entries[e].path, context);
            if (!folder) continue;
            const std::string candidate = std::string(folder) + tail;
            // The entry's name replaces extra for the level below, so the prefix stored in info
            // comes from the innermost section that led to the file.
            if (DirectFindDepth(candidate.c_str(), info, extensions, context, section->entries[e].name, depth + 1, cut)) return true;
            // Stops the siblings too. Without this, a cycle through sections of three entries each
            // would branch threefold at every level before giving up.
            if (*cut) return false;
        }
        // Once a section has matched, its entries are the whole answer; the path is not tried
        // literally afterwards.
        return false;
    }
    std::string normalised = expanded;
    qv_ContentPath_Normalise(normalised);
    if (!extensions) return TryOpen(normalised.c_str(), extra, info);
    std::string base = normalised;
    qv_ContentPath_NormaliseStripExtension(base);
    // The list ends at a null pointer or an empty string, and earlier extensions win. "png" and
    // ".png" are equal here: with the base "GUNS\PISTOL" both give "GUNS\PISTOL.png".
    for (const char* const* ext = extensions; *ext && **ext; ++ext) {
        const std::string candidate = base + (**ext == '.' ? "" : ".") + *ext;
        if (TryOpen(candidate.c_str(), extra, info)) return true;
    }
    return false;
}

}  // namespace QV

// Turns a content path into a disk path by exchanging the mount's alias for its folder: with alias
// "DATA" and folder "C:\GAME", "DATA\A.TXT" becomes "C:\GAME\A.TXT". An empty result means there
// was nothing to map, which TryOpen checks. The path must not point into out, because out is
// cleared first.
void qv_Path_ApplySourceAlias(const QV::ContentMount* source, std::string& out, const char* path) {
    out.clear();
    if (!source || source->alias.empty() || !path) return;
    while (*path == '\\' || *path == '/') ++path;
    out = path;
    qv_Path_ReplacePrefix(out, Backslashed(source->alias.c_str()).c_str(), source->folder.c_str());
}

namespace QV {

// ---- File callbacks --------------------------------------------------------------------------------

namespace {

// Holds the content lock for reading during one callback, so callbacks can run side by side but
// not while a writer holds it. The pointer is loaded once and kept, so the lock released is the
// one taken even if another is installed meanwhile. With no lock set, the guard does nothing.
class CallbackGuard {
public:
    CallbackGuard() : m_lock(qv_Content_TreeState().callbackLock.load(std::memory_order_acquire)) {
        if (m_lock) m_lock->ReadLock();
    }
    ~CallbackGuard() {
        if (m_lock) m_lock->ReadUnlock();
    }
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;

private:
    qvRWSpinLock* m_lock;
};

bool IsArchiveEntry(const qvFileHandle* file) { return file && file->kind == kQvFileKind_ZipEntry; }
bool IsWadEntry(const qvFileHandle* file) { return file && file->kind == kQvFileKind_WadEntry; }
// A handle with no kind belongs to no backing: reads give nothing.
bool IsKindless(const qvFileHandle* file) { return file && file->kind == 0; }

// A read tries the index first and falls back to the disk. A folder found under the name counts as
// no match, and the fallback uses the caller's original path rather than the normalised one.
qvFileHandle* ContentOpenCallback(const char* path, const char* mode) {
    CallbackGuard guard;
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    if (!source || !path) return nullptr;
    // Writing, appending and updating never consult the sources: they go to the disk as named.
    const qvFileCallbacks& disk = source->GetLooseFileCallbacks();
    if (!IsReadOnly(mode)) return disk.open ? disk.open(path, mode) : nullptr;
    std::string normalised = path;
    qv_ContentPath_Normalise(normalised);
    ContentNode* node = nullptr;
    if (source->IsIndexed()) {
        ContentFileInfo info;
        ContentNode* found = source->FindPath(normalised.c_str(), &info, nullptr);
        if (found && !found->IsFolder()) {
            node = found;
            // A path through a folder macro ("[SCRIPTS]\AutoPools.xml") opens the file the macro led to: its
            // mount maps that resolved path, not the macro, to the disk.
            if (info.name.CStr()[0] != '\0') normalised = info.name.CStr();
        }
    }
    if (node) return source->OpenFile(normalised.c_str(), mode, node);
    if (source->GetLooseFilesBlocked()) return nullptr;
    return disk.open ? disk.open(path, mode) : nullptr;
}

// The entry kinds are tested before the source is looked up, so closing an archive entry does not
// depend on a source being installed. Other handles need one and give -1 without it.
int ContentCloseCallback(qvFileHandle* file) {
    CallbackGuard guard;
    if (IsArchiveEntry(file)) return ArchiveImageRegistry::CloseEntry(file);
    if (IsWadEntry(file)) return qv_WAD_CloseEntry(file);
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    return source && source->GetLooseFileCallbacks().close ? source->GetLooseFileCallbacks().close(file) : -1;
}

std::size_t ContentReadCallback(void* buffer, std::size_t size, std::size_t count, qvFileHandle* file) {
    CallbackGuard guard;
    if (IsArchiveEntry(file)) return ArchiveImageRegistry::ReadEntry(buffer, size, count, file);
    if (IsWadEntry(file)) return qv_WAD_ReadEntryData(file, buffer, size, count);
    if (IsKindless(file)) return 0;
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    return source && source->GetLooseFileCallbacks().read ? source->GetLooseFileCallbacks().read(buffer, size, count, file) : 0;
}

// A handle with no kind reports 0 without moving anything; a loose file with no source or no seek
// function reports -1.
int ContentSeekCallback(qvFileHandle* file, std::int32_t offset, int origin) {
    CallbackGuard guard;
    if (IsArchiveEntry(file)) return ArchiveImageRegistry::SeekEntry(file, offset, origin);
    if (IsWadEntry(file)) return qv_WAD_SeekEntry(file, offset, origin);
    if (IsKindless(file)) return 0;
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    return source && source->GetLooseFileCallbacks().seek ? source->GetLooseFileCallbacks().seek(file, offset, origin) : -1;
}

std::uint32_t ContentTellCallback(qvFileHandle* file) {
    CallbackGuard guard;
    if (IsArchiveEntry(file)) return ArchiveImageRegistry::TellEntry(file);
    if (IsWadEntry(file)) return static_cast<std::uint32_t>(file->position);
    if (IsKindless(file)) return 0;
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    return source && source->GetLooseFileCallbacks().tell ? source->GetLooseFileCallbacks().tell(file) : 0;
}

void ContentRewindCallback(qvFileHandle* file) {
    CallbackGuard guard;
    if (IsArchiveEntry(file)) {
        ArchiveImageRegistry::RewindEntry(file);
        return;
    }
    if (IsWadEntry(file)) {
        file->position = 0;
        return;
    }
    if (IsKindless(file)) return;
    ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    if (source && source->GetLooseFileCallbacks().rewind) source->GetLooseFileCallbacks().rewind(file);
}

}  // namespace

void ContentSource::InstallFileCallbacks(qvRWSpinLock* contentLock) {
    qv_Content_TreeState().callbackLock.store(contentLock, std::memory_order_release);
    // The lock above is replaced even on a repeated call, but the rest must run once. A second
    // pass would save the content callbacks as the loose file table, and an open falling back to
    // disk would call itself without end.
    if (m_callbacksInstalled) return;
    qv_File_GetCallbacks(&m_looseFiles);
    qv_ZipEntry_SetBackingTable(&m_looseFiles);
    // The source is published before the table is switched, since ContentOpenCallback returns null
    // for any path while no source is set.
    qv_Content_TreeState().installedSource.store(this, std::memory_order_release);
    qvFileCallbacks table{};
    table.open = ContentOpenCallback;
    table.close = ContentCloseCallback;
    table.read = ContentReadCallback;
    table.seek = ContentSeekCallback;
    table.tell = ContentTellCallback;
    table.rewind = ContentRewindCallback;
    qv_File_SetCallbacks(&table);
    m_callbacksInstalled = true;
}

void ContentSource::RemoveFileCallbacks() {
    if (!m_callbacksInstalled) return;
    qv_File_SetCallbacks(&m_looseFiles);
    qv_ZipEntry_SetBackingTable(nullptr);
    qvContentTreeState& tree = qv_Content_TreeState();
    // A failed exchange writes the current value into its first argument, so a local copy of this
    // is needed. The source pointer and the lock are cleared only if this source is still the
    // installed one; those of a later source stay in place.
    ContentSource* self = this;
    if (tree.installedSource.compare_exchange_strong(self, nullptr))
        tree.callbackLock.store(nullptr, std::memory_order_release);
    m_callbacksInstalled = false;
}

}  // namespace QV

// Opens an archive entry straight from its node, with no path lookup. It gives null for a null
// node, a folder, a node without a mount, a mode that is not read-only, or when no source is
// installed.
qvFileHandle* qv_Content_OpenIndexEntry(const QV::ContentNode* node, const char* mode) {
    // As an open by path: the sources are not changed while the entry is opened.
    QV::CallbackGuard guard;
    QV::ContentSource* source = qv_Content_TreeState().installedSource.load(std::memory_order_acquire);
    const QV::ContentNode* data = qv_ContentNode_GetDataNode(node);
    if (!source || !data || !data->IsFile() || !data->mount || !IsReadOnly(mode)) return nullptr;
    const std::uint32_t kind = data->mount->kind;
    // The ZAD and WAD branches find their bytes through the node and ignore the path, so a node
    // without a name can still be opened. Loose files do need a path and are refused here.
    if (kind != QV::kMountKind_Zad && kind != QV::kMountKind_Wad) return nullptr;
    // The node is only marked opened, as an open by its path marks it.
    return source->OpenThroughMount(data->name ? data->name : "", mode, const_cast<QV::ContentNode*>(node),
                                    data->mount);
}
