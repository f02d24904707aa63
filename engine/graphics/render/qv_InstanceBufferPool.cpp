/*
 * Hands out constant buffers that are reused from frame to frame, using frame stamps to tell which
 * ones are still in use. The pool finds a slot by the owner and index the caller passes back, and
 * otherwise searches for one not stamped this frame. The light cache looks its entries up by key
 * and moves the buffers of the least recently used one to a new key. In both, a buffer marked with
 * the current frame is not given to anyone else during that frame.
 */
#include "engine/graphics/render/qv_InstanceBufferPool.h"

#include <algorithm>

#include "engine/graphics/device/qv_RenderDevice.h"

namespace QV::Graphics {

namespace {
const ConstantBuffer kEmpty{};
}

void InstanceBufferPool::Create(RenderDevice* device, std::uint32_t slots) {
    // Emptying first makes the resize build every slot afresh, without old owners or stamps.
    Clear();
    m_device = device;
    m_slots.resize(slots);
    for (Slot& slot : m_slots) slot.buffer = CreateConstantBuffer(device, kQvInstanceBufferBytes);
}

const ConstantBuffer& InstanceBufferPool::AcquireInstanceBuffer(const void* owner, std::int32_t& slot, std::uint16_t frame) {
    if (m_slots.empty()) return kEmpty;
    // The slot count doubles as "none found yet", and both searches stop as soon as taken differs
    // from it.
    std::size_t taken = m_slots.size();
    if (Owns(owner, slot)) {
        taken = static_cast<std::size_t>(slot);
    } else {
        for (std::size_t i = m_cursor; i < m_slots.size() && taken == m_slots.size(); ++i)
            if (m_slots[i].stamp != frame) taken = i;
        // Wraps round to the slots before the cursor, so each slot is looked at once before the
        // pool grows.
        for (std::size_t i = 0; i < m_cursor && taken == m_slots.size(); ++i)
            if (m_slots[i].stamp != frame) taken = i;
        if (taken == m_slots.size()) {
            const std::size_t capacity = m_slots.size();
            // 10000 slots become 16180. A single slot would stay at 1 by the integer division, so
            // capacity + 1 makes it 2. The resize can move the slots, so holder references
            // returned earlier must not be used after it.
            const std::size_t grown = std::max(capacity + 1, capacity * 16180 / 10000);
            m_slots.resize(grown);
            for (std::size_t i = capacity; i < grown; ++i) m_slots[i].buffer = CreateConstantBuffer(m_device, kQvInstanceBufferBytes);
            taken = capacity;
        }
        // The cursor stays on the slot just taken; its new stamp makes the next search in this
        // frame step past it.
        m_cursor = taken;
    }
    Slot& chosen = m_slots[taken];
    chosen.stamp = frame;
    chosen.owner = owner;
    slot = static_cast<std::int32_t>(taken);
    return chosen.buffer;
}

bool InstanceBufferPool::TouchInstanceBuffer(const void* owner, std::int32_t slot, std::uint16_t frame) {
    // Fails once the slot has gone to another object; the caller then needs AcquireInstanceBuffer
    // to get one again.
    if (!Owns(owner, slot)) return false;
    m_slots[static_cast<std::size_t>(slot)].stamp = frame;
    return true;
}

const ConstantBuffer& InstanceBufferPool::GetBuffer(std::int32_t slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size()) return kEmpty;
    return m_slots[static_cast<std::size_t>(slot)].buffer;
}

void InstanceBufferPool::Clear() {
    for (Slot& slot : m_slots) slot.buffer.Release();
    m_slots.clear();
    m_cursor = 0;
}

ForwardLightEntry& ForwardLightCache::FindOrRecycle(const ForwardLightKey& key, std::uint16_t frame) {
    if (auto found = m_entries.find(key); found != m_entries.end()) {
        found->second.age = frame;
        return found->second;
    }
    ForwardLightEntry fresh;
    auto oldest = m_entries.end();
    // With frame 10 and ages 10, 7 and 9, the entry aged 7 is taken. The strict comparison keeps
    // the first of equal ages.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second.age < frame && (oldest == m_entries.end() || it->second.age < oldest->second.age)) oldest = it;
    if (oldest != m_entries.end()) {
        // The holders move with their references: the recycled entry leaves nothing to release.
        fresh.shadowMatrices = oldest->second.shadowMatrices;
        fresh.lights = oldest->second.lights;
        m_entries.erase(oldest);
    }
    fresh.age = frame;
    return m_entries.emplace(key, fresh).first->second;
}

ForwardLightEntry* ForwardLightCache::Find(const ForwardLightKey& key) {
    auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

void ForwardLightCache::Clear() {
    for (auto& [key, entry] : m_entries) {
        entry.shadowMatrices.Release();
        entry.lights.Release();
    }
    m_entries.clear();
}

}  // namespace QV::Graphics
