/*
 * Keeps a list of raw target pointers that it does not own, with each operation on the list under
 * one lock. Targets add and remove themselves, and RefreshAll walks the list in the order they
 * joined.
 */
#include "game/core/targets/CPowerupVfxInputRegistry.h"

#include <algorithm>

#include "game/core/targets/CPowerupVfxTarget.h"

CPowerupVfxInputRegistry& CPowerupVfxInputRegistry::Get() {
    static CPowerupVfxInputRegistry registry;
    return registry;
}

void CPowerupVfxInputRegistry::Add(CPowerupVfxTarget* target) {
    if (!target) return;
    qvLockGuard<qvMutex> hold(m_lock);
    // The search and the append share one hold of the lock, so two threads adding the same target
    // cannot both append it.
    if (std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end()) m_targets.push_back(target);
}

void CPowerupVfxInputRegistry::Remove(CPowerupVfxTarget* target) {
    qvLockGuard<qvMutex> hold(m_lock);
    const auto found = std::find(m_targets.begin(), m_targets.end(), target);
    if (found != m_targets.end()) m_targets.erase(found);
}

void CPowerupVfxInputRegistry::RefreshAll() {
    qvLockGuard<qvMutex> hold(m_lock);
    // A target's refresh must not call Add or Remove, which would need the lock held here and
    // change the vector being walked.
    for (CPowerupVfxTarget* target : m_targets) target->RefreshVfxInputs();
}

bool CPowerupVfxInputRegistry::Contains(const CPowerupVfxTarget* target) {
    qvLockGuard<qvMutex> hold(m_lock);
    return std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end();
}

int CPowerupVfxInputRegistry::GetCount() {
    qvLockGuard<qvMutex> hold(m_lock);
    return static_cast<int>(m_targets.size());
}

void CPowerupVfxInputRegistry::Clear() {
    qvLockGuard<qvMutex> hold(m_lock);
    m_targets.clear();
}
