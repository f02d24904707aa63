// The circular container's ring and its slots' storage.
#include "engine/system/containers/qv_CircularContainer.h"

#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace QV {

void CircularContainer::Slot::Push(const Element& element) {
    if (m_count == m_capacity) {
        const std::uint32_t capacity = m_capacity ? m_capacity * 2 : 16;
        auto* grown = static_cast<Element*>(qv_Mem_Alloc(sizeof(Element) * capacity, 0));
        if (!grown) throw std::bad_alloc();
        if (m_count) std::memcpy(grown, m_data, sizeof(Element) * m_count);
        qv_Mem_FreeIfSet(m_data);
        m_data = grown;
        m_capacity = capacity;
    }
    m_data[m_count++] = element;
}

void CircularContainer::Slot::Release() {
    qv_Mem_FreeIfSet(m_data);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

int CircularContainer::Advance() {
    m_index = (m_index + 1) % kSlots;
    return m_index;
}

CircularContainer::Slot& CircularContainer::At(int offset) {
    if (offset <= -kSlots || offset >= kSlots)
        throw std::out_of_range("QV::CircularContainer: more than one round has not been allowed.");
    return m_slots[(m_index + offset + kSlots) % kSlots];
}

}  // namespace QV
