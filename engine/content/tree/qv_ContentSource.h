// QV::ContentSource: where content comes from (the content source set, CContentSourceSet, of the file layer
// and the archive code).
//
// One instance, made by the content system's initialisation. It owns the mount table (loose folders, WAD
// files, ZAD archives, texture atlases: each described once, shared by every content tree that uses it),
// the registry of node trees with their never-reused ids, the content sections with their default
// entries, the source's macro table, the root path, the files preloaded into memory and the file-layer
// backing it routes archive reads through.
//
// A tree is rebuilt from its mounts kind by kind (loose folders, WADs, ZADs, atlases), each kind in key
// order, so a rebuild does not depend on the order in which mounts were added.
//
// The file layer knows this as the content source set, by other names: its look-up of a path's record
// (FindFileInfo) is FindPath, its open of a found item (OpenItem) OpenFile/OpenThroughMount with the node,
// a loose-folder source (CINodeTree::AddFolderSource) a mount of kind 0 (AddMount, AddDataFolderSource),
// the WAD source (WADContentSource) the mount of kind 1 whose archive the tree's WAD nodes read from
// (WADSourceFile: the node's mount's open archive), and RemoveTree ContentTreeRegistry::RemoveTree.
//
// Threads: the mount table and the tree registry each have a reader/writer spin lock (shared for finds,
// exclusive for changes); the content system's own lock (the front end) is held around them as well.
#pragma once

#include "engine/content/context/qv_PathMacroTable.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/content/tree/qv_ArchiveImageRegistry.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/io/qv_FileHandle.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {

class ContentContext;
class ContentFileInfo;
class CSearchResults;
class IContentTree;

// The mount key: name, then "#" and the filter's text when a filter is given.
std::string qv_ContentMount_MakeKey(const char* name, const ContentFilter* filter);

class ContentMountTable {
public:
    // Keys compare after lower-casing and turning "/" into "\".
    struct KeyLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Map = std::map<std::string, std::unique_ptr<ContentMount>, KeyLess>;

    ContentMount* Find(const std::string& key) const;
    // Stores the record under key (replacing an existing one) and returns it.
    ContentMount* Add(const std::string& key, std::unique_ptr<ContentMount> mount);
    // The tree leaves every mount's set; a mount no tree uses any more is destroyed (a preloaded one's
    // file first leaves the source's preloaded list).
    void ReleaseTree(class ContentSource& source, int tree);
    void Clear();
    // True when some mount's folder watch has changes waiting (asked without waiting).
    bool AnyChanges() const;
    // Applies every waiting change to the source's main tree; false when some record could not be
    // applied (the caller then rebuilds the trees).
    bool ProcessChanges(class ContentSource& source);
    // Runs fn over the records in key order under the shared lock.
    void ForEach(const std::function<void(ContentMount&)>& fn) const;
    qvRWSpinLock& GetLock() const { return m_lock; }

private:
    mutable qvRWSpinLock m_lock;
    Map m_mounts;
};

// The registry of node trees.
class ContentTreeRegistry {
public:
    explicit ContentTreeRegistry(ContentSource* owner) : m_owner(owner) {}
    ~ContentTreeRegistry() { DeleteAll(); }

    CINodeTree* NewTree();
    CINodeTree* FindTree(int id) const;
    void RemoveTree(CINodeTree* tree);
    void ClearAll();
    void ClearAndResetAll();
    void DeleteAll();
    // The node trees a request may search: the context's tree alone when it names a registered one,
    // otherwise every tree in ascending id. Stops when fn returns true; returns whether it stopped.
    bool Visit(const ContentContext* context, const std::function<bool(CINodeTree&)>& fn) const;
    std::vector<CINodeTree*> GetTrees() const;

private:
    ContentSource* m_owner;
    mutable qvRWSpinLock m_lock;
    std::map<int, std::unique_ptr<CINodeTree>> m_trees;
};

class ContentSource {
public:
    ContentSource();
    ~ContentSource();
    ContentSource(const ContentSource&) = delete;
    ContentSource& operator=(const ContentSource&) = delete;

