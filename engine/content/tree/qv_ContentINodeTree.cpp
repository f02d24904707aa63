// The content node tree: storage, the cursor, adding nodes and looking paths up.
#include "engine/content/tree/qv_ContentINodeTree.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/text/qv_Wildcard.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kRootName = "<root>";

// Returns a pointer into name, not a copy: "a\b" gives "b", and a name ending in a separator gives
// the empty text.
const char* LastComponent(const char* name) {
    const char* last = name;
    for (const char* c = name; *c; ++c) {
        if (*c == '\\' || *c == '/') last = c + 1;
    }
    return last;
}

// Hashes a name on its own, without its folder. It is compared beside the full path key to tell
// apart different paths whose path keys coincide.
std::uint32_t NameKey(const char* name) { return qv_HashPath(name ? name : "", qvHash_FNV32Basis); }

// Splits a mount path: leading separators skipped, at most 260 characters, "/" turned into "\", cut at
// the last "\" into a folder part (ending with it) and a name.
void SplitPath(const char* path, std::string& folder, std::string& name) {
    while (*path == '\\' || *path == '/') ++path;
    std::string text(path, std::min<std::size_t>(std::strlen(path), 260));
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    const std::size_t slash = text.find_last_of('\\');
    if (slash == std::string::npos) {
        folder.clear();
        name = text;
    } else {
        // "/a/b/c.txt" gives the folder "a\b\" and the name "c.txt". The folder keeps its last "\"
        // because the cursor's text ends the same way.
        folder = text.substr(0, slash + 1);
        name = text.substr(slash + 1);
    }
}

bool FilterAccepts(const QV::ContentFilter* filter, const std::string& folder, const std::string& name) {
    return !filter || (filter->AcceptsFolder(folder.c_str()) && filter->AcceptsFile(name.c_str()));
}

}  // namespace

namespace QV {

// Passing an earlier key as start continues that hash. The tree relies on "a\" followed by "b"
// giving the same key as "a\b" hashed at once: nodes are added the first way and looked up the
// second.
std::uint32_t qv_ContentPathKey(const char* text, std::uint32_t start) { return qv_HashPath(text ? text : "", start); }
std::uint32_t qv_ContentPathKey(const char* path) { return qv_ContentPathKey(path, qvHash_FNV32Basis); }

// ---- State -----------------------------------------------------------------------------------------

CINodeTree::CINodeTree(ContentSource* owner, int id) : m_owner(owner), m_id(id) { Reset(); }
CINodeTree::CINodeTree(ContentSource* owner) : m_owner(owner), m_id(-1) { Reset(); }
CINodeTree::~CINodeTree() { Clear(); }

// Makes the root and puts the cursor on it. Nodes stored earlier are not discarded here, so
// emptying the tree takes Clear first, as ClearAndReset does.
void CINodeTree::Reset() {
    qvRWSpinLockWriteGuard guard(m_lock);
    const std::uint32_t number = MakeNode(kRootName, kNodeKind_Folder);
    m_root = GetNode(number);
    const std::uint32_t key = qv_ContentPathKey(kRootName);
    if (m_index.Insert(key, number)) ++m_keyCount;
    m_stack.clear();
    m_stack.reserve(256);
    m_stack.push_back(m_root);
    RebuildCursorText();
}

// Drops the nodes together with the names, child lists and cells they point to, so every node
// pointer handed out before is invalid afterwards. The cursor is left without a root until Reset
// runs.
void CINodeTree::Clear() {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_pages.clear();
    m_nodeCount = 0;
    m_childLists.clear();
    m_index.Clear();
    m_keyCount = 0;
    m_collisions.clear();
    m_names.clear();
    m_cellPages.clear();
    m_cellCount = 0;
    m_root = nullptr;
    m_stack.clear();
    m_pathText.clear();
    m_folderKey = 0;
    m_currentMount = nullptr;
}

void CINodeTree::ClearAndReset() {
    // Clear and Reset take the same lock again, so it has to let its holder nest. Holding it
    // across both keeps other threads from seeing a tree without a root.
    qvRWSpinLockWriteGuard guard(m_lock);
    Clear();
    Reset();
}

void CINodeTree::SetId(int id) {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_locked = 0;
    m_autoRebuild = 1;
    m_id = id;
    Reset();
}

void CINodeTree::Rebuild() {
    qvRWSpinLockWriteGuard guard(m_lock);
    // The owner works while this thread holds the tree's lock exclusively, which the cursor and
    // node operations assert. A tree without an owner is left as it is.
    if (m_owner) m_owner->RebuildTree(this);
}

std::uint8_t CINodeTree::GetLocked() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_locked;
}
void CINodeTree::SetLocked(std::uint8_t value) {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_locked = value;
}
std::uint8_t CINodeTree::GetAutoRebuild() const {
    qvRWSpinLockReadGuard guard(m_lock);
    return m_autoRebuild;
}
void CINodeTree::SetAutoRebuild(std::uint8_t value) {
    qvRWSpinLockWriteGuard guard(m_lock);
    m_autoRebuild = value;
}

