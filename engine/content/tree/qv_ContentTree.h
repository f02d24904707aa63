// QV::IContentTree: one searchable set of mounted content, handed out by the content system.
//
// The content source always has its main tree; further trees are made on request and handed out as
// IContentTree objects (implementation CContentTree) through which a caller mounts content into that tree
// alone. A content context naming a tree makes look-ups search only that tree.
//
// Threads: each operation takes the object's own lock (exclusive, the flag getters shared) and then the
// node tree's lock as its work needs. Destroying the object leaves the node tree with the registry.
//
// The object names its node tree by id and finds it in the registry on each use, so an object that
// outlives its tree (the tree removed from the registry while a context still names the object) keeps a
// valid id: searches through such a context cover every tree, and its mount calls fail with 30.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"

#include <cstddef>
#include <cstdint>

namespace QV {

class CINodeTree;
class ContentFilter;

class IContentTree {
public:
    virtual ~IContentTree() = default;
    virtual int GetId() const = 0;
    virtual CINodeTree* GetNodeTree() const = 0;
    virtual int AddLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                               const ContentFilter* filter) = 0;
    virtual int AddLooseFolderSimple(const char* folder, bool recurse, std::uint32_t order, const ContentFilter* filter) = 0;
    virtual int AddArchive(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                           const ContentFilter* filter) = 0;
    virtual int AddArchiveSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) = 0;
    virtual int AddArchiveLoaded(const char* archive, const char* targetFolder, const char* sourceFolder,
                                 std::uint32_t order, const ContentFilter* filter) = 0;
    virtual int AddArchiveLoadedSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) = 0;
    // Mounts the entries of an archive whose names match pattern (names read as hexadecimal path keys).
    virtual int AddArchiveEntries(const char* archive, const char* pattern, std::uint32_t order) = 0;
    virtual int AddArchiveFromMemory(const char* name, void* data, std::size_t size, const char* targetFolder,
                                     const char* sourceFolder, std::uint32_t order, bool notOwned,
                                     const ContentFilter* filter) = 0;
    virtual int AddArchiveFromMemory2(const char* name, void* data, std::size_t size, const char* targetFolder,
                                      const char* sourceFolder, std::uint32_t order, bool notOwned,
                                      const ContentFilter* filter) = 0;
    virtual int AddAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                         const ContentFilter* filter) = 0;
    virtual int AddAtlasSimple(const char* texture, std::uint32_t order, const ContentFilter* filter) = 0;
    virtual void Clear() = 0;
    virtual void Reset() = 0;
    virtual void ClearAndReset() = 0;
    virtual void Rebuild() = 0;
    virtual void MergeFrom(IContentTree* other) = 0;
    virtual bool GetFrozen() const = 0;
    virtual void SetFrozen(bool frozen) = 0;
    virtual bool GetRebuildable() const = 0;
    virtual void SetRebuildable(bool rebuildable) = 0;
};

class CContentTree : public IContentTree {
public:
    explicit CContentTree(CINodeTree* tree);

    int GetId() const override { return m_id; }
    // Null once the tree has left the registry.
    CINodeTree* GetNodeTree() const override;
    int AddLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                       const ContentFilter* filter) override;
    int AddLooseFolderSimple(const char* folder, bool recurse, std::uint32_t order, const ContentFilter* filter) override;
    int AddArchive(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                   const ContentFilter* filter) override;
    int AddArchiveSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) override;
    int AddArchiveLoaded(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                         const ContentFilter* filter) override;
    int AddArchiveLoadedSimple(const char* archive, std::uint32_t order, const ContentFilter* filter) override;
    int AddArchiveEntries(const char* archive, const char* pattern, std::uint32_t order) override;
    int AddArchiveFromMemory(const char* name, void* data, std::size_t size, const char* targetFolder,
                             const char* sourceFolder, std::uint32_t order, bool notOwned, const ContentFilter* filter) override;
    int AddArchiveFromMemory2(const char* name, void* data, std::size_t size, const char* targetFolder,
                              const char* sourceFolder, std::uint32_t order, bool notOwned, const ContentFilter* filter) override;
    int AddAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                 const ContentFilter* filter) override;
    int AddAtlasSimple(const char* texture, std::uint32_t order, const ContentFilter* filter) override;
    void Clear() override;
    void Reset() override;
    void ClearAndReset() override;
    void Rebuild() override;
    void MergeFrom(IContentTree* other) override;
    bool GetFrozen() const override;
    void SetFrozen(bool frozen) override;
    bool GetRebuildable() const override;
    void SetRebuildable(bool rebuildable) override;

private:
    mutable qvRWSpinLock m_lock;
    int m_id;                   // tree ids are never reused
    class ContentSource* m_source;  // whose registry owns the tree
};

}  // namespace QV