    // Set-up: the content file callbacks installed (held under contentLock when given), the main tree
    // (made current), the root path (working folder + "\") and the default section entries.
    void Setup(qvRWSpinLock* contentLock = nullptr);

    // ---- Mounts -----------------------------------------------------------------------------------
    // Finds the mount of that key (name + filter) or makes one; the tree joins its set.
    ContentMount* AddMount(CINodeTree* tree, const char* name, const char* archivePath, const char* folder,
                           const char* alias, std::uint32_t kind, std::uint32_t order, std::uint32_t flags,
                           const ContentFilter* filter, std::uint8_t folderOptions);
    ContentMountTable& GetMounts() { return m_mounts; }
    bool HasMountNamed(const char* name) const;
    void ClearMounts();
    void PreloadFile(const char* path);
    void ForgetPreloadedFile(const char* path);
    bool IsPreloaded(const char* path) const;

    // ---- Trees ------------------------------------------------------------------------------------
    ContentTreeRegistry& GetTrees() { return m_trees; }
    const ContentTreeRegistry& GetTrees() const { return m_trees; }
    CINodeTree* GetCurrentTree() const { return m_currentTree; }
    // The main tree: the first one made by the set-up.
    CINodeTree* GetMainTree() const { return m_mainTree; }
    void SetCurrentTree(CINodeTree* tree) { m_currentTree = tree; }
    // Clears the current tree and re-creates its root.
    void ResetCurrentTree();
    // Replays the tree's mounts (kinds 0, 1, 2, 3, each in key order) unless it is locked or not
    // auto-rebuilt.
    void RebuildTree(CINodeTree* tree);
    void RebuildCurrentTree() { RebuildTree(m_currentTree); }
    void RebuildAllTrees();
    // Applies one mount to a tree by its kind.
    int ApplyMount(CINodeTree* tree, ContentMount& mount);

    // ---- Sections, macros, root -------------------------------------------------------------------
    SectionList& GetSections() { return *m_sections; }
    const SectionList& GetSections() const { return *m_sections; }
    PathMacroTable& GetMacros() { return m_macros; }
    const PathMacroTable& GetMacros() const { return m_macros; }
    const std::string& GetRootPath() const { return m_rootPath; }
    void SetRootPath(const char* path);

    // ---- Descriptions of the content (qv_ContentAppInfo.cpp, qv_ContentSourceList.cpp) --------------
    // Reads an application-information file ("ApplicationInfo": "ContentPath" elements rebuild their
    // sections; with takeSources, "ContentSource" elements set the root folder and mount their "Source"
    // folders). A file that cannot be read or has another root changes nothing. Returns the file's own
    // index entry, marked opened, or null. Call with the content lock held exclusively.
    ContentNode* LoadAppInfo(const char* path, bool takeSources);
    // Reads a content-source list (qv_ContentSourceList.h) and mounts the folders it takes for this
    // platform, recursively, under their aliases and orders; a folder mounted already is skipped. Call
    // with the content lock held exclusively.
    void LoadSourceList(const char* path);
    // The root folder becomes root, taken relative to the folder that holds listPath, ".." folded.
    void SetRoot(const char* root, const char* listPath);
    // Folders named by data files must lie in the data root (the working folder at set-up, unless set):
    // a folder outside it is refused with "mount outside data root refused" in the log.
    void SetDataRoot(const char* path);
    const std::string& GetDataRoot() const { return m_dataRoot; }
    // Mounts a loose folder named by a data file on the main tree, after that check: 0 or an error.
    int AddDataFolderSource(const char* folder, const char* alias, bool recursive, std::uint32_t order);

    // ---- Look-ups over the trees a context selects ------------------------------------------------
    // The best hit of the path (highest mount order, later tree on ties); null when none.
    ContentNode* FindPath(const char* path, ContentFileInfo* info, const ContentContext* context) const;
    ContentNode* FindPathWithExtensions(const char* path, ContentFileInfo* info, const char* const* extensions,
                                        const ContentContext* context) const;
    // Clears results, then searches every selected tree.
    void Search(const char* folderPath, const char* pattern, bool recurse, CSearchResults& results,
                const ContentContext* context) const;

