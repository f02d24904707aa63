// QV::CINodeTree: the index behind every content tree.
//
// One tree of folder and file nodes records, for every content path, which mount (archive, folder,
// single file, atlas) provides it and where its bytes lie. All mounted sources merge into it, so a path
// resolves with one key computation and one B-tree look-up whatever archive it lives in.
//
// Path keys: FNV-1a from 0x811C9DC5 over the path, "/" and "\" skipped, a-z folded to A-Z
// (qv_HashPath). Separators do not count, so a child's key is its name hashed on from its folder's key,
// and "A/B/c.TXT", "a\b\c.txt" and "ab\c.txt" share one key; the last names are compared (by their own
// keys) to tell real hits from coincidences. Two different paths with one key both live in the tree: the
// index keeps the first, and a collision map tells them apart by parent key and name key.
//
// Storage: nodes in pages of 1024 (node k in page k / 1024, slot k % 1024), names interned in 1024-byte
// chunks, alternatives of multi-source entries in pages of 4096 cells; all freed only by Clear.
//
// Priority: a file node's data (offset, stored size, mount) is taken from a new addition only when the
// node has no mount yet, the new mount is absent, or its order is at least the old one's (so at equal
// order the later mount wins); time, size and method always come from the latest addition.
//
// The cursor (a stack of folders from the root, its path text and key) is where AddChild adds; every
// operation that moves it puts it back at the root.
//
// Threads: one reader/writer spin lock. The public changing operations (mounts, Remove, AddLooseFile,
// Clear, Reset, merges, ClearOpenedMarks) take it exclusively (re-entrant, so mounts nest); lookups take
// it shared; the building blocks (AddChild, AddFile, SetEntry, CopyNode, the cursor) expect the caller
// to hold it exclusively.
#pragma once

#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_KeyMap.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct qvWADArchive;
struct qvWADDir;

namespace QV {

class ContentSource;
class ContentContext;
class SectionList;
class ContentFileInfo;
class CSearchResults;
class ContentFilter;
class CZIP_File;

// The key of a text hashed on from start (a path key when start is the standard basis; the search
// results index by it as qv_HashContentPath).
std::uint32_t qv_ContentPathKey(const char* text, std::uint32_t start);
// The key of a path from the root.
std::uint32_t qv_ContentPathKey(const char* path);

class CINodeTree {
public:
    static constexpr std::uint32_t kPageNodes = 1024;
    static constexpr std::uint32_t kPageCells = 4096;
    static constexpr int kMaxSectionDepth = 8;  // sections naming sections, at most this deep

    // A registered tree (id from the owner's registry) or a temporary one (id -1).
    CINodeTree(ContentSource* owner, int id);
    explicit CINodeTree(ContentSource* owner);
    ~CINodeTree();
    CINodeTree(const CINodeTree&) = delete;
    CINodeTree& operator=(const CINodeTree&) = delete;

    // ---- State ------------------------------------------------------------------------------------
    void Reset();
    void Clear();
    void ClearAndReset();
    void SetId(int id);
    int GetId() const { return m_id; }
    ContentSource* GetOwner() const { return m_owner; }
    // Asks the owner to rebuild this tree from its mounts (nothing while locked or not auto-rebuilt).
    void Rebuild();
    ContentMount* GetCurrentMount() const { return m_currentMount; }
    void SetCurrentMount(ContentMount* mount) { m_currentMount = mount; }
    std::uint8_t GetLocked() const;
    void SetLocked(std::uint8_t value);
    std::uint8_t GetAutoRebuild() const;
    void SetAutoRebuild(std::uint8_t value);
    std::uint32_t GetCurrentFolderKey() const { return m_folderKey; }
    const char* GetCurrentPathText() const { return m_pathText.c_str(); }
    qvRWSpinLock& GetLock() const { return m_lock; }
    ContentNode* GetRoot() const { return m_root; }
    std::uint32_t GetNodeCount() const { return m_nodeCount; }
    std::uint32_t GetKeyCount() const { return m_keyCount; }
    std::size_t GetPageCount() const { return m_pages.size(); }
    ContentNode* GetNode(std::uint32_t number) const;

    // ---- Cursor (exclusive lock held by the caller) -----------------------------------------------
    void PushFolder(ContentNode* node);
    void PopFolder();
    ContentNode* CurrentFolder() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    void PopToRoot();
    // Pushes the folders of path one component at a time (creating missing ones with create); returns
    // the last folder pushed (null when none was).
    ContentNode* PushPath(const char* path, bool create);