ContentNode* CINodeTree::GetNode(std::uint32_t number) const {
    if (number >= m_nodeCount) return nullptr;
    // Pages are allocated whole and do not move when more are added, so node pointers stay valid
    // as the tree grows, until Clear. With pages of P nodes, number P + 3 is slot 3 of the second
    // page.
    return &m_pages[number / kPageNodes][number % kPageNodes];
}

// ---- Storage ---------------------------------------------------------------------------------------

const char* CINodeTree::Intern(const char* name) {
    if (!name) return nullptr;
    // A name this long would not fit even an empty chunk with its terminator, so no chunk is
    // started for it.
    if (std::strlen(name) >= NameArenaChunk::kBytes) return nullptr;
    if (!m_names.empty()) {
        // Only the newest chunk is tried. When it has no room, a new one is started and the space
        // left in the old one stays unused.
        if (const char* stored = m_names.back()->Append(name)) return stored;
    }
    m_names.push_back(std::make_unique<NameArenaChunk>());
    return m_names.back()->Append(name);
}

std::uint32_t CINodeTree::MakeNode(const char* name, std::uint8_t kind) {
    // A page is added exactly when the count reaches a page boundary. This must come before the
    // count is raised, because GetNode reads the page at once.
    if (m_nodeCount % kPageNodes == 0) m_pages.push_back(std::make_unique<ContentNode[]>(kPageNodes));
    const std::uint32_t number = m_nodeCount++;
    ContentNode* node = GetNode(number);
    *node = ContentNode{};
    // The shared-key bit states that the node has a collision record, so it is not inherited from
    // the caller's kind; AddChild sets it when it makes the record.
    node->kind = static_cast<std::uint8_t>(kind & ~kNodeKind_SharedKey);
    node->name = Intern(name);
    if (node->IsFolder()) {
        m_childLists.emplace_back();
        // The node keeps the address of its list, so the container of lists must not relocate its
        // elements when it grows.
        node->children = &m_childLists.back();
    }
    return number;
}

// The copy enters neither the key index nor a folder's list, so look-ups and searches do not reach
// it by path; the caller has to keep the pointer. A copied folder starts with an empty child list.
ContentNode* CINodeTree::MakeUnindexedCopy(const ContentNode& source) {
    ContentNode* copy = GetNode(MakeNode(source.name, source.kind));
    copy->method = source.method;
    copy->offset = source.offset;
    copy->storedSize = source.storedSize;
    copy->size = source.size;
    copy->time = source.time;
    copy->mount = source.mount;
    return copy;
}

ContentAltCell* CINodeTree::NewCell() {
    if (m_cellCount % kPageCells == 0) m_cellPages.push_back(std::make_unique<ContentAltCell[]>(kPageCells));
    ContentAltCell* cell = &m_cellPages[m_cellCount / kPageCells][m_cellCount % kPageCells];
    ++m_cellCount;
    *cell = ContentAltCell{nullptr, nullptr, nullptr};
    return cell;
}

void CINodeTree::AppendToFolder(ContentNode* parent, ContentNode* child) {
    // A child whose parent is not a folder is in no child list: it can still be found by key, but
    // a search does not walk to it.
    if (parent && parent->IsFolder() && parent->children) parent->children->push_back(child);
}

