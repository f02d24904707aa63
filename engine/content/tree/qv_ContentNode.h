// QV::ContentNode and QV::ContentMount: the records of the content index.
//
// A node is one folder or file of a content tree (qv_ContentINodeTree.h). A file node names the mount
// that provides its bytes and where they lie there; a folder node lists its children in insertion order;
// a multi-source entry (a path provided by more than one mount) lists its alternatives, highest mount
// order first.
//
// A mount (qv_ContentSource.h) is one source of content: a loose folder, a WAD file, a ZAD archive or a
// texture atlas, described once and shared by every content tree that uses it.
#pragma once

#include "engine/content/context/qv_ContentFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct qvWADArchive;

namespace QV {

class DirectoryWatch;
struct ContentAltCell;

// Node kinds (bits).
inline constexpr std::uint8_t kNodeKind_File = 0x01;
inline constexpr std::uint8_t kNodeKind_Folder = 0x02;
inline constexpr std::uint8_t kNodeKind_MultiSource = 0x04;
inline constexpr std::uint8_t kNodeKind_SharedKey = 0x10;
// Node states (bits).
inline constexpr std::uint8_t kNodeState_Opened = 0x01;
inline constexpr std::uint8_t kNodeState_Removed = 0x02;
// The file changed under the content system (a texture reloaded from its source): whoever built
// something from it builds again.
inline constexpr std::uint8_t kNodeState_Changed = 0x04;
// A member of an image atlas that an image request has asked for.
inline constexpr std::uint8_t kNodeState_Requested = 0x08;

// Mount kinds.
inline constexpr std::uint32_t kMountKind_LooseFolder = 0;
inline constexpr std::uint32_t kMountKind_Wad = 1;
inline constexpr std::uint32_t kMountKind_Zad = 2;
inline constexpr std::uint32_t kMountKind_Atlas = 3;

struct ContentMount {
    std::string name;         // the mount's key: its name, then "#" and the filter's text when filtered
    std::uint32_t kind = 0;   // kMountKind_*
    std::string archivePath;  // the archive (WAD, ZAD, atlas) or single file
    std::string folder;       // loose folders: where the files are
    std::string alias;        // the content path under which the entries appear
    std::uint32_t flags = 0;
    std::uint32_t order = 0;         // higher wins when two mounts provide one path
    std::uint8_t folderOptions = 0;  // also the watch-subtree switch of the change watcher
    std::uint8_t preloaded = 0;      // the mount's file is held in memory by the content source
    std::set<int> trees;             // ids of the content trees that use the mount
    std::unique_ptr<ContentFilter> filter;
    std::unique_ptr<DirectoryWatch> watcher;
    qvWADArchive* wad = nullptr;  // WAD mounts: the open archive whose entries the nodes name (owned)

    ContentMount();
    ~ContentMount();
    ContentMount(const ContentMount&) = delete;
    ContentMount& operator=(const ContentMount&) = delete;
};

struct ContentNode {
    std::uint8_t kind = 0;          // kNodeKind_*
    std::uint8_t state = 0;         // kNodeState_*: through HasState/SetState/ClearState only
    std::uint16_t method = 0;       // compression method of an archive entry
    const char* name = nullptr;     // last path component, interned by the tree; null for nodes added by key
    std::uint32_t offset = 0;       // where the bytes start inside the mount (0 for loose files)
    std::uint32_t storedSize = 0;   // bytes stored in the mount (0 for loose files)
    std::uint32_t size = 0;         // uncompressed size
    std::uint64_t time = 0;         // file time (100 ns since 1601, UTC)
    ContentMount* mount = nullptr;  // file: the mount that provides it
    std::vector<ContentNode*>* children = nullptr;  // folder: children in insertion order (owned)
    ContentAltCell* alternatives = nullptr;         // multi-source entry: the first alternative

    bool IsFile() const { return (kind & kNodeKind_File) != 0; }
    bool IsFolder() const { return (kind & kNodeKind_Folder) != 0; }
    bool IsMultiSource() const { return (kind & kNodeKind_MultiSource) != 0; }
    bool IsRemoved() const { return HasState(kNodeState_Removed); }

    // Opening a file marks its node while other threads read the tree under its read lock, so the state
    // bits are only ever read and changed atomically.
    bool HasState(std::uint8_t bits) const { return (StateRef().load(std::memory_order_relaxed) & bits) != 0; }
    void SetState(std::uint8_t bits) { StateRef().fetch_or(bits, std::memory_order_relaxed); }
    void ClearState(std::uint8_t bits) {
        StateRef().fetch_and(static_cast<std::uint8_t>(~bits), std::memory_order_relaxed);
    }

private:
    std::atomic_ref<std::uint8_t> StateRef() const {
        return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(state));
    }
};

// One alternative of a multi-source entry.
struct ContentAltCell {
    ContentNode* node;
    ContentAltCell* previous;
    ContentAltCell* next;
};

// The node whose data a read uses: a multi-source entry reads its first alternative.
inline const ContentNode* qv_ContentNode_GetDataNode(const ContentNode* node) {
    while (node && node->IsMultiSource() && node->alternatives) node = node->alternatives->node;
    return node;
}

}  // namespace QV

// Marks the node changed (kNodeState_Changed); a folder marks every node below it the same way.
void qv_ContentEntry_MarkChanged(const QV::ContentNode* node);
// Marks the node requested (kNodeState_Requested); nothing for null.
void qv_ContentEntry_MarkRequested(const QV::ContentNode* node);
