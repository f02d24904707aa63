// The 2D queue's part of the graphics data library's record (qvGraphicsDataState::draw2d): the command
// pool, the list table and the lock that guards both (qv_2DQueue.h says what it covers). Only the 2D
// queue's source uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {
class Viewport;
}

// The pool, the table and the lock that guards both (see the header on what it covers).
struct qv2DQueueState {
    qvRWSpinLock lock;
    qv2DCommandPool pool QV_GUARDED_BY(lock);
    qv2DListTable table QV_GUARDED_BY(lock);
    // The engine frame a fade that is waited for runs each turn (null: none); the graphics data record
    // fills it with its frame update when it is made.
    void (*runFrame)(bool withMovies) = nullptr;

    qv2DQueueState() {
        qvRWSpinLockWriteGuard hold(lock);
        Init();
    }
    void Init() QV_REQUIRES(lock) {
        table.entries.clear();
        table.entries.reserve(kQv2DListTableInitialRoom);
        table.count = 0;
        pool.slots.clear();
        pool.slots.shrink_to_fit();
        pool.used.store(0, std::memory_order_relaxed);
        pool.overflow.store(false, std::memory_order_relaxed);
        qv2DCommand empty;
        qv_2D_InitCommand(&empty);
        GrowSlots(kQv2DPoolInitialSlots, empty);
    }
    // Raises the capacity by a quarter plus 4 at a time until it holds size slots, then fills the new
    // slots with the template.
    void GrowSlots(std::size_t size, const qv2DCommand& templateCommand) QV_REQUIRES(lock) {
        std::size_t capacity = pool.slots.capacity();
        while (capacity < size) capacity += capacity / 4 + 4;
        pool.slots.reserve(capacity);
        if (pool.slots.size() < size) pool.slots.resize(size, templateCommand);
    }
    // The entry of the viewport, or null: a viewport's first entry; for the screen only the last entry,
    // when it is a screen entry.
    qv2DList* Find(QV::Viewport* viewport) QV_REQUIRES_SHARED(lock) {
        const std::size_t count = table.count;
        if (!viewport) {
            if (count == 0) return nullptr;
            qv2DList* last = table.entries[count - 1].get();
            return last->viewport == nullptr ? last : nullptr;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (table.entries[i]->viewport == viewport) return table.entries[i].get();
        }
        return nullptr;
    }
    qv2DList* Append(QV::Viewport* viewport) QV_REQUIRES(lock) {
        if (table.count == table.entries.size()) table.entries.push_back(std::make_unique<qv2DList>());
        qv2DList* entry = table.entries[table.count++].get();
        entry->viewport = viewport;
        entry->first.store(nullptr, std::memory_order_relaxed);
        entry->last.store(nullptr, std::memory_order_relaxed);
        return entry;
    }
    // Takes the next slot for this frame; null (and the overflow flag set) when the pool is full.
    qv2DCommand* TakeSlot() QV_REQUIRES_SHARED(lock) {
        const std::uint32_t index = pool.used.fetch_add(1, std::memory_order_relaxed);
        if (index >= pool.slots.size()) {
            if (!pool.overflow.load(std::memory_order_relaxed)) pool.overflow.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        return &pool.slots[index];
    }
    // Releases what the queued commands of this frame hold.
    void ReleaseQueued() QV_REQUIRES(lock) {
        for (std::size_t i = 0; i < table.count; ++i) {
            for (qv2DCommand* c = table.entries[i]->first.load(std::memory_order_acquire); c;
                 c = c->next.load(std::memory_order_acquire)) {
                qv_2D_ReleaseCommandReferences(c);
            }
        }
    }
};

// The 2D queue's part of the graphics data record (defined with the record, so that the queue does not
// include it).
qv2DQueueState& qv_GraphicsData_2DQueueState();