bool CINodeTree::TakeData(ContentNode* node, ContentMount* mount, std::uint32_t offset, std::uint32_t storedSize) {
    if (!node) return false;
    // The mount of higher order wins and an equal order replaces. If order 5 holds the node, a
    // mount of order 3 is refused, while 5 or 7 takes it over. With no mount on either side there
    // is nothing to compare and the data are taken.
    if (node->mount && mount && mount->order < node->mount->order) return false;
    node->mount = mount;
    node->offset = offset;
    node->storedSize = storedSize;
    return true;
}

// ---- Cursor ----------------------------------------------------------------------------------------

void CINodeTree::RebuildCursorText() {
    m_pathText.clear();
    // Starts at 1 to leave the root's name out, so the folder b in a gives "a\b\" and the root
    // gives the empty text. The closing "\" lets a child's name be hashed straight on from
    // m_folderKey.
    for (std::size_t i = 1; i < m_stack.size(); ++i) {
        m_pathText += m_stack[i]->name ? m_stack[i]->name : "";
        m_pathText += '\\';
    }
    m_folderKey = qv_ContentPathKey(m_pathText.c_str());
}

void CINodeTree::PushFolder(ContentNode* node) {
    QV_ASSERT_MSG(m_lock.IsWriteHeldByCaller(), "the tree's own lock is held exclusively while its cursor or nodes change");
    // A null node or the root is not pushed, so a PopFolder after such a call would remove a
    // different folder.
    if (!node || (!m_stack.empty() && node == m_stack.front())) return;
    m_stack.push_back(node);
    RebuildCursorText();
}

void CINodeTree::PopFolder() {
    QV_ASSERT_MSG(m_lock.IsWriteHeldByCaller(), "the tree's own lock is held exclusively while its cursor or nodes change");
    // The root stays at the bottom of the stack, so surplus pops do nothing.
    if (m_stack.size() <= 1) return;
    m_stack.pop_back();
    RebuildCursorText();
}

void CINodeTree::PopToRoot() {
    QV_ASSERT_MSG(m_lock.IsWriteHeldByCaller(), "the tree's own lock is held exclusively while its cursor or nodes change");
    while (m_stack.size() > 1 && m_stack.back() != m_root) m_stack.pop_back();
    RebuildCursorText();
}

// Walks the path one component at a time. Look-ups use the text from the start of the path while
// AddChild uses the cursor, so the cursor must be at the root on entry for the two to agree.
// Returns the deepest folder reached, or null when none was.
ContentNode* CINodeTree::PushPath(const char* path, bool create) {
    if (!path) return nullptr;
    ContentNode* last = nullptr;
    std::string prefix;
    const char* c = path;
    while (*c == '\\' || *c == '/') ++c;
    while (*c) {
        const char* end = c;
        while (*end && *end != '\\' && *end != '/') ++end;
        const std::string component(c, static_cast<std::size_t>(end - c));
        if (!prefix.empty()) prefix += '\\';
        prefix += component;
        ContentNode* folder = FindByKey(qv_ContentPathKey(prefix.c_str()), prefix.c_str(), true, 0);
        // A removed folder counts as missing. With create set, AddChild then finds the same node
        // and clears its mark; without it the walk stops here, leaving the folders before it
        // pushed.
        if (folder && folder->IsRemoved()) folder = nullptr;
        if (!folder) {
            if (!create) break;
            folder = AddChild(component.c_str(), kNodeKind_Folder);
            if (!folder) break;
        }
        PushFolder(folder);
        last = folder;
        c = end;
        while (*c == '\\' || *c == '/') ++c;
    }
    return last;
}

// ---- Nodes -----------------------------------------------------------------------------------------

