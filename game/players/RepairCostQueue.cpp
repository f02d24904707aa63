/*
 * Collects costs under one lock until a single swap hands the whole batch over.
 */
#include "game/players/RepairCostQueue.h"

bool RepairCostQueue::Push(std::int32_t cost) {
    qvLockGuard hold(m_lock);
    if (m_costs.size() >= kCapacity) return false;
    m_costs.push_back(cost);
    return true;
}

std::vector<std::int32_t> RepairCostQueue::Take() {
    std::vector<std::int32_t> taken;
    qvLockGuard hold(m_lock);
    // The swap copies no costs, so pushing threads wait only briefly.
    taken.swap(m_costs);
    return taken;
}

std::size_t RepairCostQueue::Size() const {
    qvLockGuard hold(m_lock);
    return m_costs.size();
}
