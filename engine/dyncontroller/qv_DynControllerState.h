// qv_DynControllerState: what the controller's sources share. Not for use outside the controller.
#pragma once

#include "engine/dyncontroller/qv_DynDependency.h"

#include <cstdint>

namespace qv_dyncontroller_detail {

struct Pools {
    int element = 0, request = 0, dependency = 0, node = 0, flush_point = 0, flush_event = 0, lock = 0;
};
Pools& ControllerPools();
qvDynFlushPoint*& FlushPointList();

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

}  // namespace qv_dyncontroller_detail