ContentNode* CINodeTree::AddChild(const char* name, std::uint8_t kind) {
    QV_ASSERT_MSG(m_lock.IsWriteHeldByCaller(), "the tree's own lock is held exclusively while its cursor or nodes change");
    // The same limit as Intern's, tested first so that no nameless node is stored for a refused
    // name.
    if (!name || std::strlen(name) >= NameArenaChunk::kBytes) return nullptr;
    ContentNode* parent = CurrentFolder();
    const std::uint32_t parentKey = m_folderKey;
    // Continues the folder's hash, so in "a\b\" the name "c" gets the key of "a\b\c".
    const std::uint32_t key = qv_ContentPathKey(name, parentKey);
    std::uint32_t number = 0;
    if (m_index.Find(key, &number)) {
        ContentNode* existing = GetNode(number);
        const std::uint32_t nameKey = NameKey(name);
        // Both the path key and the name key match, so this is taken as the same path. The node
        // keeps its own kind even if another was asked for; callers that need a file must check.
        // Adding a removed path again brings its node back.
        if (nameKey == NameKey(existing->name)) {
            existing->ClearState(kNodeState_Removed);
            return existing;
        }
        // A different path with the same key. Look for a node of its own first.
        if (existing->kind & kNodeKind_SharedKey) {
            auto range = m_collisions.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second.parentKey == parentKey && it->second.nameKey == nameKey) {
                    it->second.node->ClearState(kNodeState_Removed);
                    return it->second.node;
                }
            }
        }
        qv_DebugPrintf("Hash collision %u at %s%s ", key, m_pathText.c_str(), name);
        qv_DebugPrintf("name: %s, flags: %d, existing_flags: %d ", existing->name ? existing->name : "", kind, existing->kind);
        ContentNode* added = GetNode(MakeNode(name, kind));
        // At the first collision the node already in the index gets a record too. Its parent key
        // is not at hand, so the pair 0, 0 marks it as the first owner, which FindByKey uses as
        // its fallback.
        if (!(existing->kind & kNodeKind_SharedKey)) {
            existing->kind |= kNodeKind_SharedKey;
            m_collisions.emplace(key, CollisionRecord{0, 0, existing});
        }
        added->kind |= kNodeKind_SharedKey;
        // The index keeps pointing to the first owner, so the new node is reached by path only
        // through this record.
        m_collisions.emplace(key, CollisionRecord{parentKey, nameKey, added});
        AppendToFolder(parent, added);
        return added;
    }
    const std::uint32_t made = MakeNode(name, kind);
    ContentNode* added = GetNode(made);
    if (!added->name) return nullptr;
    AppendToFolder(parent, added);
    if (m_index.Insert(key, made)) ++m_keyCount;
    return added;
}

ContentNode* CINodeTree::AddChildByKey(std::uint32_t key) {
    QV_ASSERT_MSG(m_lock.IsWriteHeldByCaller(), "the tree's own lock is held exclusively while its cursor or nodes change");
    std::uint32_t number = 0;
    if (m_index.Find(key, &number)) {
        ContentNode* node = GetNode(number);
        node->ClearState(kNodeState_Removed);
        return node;
    }
    // The node has no name and joins no folder. FindByKey compares names and so normally misses
    // it; FindByKeyRaw is the look-up that returns it. A later AddChild of a named path with this
    // key takes it for a collision.
    const std::uint32_t made = MakeNode(nullptr, kNodeKind_File);
    if (m_index.Insert(key, made)) ++m_keyCount;
    return GetNode(made);
}

ContentNode* CINodeTree::AddFile(const char* name, std::uint64_t time) {
    ContentNode* node = AddChild(name, kNodeKind_File);
    if (!node) return nullptr;
    node->time = time;
    // The name may already belong to a folder, which AddChild returns as it is; a folder is given
    // no file data.
    if (node->IsFile()) TakeData(node, m_currentMount, 0, 0);
    return node;
}

ContentNode* CINodeTree::SetEntry(const char* name, std::uint32_t offset, std::uint32_t storedSize, std::uint32_t size) {
    ContentNode* node = AddChild(name, kNodeKind_File);
    if (!node) return nullptr;
    TakeData(node, m_currentMount, offset, storedSize);
    node->size = size;
    return node;
}

ContentNode* CINodeTree::CopyNode(const ContentNode& source) {
    ContentNode* node = AddChild(source.name, kNodeKind_File);
    if (!node) return nullptr;
    // The source's own mount competes for the node, not the current mount as in AddFile and
    // SetEntry.
    TakeData(node, source.mount, source.offset, source.storedSize);
    node->size = source.size;
    node->method = source.method;
    node->time = source.time;
    return node;
}

