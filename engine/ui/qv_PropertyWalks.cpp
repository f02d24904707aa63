/*
 * Walks a property set on behalf of its callers: two helpers update the change state of each
 * entry, and two stop at the first entry that matches.
 */
#include "engine/ui/qv_PropertyWalks.h"

const char* qv_PropertyWatch_Name(std::int32_t kind) {
    switch (kind) {
        case QV_PROPERTY_WATCH_NONE: return "QV_PROPERTY_WATCH_NONE";
        case QV_PROPERTY_WATCH_NORMAL: return "QV_PROPERTY_WATCH_NORMAL";
        case QV_PROPERTY_WATCH_NETWORK: return "QV_PROPERTY_WATCH_NETWORK";
        default: return "UNKNOWN";
    }
}

void qv_PropertySet_MarkSeen(const CZorvProperties& set) {
    for (const auto& entry : set) entry.second->latchIfChanged();
}

void qv_PropertySet_ClearSeen(const CZorvProperties& set) {
    for (const auto& entry : set) entry.second->clearIfNotified();
}

// An empty set gives false here and in qv_PropertySet_AnyChanged, so callers need no test for
// emptiness of their own.
bool qv_PropertySet_AnySeen(const CZorvProperties& set) {
    for (const auto& entry : set)
        if (entry.second->isNotifying()) return true;
    return false;
}

bool qv_PropertySet_AnyChanged(const CZorvProperties& set) {
    for (const auto& entry : set)
        if (entry.second->isChanged()) return true;
    return false;
}
