// The lump slot table.
#include "engine/graphics/effects/qv_LumpSlots.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VfxRecording.h"

// Returns the first match if an id occurs twice. `count` bounds the scan, so it must not exceed
// the size of `ids`.
std::int32_t qv_LumpSlots_Find(const qvLumpSlotTable& table, std::uint32_t id) {
    for (std::int32_t slot = 0; slot < table.count; ++slot)
        if (table.ids[static_cast<std::size_t>(slot)] == id) return slot;
    return -1;
}

void qv_LumpSlots_ReleaseAt(QV::Lump* const* lumps, std::size_t lump_count, std::atomic<std::uint32_t>* flags,
                            std::size_t flag_count, std::int64_t count, std::int32_t slot) {
    // Accepts the -1 of qv_LumpSlots_Find, so a failed search can be passed straight in.
    if (slot < 0) return;
    const auto index = static_cast<std::size_t>(slot);
    if (index < lump_count) {
        if (QV::Lump* lump = lumps[index]) {
            // Recorded before it leaves its parent, so that a replay played backwards can hang it there again.
            qv_AR_RecordLumpMatrix(lump, lump->localMatrix);
            if (lump->parent) lump->Detach();
        }
    }
    // Cleared last, with release order, so a thread that reads 0 with acquire also sees the lump
    // detached. A slot at or past `count` keeps its flag.
    if (slot < count && index < flag_count) flags[index].store(0, std::memory_order_release);
}

void qv_LumpSlots_Release(qvLumpSlotTable& table, std::int32_t slot) {
    qv_LumpSlots_ReleaseAt(table.lumps.data(), table.lumps.size(), table.in_use.data(), table.in_use.size(),
                           table.count, slot);
}
