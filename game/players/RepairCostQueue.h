// RepairCostQueue: the repair costs a player was charged off the main thread (the vehicles' damage jobs),
// kept for the next frame update, which announces them and empties the queue.
//
// At most kCapacity costs wait at a time; a cost past that is charged all the same but not announced.
// Pushes come from any thread and the frame update takes them on the main thread, so the costs are
// guarded by a mutex: a reader never sees a slot that is counted but not yet written.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"

class RepairCostQueue {
public:
    static constexpr std::size_t kCapacity = 2048;

    // Keeps the cost for the next announcement; false (dropped) when kCapacity costs already wait.
    bool Push(std::int32_t cost);
    // The waiting costs in the order they came, the queue emptied.
    std::vector<std::int32_t> Take();
    std::size_t Size() const;

private:
    mutable qvMutex m_lock;
    std::vector<std::int32_t> m_costs QV_GUARDED_BY(m_lock);
};
