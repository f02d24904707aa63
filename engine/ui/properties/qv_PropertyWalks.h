// Property watch kinds by name, and the walks over a property set that track which properties changed.
//
// A property's `seen` flag is its notifying flag: the walks mark changed properties seen while their
// change is reported and clear both flags afterwards. A container property (type 9) answers for its
// nested set, recursively; a container that leads back to a set the walk is already inside is a cycle,
// which counts as unchanged and is not walked again.
//
// Threads: each walk visits the set in key order and takes one property's lock at a time (readers for
// the questions, the writer for the marks); it holds no lock on the set itself, so callers must not
// remove properties while it runs (the container's own latch and clear passes hold its write lock).
#pragma once

#include <cstdint>

#include "engine/ui/properties/qv_ZorvProperties.h"

// "QV_PROPERTY_WATCH_NONE", "QV_PROPERTY_WATCH_NORMAL", "QV_PROPERTY_WATCH_NETWORK", else "UNKNOWN".
const char* qv_PropertyWatch_Name(std::int32_t kind);

// Marks every changed property seen.
void qv_PropertySet_MarkSeen(const CZorvProperties& set);
// Clears both flags of every seen property.
void qv_PropertySet_ClearSeen(const CZorvProperties& set);
// True as soon as one property is seen / changed.
bool qv_PropertySet_AnySeen(const CZorvProperties& set);
bool qv_PropertySet_AnyChanged(const CZorvProperties& set);