    // ---- File callbacks ---------------------------------------------------------------------------
    // Installs the content callbacks into the file layer: content paths open through the trees and
    // archive entries read through the archive reader; the table replaced serves loose files (and the
    // archive reader's own file access). Remove puts the replaced table back. With a content lock,
    // each callback holds it shared while it runs.
    void InstallFileCallbacks(qvRWSpinLock* contentLock = nullptr);
    void RemoveFileCallbacks();
    // The index flag: while clear, the content open does not consult the trees.
    void SetIndexed(bool indexed) { m_indexed = indexed; }
    bool IsIndexed() const { return m_indexed; }

    // ---- Opening files through mounts -------------------------------------------------------------
    // The file callbacks the source reaches loose files with (the backing the content system replaced).
    void SetLooseFileCallbacks(const qvFileCallbacks& table) { m_looseFiles = table; }
    const qvFileCallbacks& GetLooseFileCallbacks() const { return m_looseFiles; }
    void SetLooseFilesBlocked(bool blocked) { m_looseFilesBlocked = blocked; }
    bool GetLooseFilesBlocked() const { return m_looseFilesBlocked; }
    // Opens a file for a node: reads go through its mount; writes only to loose files.
    qvFileHandle* OpenFile(const char* path, const char* mode, ContentNode* node);
    // Marks the node opened (every first alternative of a multi-source entry too).
    static void MarkNodeOpened(ContentNode* node);
    qvFileHandle* OpenThroughMount(const char* path, const char* mode, ContentNode* node, const ContentMount* container);
    // True when some mount's archive path ends in a component equal to name (case ignored).
    bool IsMountedByLeafName(const char* name) const;
    // The mount whose archive path (byTarget false) or target folder (true) equals the longest folder
    // prefix of path (the path itself never tried); null when none.
    const ContentMount* FindMountByPath(const char* path, bool byTarget) const;
    // The search used without the index: macros expanded, sections walked, paths tried on the disk
    // through the loose-folder mounts. True when found.
    bool DirectFind(const char* path, ContentFileInfo* info, const char* const* extensions,
                    const ContentContext* context, const char* extra) const;

    // ---- Memory archives --------------------------------------------------------------------------
    ArchiveImageRegistry& Images() { return m_images; }
    const ArchiveImageRegistry& Images() const { return m_images; }

private:
    bool TryOpen(const char* path, const char* extra, ContentFileInfo* info) const;
    bool DirectFindDepth(const char* path, ContentFileInfo* info, const char* const* extensions,
                         const ContentContext* context, const char* extra, int depth, bool* cut) const;

    ContentMountTable m_mounts;
    ContentTreeRegistry m_trees;
    CINodeTree* m_currentTree = nullptr;
    CINodeTree* m_mainTree = nullptr;
    std::unique_ptr<SectionList> m_sections;
    PathMacroTable m_macros;
    std::string m_rootPath;
    std::string m_dataRoot;
    std::map<std::string, std::vector<unsigned char>> m_preloaded;
    qvFileCallbacks m_looseFiles{};
    bool m_looseFilesBlocked = false;
    bool m_indexed = true;
    bool m_callbacksInstalled = false;
    ArchiveImageRegistry m_images;
};

}  // namespace QV

// A path in a mount's alias space made a path in its folder: the path's leading "\" and "/" dropped,
// then the first occurrence of the alias (letter case ignored) replaced by the mount's folder
// (qv_Path_ReplacePrefix). out is left empty when the mount has no alias.
void qv_Path_ApplySourceAlias(const QV::ContentMount* source, std::string& out, const char* path);
// Opens an archive's index entry (a ZAD or WAD entry; its data node for a multi-source entry) for reading
// through the installed content source, as a read of its path would; '@' in the mode opens it for direct
// requests. Null without a source, for a node that is no file of an archive (a loose file's entry holds
// only its last name component, so it is read by its path) or when the archive cannot be opened.
qvFileHandle* qv_Content_OpenIndexEntry(const QV::ContentNode* node, const char* mode);
