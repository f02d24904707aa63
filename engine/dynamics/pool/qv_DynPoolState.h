// qvDynPoolState: the dynamics pool's part of the dynamics state: the entry table, the body pools, the
// grow switch and the saved body records (keyed by lump; a lump's record goes when the lump is unbound or
// torn down, so a later lump at the same address never meets it). Simulation thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {
class Lump;
}
struct qvDynPoolEntry;
struct qvPhysicsObject;
struct qvARSessionType;
struct qvDynCallbackClass;
struct qvDynPendingCallback;

// What a body keeps across its return to the pool: its state value and 16 bytes of owner-set state.
struct qvDynPoolSavedRecord {
    float value = 0.0f;
    std::uint8_t state[16] = {};
};

// A body pool owns its bodies: the record deletes those still idle (in no world, lent to no lump) when it
// goes, whether qv_DynPool_ReleaseBodyPool drops it or the dynamics record goes at the process end (a run
// that ends without the engine's shut-down). A body somewhere else is left to where it is.
struct qvDynBodyPool {
    qvDynBodyPool() = default;
    ~qvDynBodyPool();
    qvDynBodyPool(const qvDynBodyPool&) = delete;
    qvDynBodyPool& operator=(const qvDynBodyPool&) = delete;

    QV::Lump* templateLump = nullptr;
    std::uint32_t initialCount = 0;
    std::int32_t inUse = 0;
    std::int32_t boundLumps = 0;
    std::uint32_t cloneOptions = 0;
    std::vector<qvPhysicsObject*> bodies;      // every body, in creation order (capacity = size)
    std::vector<qvPhysicsObject*> freeBodies;  // the free list, next to lend at the back
    std::int16_t value = 0;
    bool standard = false;
};

struct qvDynPoolState {
    std::array<std::unique_ptr<qvDynPoolEntry>, 2048> entries;
    std::array<std::unique_ptr<qvDynBodyPool>, 50> bodyPools;
    bool growOnDemand = false;
    std::unordered_map<const QV::Lump*, qvDynPoolSavedRecord> saved;
    QV::Lump* activatingChildrenOf = nullptr;  // the eviction exception while children are activated
    const qvPhysicsObject* protectedBody = nullptr;  // never evicted, nor a body of its non-zero group
    // Remembered parent-joint anchors of jointed lumps (three words), so that a lump comes back exactly
    // where it was; dropped with the lump like the saved records.
    std::unordered_map<const QV::Lump*, std::array<std::uint32_t, 3>> anchors;
    float worldFloor = -3.4028235e38f;
    // The accessories' pool root "Pool Objects", under which their instances hang, and the default body
    // pool they draw from when a type names none (0 without one): made and freed with the root
    // (qv_DynPool_CreateRoot, qv_DynPool_DestroyRoot).
    QV::Lump* root = nullptr;
    int defaultBodyPool = 0;
    std::uint32_t staticCollisionMask = 0;
    // The session types of binding, insertion, leaving the world and re-parenting (null while the
    // recorder is off).
    qvARSessionType* bindType = nullptr;
    qvARSessionType* insertType = nullptr;
    qvARSessionType* outOfWorldType = nullptr;
    qvARSessionType* parentType = nullptr;
    // The per-step reclaim of resting bodies: its call-back class and the record that keeps it queued.
    qvDynCallbackClass* reclaimClass = nullptr;
    qvDynPendingCallback* reclaimRecord = nullptr;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynPoolState& qv_Dynamics_PoolState();
