// Mounting sources into a content node tree: ZAD archives (file, memory, loaded, metadata, by keys),
// loose folders and files, texture atlases, aliases; and merging one tree's folder into another.
//
// A mount that takes one folder of a source (the source folder) and places it under another folder (the
// target) builds a temporary tree of the whole source and merges the chosen folder across, so each entry
// costs one AddChild per tree instead of path filtering.
#include "engine/content/tree/qv_ContentINodeTree.h"

#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/files/io/qv_FileTime.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/zip/qv_ZipArchive.h"
#include "engine/files/zip/qv_ZipEntry.h"
#include "engine/files/zip/qv_ZipEntryName.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/text/qv_Wildcard.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr std::size_t kLoadPieceBytes = 0x4000000;  // archives are read into memory 64 MiB at a time

// Null and empty text both count as "not given", so callers may leave a folder out either way.
bool HasText(const char* text) { return text && *text; }

// Null gives an empty text. The cast to unsigned char matters: std::toupper is undefined for the
// negative values a plain char can hold.
std::string UpperCopy(const char* text) {
    std::string upper = text ? text : "";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string NormalisedPath(const char* path) {
    std::string text = path ? path : "";
    qv_ContentPath_Normalise(text);
    return text;
}

// The name with its extension (from its last ".") replaced by ext.
std::string WithExtension(const char* name, const char* ext) {
    std::string text = name ? name : "";
    const std::size_t slash = text.find_last_of("\\/");
    const std::size_t dot = text.find_last_of('.');
    // A dot counts only behind the last separator, so "gfx\tex.tdx" becomes "gfx\tex.ATL", while
    // "v1.2\tex" keeps its folder name and becomes "v1.2\tex.ATL".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
    return text + ext;
}

// The source folder is part of the mount's name, so "x.zad" mounted once whole and once for "maps"
// gives two names, "x.zad" and "x.zad@maps".
std::string MountName(const std::string& base, const char* sourceFolder) {
    return HasText(sourceFolder) ? base + "@" + sourceFolder : base;
}

// Splits an entry's path into folder part (with its trailing "\") and name.
void SplitEntry(const std::string& path, std::string& folder, std::string& name) {
    // Works on a copy with "/" turned into "\" and leading separators dropped: "/a/b/c.txt" gives
    // folder "a\b\" and name "c.txt", "c.txt" gives an empty folder, and "a/b/" gives an empty
    // name.
    std::string text = path;
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    while (!text.empty() && text[0] == '\\') text.erase(0, 1);
    const std::size_t slash = text.find_last_of('\\');
    folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    name = slash == std::string::npos ? text : text.substr(slash + 1);
}

// Folder and file name must both pass; without a filter everything does. The folder is handed over
// with its trailing "\", or empty for an entry at the root.
bool Accepts(const QV::ContentFilter* filter, const std::string& folder, const std::string& name) {
    return !filter || (filter->AcceptsFolder(folder.c_str()) && filter->AcceptsFile(name.c_str()));
}

// Hexadecimal digits up to the first other character.
std::uint32_t HexKey(const char* text) {
    // "1F.bin" goes 1, then 0x1F, and stops at the dot. A name that starts with no hexadecimal
    // digit gives 0, and of more than eight digits only the last eight remain, because the shift
    // drops the upper bits.
    std::uint32_t key = 0;
    for (; *text; ++text) {
        const char c = *text;
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        key = (key << 4) | static_cast<std::uint32_t>(digit);
    }
    return key;
}

}  // namespace