// Nodes are only marked, and stay in the index and in their folders, so adding the path again can
// revive them. Reviving a folder does not revive what lies below it. The node must not be null.
void CINodeTree::MarkRemoved(ContentNode* node) {
    // Iterative: folders below folders are handled from an explicit stack.
    std::vector<ContentNode*> pending{node};
    while (!pending.empty()) {
        ContentNode* each = pending.back();
        pending.pop_back();
        each->SetState(kNodeState_Removed);
        if (each->IsFolder() && each->children) {
            for (ContentNode* child : *each->children) pending.push_back(child);
        }
    }
}

void CINodeTree::Remove(const char* path) {
    if (!path) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    // With create set, the cursor reaches the whole folder part. Otherwise it could stop at a
    // shorter folder, and the name would be hashed against the wrong one.
    PushPath(folder.c_str(), true);
    const std::uint32_t key = qv_ContentPathKey(name.c_str(), m_folderKey);
    ContentNode* node = FindByKey(key, (m_pathText + name).c_str(), true, 0);
    if (node) MarkRemoved(node);
    // Leaves the cursor where the next PushPath needs it.
    PopToRoot();
}

ContentNode* CINodeTree::AddLooseFile(const char* path, std::uint64_t time, ContentMount* mount) {
    if (!path) return nullptr;
    qvRWSpinLockWriteGuard guard(m_lock);
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    // Asked before the tree is touched, so a refused file leaves no folders behind. The filter
    // sees the folder with its trailing "\".
    if (!FilterAccepts(mount ? mount->filter.get() : nullptr, folder, name)) return nullptr;
    PushPath(folder.c_str(), true);
    ContentNode* node = AddFile(name.c_str(), time);
    PopToRoot();
    if (node && node->IsFile()) node->mount = mount;
    return node;
}

void CINodeTree::ClearOpenedMarks() {
    qvRWSpinLockWriteGuard guard(m_lock);
    // Goes by number rather than through folders, so nodes that no folder lists are unmarked as
    // well.
    for (std::uint32_t i = 0; i < m_nodeCount; ++i) GetNode(i)->ClearState(kNodeState_Opened);
}

// ---- Lookups ---------------------------------------------------------------------------------------

ContentNode* CINodeTree::FindByKey(std::uint32_t key, const char* name, bool derive, std::uint32_t parentKey) const {
    qvRWSpinLockReadGuard guard(m_lock);
    std::uint32_t number = 0;
    if (!m_index.Find(key, &number)) return nullptr;
    ContentNode* node = GetNode(number);
    const char* last = LastComponent(name ? name : "");
    const std::uint32_t nameKey = NameKey(last);
    // With an unshared key the name is still compared, since a path that is not in the tree may
    // hash to the key of one that is. Removed nodes are returned too; callers test for that.
    if (!(node->kind & kNodeKind_SharedKey)) return nameKey == NameKey(node->name) ? node : nullptr;
    if (derive) {
        // The key of the text before the name's last separator.
        const std::string text = name ? std::string(name, static_cast<std::size_t>(last - name)) : std::string();
        // For "a\b\c.txt" this hashes "a\b\", the same text that gave m_folderKey when the node
        // was added.
        parentKey = qv_ContentPathKey(text.c_str());
    }
    ContentNode* fallback = nullptr;
    auto range = m_collisions.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const CollisionRecord& record = it->second;
        // The first owner's record holds no real parent key. It is only remembered here, because
        // an exact match may come later in the range.
        if (record.parentKey == 0 && record.nameKey == 0) fallback = record.node;
        if (record.parentKey == parentKey && record.nameKey == nameKey) return record.node;
    }
    return fallback;
}

ContentNode* CINodeTree::FindByKeyRaw(std::uint32_t key) const {
    qvRWSpinLockReadGuard guard(m_lock);
    std::uint32_t number = 0;
    // No name is compared: for a shared key this is the first owner, and a removed node is
    // returned like any other.
    return m_index.Find(key, &number) ? GetNode(number) : nullptr;
}

