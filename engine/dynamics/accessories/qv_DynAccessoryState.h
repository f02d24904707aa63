// qv_DynAccessoryState: the accessory types' part of the dynamics state record: the type list, the table
// that names the owner type of each pool entry, the default body pool's template body, and the animated
// accessories' registry. The pool root under which instances hang and the default body pool's number are
// the pool's (qvDynPoolState), which the accessories make and the pool reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class TaskGroup;
}  // namespace QV
class qvDynAccessoryType;
class qvDynAnimatedAccessoryInstanceBase;

// Every animated accessory instance, spread over the buckets of the per-step jobs (main thread; the jobs
// only read it while the dispatch waits for them).
struct qvDynAnimatedRegistry {
    std::vector<std::vector<qvDynAnimatedAccessoryInstanceBase*>> buckets;
    int count = 1;  // the buckets the registry is meant to have (the array is made with the first binding)
    int next = 0;   // the bucket the next binding joins
    QV::TaskGroup* group = nullptr;  // made on first use, freed at the dynamics shut-down
    void (*preDispatch)() = nullptr;
    void (*postDispatch)() = nullptr;
    std::atomic<bool> processing{false};
    std::int32_t eventPlaybackDelayMs = 40;
    std::vector<qvDynAnimatedAccessoryInstanceBase*> snapshot;  // the per-frame update's walk
};

struct qvDynAccessoryState {
    qvDynAccessoryType* first = nullptr;  // the type list, newest first
    // Index: pool entry number (1-2048). Slot 0 names no entry.
    std::array<qvDynAccessoryType*, 2049> owners = {};
    QV::Lump* bodyTemplate = nullptr;      // the default body pool's template body
    // The list-keeping activation callbacks: while the switch is on, the lumps of types that use them.
    bool keepLists = false;
    std::vector<QV::Lump*> activated;
    std::vector<QV::Lump*> deactivated;
    qvDynAnimatedRegistry animated;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynAccessoryState& qv_Dynamics_AccessoryState();
