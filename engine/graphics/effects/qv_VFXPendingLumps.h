// QV::VFXPendingLumpList: the VFX manager's list of lumps waiting to be taken off the scene, with a slot
// pointer and a busy flag per entry, and the manager's sequence counter.
//
// Flush walks the entries from the first while the index is below count, re-reading count before every
// step (the list may shrink while it runs): each entry's lump is recorded leaving for the action replay
// and detached from its parent, its busy flag cleared when the index is still below count, and its slot
// set to null. count itself is left as it was; the owner empties the list. FlushEntry does the same for
// one entry without touching its slot.
//
// Threads: busy flags are cleared and the sequence advanced with interlocked operations; count is read
// atomically. The flush takes no lock: the owner keeps the arrays alive and as large as count.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;

struct VFXPendingLumpList {
    explicit VFXPendingLumpList(std::uint32_t capacity = 0)
        : entries(capacity, nullptr), slots(capacity, nullptr), busy(capacity) {}

    std::vector<Lump*> entries;
    std::vector<void*> slots;
    std::vector<std::atomic<std::uint32_t>> busy;
    Lump* root = nullptr;  // the lump the listed lumps hang under (the manager flushes when it goes)
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::int32_t> sequence{0};

    void Flush();
    // One entry without its slot; nothing for a negative index.
    void FlushEntry(std::int32_t index);
    // The counter's value before an interlocked increment; 0 is never handed out (a counter at 0 is
    // incremented twice and gives 1).
    std::int32_t NextSequence();
};

}  // namespace QV
