// The impact details pool's process-wide record (a member of the vehicles' shared state, reset by their
// shut-down). Entries live from the race's pool set-up to its clearing; taking and giving back records
// only moves entries between two intrusive lists, so the hit path never allocates.
//
//   free list   entries without owner
//   used list   entries with an owner, front = taken longest ago
//
// The generation counts clearings: a revert event remembers it and does nothing once it changed, since
// its entry is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/vehicles/car/CImpactDetails.h"

struct ImpactDetailsPoolEntry {
    CImpactDetails** owner = nullptr;  // the owner's slot, null while free
    CImpactDetails record;
    ImpactDetailsPoolEntry* prev = nullptr;
    ImpactDetailsPoolEntry* next = nullptr;
    bool used = false;  // on the used list (else the free list)
};

struct ImpactDetailsList {
    ImpactDetailsPoolEntry* first = nullptr;
    ImpactDetailsPoolEntry* last = nullptr;
    int count = 0;
};

struct ImpactDetailsPoolState {
    qvMutex lock;
    std::vector<std::unique_ptr<ImpactDetailsPoolEntry>> entries QV_GUARDED_BY(lock);
    ImpactDetailsList freeList QV_GUARDED_BY(lock);
    ImpactDetailsList usedList QV_GUARDED_BY(lock);
    std::atomic<std::uint32_t> generation{0};
};
