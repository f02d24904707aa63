// qv_LumpSlots: the effects' table of lump slots: parallel arrays of lumps, 32-bit identifiers and
// 32-bit in-use flags, and the slot count. The identifier search reads without a lock; an in-use flag
// is cleared with an interlocked operation, so slots may be released from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
}

struct qvLumpSlotTable {
    std::vector<QV::Lump*> lumps;
    std::vector<std::uint32_t> ids;
    std::vector<std::atomic<std::uint32_t>> in_use;
    std::int32_t count = 0;

    explicit qvLumpSlotTable(std::int32_t slots = 0)
        : lumps(static_cast<std::size_t>(slots), nullptr), ids(static_cast<std::size_t>(slots), 0),
          in_use(static_cast<std::size_t>(slots)), count(slots) {}
};

// The release step shared by the effects' lump lists, over parallel arrays of lumps and in-use flags:
// for a slot of 0 or more, records the slot's lump (when the array has one there) leaving its parent for
// the action replay (qv_AR_RecordLumpMatrix), detaches it from its parent when it has one and, when the
// slot is below count (and the flag array), clears its in-use flag with an interlocked store. A negative
// slot does nothing.
void qv_LumpSlots_ReleaseAt(QV::Lump* const* lumps, std::size_t lump_count, std::atomic<std::uint32_t>* flags,
                            std::size_t flag_count, std::int64_t count, std::int32_t slot);
// The first slot whose identifier is id; -1 when none.
std::int32_t qv_LumpSlots_Find(const qvLumpSlotTable& table, std::uint32_t id);
// For a slot of 0 or more: records the slot's lump leaving for the action replay, detaches it from its
// parent when it has one and, when the slot is below the count, clears its in-use flag. A negative slot
// does nothing.
void qv_LumpSlots_Release(qvLumpSlotTable& table, std::int32_t slot);
