// Per-draw constant buffers without a device allocation per draw.
//
// QV::Graphics::InstanceBufferPool: the 128-byte "InstanceData" constant block of every plain (not
// instanced) draw lives in a slot of this pool. A slot remembers the object it was last given to and the
// frame it was last used in, and the object remembers its slot: an object drawn every frame keeps its slot,
// and so its uploaded data, for as long as it keeps being drawn. A slot not used this frame may be given to
// another object. When every slot is in use this frame the pool grows by the golden ratio.
//
// QV::Graphics::ForwardLightCache: the constant buffers of one forward-lit draw, keyed by the renderer slot
// indices of the up to four lights of its light group and of the lit lump (-1 for each absent one). Keys
// order word by word as unsigned values, so -1 sorts after every real index. An entry not used this frame
// is recycled (its buffers handed to the new key), so the cache grows only to the largest number of keys
// one frame draws.
//
// Both only grow, and live with the renderer. Threads: the thread that builds and submits the renderer's
// draws (it holds the graphics-device lock).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"

namespace QV::Graphics {

class RenderDevice;

inline constexpr std::uint32_t kQvInstanceBufferBytes = 128;
inline constexpr std::uint32_t kQvInstanceBufferSlots = 10000;

class InstanceBufferPool {
public:
    InstanceBufferPool() = default;
    ~InstanceBufferPool() { Clear(); }
    InstanceBufferPool(const InstanceBufferPool&) = delete;
    InstanceBufferPool& operator=(const InstanceBufferPool&) = delete;

    // Makes `slots` slots, each with a new 128-byte buffer of the device, no owner and stamp 0 (what the
    // pool held first is released).
    void Create(RenderDevice* device, std::uint32_t slots = kQvInstanceBufferSlots);
    // The object's holder: its remembered slot when the object still owns it, else the first slot from the
    // cursor on (then from the start) not used in this frame, else a new slot of the grown pool. The slot is
    // stamped, given to the object and remembered in `slot`. A pool without slots returns an empty holder.
    const ConstantBuffer& AcquireInstanceBuffer(const void* owner, std::int32_t& slot, std::uint16_t frame);
    // True, and the slot stamped with the frame, when the object still owns the slot.
    bool TouchInstanceBuffer(const void* owner, std::int32_t slot, std::uint16_t frame);
    // The holder of a slot (an empty one outside the pool).
    const ConstantBuffer& GetBuffer(std::int32_t slot) const;
    std::size_t GetCapacity() const { return m_slots.size(); }
    void Clear();

private:
    struct Slot {
        ConstantBuffer buffer;
        const void* owner = nullptr;
        std::uint16_t stamp = 0;
    };
    bool Owns(const void* owner, std::int32_t slot) const {
        return slot >= 0 && static_cast<std::size_t>(slot) < m_slots.size() && m_slots[static_cast<std::size_t>(slot)].owner == owner;
    }
    std::vector<Slot> m_slots;
    std::size_t m_cursor = 0;
    RenderDevice* m_device = nullptr;
};

// The five words of a forward-light key: the lights' slot indices in the group's order, then the lump's.
using ForwardLightKey = std::array<std::int32_t, 5>;

struct ForwardLightEntry {
    ConstantBuffer shadowMatrices;  // 1024 bytes: up to sixteen 4 x 4 matrices
    ConstantBuffer lights;          // 464 bytes: "PSLightData"
    std::uint16_t age = 0;          // the frame counter when last used
};

class ForwardLightCache {
public:
    ForwardLightCache() = default;
    ~ForwardLightCache() { Clear(); }
    ForwardLightCache(const ForwardLightCache&) = delete;
    ForwardLightCache& operator=(const ForwardLightCache&) = delete;

    // The entry of the key, aged to the frame; a new key takes the buffers of the entry with the smallest age
    // below the frame (the first in key order on ties), or none when every entry was used this frame. The
    // caller makes the buffers the entry lacks. The entry stays valid until the next FindOrRecycle.
    ForwardLightEntry& FindOrRecycle(const ForwardLightKey& key, std::uint16_t frame);
    // The entry, or null.
    ForwardLightEntry* Find(const ForwardLightKey& key);
    std::size_t GetSize() const { return m_entries.size(); }
    void Clear();

private:
    struct Less {
        bool operator()(const ForwardLightKey& a, const ForwardLightKey& b) const {
            for (std::size_t i = 0; i < a.size(); ++i) {
                const auto x = static_cast<std::uint32_t>(a[i]);
                const auto y = static_cast<std::uint32_t>(b[i]);
                if (x != y) return x < y;
            }
            return false;
        }
    };
    std::map<ForwardLightKey, ForwardLightEntry, Less> m_entries;
};

}  // namespace QV::Graphics