ContentNode* CINodeTree::FindNode(const char* path, ContentFileInfo* info, const SectionList* sections,
                                  const ContentContext* context) const {
    bool cut = false;
    ContentNode* node = FindNodeAt(path, info, sections, context, 0, &cut);
    // Reported once here, not at each level of the recursion that set the flag.
    if (cut) qv_Log("Content: sections of \"%s\" name each other too deep (a cycle?): not found", path);
    return node;
}

ContentNode* CINodeTree::FindNodeAt(const char* path, ContentFileInfo* info, const SectionList* sections,
                                    const ContentContext* context, int depth, bool* cut) const {
    if (!path || std::strlen(path) >= kQvContentPathChars) return nullptr;
    qvRWSpinLockReadGuard guard(m_lock);
    if (sections && sections->GetSectionCount() > 0 && path[0] == '[') {
        const char* rest = nullptr;
        // A token that names no section falls through and is looked up as an ordinary path.
        if (const SectionList::Section* section = sections->FindByToken(path, &rest)) {
            if (depth >= kMaxSectionDepth) {
                *cut = true;
                return nullptr;
            }
            const PathMacroTable* sourceMacros = m_owner ? &m_owner->GetMacros() : nullptr;
            for (std::uint32_t e = 0; e < section->count; ++e) {
                char expanded[kQvContentPathChars];
                const char* folder = qv_Path_ExpandMacros(sourceMacros, expanded, section->entries[e].path, context);
                if (!folder) continue;
                // No separator is put in between, so it has to come from the entry's folder or
                // from the rest of the path.
                const std::string candidate = std::string(folder) + rest;
                // Entries are tried in list order and the first hit wins. An entry may itself
                // begin with a section token, hence the recursion and its depth limit.
                if (ContentNode* node = FindNodeAt(candidate.c_str(), info, sections, context, depth + 1, cut)) return node;
                // Ends the whole search once the limit is hit. If two sections of two entries
                // named each other, trying on would double the attempts at every level.
                if (*cut) return nullptr;
            }
            // A known section without the file ends the look-up; the bracketed text is not tried
            // as a literal path.
            return nullptr;
        }
    }
    ContentNode* node = FindByKey(qv_ContentPathKey(path), path, true, 0);
    if (!node || node->IsRemoved()) return nullptr;
    if (info) {
        qv_ContentFileInfo_FromEntry(node, path, info);
        info->tree = m_id;
    }
    return node;
}

ContentNode* CINodeTree::FindNodeWithExtensions(const char* path, ContentFileInfo* info, const char* const* extensions,
                                                const SectionList* sections, const ContentContext* context) const {
    if (!path) return nullptr;
    if (!extensions) return FindNode(path, info, sections, context);
    std::string base = path;
    qv_ContentPath_NormaliseStripExtension(base);
    // Extensions are tried in order up to a null or empty one, with or without their dot:
    // "a\b.tga" with "dds" and ".png" tries "a\b.dds", then "a\b.png". The path's own extension is
    // tried only if listed.
    for (const char* const* ext = extensions; *ext && **ext; ++ext) {
        const std::string candidate = base + (**ext == '.' ? "" : ".") + *ext;
        if (ContentNode* node = FindNode(candidate.c_str(), info, sections, context)) return node;
    }
    return nullptr;
}

ContentNode* CINodeTree::GetRealFile(const char* path, ContentFileInfo* info, const SectionList* sections,
                                     const ContentContext* context) const {
    ContentNode* node = FindNode(path, info, sections, context);
    // Only the record is pointed at the first alternative; the node returned is still the
    // multi-source one.
    if (node && node->IsMultiSource() && node->alternatives && info) info->source = node->alternatives->node;
    return node;
}

