// The content tree object: each operation under the object's lock, forwarded to its node tree.
#include "engine/content/tree/qv_ContentTree.h"

#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSource.h"

namespace QV {

// Forwards mounting, clearing, merging and flag changes to a node tree that is looked up by id for
// each call rather than held by pointer. An operation takes m_lock, calls GetNodeTree and gives up
// if that returns null: mount calls return 30, the flag getters false, and the others do nothing.
// The Simple forms and AddArchiveFromMemory2 leave locking to the full form they call. The
// constructor reads the id and owner straight from tree, which must therefore not be null.
CContentTree::CContentTree(CINodeTree* tree) : m_id(tree->GetId()), m_source(tree->GetOwner()) {}

// Takes no lock itself, so the operations can call it while holding m_lock. The two members it
// reads are set only in the constructor.
CINodeTree* CContentTree::GetNodeTree() const { return m_source ? m_source->GetTrees().FindTree(m_id) : nullptr; }

int CContentTree::AddLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                                 const ContentFilter* filter) {
    // This lock orders calls made through this object only; a second object naming the same node
    // tree has its own.
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return 30;
    return tree->MountLooseFolder(folder, alias, recurse, order, filter);
}

int CContentTree::AddLooseFolderSimple(const char* folder, bool recurse, std::uint32_t order, const ContentFilter* filter) {
    // The folder doubles as its alias, so "Data_Core" is mounted under the content path
    // "Data_Core".
    return AddLooseFolder(folder, folder, recurse, order, filter);
}

int CContentTree::AddArchive(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                             const ContentFilter* filter) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return 30;
    // The folders change places here: this interface takes target before source, the node tree
    // source before target. Both are plain strings, so the compiler would not notice a mix-up.
    return tree->MountZad(archive, sourceFolder, targetFolder, order, filter);
}

int CContentTree::AddArchiveSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) {
    // m_lock is taken once, inside AddArchive; taking it here as well would lock it twice on the
    // same thread.
    return AddArchive(archive, nullptr, nullptr, order, filter);
}

int CContentTree::AddArchiveLoaded(const char* archive, const char* targetFolder, const char* sourceFolder,
                                   std::uint32_t order, const ContentFilter* filter) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return 30;
    // Source goes before target here too, as in AddArchive.
    return tree->MountZadLoaded(archive, sourceFolder, targetFolder, order, filter);
}

int CContentTree::AddArchiveLoadedSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) {
    return AddArchiveLoaded(archive, nullptr, nullptr, order, filter);
}

int CContentTree::AddArchiveEntries(const char* archive, const char* pattern, std::uint32_t order) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return 30;
    // The pattern does the selecting, so this form has neither a filter nor folders to pass on.
    return tree->MountZadByKeys(archive, pattern, order);
}

int CContentTree::AddArchiveFromMemory(const char* name, void* data, std::size_t size, const char* targetFolder,
                                       const char* sourceFolder, std::uint32_t order, bool notOwned,
                                       const ContentFilter* filter) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    // On this return data has not been handed to the node tree and stays with the caller, whatever
    // notOwned says.
    if (!tree) return 30;
    return tree->MountZadFromMemory(name, data, size, sourceFolder, targetFolder, order, notOwned, filter);
}

int CContentTree::AddArchiveFromMemory2(const char* name, void* data, std::size_t size, const char* targetFolder,
                                        const char* sourceFolder, std::uint32_t order, bool notOwned,
                                        const ContentFilter* filter) {
    return AddArchiveFromMemory(name, data, size, targetFolder, sourceFolder, order, notOwned, filter);
}

int CContentTree::AddAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                           const ContentFilter* filter) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return 30;
    // The same swap of source and target as for archives.
    return tree->MountAtlas(texture, sourceFolder, targetFolder, order, filter);
}

int CContentTree::AddAtlasSimple(const char* texture, std::uint32_t order, const ContentFilter* filter) {
    return AddAtlas(texture, nullptr, nullptr, order, filter);
}

void CContentTree::Clear() {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    tree->Clear();
}

void CContentTree::Reset() {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    tree->Reset();
}

void CContentTree::ClearAndReset() {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    tree->ClearAndReset();
}

void CContentTree::Rebuild() {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    tree->Rebuild();
}

void CContentTree::MergeFrom(IContentTree* other) {
    // Tested before locking, so a call that has nothing to merge does not wait for m_lock.
    if (!other || other == this) return;
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    // Only this object's lock is held. CContentTree's GetNodeTree takes none, so two such objects
    // merging into each other do not wait here for each other's m_lock.
    CINodeTree* from = other->GetNodeTree();
    // Two different objects can name the same node tree, which the pointer test above does not
    // catch.
    if (!tree || !from || from == tree) return;
    tree->MergeFrom(*from);
}

bool CContentTree::GetFrozen() const {
    qvRWSpinLockReadGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    // False means either not frozen or no longer in the registry; callers that must tell these
    // apart can check GetNodeTree.
    return tree && tree->GetLocked() != 0;
}

void CContentTree::SetFrozen(bool frozen) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    // Frozen is the node tree's own locked flag, kept as a number, and has nothing to do with
    // holding m_lock.
    tree->SetLocked(frozen ? 1 : 0);
}

bool CContentTree::GetRebuildable() const {
    qvRWSpinLockReadGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    // Reads the node tree's auto-rebuild flag, where a value other than 0 counts as set.
    return tree && tree->GetAutoRebuild() != 0;
}

void CContentTree::SetRebuildable(bool rebuildable) {
    qvRWSpinLockWriteGuard guard(m_lock);
    CINodeTree* tree = GetNodeTree();
    if (!tree) return;
    tree->SetAutoRebuild(rebuildable ? 1 : 0);
}

}  // namespace QV
