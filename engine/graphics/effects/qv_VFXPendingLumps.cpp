/*
 * Takes waiting lumps off one entry at a time and hands out sequence numbers from a shared atomic
 * counter.
 */
#include "engine/graphics/effects/qv_VFXPendingLumps.h"

#include "engine/graphics/effects/qv_LumpSlots.h"

namespace QV {

void VFXPendingLumpList::FlushEntry(std::int32_t index) {
    qv_LumpSlots_ReleaseAt(entries.data(), entries.size(), busy.data(), busy.size(),
                           count.load(std::memory_order_acquire), index);
}

void VFXPendingLumpList::Flush() {
    for (std::uint32_t i = 0; i < count.load(std::memory_order_acquire); ++i) {
        FlushEntry(static_cast<std::int32_t>(i));
        if (i < slots.size()) slots[i] = nullptr;
    }
}

// A counter at -1 hands out -1 and becomes 0; the next call skips that 0, returns 1 and leaves 2.
std::int32_t VFXPendingLumpList::NextSequence() {
    std::int32_t before = sequence.fetch_add(1, std::memory_order_acq_rel);
    if (before == 0) before = sequence.fetch_add(1, std::memory_order_acq_rel);
    return before;
}

}  // namespace QV
