// The lump slot table.
#include "engine/effects/qv_LumpSlots.h"

#include "engine/content/lump/qv_Lump.h"

std::int32_t qv_LumpSlots_Find(const qvLumpSlotTable& table, std::uint32_t id) {
    for (std::int32_t slot = 0; slot < table.count; ++slot)
        if (table.ids[static_cast<std::size_t>(slot)] == id) return slot;
    return -1;
}

void qv_LumpSlots_Release(qvLumpSlotTable& table, std::int32_t slot) {
    if (slot < 0) return;
    // The slot's lump matrix is recorded for the action replay here once the replay records lump
    // matrices.
    if (slot < static_cast<std::int32_t>(table.lumps.size())) {
        QV::Lump* lump = table.lumps[static_cast<std::size_t>(slot)];
        if (lump && lump->parent) lump->Detach();
    }
    if (slot < table.count) table.in_use[static_cast<std::size_t>(slot)].store(0, std::memory_order_release);
}
