// The content source: mount table, tree registry, set-up, rebuilds and look-ups over its trees.
#include "engine/content/tree/qv_ContentSource.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/tree/qv_ContentTreeState.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"

#include <atomic>
#include <cctype>
#include <strings.h>
#include <unistd.h>

namespace {

// Keeps mounts and node trees in two separately locked tables and joins them by tree id: a mount
// records the ids of the trees that use it, and RebuildTree picks its mounts by that set. Setup
// has to run before the main and current tree pointers mean anything; both point at trees the
// registry owns. Look-ups visit the trees a context selects and compare hits by mount order.
// Pointers handed out by the tables outlive the lock guard, so they hold only until the record or
// tree is replaced or removed.
std::string MountKeyForm(const std::string& key) {
    std::string form = key;
    for (char& c : form) {
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return form;
}

}  // namespace

namespace QV {

// The same name with another filter is another mount: "data" with filter text "*.dds" gives
// "data#*.dds".
std::string qv_ContentMount_MakeKey(const char* name, const ContentFilter* filter) {
    std::string key = name ? name : "";
    if (filter) key += "#" + filter->GetText();
    return key;
}

// ---- Mount table -----------------------------------------------------------------------------------

bool ContentMountTable::KeyLess::operator()(const std::string& a, const std::string& b) const {
    // Both sides are converted at each comparison, so the map keeps a key in the spelling it was
    // first stored with.
    return MountKeyForm(a) < MountKeyForm(b);
}

ContentMount* ContentMountTable::Find(const std::string& key) const {
    qvRWSpinLockReadGuard guard(m_lock);
    auto found = m_mounts.find(key);
    return found == m_mounts.end() ? nullptr : found->second.get();
}

ContentMount* ContentMountTable::Add(const std::string& key, std::unique_ptr<ContentMount> mount) {
    qvRWSpinLockWriteGuard guard(m_lock);
    // The raw pointer is taken before the move, which leaves mount empty.
    ContentMount* stored = mount.get();
    // Under an equal key the old record is destroyed here, so pointers from an earlier Find or Add
    // of that key end.
    m_mounts[key] = std::move(mount);
    return stored;
}

// A mount that never had a tree also has an empty set, so releasing any tree destroys it too.
void ContentMountTable::ReleaseTree(ContentSource& source, int tree) {
    qvRWSpinLockWriteGuard guard(m_lock);
    for (auto it = m_mounts.begin(); it != m_mounts.end();) {
        it->second->trees.erase(tree);
        if (it->second->trees.empty()) {
            // This comes before the erase because archivePath belongs to the record being
            // destroyed.
            if (it->second->preloaded) source.ForgetPreloadedFile(it->second->archivePath.c_str());
            it = m_mounts.erase(it);
        } else {
            ++it;
        }
    }
}

void ContentMountTable::Clear() {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_mounts.clear();
}

bool ContentMountTable::AnyChanges() const {
    qvRWSpinLockReadGuard guard(m_lock);
    for (const auto& entry : m_mounts) {
        if (entry.second->watcher && entry.second->watcher->IsReadComplete()) return true;
    }
    return false;
}

bool ContentMountTable::ProcessChanges(ContentSource& source) {
    qvRWSpinLockReadGuard guard(m_lock);
    CINodeTree* tree = source.GetMainTree();
    bool allApplied = true;
    for (const auto& entry : m_mounts) {
        DirectoryWatch* watch = entry.second->watcher.get();
        if (!watch || !tree || !watch->IsReadComplete()) continue;
        // A failure does not end the loop, so the remaining watches still get their changes
        // applied. Without a main tree nothing is processed and the result is true.
        if (!watch->Process(*tree)) allApplied = false;
    }
    return allApplied;
}

// fn runs while the table lock is held, so it must not call Add, ReleaseTree or Clear, which take
// the same lock exclusively.
void ContentMountTable::ForEach(const std::function<void(ContentMount&)>& fn) const {
    qvRWSpinLockReadGuard guard(m_lock);
    for (const auto& entry : m_mounts) fn(*entry.second);
}

// ---- Tree registry ---------------------------------------------------------------------------------

CINodeTree* ContentTreeRegistry::NewTree() {
    qvRWSpinLockWriteGuard guard(m_lock);
    // fetch_add returns the value before the increment, so two calls cannot get the same id.
    // Relaxed order is enough because nothing but the number itself is shared through the counter.
    const int id = qv_Content_TreeState().nextTreeId.fetch_add(1, std::memory_order_relaxed);
    auto tree = std::make_unique<CINodeTree>(m_owner, id);
    CINodeTree* made = tree.get();
    m_trees.emplace(id, std::move(tree));
    return made;
}

CINodeTree* ContentTreeRegistry::FindTree(int id) const {
    qvRWSpinLockReadGuard guard(m_lock);
    auto found = m_trees.find(id);
    return found == m_trees.end() ? nullptr : found->second.get();
}

void ContentTreeRegistry::RemoveTree(CINodeTree* tree) {
    qvRWSpinLockWriteGuard guard(m_lock);
    for (auto it = m_trees.begin(); it != m_trees.end(); ++it) {
        // The argument is only compared, not dereferenced; an unregistered pointer or null removes
        // nothing.
        if (it->second.get() == tree) {
            m_trees.erase(it);
            // Leaving at once matters, as the erase made the loop's iterator invalid.
            return;
        }
    }
}

void ContentTreeRegistry::ClearAll() {
    // The shared lock is enough for the map, which keeps its entries; what changes is the content
    // of the trees.
    qvRWSpinLockReadGuard guard(m_lock);
    for (auto& entry : m_trees) entry.second->Clear();
}

void ContentTreeRegistry::ClearAndResetAll() {
    qvRWSpinLockReadGuard guard(m_lock);
    for (auto& entry : m_trees) entry.second->ClearAndReset();
}

void ContentTreeRegistry::DeleteAll() {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_trees.clear();
}

// The copy lets callers work on the trees after the registry lock is released, which
// RebuildAllTrees and Visit rely on.
std::vector<CINodeTree*> ContentTreeRegistry::GetTrees() const {
    qvRWSpinLockReadGuard guard(m_lock);
    std::vector<CINodeTree*> trees;
    for (const auto& entry : m_trees) trees.push_back(entry.second.get());
    return trees;
}

bool ContentTreeRegistry::Visit(const ContentContext* context, const std::function<bool(CINodeTree&)>& fn) const {
    if (context && context->GetContentTree()) {
        // The context's tree is looked up again by id, so one that has left the registry is not
        // used; the search then falls through to all trees. FindTree has released the lock by the
        // time fn runs.
        if (CINodeTree* only = FindTree(context->GetContentTree()->GetId())) return fn(*only);
    }
    for (CINodeTree* tree : GetTrees()) {
        if (fn(*tree)) return true;
    }
    return false;
}

// ---- Source ----------------------------------------------------------------------------------------

ContentSource::ContentSource() : m_trees(this), m_sections(std::make_unique<SectionList>()) {}

ContentSource::~ContentSource() {
    // The callbacks go first, while the trees and mounts they open files through still exist.
    // Trees go before mounts because their nodes point at mount records.
    RemoveFileCallbacks();
    m_trees.DeleteAll();
    m_mounts.Clear();
}

void ContentSource::SetRootPath(const char* path) {
    m_rootPath = path ? path : "";
    qv_ContentPath_Normalise(m_rootPath);
    // The test knows only "\", so it follows the normalising. An empty path stays empty instead of
    // becoming "\"; "base\content" becomes "base\content\".
    if (!m_rootPath.empty() && m_rootPath.back() != '\\') m_rootPath += '\\';
}

void ContentSource::Setup(qvRWSpinLock* contentLock) {
    InstallFileCallbacks(contentLock);
    m_currentTree = m_trees.NewTree();
    m_mainTree = m_currentTree;
    char folder[4096];
    // If the working folder cannot be read, the root path is empty, and so is the path given to
    // SetDataRoot next.
    SetRootPath(::getcwd(folder, sizeof(folder)) ? folder : "");
    SetDataRoot(m_rootPath.c_str());
    struct DefaultEntry {
        const char* section;
        const char* path;
        const char* name;
        std::uint32_t order;
    };
    static const DefaultEntry kDefaults[] = {
        {"#MATERIAL", "[CURRENT_MDL_FOLDER]", "CurrentMDL", 0},
        {"#MATERIAL", "[CURRENT_CNT_FOLDER]", "CurrentCNT", 0},
        {"#MODEL", "[CURRENT_CNT_FOLDER]", "CurrentCNT", 0},
        {"#TEXTURE", "[CURRENT_MATERIAL_FOLDER]", "CurrentMTL", 0},
    };
    for (const DefaultEntry& entry : kDefaults) m_sections->AddEntry(entry.section, entry.path, entry.name, entry.order);
    for (const char* section : {"#DATA", "#LUASCRIPT", "#LUMP", "#MATERIAL", "#MODEL", "#TEXTURE"}) {
        // These come on top of the entries above: "#MATERIAL" ends up with four, two at order 0
        // and two at 255, while "#DATA" has just the two at 255.
        m_sections->AddEntry(section, "", "Default", 255);
        m_sections->AddEntry(section, ".", "Default", 255);
    }
}

// When the key exists, the stored record is returned as it is: paths, alias, kind, order, flags
// and folder options of this call are ignored, and only the tree is added to its set.
ContentMount* ContentSource::AddMount(CINodeTree* tree, const char* name, const char* archivePath, const char* folder,
                                      const char* alias, std::uint32_t kind, std::uint32_t order, std::uint32_t flags,
                                      const ContentFilter* filter, std::uint8_t folderOptions) {
    const std::string key = qv_ContentMount_MakeKey(name, filter);
    ContentMount* mount = m_mounts.Find(key);
    if (!mount) {
        auto made = std::make_unique<ContentMount>();
        made->name = key;
        made->kind = kind;
        made->archivePath = archivePath ? archivePath : "";
        made->folder = folder ? folder : "";
        made->alias = alias ? alias : "";
        qv_ContentPath_Normalise(made->archivePath);
        qv_ContentPath_Normalise(made->folder);
        qv_ContentPath_Normalise(made->alias);
        made->flags = flags;
        made->order = order;
        made->folderOptions = folderOptions;
        // The filter is copied, so the caller's object need not outlive the call.
        if (filter) made->filter = std::make_unique<ContentFilter>(*filter);
        if (kind == kMountKind_LooseFolder) {
            made->watcher = std::make_unique<DirectoryWatch>(made->archivePath, made->alias, folderOptions != 0);
            // The address stays right after the record moves into the table, since moving a
            // unique_ptr does not move the object.
            made->watcher->SetMount(made.get());
        }
        mount = m_mounts.Add(key, std::move(made));
    }
    // With a null tree the mount is stored but belongs to no tree, so RebuildTree passes it over.
    // Joining twice changes nothing, as the ids form a set.
    if (tree && tree->GetId() >= 0) mount->trees.insert(tree->GetId());
    return mount;
}

bool ContentSource::HasMountNamed(const char* name) const {
    if (!name) return false;
    bool found = false;
    // mount.name holds the whole key, so "data" does not match a mount stored as "data#*.dds".
    // Unlike Find, this comparison treats "/" and "\" as different.
    m_mounts.ForEach([&](ContentMount& mount) { found = found || strcasecmp(mount.name.c_str(), name) == 0; });
    return found;
}

void ContentSource::ClearMounts() {
    m_mounts.Clear();
    m_preloaded.clear();
    m_trees.DeleteAll();
    // DeleteAll destroyed the trees these pointed at. With null here, ResetCurrentTree and
    // RebuildCurrentTree do nothing until a tree is set again.
    m_currentTree = nullptr;
    m_mainTree = nullptr;
}

void ContentSource::PreloadFile(const char* path) {
    if (!path) return;
    std::vector<unsigned char> bytes;
    // The key is the path exactly as given, so the other preload calls need the same spelling. A
    // failed read leaves an earlier copy in place.
    if (qv_ContentDisk_ReadFile(path, bytes)) m_preloaded[path] = std::move(bytes);
}

void ContentSource::ForgetPreloadedFile(const char* path) {
    if (path) m_preloaded.erase(path);
}

bool ContentSource::IsPreloaded(const char* path) const { return path && m_preloaded.count(path) != 0; }

void ContentSource::ResetCurrentTree() {
    if (m_currentTree) m_currentTree->ClearAndReset();
}

int ContentSource::ApplyMount(CINodeTree* tree, ContentMount& mount) {
    const ContentFilter* filter = mount.filter.get();
    switch (mount.kind) {
        case kMountKind_LooseFolder:
            return tree->MountLooseFolder(mount.folder.c_str(), mount.alias.c_str(), mount.folderOptions != 0, mount.order, filter);
        case kMountKind_Zad:
            return tree->MountZad(mount.archivePath.c_str(), mount.folder.c_str(), mount.alias.c_str(), mount.order, filter);
        case kMountKind_Atlas:
            return tree->MountAtlas(mount.archivePath.c_str(), mount.folder.c_str(), mount.alias.c_str(), mount.order, filter);
        case kMountKind_Wad:
            return tree->MountWad(mount.archivePath.c_str(), mount.folder.c_str(), mount.alias.c_str(), mount.order, filter);
        default:
            // A kind with no case leaves the tree unchanged and gives 30. RebuildTree ignores the
            // result, so one mount that fails does not stop the others.
            return 30;
    }
}

void ContentSource::RebuildTree(CINodeTree* tree) {
    if (!tree) return;
    // The tree's lock is taken before its flags are tested, so the test, the clearing and the
    // replay form one exclusive step.
    qvRWSpinLockWriteGuard guard(tree->GetLock());
    if (tree->GetLocked() || !tree->GetAutoRebuild()) return;
    tree->ClearAndReset();
    std::vector<ContentMount*> mounts;
    // Pointers are collected first so that the mount table's lock is free again while the mounts
    // are applied.
    m_mounts.ForEach([&](ContentMount& mount) {
        if (mount.trees.count(tree->GetId())) mounts.push_back(&mount);
    });
    // ForEach delivered key order, and the outer loop sorts by kind on top: ZAD "a" with loose
    // folders "b" and "c" is applied as b, c, a. A kind above kMountKind_Atlas is not replayed.
    for (std::uint32_t kind = 0; kind <= kMountKind_Atlas; ++kind) {
        for (ContentMount* mount : mounts) {
            if (mount->kind == kind) ApplyMount(tree, *mount);
        }
    }
    tree->SetCurrentMount(nullptr);
}

void ContentSource::RebuildAllTrees() {
    for (CINodeTree* tree : m_trees.GetTrees()) RebuildTree(tree);
}

// ---- Look-ups --------------------------------------------------------------------------------------

ContentNode* ContentSource::FindPath(const char* path, ContentFileInfo* info, const ContentContext* context) const {
    return FindPathWithExtensions(path, info, nullptr, context);
}

ContentNode* ContentSource::FindPathWithExtensions(const char* path, ContentFileInfo* info, const char* const* extensions,
                                                   const ContentContext* context) const {
    // Macros first (locale, request, default, source); a path that would not fit resolves to nothing.
    char buffer[kQvContentPathChars];
    path = qv_Path_ExpandMacros(&m_macros, buffer, path, context);
    if (!path) return nullptr;
    ContentNode* best = nullptr;
    ContentFileInfo bestInfo;
    std::uint32_t bestOrder = 0;
    m_trees.Visit(context, [&](CINodeTree& tree) {
        ContentFileInfo found;
        ContentNode* node = tree.FindNodeWithExtensions(path, &found, extensions, m_sections.get(), context);
        if (!node) return false;
        // A multi-source node is ranked by the mount of its first alternative, yet the node itself
        // is what gets returned.
        const ContentNode* data = node->IsMultiSource() && node->alternatives ? node->alternatives->node : node;
        const std::uint32_t order = data->mount ? data->mount->order : 0;
        // At equal order the later tree wins.
        if (!best || order >= bestOrder) {
            // With orders 10 and 5 in trees 1 and 2 the hit from tree 1 stays; with 10 and 10 tree
            // 2 replaces it.
            best = node;
            bestOrder = order;
            bestInfo = found;
        }
        // Returning false even after a hit keeps the visit going, since a later tree may hold a
        // higher order.
        return false;
    });
    // On a miss the caller's record is left untouched.
    if (best && info) *info = bestInfo;
    return best;
}

void ContentSource::Search(const char* folderPath, const char* pattern, bool recurse, CSearchResults& results,
                           const ContentContext* context) const {
    // Cleared once, before the visit, so that the hits of several trees gather in one list;
    // CSearchResults::Add settles a path found more than once by mount order.
    results.Clear();
    m_trees.Visit(context, [&](CINodeTree& tree) {
        tree.Search(folderPath, pattern, recurse, results, context, m_sections.get());
        return false;
    });
}

}  // namespace QV
