// Bone names and bone maps: the interning tables and the cached remap tables.
#include "engine/content/model/qv_BoneMaps.h"

#include "engine/content/model/qv_ContentModelState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Characters are compared in lower case until both names end together or kQvBoneNameLength
// characters have matched. "Spine1" equals "SPINE1", and two names that differ only from their
// 33rd character on count as one bone.
bool SameBoneName(const char* a, const char* b) {
    for (int i = 0; i < kQvBoneNameLength; ++i) {
        // std::tolower is undefined for negative values other than EOF, and plain char may be
        // signed, so each character goes through unsigned char first.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}

// The search and the append must happen under one hold of r.lock, or two threads could add the
// same name twice. The id is the index in r.names, so entries must never move.
int InternBoneNameLocked(qvBoneMapRegistry& r, const char* name) QV_REQUIRES(r.lock) {
    if (!name || !name[0]) return -1;
    for (int i = 0; i < r.nameCount; ++i) {
        if (SameBoneName(r.names[i], name)) return i;
    }
    // Tested after the search, so a full table still resolves the names it already holds.
    if (r.nameCount >= kQvBoneNameCapacity) return -1;
    char* slot = r.names[r.nameCount];
    std::strncpy(slot, name, kQvBoneNameLength);
    // strncpy writes no terminator when the name has 32 or more characters; the slot's extra byte
    // takes it.
    slot[kQvBoneNameLength] = 0;
    return r.nameCount++;
}

// The index of the first bone of map with the id, or -1.
int BoneIndexIn(const QV::BoneIdSet& map, std::uint8_t id) {
    for (std::size_t j = 0; j < map.ids.size(); ++j) {
        if (map.ids[j] == id) return static_cast<int>(j);
    }
    return -1;
}

// Example: source ids {5, 9, 12} with parents {255, 0, 1}, target ids {7, 5}. Bone 2 (id 12) is
// not in the target, nor is its parent (id 9), but the next parent (id 5) is at target index 1, so
// the entry is 1.
std::uint8_t BoneRemapEntry(const QV::BoneIdSet& target, const QV::BoneIdSet& source, std::size_t bone) {
    QV_ASSERT_MSG(bone < source.ids.size(), "a bone of the source list");
    const int direct = BoneIndexIn(target, source.ids[bone]);
    if (direct >= 0) return static_cast<std::uint8_t>(direct);
    if (source.parents.empty()) return 0;
    // Parents were checked to lie inside the list when it was interned; the step bound also ends a
    // chain that loops.
    std::size_t current = bone;
    for (std::size_t step = 0; step < source.ids.size(); ++step) {
        const std::uint8_t parent = source.parents[current];
        if (parent == kQvBoneNone) return 0;
        const int found = BoneIndexIn(target, source.ids[parent]);
        if (found >= 0) return static_cast<std::uint8_t>(found);
        current = parent;
    }
    // A result of 0 is ambiguous: it stands both for a real match with the target's first bone and
    // for no match at all.
    return 0;
}

}  // namespace

int qv_Skeleton_InternBoneName(const char* name) {
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    return InternBoneNameLocked(r, name);
}

const char* qv_Skeleton_GetBoneName(int id) {
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    if (id < 0 || id >= r.nameCount) return nullptr;
    // The pointer is used after the lock is released. That works because interning only appends
    // and leaves existing entries untouched.
    return r.names[id];
}

int qv_Skeleton_InternBoneMap(const char* names, int count, std::size_t stride, const std::uint8_t* parents) {
    if (!names || count <= 0 || count > kQvBoneMapMaxBones) return -1;
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    std::uint8_t ids[kQvBoneMapMaxBones];
    for (int i = 0; i < count; ++i) {
        const char* name = names + static_cast<std::size_t>(i) * stride;
        // Checked here because InternBoneNameLocked also returns -1 for a full table, which is not
        // an error for the list: that bone gets kQvBoneNone. Names interned before an empty one is
        // met stay in the table.
        if (!name[0]) return -1;
        const int id = InternBoneNameLocked(r, name);
        ids[i] = id < 0 ? kQvBoneNone : static_cast<std::uint8_t>(id);
    }
    int firstFree = -1;
    for (int slot = 0; slot < kQvBoneMapSlots; ++slot) {
        const QV::BoneIdSet* map = r.maps[static_cast<std::size_t>(slot)].get();
        if (!map) {
            // Only remembered: the scan goes on, because an equal list in a later slot must win
            // over a new one.
            if (firstFree < 0) firstFree = slot;
            continue;
        }
        if (map->ids.size() == static_cast<std::size_t>(count) && std::memcmp(map->ids.data(), ids, map->ids.size()) == 0) {
            return slot;
        }
    }
    if (firstFree < 0) return -1;
    auto map = std::unique_ptr<QV::BoneIdSet>(new (std::nothrow) QV::BoneIdSet());
    if (!map) return -1;
    map->ids.assign(ids, ids + count);
    if (parents) {
        map->parents.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Parent bytes use the same stride as the names, so both can be fields of one bone
            // record.
            const std::uint8_t parent = parents[static_cast<std::size_t>(i) * stride];
            // A parent outside the list would send the ancestor walk past it: such a bone is a root.
            map->parents[static_cast<std::size_t>(i)] = parent < count ? parent : kQvBoneNone;
        }
    }
    // The map enters the registry only when complete, so the failure returns above leave the slot
    // free.
    r.maps[static_cast<std::size_t>(firstFree)] = std::move(map);
    return firstFree;
}

const std::uint8_t* qv_Skeleton_GetBoneRemap(int targetSlot, int sourceSlot) {
    if (targetSlot < 0 || targetSlot >= kQvBoneMapSlots || sourceSlot < 0 || sourceSlot >= kQvBoneMapSlots) return nullptr;
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    QV::BoneIdSet* target = r.maps[static_cast<std::size_t>(targetSlot)].get();
    const QV::BoneIdSet* source = r.maps[static_cast<std::size_t>(sourceSlot)].get();
    if (!target || !source) return nullptr;
    // The table belongs to the target map and is indexed by the source slot: (3, 7) lives in
    // maps[3]->remaps[7], while (7, 3) is a different table.
    std::unique_ptr<std::uint8_t[]>& table = target->remaps[static_cast<std::size_t>(sourceSlot)];
    if (table) return table.get();
    table.reset(new (std::nothrow) std::uint8_t[source->ids.size()]);
    // After a failed allocation the entry is still null, so the next request tries again.
    if (!table) return nullptr;
    for (std::size_t i = 0; i < source->ids.size(); ++i) table[i] = BoneRemapEntry(*target, *source, i);
    return table.get();
}

const char* qv_Skeleton_GetBoneSetName(int slot, int index) {
    if (slot < 0 || slot >= kQvBoneMapSlots || index < 0) return nullptr;
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    const QV::BoneIdSet* map = r.maps[static_cast<std::size_t>(slot)].get();
    if (!map || static_cast<std::size_t>(index) >= map->ids.size()) return nullptr;
    const std::uint8_t id = map->ids[static_cast<std::size_t>(index)];
    if (id == kQvBoneNone || id >= r.nameCount) return nullptr;
    return r.names[id];
}

int qv_Skeleton_GetBoneMapCount(int slot) {
    if (slot < 0 || slot >= kQvBoneMapSlots) return -1;
    qvBoneMapRegistry& r = qv_Content_ModelState().boneMaps;
    qvLockGuard<qvMutex> hold(r.lock);
    const QV::BoneIdSet* map = r.maps[static_cast<std::size_t>(slot)].get();
    return map ? static_cast<int>(map->ids.size()) : -1;
}
