// The flag-and-value, held-object and first-word operations.
#include "engine/physics/core/qv_HeldRecords.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>

void qv_FlaggedValue_Set(qvFlaggedValue* record, std::int32_t value) {
    QV_ASSERT_MSG(record, "qv_FlaggedValue_Set needs its record");
    // Or-ing keeps the other flag bits: flags of 0x1 become 0x801.
    record->flags |= kQvFlaggedValueSet;
    record->value = value;
}

void qv_HeldObject_Replace(qvHeldObjectSlot* slot, qvIHeldObject* object) {
    QV_ASSERT_MSG(slot, "qv_HeldObject_Replace needs its slot");
    // The old object's use ends before the slot changes, so passing the object already held still
    // ends its use.
    if (slot->object) slot->object->EndUse();
    slot->object = object;
}

std::uint32_t qv_Object_ReadFirstWord(const void* object) {
    std::uint32_t word;
    // A byte copy is valid at any alignment; the object must span at least four bytes.
    std::memcpy(&word, object, sizeof word);
    return word;
}
