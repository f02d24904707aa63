// Look-up of a name in a set of hashed slots.
#include "engine/system/hash/qv_NamedSlot.h"

#include "engine/system/hash/qv_Hash.h"

bool qv_FindNamedSlot(const qvNamedSlot* slots, const char* name) {
    if (!slots || !name) return false;
    const std::uint32_t hash = qv_HashName(name);
    for (int i = 0; i < kQvNamedSlotCount; ++i) {
        if (slots[i].hash == 0) return false;
        if (slots[i].hash == hash) return true;
    }
    return false;
}
