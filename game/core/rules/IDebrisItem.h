// IDebrisItem / IDebrisObserver: what the race's debris manager (game/rules) sees of the loose pieces it
// files and of the vehicles that may be looking at them. Lower game libraries (vehicles, levels, peds)
// implement them; the manager sits above them in the library order, so the faces live here.
//
// A piece is named to its item by a key whose meaning belongs to the item (a lump, an index, ...). Keys are
// pointer-sized, so an item can key its pieces by their lumps.
//
// Every item takes a 32-bit number from a process-wide registry while it lives (DebrisItem_FromIndex): the
// replay records of a removal carry that number rather than the item's address, and a record that outlives
// its item finds nothing instead of freed memory.
//
// Threads: the game-update thread; the registry takes its own lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

using DebrisKey = std::uintptr_t;

class IDebrisItem {
public:
    IDebrisItem();
    IDebrisItem(const IDebrisItem&) = delete;
    IDebrisItem& operator=(const IDebrisItem&) = delete;

    // The piece is gone for good: the item deletes or parks it.
    virtual void Release(DebrisKey key) = 0;
    // Whether the piece may go now.
    virtual bool MayRemove(DebrisKey key) = 0;
    // Brings the piece back after a rewind of the dynamics world.
    virtual void Restore(DebrisKey key) = 0;
    // The piece's world position (x, y, z).
    virtual const float* GetPosition(DebrisKey key) = 0;
    // Bytes that let the action replay repeat the removal (at most 255); false: nothing to record.
    virtual bool Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) = 0;
    // The action replay repeats the removal, or takes it back.
    virtual void ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) = 0;
    virtual void ReplayBackwards(DebrisKey key) = 0;

    // The item's number in the registry.
    std::uint32_t GetRegistryIndex() const { return m_index; }

protected:
    virtual ~IDebrisItem();

private:
    std::uint32_t m_index;
};

// The living item of a registry number, or null.
IDebrisItem* DebrisItem_FromIndex(std::uint32_t index);

class IDebrisObserver {
public:
    // The observer's world matrix; its translation row is where it stands.
    virtual qvM34 GetDebrisObserverMatrix() = 0;

protected:
    ~IDebrisObserver() = default;
};
