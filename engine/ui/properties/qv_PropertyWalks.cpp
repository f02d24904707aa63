/*
 * Runs flag operations and questions over a property set, entry by entry, and names watch kinds. A
 * container property's flag methods call back into these walks for the nested set, so recursion
 * passes through CZorvProperty. Each walk first makes a WalkGuard. If the set is already being
 * walked on this thread, the walk returns at once, with false for a question.
 */
#include "engine/ui/properties/qv_PropertyWalks.h"

#include <algorithm>
#include <vector>

namespace {

// The sets a walk of this thread is inside: a container property that leads back to one of them (directly
// or through others) is a cycle, which counts as unchanged and is not walked again.
thread_local std::vector<const CZorvProperties*> t_qvWalkedSets;

// Keeps the per-thread stack of open walks. If A refers to B and B back to A, the third guard
// finds A and does not enter. Two sibling references to B are both walked, because the first guard
// has popped B by then.
class WalkGuard {
public:
    explicit WalkGuard(const CZorvProperties& set)
        : m_entered(std::find(t_qvWalkedSets.begin(), t_qvWalkedSets.end(), &set) == t_qvWalkedSets.end()) {
        if (m_entered) t_qvWalkedSets.push_back(&set);
    }
    ~WalkGuard() {
        // Guards nest by scope, so the last element is this guard's own entry.
        if (m_entered) t_qvWalkedSets.pop_back();
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

}  // namespace

const char* qv_PropertyWatch_Name(std::int32_t kind) {
    switch (kind) {
        case QV_PROPERTY_WATCH_NONE: return "QV_PROPERTY_WATCH_NONE";
        case QV_PROPERTY_WATCH_NORMAL: return "QV_PROPERTY_WATCH_NORMAL";
        case QV_PROPERTY_WATCH_NETWORK: return "QV_PROPERTY_WATCH_NETWORK";
        default: return "UNKNOWN";
    }
}

void qv_PropertySet_MarkSeen(const CZorvProperties& set) {
    const WalkGuard guard(set);
    if (!guard.Entered()) return;
    for (const auto& entry : set) entry.second->latchIfChanged();
}

void qv_PropertySet_ClearSeen(const CZorvProperties& set) {
    const WalkGuard guard(set);
    if (!guard.Entered()) return;
    for (const auto& entry : set) entry.second->clearIfNotified();
}

bool qv_PropertySet_AnySeen(const CZorvProperties& set) {
    const WalkGuard guard(set);
    if (!guard.Entered()) return false;
    for (const auto& entry : set)
        if (entry.second->isNotifying()) return true;
    return false;
}

bool qv_PropertySet_AnyChanged(const CZorvProperties& set) {
    const WalkGuard guard(set);
    if (!guard.Entered()) return false;
    for (const auto& entry : set)
        if (entry.second->isChanged()) return true;
    return false;
}
