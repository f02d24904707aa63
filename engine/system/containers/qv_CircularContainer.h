// QV::CircularContainer: a fixed ring of four growable arrays, one of them current.
//
// Its owner fills the current slot during a frame and advances the ring once per frame, so the slots
// hold the last four frames' worth of entries; the other slots are reached by an offset from the
// current one, at most three slots either way (one round of the ring).
//
// Elements are three 32-bit words; a slot's storage comes from the engine heap and grows by doubling.
// Threads: none of its own; the owner serialises use.
#pragma once

#include "engine/system/diag/qv_Assert.h"

#include <cstdint>

namespace QV {

class CircularContainer {
public:
    struct Element {
        std::uint32_t words[3];
    };
    // One slot: a growable array of elements on the engine heap.
    class Slot {
    public:
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { Release(); }
        // Appends an element; throws std::bad_alloc when the storage cannot grow.
        void Push(const Element& element);
        // Forgets the elements (keeps the storage).
        void Clear() { m_count = 0; }
        // Frees the storage: buffer null, count and capacity 0.
        void Release();
        Element* Data() const { return m_data; }
        std::uint32_t Count() const { return m_count; }
        std::uint32_t Capacity() const { return m_capacity; }

    private:
        Element* m_data = nullptr;
        std::uint32_t m_count = 0;
        std::uint32_t m_capacity = 0;
    };

    static constexpr int kSlots = 4;

    CircularContainer() = default;
    CircularContainer(const CircularContainer&) = delete;
    CircularContainer& operator=(const CircularContainer&) = delete;

    // Makes the next slot current; returns the new index.
    int Advance();
    Slot& Current() { return m_slots[m_index]; }
    // The slot `offset` places from the current one (-3 to 3). A larger offset throws
    // std::out_of_range "QV::CircularContainer: more than one round has not been allowed.", changing
    // nothing.
    Slot& At(int offset);
    int GetIndex() const { return m_index; }
    // The index of a slot of this ring (0 to 3).
    int IndexOf(const Slot& slot) const {
        QV_ASSERT_MSG(&slot >= m_slots && &slot < m_slots + kSlots, "the slot is one of this ring's");
        return static_cast<int>(&slot - m_slots);
    }

private:
    Slot m_slots[kSlots];
    int m_index = 0;
};

}  // namespace QV
