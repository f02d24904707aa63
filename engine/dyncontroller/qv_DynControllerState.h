// qv_DynControllerState: what the controller's sources share. Not for use outside the controller.
//
// The controller's process-wide state is one record, qvDynControllerState: its pools, its lists of
// classes, element classes, flush points and dependencies, and the records that set-up makes. Set-up
// fills it and shut-down releases what it holds and resets it. The hook table is not part of the reset:
// it belongs to the library above that fills it (physics start-up fills it and its shut-down empties it),
// whichever order the two start in.
#pragma once

#include "engine/dyncontroller/qv_DynDependency.h"

#include <atomic>
#include <cstdint>

namespace qv_dyncontroller_internal {

struct Pools {
    int element = 0, request = 0, dependency = 0, node = 0, flush_point = 0, flush_event = 0, lock = 0;
};

struct qvDynControllerState {
    Pools pools;
    bool setUp = false;
    qvDynElementClass* elementClasses = nullptr;   // every element class (next/back)
    qvDynControllerClass* rootClasses = nullptr;   // every root class (next_sibling/back); derived below them
    qvDynFlushPoint* flushPoints = nullptr;        // every flush point (next/back)
    qvDynDependency* dependencies = nullptr;       // every dependency (next/back)
    // What set-up made, by number.
    qvDynElementClass* setupElementClasses[kQvDynRootClasses] = {};
    qvDynControllerClass* setupRoots[kQvDynRootClasses] = {};
    qvDynFlushPoint* setupFlushPoints[kQvDynFlushPoints] = {};
    std::atomic<bool> cycleReported{false};        // the first dependency cycle is logged, once
};
qvDynControllerState& ControllerState();
// Back to the starting values (the hook table is kept).
void ResetControllerState();

inline Pools& ControllerPools() { return ControllerState().pools; }
inline qvDynFlushPoint*& FlushPointList() { return ControllerState().flushPoints; }

inline qvDynElement* ElementOf(const void* holder) {
    return holder ? *static_cast<qvDynElement* const*>(holder) : nullptr;
}
inline void SetElementOf(void* holder, qvDynElement* element) { *static_cast<qvDynElement**>(holder) = element; }
inline std::uint32_t Bit(int index) { return 1u << index; }

inline qvDynControlledAttribute* AttributeOf(const qvDynControllerClass* cls, int index) {
    if (!cls || index < 0 || index >= kQvDynAttributes) return nullptr;
    return cls->base->table[index];
}
// The attribute's place for the holder; null when a pointer on the way is null.
void* PlaceOf(const qvDynControlledAttribute* attribute, void* holder);
// Records an attribute value for the action replay (the caller has checked that the element records).
void RecordAttribute(qvDynElement* element, int index, const qvDynControlledAttribute* attribute, const void* value);
qvDynRequest* TakeRequest(qvDynElement* element, int index);
void FreeRequests(qvDynElement* element, std::uint32_t set);
// Removes every dependency that targets or is influenced by the element, or by the class.
void RemoveElementDependencies(qvDynElement* element);
void RemoveClassDependencies(qvDynControllerClass* cls);
void RemoveFlushEventsOf(const void* target);
void FreeLocks(qvDynElement* element);
// Detaches an element, whatever its holder's word says now.
void DetachRecord(qvDynElement* element);

}  // namespace qv_dyncontroller_internal