namespace QV {

// ---- Merging ---------------------------------------------------------------------------------------

void CINodeTree::InsertAlternative(ContentNode* entry, ContentNode* alternative) {
    QV_ASSERT_MSG(entry && alternative, "InsertAlternative needs its entry and alternative");
    ContentAltCell* cell = NewCell();
    cell->node = alternative;
    // An alternative without a mount ranks as order 0, here and for the cells already in the list.
    const std::uint32_t order = alternative->mount ? alternative->mount->order : 0;
    // Highest order first; a newcomer goes before the first cell of an order not above its own.
    ContentAltCell* at = entry->alternatives;
    ContentAltCell* before = nullptr;
    // With cells of orders 5, 3 and 1 and a newcomer of order 3, the walk passes 5 and stops at
    // the old 3, giving 5, new 3, old 3, 1. At equal order the later arrival therefore comes
    // first, which matches the priority rule for plain files.
    while (at) {
        const std::uint32_t atOrder = at->node->mount ? at->node->mount->order : 0;
        if (atOrder <= order) break;
        before = at;
        at = at->next;
    }
    // The cell is linked in both directions. Without a cell before it, it becomes the list's head,
    // which is what GetRealFile hands out as the first alternative.
    cell->previous = before;
    cell->next = at;
    if (at) at->previous = cell;
    if (before) {
        before->next = cell;
    } else {
        entry->alternatives = cell;
    }
}

// Recursive union of two folders: target is pushed on the cursor, the source's children are
// matched against it by name, and the cursor is popped again on the way out. Since pushes and pops
// balance, the cursor is back on target after each nested call, which the next child's key and
// path depend on. The source tree is only read.
void CINodeTree::MergeFolder(ContentNode* target, const ContentNode* source) {
    QV_ASSERT_MSG(source, "MergeFolder needs its source");
    PushFolder(target);
    if (source->children) {
        for (const ContentNode* c : *source->children) {
            const char* name = c->name ? c->name : "";
            // The key is computed anew from the target folder's key. The key a child has in its
            // own tree belongs to its path there, which differs as soon as the two folders lie at
            // different places.
            const std::uint32_t key = qv_ContentPathKey(name, m_folderKey);
            ContentNode* x = FindByKey(key, (m_pathText + name).c_str(), false, m_folderKey);
            if (c->IsFolder()) {
                // An existing folder is reused, so the contents of both sides end up together
                // under one node.
                if (!x) x = AddChild(name, kNodeKind_Folder);
                if (x) MergeFolder(x, c);
            } else if (x && x->IsMultiSource()) {
                InsertAlternative(x, MakeUnindexedCopy(*c));
            } else if (x && x->IsFile()) {
                // First clash of two files: the present data moves into an unindexed copy, and the
                // node itself turns into the multi-source entry. The copy has to be made before
                // kind changes, or it would be marked multi-source too. The node keeps its place
                // in the index and in its folder, so look-ups by path still reach it.
                ContentNode* first = MakeUnindexedCopy(*x);
                // The shared-key flag must survive the change of kind, since it belongs to the
                // node's key and not to its data.
                x->kind = kNodeKind_MultiSource | (x->kind & kNodeKind_SharedKey);
                // InsertAlternative walks this list, so it has to start out empty. The old data
                // goes in first and the new second, which puts the newcomer in front when both
                // have the same order.
                x->alternatives = nullptr;
                InsertAlternative(x, first);
                InsertAlternative(x, MakeUnindexedCopy(*c));
            } else if (!x) {
                CopyNode(*c);
            }
        }
    }
    PopFolder();
}

void CINodeTree::MergeFrom(const CINodeTree& other) {
    // This tree is locked exclusively first, then the other one shared, the same order as in
    // MergeInto.
    qvRWSpinLockWriteGuard guard(m_lock);
    qvRWSpinLockReadGuard otherGuard(other.m_lock);
    if (other.m_root) MergeFolder(m_root, other.m_root);
    PopToRoot();
}

void CINodeTree::MergeInto(const char* targetPath, const CINodeTree& other, const char* sourcePath) {
    qvRWSpinLockWriteGuard guard(m_lock);
    qvRWSpinLockReadGuard otherGuard(other.m_lock);
    const ContentNode* source = other.m_root;
    // An empty path, null and "<root>" all mean the root. Trailing separators are cut from other
    // paths before the look-up.
    if (HasText(sourcePath) && std::strcmp(sourcePath, "<root>") != 0) {
        std::string path = sourcePath;
        while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        source = other.FindNode(path.c_str(), nullptr, nullptr, nullptr);
    }
    // A source path that is not found, or that names a file, merges nothing, and the target folder
    // is not created either.
    if (!source || !source->IsFolder()) return;
    ContentNode* target = m_root;
    if (HasText(targetPath) && std::strcmp(targetPath, "<root>") != 0) {
        target = PushPath(targetPath, true);
        if (!target) {
            PopToRoot();
            return;
        }
        // MergeFolder pushes the target itself. For "maps\a" PushPath leaves root, maps, a on the
        // stack; if a stayed there, its name would go into the path text and the key twice.
        PopFolder();  // the cursor on the target's parent
    }
    MergeFolder(target, source);
    PopToRoot();
}

// ---- Mount records ---------------------------------------------------------------------------------

ContentMount* CINodeTree::BeginMount(const std::string& name, std::uint32_t kind, const char* archivePath,
                                     const char* folder, const char* alias, std::uint32_t order, std::uint32_t flags,
                                     const ContentFilter* filter, std::uint8_t folderOptions) {
    // Without an owner there is no record: the mount stays null and the entries added afterwards
    // carry none.
    ContentMount* mount = nullptr;
    if (m_owner) {
        mount = m_owner->AddMount(this, name.c_str(), archivePath, folder, alias, kind, order, flags, filter, folderOptions);
        // The owner may hand back a record it already had, which then takes the flags of this
        // call.
        if (mount) mount->flags = flags;
    }
    // Set even when null, so that new entries are not credited to the mount of an earlier
    // operation.
    m_currentMount = mount;
    return mount;
}

// ---- ZAD archives ----------------------------------------------------------------------------------

bool CINodeTree::AddZadEntries(CZIP_File& archive, const ContentFilter* filter, const char* onlyNamesContaining) {
    // Read the whole directory first: a directory cut short or holding a bad record adds nothing.
    std::vector<qvZipEntryInfo> entries;
    archive.RestartEntries();
    qvZipEntryInfo info;
    while (archive.NextEntry(&info, false)) entries.push_back(info);
    const qvZipEndRecord* end = archive.GetEndRecord();
    // The number of records read must match the end record's total: 60 readable entries out of 100
    // mount nothing, rather than a tree with silent gaps. Collecting them first is what makes this
    // possible, as nodes added along the way could not simply be taken back.
    if (!end || entries.size() != end->entries_total) {
        qv_Log("content: the directory of %s is broken (%u of %u entries readable); nothing mounted", archive.GetPath(),
               static_cast<unsigned>(entries.size()), end ? static_cast<unsigned>(end->entries_total) : 0u);
        return false;
    }
    // Null gives an empty text, which switches the name test below off.
    const std::string only = UpperCopy(onlyNamesContaining);
    for (const qvZipEntryInfo& entry : entries) {
        // Folder records are skipped because PushPath makes the folders from the files' paths. A
        // folder without files in the archive therefore gets no node.
        if (!entry.name.empty() && entry.name.back() == '/') continue;
        // A refused name drops this one entry; the rest of the archive is still mounted.
        if (!qv_Zip_IsSafeEntryName(entry.name.data(), entry.name.size())) continue;
        // The search runs over the whole entry path, so a match in a folder name counts as well as
        // one in the file name.
        if (!only.empty() && UpperCopy(entry.name.c_str()).find(only) == std::string::npos) continue;
        std::string folder;
        std::string name;
        SplitEntry(entry.name, folder, name);
        if (name.empty() || !Accepts(filter, folder, name)) continue;
        PushPath(folder.c_str(), true);
        ContentNode* node = AddFile(name.c_str(), qv_File_DosTimeToFileTime(entry.dos_date, entry.dos_time));
        // Done before the null test, so that skipping an entry cannot leave the cursor inside its
        // folder, where the next entry's path would continue.
        PopToRoot();
        if (!node) continue;
        TakeData(node, m_currentMount, archive.DataOffset(entry), entry.compressed_size);
        node->size = entry.uncompressed_size;
        node->method = entry.method;
    }
    return true;
}

int CINodeTree::MountZadArchive(CZIP_File& archive, const char* sourceFolder, const char* targetFolder,
                                const ContentFilter* filter, const char* onlyNamesContaining) {
    // Results: 20 when the archive has no end record, 15 when its directory is broken, 0 on
    // success. In both failures this tree gains no nodes.
    if (!archive.GetEndRecord()) return 20;
    if (!HasText(targetFolder)) return AddZadEntries(archive, filter, onlyNamesContaining) ? 0 : 15;
    CINodeTree temporary(m_owner);
    // The scratch tree credits its nodes to the real mount, so the nodes copied across point to
    // the archive and not to the scratch tree, which is gone on return.
    temporary.m_currentMount = m_currentMount;
    {
        // AddZadEntries expects its caller to hold the lock. The block ends before MergeInto,
        // which takes the scratch tree's lock shared.
        qvRWSpinLockWriteGuard tempGuard(temporary.m_lock);
        if (!temporary.AddZadEntries(archive, filter, onlyNamesContaining)) return 15;
    }
    MergeInto(targetFolder, temporary, sourceFolder);
    return 0;
}

namespace {

// Opens an archive from its registered memory image when there is one, else from its file.
std::unique_ptr<CZIP_File> OpenZad(const char* archivePath) {
    qvZipMemoryArchive image;
    if (qv_ZipMemoryArchives_Find(archivePath, &image)) {
        return std::unique_ptr<CZIP_File>(qv_Zip_OpenArchiveMemory(image.image, archivePath, image.size));
    }
    return std::unique_ptr<CZIP_File>(qv_Zip_OpenArchiveFile(archivePath));
}

}  // namespace

int CINodeTree::MountZad(const char* archivePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                         const ContentFilter* filter) {
    if (!archivePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::string path = NormalisedPath(archivePath);
    // Recorded before the archive is opened, so a missing or broken archive still has a mount that
    // a later rebuild can try again, although the call returns an error.
    BeginMount(MountName(path, sourceFolder), kMountKind_Zad, path.c_str(), sourceFolder, targetFolder, order, 0, filter, 0);
    std::unique_ptr<CZIP_File> archive = OpenZad(path.c_str());
    return MountZadArchive(*archive, sourceFolder, targetFolder, filter, nullptr);
}

int CINodeTree::MountZadMetadata(const char* archivePath, const char* sourceFolder, const char* targetFolder,
                                 std::uint32_t order, const ContentFilter* filter) {
    if (!archivePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::string path = NormalisedPath(archivePath);
    BeginMount(MountName(path, sourceFolder), kMountKind_Zad, path.c_str(), sourceFolder, targetFolder, order, 0, filter, 0);
    std::unique_ptr<CZIP_File> archive = OpenZad(path.c_str());
    // The same mount, limited to entries whose path contains this text in any case:
    // "maps\a.metadata" passes, "maps\a.txt" does not.
    return MountZadArchive(*archive, sourceFolder, targetFolder, filter, ".METADATA");
}

// For archives whose file names are themselves path keys in hexadecimal. Entries become nameless
// nodes, found by key alone: "x/00AB12CD.bin" is indexed under 0x00AB12CD, and its folder plays no
// part. A null pattern takes every file.
int CINodeTree::MountZadByKeys(const char* archivePath, const char* pattern, std::uint32_t order) {
    if (!archivePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::string path = NormalisedPath(archivePath);
    BeginMount(path, kMountKind_Zad, path.c_str(), "", "", order, 0, nullptr, 0);
    std::unique_ptr<CZIP_File> archive = OpenZad(path.c_str());
    if (!archive->GetEndRecord()) return 20;
    std::vector<qvZipEntryInfo> entries;
    archive->RestartEntries();
    qvZipEntryInfo info;
    while (archive->NextEntry(&info, false)) entries.push_back(info);
    // The same completeness test as in AddZadEntries: a directory cut short adds nothing.
    if (entries.size() != archive->GetEndRecord()->entries_total) return 15;
    for (const qvZipEntryInfo& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') continue;
        std::string folder;
        std::string name;
        SplitEntry(entry.name, folder, name);
        if (pattern && !qv_WildcardMatch(pattern, name.c_str())) continue;
        ContentNode* node = AddChildByKey(HexKey(name.c_str()));
        TakeData(node, m_currentMount, archive->DataOffset(entry), entry.compressed_size);
        node->size = entry.uncompressed_size;
        node->method = entry.method;
        // AddChildByKey takes no time, unlike AddFile, so it is set here.
        node->time = qv_File_DosTimeToFileTime(entry.dos_date, entry.dos_time);
    }
    return 0;
}

int CINodeTree::MountZadFromMemory(const char* archivePath, void* image, std::size_t size, const char* sourceFolder,
                                   const char* targetFolder, std::uint32_t order, bool notOwned,
                                   const ContentFilter* filter) {
    if (!archivePath || !image) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::string path = NormalisedPath(archivePath);
    // A tree without a source (a scratch tree) still reads the archive from the image.
    if (m_owner) {
        // Registered under the normalised path, the spelling OpenZad looks up. Unless notOwned is
        // set, the image belongs to the registry from here on, even if mounting then fails with 15
        // or 20; only a return of 30 leaves it with the caller.
        m_owner->Images().RegisterImage(path.c_str(), image, size, notOwned);
    } else {
        qv_ZipMemoryArchives_Add(path.c_str(), image, size, notOwned);
    }
    ContentMount* mount =
        BeginMount(MountName(path, sourceFolder), kMountKind_Zad, path.c_str(), sourceFolder, targetFolder, order, 0, filter, 0);
    if (mount) mount->preloaded = 1;
    std::unique_ptr<CZIP_File> archive(qv_Zip_OpenArchiveMemory(image, path.c_str(), size));
    return MountZadArchive(*archive, sourceFolder, targetFolder, filter, nullptr);
}

int CINodeTree::MountZadLoaded(const char* archivePath, const char* sourceFolder, const char* targetFolder,
                               std::uint32_t order, const ContentFilter* filter) {
    if (!archivePath) return 30;
    std::vector<unsigned char> bytes;
    // The file is read before the lock is taken, so look-ups are not held up by the disk. An empty
    // file counts as unreadable.
    if (!qv_ContentDisk_ReadFile(archivePath, bytes) || bytes.empty()) {
        // Registered all the same, so that a later rebuild can try again.
        qvRWSpinLockWriteGuard guard(m_lock);
        const std::string path = NormalisedPath(archivePath);
        BeginMount(MountName(path, sourceFolder), kMountKind_Zad, path.c_str(), sourceFolder, targetFolder, order, 0, filter, 0);
        return 20;
    }
    // The registry owns images on the engine heap; copy in pieces the way a loader reads big files.
    void* image = qv_Mem_Alloc(bytes.size(), 0);
    if (!image) return 14;
    // A file of 150 MiB is copied as 64, 64 and 22 MiB; the minimum trims the last piece.
    for (std::size_t done = 0; done < bytes.size(); done += kLoadPieceBytes) {
        std::memcpy(static_cast<unsigned char*>(image) + done, bytes.data() + done, std::min(kLoadPieceBytes, bytes.size() - done));
    }
    // notOwned is false: the registry takes the block over, which is why it is not freed here.
    return MountZadFromMemory(archivePath, image, bytes.size(), sourceFolder, targetFolder, order, false, filter);
}

// ---- Loose folders and files -----------------------------------------------------------------------

void CINodeTree::AddFolder(const std::string& diskFolder, const char* path, bool recurse, const ContentFilter* filter) {
    // path: the folder's components still to walk, relative to the cursor.
    while (*path == '\\' || *path == '/') ++path;
    const char* end = path;
    while (*end && *end != '\\' && *end != '/') ++end;
    const std::string component(path, static_cast<std::size_t>(end - path));
    // An empty path or a trailing separator leaves no component; the files then go into the folder
    // the cursor is already on.
    ContentNode* folder = component.empty() ? nullptr : AddChild(component.c_str(), kNodeKind_Folder);
    if (folder) PushFolder(folder);
    // The filter sees the whole path from the root, and is asked at each level on the way down. A
    // refused folder ends the walk there, so nothing below it can be let in again.
    const bool accepted = !filter || filter->AcceptsFolder(m_pathText.c_str());
    if (accepted) {
        if (*end) {
            AddFolder(diskFolder, end, recurse, filter);
        } else {
            std::vector<qvContentDiskEntry> entries;
            qv_ContentDisk_ListFolder(diskFolder.c_str(), entries);
            for (const qvContentDiskEntry& entry : entries) {
                if (entry.folder) continue;
                if (filter && !filter->AcceptsFile(entry.name.c_str())) continue;
                AddFile(entry.name.c_str(), entry.time);
            }
            if (recurse) {
                for (const qvContentDiskEntry& entry : entries) {
                    if (entry.folder) AddFolder(diskFolder + "\\" + entry.name, entry.name.c_str(), recurse, filter);
                }
            }
        }
    }
    if (folder) PopFolder();
}

int CINodeTree::MountLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                                 const ContentFilter* filter) {
    if (!folder) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string absolute = folder;
    const bool rooted = !absolute.empty() && (absolute[0] == '/' || absolute[0] == '\\');
    // Only a path without a drive and without a leading separator is relative. The two texts are
    // joined as they are, so the root path has to bring its own trailing separator.
    if (absolute.find(':') == std::string::npos && m_owner && !rooted) {
        absolute = m_owner->GetRootPath() + absolute;
    }
    qv_ContentPath_Normalise(absolute);
    BeginMount(absolute, kMountKind_LooseFolder, absolute.c_str(), folder, alias ? alias : folder, order, 0, filter,
               recurse ? 1 : 0);
    // An empty alias places the folder's files at the content root.
    const bool aliased = alias && strcasecmp(alias, folder) != 0;
    if (aliased) {
        CINodeTree temporary(m_owner);
        temporary.m_currentMount = m_currentMount;
        {
            qvRWSpinLockWriteGuard tempGuard(temporary.m_lock);
            // The scratch tree holds the files under their own folder, and the merge picks out
            // that same folder: with folder "mods\a" and alias "data", "mods\a\x.txt" arrives as
            // "data\x.txt".
            temporary.AddFolder(absolute, folder, recurse, filter);
            temporary.PopToRoot();
        }
        MergeInto(alias, temporary, folder);
    } else {
        AddFolder(absolute, folder, recurse, filter);
        PopToRoot();
    }
    return 0;
}

ContentNode* CINodeTree::AddFileWithDiskTime(const char* path, const ContentFilter* filter) {
    if (!path) return nullptr;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string folder;
    std::string name;
    SplitEntry(path, folder, name);
    // Tested before PushPath, so a refused file leaves no empty folders behind.
    if (!Accepts(filter, folder, name)) return nullptr;
    PushPath(folder.c_str(), true);
    ContentNode* node = AddFile(name.c_str(), qv_File_GetModifiedTime(path));
    PopToRoot();
    return node;
}

int CINodeTree::MountFile(const char* filePath, const char* targetFolder, std::uint32_t order, const ContentFilter* filter) {
    if (!filePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string folder;
    std::string name;
    SplitEntry(filePath, folder, name);
    if (HasText(targetFolder)) {
        // The file's folder is recorded as a loose folder without recursion, while only this one
        // file is added to the tree.
        BeginMount(NormalisedPath(folder.c_str()), kMountKind_LooseFolder, folder.c_str(), folder.c_str(), targetFolder,
                   order, 0, filter, 0);
        CINodeTree temporary(m_owner);
        temporary.m_currentMount = m_currentMount;
        {
            qvRWSpinLockWriteGuard tempGuard(temporary.m_lock);
            temporary.AddFileWithDiskTime(filePath, filter);
        }
        // For "data\x\a.txt" the source becomes "data\x", so the file lands directly in the target
        // folder. A path without a folder gives an empty source, which MergeInto takes as the
        // root.
        std::string source = folder;
        while (!source.empty() && source.back() == '\\') source.pop_back();
        MergeInto(targetFolder, temporary, source.c_str());
        return 0;
    }
    // Without a target no mount is made: the file has to lie under one the owner already knows,
    // and is credited to that.
    const ContentMount* owning = m_owner ? m_owner->FindMountByPath(filePath, false) : nullptr;
    if (!owning) return 20;
    m_currentMount = const_cast<ContentMount*>(owning);
    AddFileWithDiskTime(filePath, filter);
    return 0;
}

// ---- Atlases ---------------------------------------------------------------------------------------

void CINodeTree::AddAtlasEntry(const char* entryName, const char* texturePath, std::uint32_t offset,
                               std::uint32_t storedSize, const ContentFilter* filter) {
    std::string folder;
    std::string name;
    SplitEntry(entryName, folder, name);
    if (!Accepts(filter, folder, name)) return;
    PushPath(folder.c_str(), true);
    const std::string texture = texturePath ? texturePath : "";
    const std::size_t dot = texture.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : texture.substr(dot);
    const std::size_t nameDot = name.find('.');
    // An entry takes the extension of its texture: "ui\button.png" in "gfx\main.tdx" is found as
    // "ui\button.tdx". The name is cut at its first dot, so "a.b.png" becomes "a.tdx". The filter
    // has judged the name before this change.
    const std::string renamed = (nameDot == std::string::npos ? name : name.substr(0, nameDot)) + extension;
    ContentNode* node = AddChild(renamed.c_str(), kNodeKind_File);
    TakeData(node, m_currentMount, offset, storedSize);
    PopToRoot();
}

int CINodeTree::MountAtlasBlob(const unsigned char* blob, std::size_t size, const char* texturePath,
                               const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                               const ContentFilter* filter) {
    if (!blob || !texturePath) return 30;
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::string name = MountName(WithExtension(NormalisedPath(texturePath).c_str(), ".ATL"), sourceFolder);
    BeginMount(name, kMountKind_Atlas, texturePath, sourceFolder, targetFolder, order, 0, filter, 0);
    // The version sits in bytes 2 and 3, so a shorter blob cannot be told apart. The mount is
    // already recorded at this point.
    if (size < 4) return 15;
    QV::ByteCursor cursor(blob, size);
    const std::uint16_t version = cursor.U16At(2);
    if (version >= 2 && version <= 4) {
        // left out(files): the atlas reader of versions 2 to 4: only its result (a name and four
        // integers per entry) is described, not the byte layout it reads, so these atlases add nothing.
        qv_Log("content: atlas description version %u of %s cannot be read yet", static_cast<unsigned>(version), texturePath);
        return 30;
    }
    if (version != 1) {
        qv_Log("AddImageAtlasContent encountered an unsupported file type: %u", static_cast<unsigned>(version));
        return 15;
    }
    // Version 1: from byte 4, entries of a zero-terminated name and four u16 values. The whole table is
    // read before anything is added, so a blob cut short adds nothing.
    struct AtlasEntry {
        std::string name;
        std::uint32_t offset;
        std::uint32_t storedSize;
    };
    std::vector<AtlasEntry> entries;
    cursor.Seek(4);
    while (cursor.Left() > 0) {
        AtlasEntry entry;
        if (!cursor.Text(entry.name) || entry.name.size() > 259) return 15;
        // Each 32-bit value is stored as its high half, then its low half.
        const std::uint32_t offsetHigh = cursor.U16();
        const std::uint32_t offsetLow = cursor.U16();
        const std::uint32_t sizeHigh = cursor.U16();
        const std::uint32_t sizeLow = cursor.U16();
        // One test covers the four reads above, so the cursor has to remember a failed read.
        // Leftover bytes that do not make up a whole entry end here too.
        if (!cursor.Ok()) return 15;
        // The halves 0x0001 and 0x0200 give 0x00010200, that is 66048.
        entry.offset = offsetHigh << 16 | offsetLow;
        entry.storedSize = sizeHigh << 16 | sizeLow;
        entries.push_back(std::move(entry));
    }
    // Shared by both ways below. It holds references to the locals here, so it must not outlive
    // this call.
    auto add = [&](CINodeTree& tree) {
        for (const AtlasEntry& entry : entries) tree.AddAtlasEntry(entry.name.c_str(), texturePath, entry.offset, entry.storedSize, filter);
    };
    if (HasText(targetFolder)) {
        CINodeTree temporary(m_owner);
        temporary.m_currentMount = m_currentMount;
        {
            qvRWSpinLockWriteGuard tempGuard(temporary.m_lock);
            add(temporary);
        }
        MergeInto(targetFolder, temporary, sourceFolder);
    } else {
        add(*this);
    }
    return 0;
}

int CINodeTree::MountAtlas(const char* texturePath, const char* sourceFolder, const char* targetFolder,
                           std::uint32_t order, const ContentFilter* filter) {
    if (!texturePath) return 30;
    const std::string texture = texturePath;
    const std::size_t dot = texture.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : UpperCopy(texture.substr(dot + 1).c_str());
    if (extension != "TDX") {
        // "IMG" atlases carry their blob inside the image, which the image formats read.
        return 30;
    }
    std::vector<unsigned char> bytes;
    if (!qv_ContentDisk_ReadFile(texturePath, bytes)) {
        qvRWSpinLockWriteGuard guard(m_lock);
        // The name is built just as in MountAtlasBlob, so a later successful mount of this texture
        // goes by the same name.
        BeginMount(MountName(WithExtension(NormalisedPath(texturePath).c_str(), ".ATL"), sourceFolder),
                   kMountKind_Atlas, texturePath, sourceFolder, targetFolder, order, 0, filter, 0);
        return 20;
    }
    // The texture's atlas block: the blob's length at byte 16, the blob from byte 20.
    if (bytes.size() < 20) return 15;
    const std::uint32_t length = QV::ByteCursor(bytes.data(), bytes.size()).U32At(16);
    // Too short for a blob header: the texture simply has no atlas. This counts as success and
    // records no mount.
    if (length <= 3) return 0;
    // The size test above keeps the subtraction from wrapping below zero. A file of 120 bytes
    // allows a blob of up to 100.
    if (length > bytes.size() - 20) return 15;
    return MountAtlasBlob(bytes.data() + 20, length, texturePath, sourceFolder, targetFolder, order, filter);
}

// ---- Aliases ---------------------------------------------------------------------------------------

void CINodeTree::AddAliases(const std::map<std::string, std::vector<std::string>>& aliases) {
    qvRWSpinLockWriteGuard guard(m_lock);
    for (const auto& [path, aliasPaths] : aliases) {
        const ContentNode* original = FindNode(path.c_str(), nullptr, nullptr, nullptr);
        if (!original) continue;
        // A copy, because an alias path may lead back to the original node; writing to it must not
        // change what the following aliases receive.
        const ContentNode copy = *original;
        for (const std::string& aliasPath : aliasPaths) {
            std::string folder;
            std::string name;
            SplitEntry(aliasPath, folder, name);
            PushPath(folder.c_str(), true);
            ContentNode* node = AddChild(name.c_str(), kNodeKind_File);
            if (node) {
                node->time = copy.time;
                // The alias carries the original's mount, not the current one, since its bytes lie
                // there. If the alias path already has a node from a mount of higher order, that
                // node keeps its data.
                TakeData(node, copy.mount, copy.offset, copy.storedSize);
                node->size = copy.size;
                node->method = copy.method;
            }
            // Outside the null test, so the next alias path starts from the root even when this
            // one could not be added.
            PopToRoot();
        }
    }
}

}  // namespace QV
