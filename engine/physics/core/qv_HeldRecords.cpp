// The flag-and-value, held-object and first-word operations.
#include "engine/physics/core/qv_HeldRecords.h"

#include <cstring>

void qv_FlaggedValue_Set(qvFlaggedValue* record, std::int32_t value) {
    record->flags |= kQvFlaggedValueSet;
    record->value = value;
}

void qv_HeldObject_Replace(qvHeldObjectSlot* slot, qvIHeldObject* object) {
    if (slot->object) slot->object->EndUse();
    slot->object = object;
}

std::uint32_t qv_Object_ReadFirstWord(const void* object) {
    std::uint32_t word;
    std::memcpy(&word, object, sizeof word);
    return word;
}