    // ---- Nodes (exclusive lock held by the caller) ------------------------------------------------
    // Finds or makes the child of the current folder (kind kNodeKind_File or kNodeKind_Folder). Null for
    // a name that cannot be stored (1024 characters or more).
    ContentNode* AddChild(const char* name, std::uint8_t kind);
    // Finds (and revives) or makes a nameless file node indexed under key only.
    ContentNode* AddChildByKey(std::uint32_t key);
    ContentNode* AddFile(const char* name, std::uint64_t time);
    ContentNode* SetEntry(const char* name, std::uint32_t offset, std::uint32_t storedSize, std::uint32_t size);
    ContentNode* CopyNode(const ContentNode& node);
    // Applies the priority rule: takes offset, stored size and mount when the mount may replace them.
    static bool TakeData(ContentNode* node, ContentMount* mount, std::uint32_t offset, std::uint32_t storedSize);

    // ---- Public changes (take the lock) -----------------------------------------------------------
    // Marks the node of path (and everything below a folder) removed; lookups then miss it.
    void Remove(const char* path);
    // Adds a loose file at its path for mount (the mount's filter applied), whatever the priorities.
    ContentNode* AddLooseFile(const char* path, std::uint64_t time, ContentMount* mount);
    void ClearOpenedMarks();

    // ---- Lookups (take the lock shared) -----------------------------------------------------------
    ContentNode* FindByKey(std::uint32_t key, const char* name, bool derive, std::uint32_t parentKey) const;
    ContentNode* FindByKeyRaw(std::uint32_t key) const;
    // Resolves a path (a [SECTION] path through the sections' folders, expanded with the context's and
    // the owner's macros). A removed node is none. Fills info when found.
    ContentNode* FindNode(const char* path, ContentFileInfo* info, const SectionList* sections,
                          const ContentContext* context) const;
    // Tries each extension of a list ended by an empty text on the normalised path without its own
    // extension; without a list the path itself.
    ContentNode* FindNodeWithExtensions(const char* path, ContentFileInfo* info, const char* const* extensions,
                                        const SectionList* sections, const ContentContext* context) const;
    // FindNode; a multi-source entry gives its first alternative in info.
    ContentNode* GetRealFile(const char* path, ContentFileInfo* info, const SectionList* sections,
                             const ContentContext* context) const;
    // Appends a record for each folder node a folder path (or section) resolves to.
    void CollectFolders(const char* path, std::vector<ContentFileInfo>& list, const SectionList* sections,
                        const ContentContext* context) const;
    // Searches the folders of a folder path for names matching pattern ("*.*": all).
    void Search(const char* folderPath, const char* pattern, bool recurse, CSearchResults& results,
                const ContentContext* context, const SectionList* sections) const;

    // ---- Merging ----------------------------------------------------------------------------------
    // Merges other's root folder into this root.
    void MergeFrom(const CINodeTree& other);
    // Merges other's folder sourcePath (default the root) into this tree's targetPath (created when
    // missing).
    void MergeInto(const char* targetPath, const CINodeTree& other, const char* sourcePath);

    // ---- Mounting (take the lock; 0 on success, else an error code) -------------------------------
    int MountZad(const char* archivePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                 const ContentFilter* filter);
    int MountZadMetadata(const char* archivePath, const char* sourceFolder, const char* targetFolder,
                         std::uint32_t order, const ContentFilter* filter);
    int MountZadByKeys(const char* archivePath, const char* pattern, std::uint32_t order);
    // The image is registered with the memory archives (owned by them unless notOwned).
    int MountZadFromMemory(const char* archivePath, void* image, std::size_t size, const char* sourceFolder,
                           const char* targetFolder, std::uint32_t order, bool notOwned, const ContentFilter* filter);
    int MountZadLoaded(const char* archivePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                       const ContentFilter* filter);
    // The archive stays open in its mount record (reused when the tree is rebuilt); entries with names
    // that would climb out of their folder are left out.
    // An image registered under the archive's path with the content source (MountWadFromMemory,
    // qv_Content_RegisterWadImage) is read from memory instead of the file.
    int MountWad(const char* archivePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                 const ContentFilter* filter);
    // The WAD named by name with its extension replaced by ".WAD" (qv_Content_WadPath).
    int MountWadByName(const char* name, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                       const ContentFilter* filter = nullptr);
    // The image of the WAD so named is registered with the content source (owned by it unless notOwned)
    // and mounted from there; a block that is not a WAD the memory reader takes mounts nothing (20).
    int MountWadFromMemory(const char* name, void* image, std::size_t size, const char* sourceFolder,
                           const char* targetFolder, std::uint32_t order, bool notOwned,
                           const ContentFilter* filter = nullptr);
    int MountLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                         const ContentFilter* filter);
    int MountFile(const char* filePath, const char* targetFolder, std::uint32_t order, const ContentFilter* filter);
    int MountAtlas(const char* texturePath, const char* sourceFolder, const char* targetFolder, std::uint32_t order,
                   const ContentFilter* filter);
    int MountAtlasBlob(const unsigned char* blob, std::size_t size, const char* texturePath, const char* sourceFolder,
                       const char* targetFolder, std::uint32_t order, const ContentFilter* filter);
    ContentNode* AddFileWithDiskTime(const char* path, const ContentFilter* filter);
    // Each aliased path found here gets its alias paths as file nodes carrying its data.
    void AddAliases(const std::map<std::string, std::vector<std::string>>& aliases);