void CINodeTree::CollectFolders(const char* path, std::vector<ContentFileInfo>& list, const SectionList* sections,
                                const ContentContext* context) const {
    if (!path) return;
    qvRWSpinLockReadGuard guard(m_lock);
    if (sections && path[0] == '[') {
        const char* rest = nullptr;
        if (const SectionList::Section* section = sections->FindByToken(path, &rest)) {
            const PathMacroTable* sourceMacros = m_owner ? &m_owner->GetMacros() : nullptr;
            for (std::uint32_t e = 0; e < section->count; ++e) {
                char expanded[kQvContentPathChars];
                const char* folder = qv_Path_ExpandMacros(sourceMacros, expanded, section->entries[e].path, context);
                if (!folder) continue;
                std::string candidate = std::string(folder) + rest;
                while (!candidate.empty() && (candidate[0] == '\\' || candidate[0] == '/')) candidate.erase(0, 1);
                ContentFileInfo info;
                // Null sections here mean that an entry leading to another section is not expanded
                // again. The root is indexed under its own name and not under the empty path, so
                // an empty candidate is answered directly.
                ContentNode* node = candidate.empty() ? m_root : FindNode(candidate.c_str(), &info, nullptr, context);
                if (!node || !node->IsFolder()) continue;
                // FindNode did not run for the root, so its record is filled here.
                if (node == m_root) qv_ContentFileInfo_FromEntry(node, "", &info);
                info.tree = m_id;
                info.prefix = section->entries[e].name;
                list.push_back(info);
            }
            return;
        }
    }
    std::string folder = path;
    while (!folder.empty() && (folder[0] == '\\' || folder[0] == '/')) folder.erase(0, 1);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    ContentFileInfo info;
    // Separators were trimmed at both ends because folder keys are made without them: "\a\b\" is
    // looked up as "a\b".
    ContentNode* node = folder.empty() ? m_root : FindNode(folder.c_str(), &info, nullptr, context);
    if (!node || !node->IsFolder()) return;
    if (node == m_root) qv_ContentFileInfo_FromEntry(node, "", &info);
    info.tree = m_id;
    list.push_back(info);
}

void CINodeTree::Search(const char* folderPath, const char* pattern, bool recurse, CSearchResults& results,
                        const ContentContext* context, const SectionList* sections) const {
    qv_Wildcard_SetCaseInsensitive();
    std::vector<ContentFileInfo> folders;
    CollectFolders(folderPath, folders, sections, context);
    qvRWSpinLockReadGuard guard(m_lock);
    for (const ContentFileInfo& folder : folders) {
        SearchFolder(folder.source, pattern, recurse, results, folder.name.CStr(), folder.prefix.CStr(), context);
    }
}

void CINodeTree::SearchFolder(const ContentNode* folder, const char* pattern, bool recurse, CSearchResults& results,
                              const std::string& prefix, const char* extra, const ContentContext* context) const {
    if (!folder || !folder->IsFolder() || !folder->children) return;
    // "*.*" stands for everything, so names without a dot are accepted as well.
    const bool all = !pattern || strcasecmp(pattern, "*.*") == 0;
    const bool strip = !context || context->GetStripExtension();
    // Kind 1 leaves out opened files, kind 2 keeps only opened ones, and other values, including 0
    // for no context, take both.
    const int mode = context ? context->GetQueryKind() : 0;
    for (const ContentNode* child : *folder->children) {
        if (child->IsRemoved()) continue;
        const ContentNode* r = child;
        // Kind and source come from the first alternative, while the name and the opened mark are
        // still read from the child.
        if (r->IsMultiSource() && r->alternatives) r = r->alternatives->node;
        const std::string name = child->name ? child->name : "";
        const std::string path = prefix.empty() ? name : prefix + "\\" + name;
        // When recursing, folders are entered whatever their name and are not reported themselves;
        // otherwise they are matched and reported like files.
        if (recurse && r->IsFolder()) {
            SearchFolder(r, pattern, recurse, results, path, extra, context);
            continue;
        }
        if (!r->IsFile() && !r->IsFolder()) continue;
        if (!all && !qv_WildcardMatch(pattern, name.c_str())) continue;
        if (r->IsFile()) {
            const bool opened = child->HasState(kNodeState_Opened);
            if (mode == 1 && opened) continue;
            if (mode == 2 && !opened) continue;
        }
        std::string reported = path;
        // Stripping comes after matching, so "*.tga" still matches "x.tga" although "x" is
        // reported. Folder names keep their dots.
        if (strip && r->IsFile()) {
            const std::size_t slash = reported.find_last_of('\\');
            const std::size_t dot = reported.find_last_of('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) reported.erase(dot);
        }
        results.Add(m_id, reported.c_str(), extra, r);
    }
}

}  // namespace QV