    // Adds every entry of an open archive (whose names pass the filter and, when onlyNamesContaining is
    // given, contain it in upper case) under the current mount. False when the directory is broken
    // (then nothing is added).
    bool AddZadEntries(CZIP_File& archive, const ContentFilter* filter, const char* onlyNamesContaining);

private:
    struct CollisionRecord {
        std::uint32_t parentKey;
        std::uint32_t nameKey;
        ContentNode* node;
    };

    std::uint32_t MakeNode(const char* name, std::uint8_t kind);
    ContentNode* MakeUnindexedCopy(const ContentNode& node);
    const char* Intern(const char* name);
    ContentAltCell* NewCell();
    void RebuildCursorText();
    void AppendToFolder(ContentNode* parent, ContentNode* child);
    void MarkRemoved(ContentNode* node);
    void MergeFolder(ContentNode* target, const ContentNode* source);
    void InsertAlternative(ContentNode* entry, ContentNode* alternative);
    // *cut is set (and the walk ends) when sections name sections deeper than kMaxSectionDepth: a cycle.
    ContentNode* FindNodeAt(const char* path, ContentFileInfo* info, const SectionList* sections,
                            const ContentContext* context, int depth, bool* cut) const;
    void SearchFolder(const ContentNode* folder, const char* pattern, bool recurse, CSearchResults& results,
                      const std::string& prefix, const char* extra, const ContentContext* context) const;
    void AddFolder(const std::string& diskFolder, const char* path, bool recurse, const ContentFilter* filter);
    void AddAtlasEntry(const char* name, const char* texturePath, std::uint32_t offset, std::uint32_t storedSize,
                       const ContentFilter* filter);
    // The mount of a mount operation: created or found in the owner, this tree added, made current.
    ContentMount* BeginMount(const std::string& name, std::uint32_t kind, const char* archivePath, const char* folder,
                             const char* alias, std::uint32_t order, std::uint32_t flags, const ContentFilter* filter,
                             std::uint8_t folderOptions);
    // One WAD mount's walk over the archive's folders (qv_ContentWad.cpp).
    struct WadWalk;
    bool AddWadEntries(qvWADArchive* archive, const ContentFilter* filter);
    void AddWadFolder(WadWalk& walk, const qvWADDir* dir, const std::string& parent);
    int MountZadArchive(CZIP_File& archive, const char* sourceFolder, const char* targetFolder,
                        const ContentFilter* filter, const char* onlyNamesContaining);

    ContentSource* m_owner;
    int m_id;
    std::uint8_t m_locked = 0;
    std::uint8_t m_autoRebuild = 1;
    mutable qvRWSpinLock m_lock;

    std::vector<std::unique_ptr<ContentNode[]>> m_pages;
    std::uint32_t m_nodeCount = 0;
    std::deque<std::vector<ContentNode*>> m_childLists;
    KeyMap m_index;
    std::uint32_t m_keyCount = 0;
    std::unordered_multimap<std::uint32_t, CollisionRecord> m_collisions;
    std::vector<std::unique_ptr<NameArenaChunk>> m_names;
    std::vector<std::unique_ptr<ContentAltCell[]>> m_cellPages;
    std::uint32_t m_cellCount = 0;

    ContentNode* m_root = nullptr;
    std::vector<ContentNode*> m_stack;  // m_stack[0] is the base (the root)
    std::string m_pathText;
    std::uint32_t m_folderKey = 0;
    ContentMount* m_currentMount = nullptr;
};

}  // namespace QV

// The path of the WAD named name: its extension (after the last folder) replaced by ".WAD", normalised.
std::string qv_Content_WadPath(const char* name);
