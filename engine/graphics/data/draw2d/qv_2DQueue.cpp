// The 2D command pool and the list table.
#include "engine/graphics/data/draw2d/qv_2DQueue.h"

#include <algorithm>

#include "engine/graphics/data/draw2d/qv_2DQueueState.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/diag/qv_Assert.h"

// Collects 2D commands from many threads into pooled slots and chains them into ordered lists for
// the renderer to walk. A submission copies its command into a slot under the shared lock, and
// turns to the exclusive lock only when its list does not exist yet. The references a command
// holds travel with the copy, or are released when the command cannot be stored. The walk keeps
// the exclusive lock from its first list to its last, and finishing it ends the frame, which makes
// the slots and lists free for reuse.
qv2DCommand& qv2DCommand::operator=(const qv2DCommand& other) {
    if (this == &other) return *this;
    // The atomic link has no copy assignment of its own, so every field is copied by hand and a
    // new field must be added here too. Relaxed order is enough because a slot is not yet chained
    // when it is filled.
    next.store(other.next.load(std::memory_order_relaxed), std::memory_order_relaxed);
    kind = other.kind;
    // The pointers are copied without taking references: after a submission the slot owns them,
    // and the source command must not release them again.
    textureImage = other.textureImage;
    heldImage = other.heldImage;
    maskImage = other.maskImage;
    destination = other.destination;
    viewport = other.viewport;
    blend = other.blend;
    filterMode = other.filterMode;
    shaderOverride = other.shaderOverride;
    addressModeU = other.addressModeU;
    addressModeV = other.addressModeV;
    vertexData = other.vertexData;
    primitiveCount = other.primitiveCount;
    samplerSet = other.samplerSet;
    heldMask = other.heldMask;
    return *this;
}

void qv_2D_ReleaseCommandReferences(qv2DCommand* command) {
    QV_ASSERT_MSG(command, "qv_2D_ReleaseCommandReferences needs its command");
    if (command->heldImage) {
        qv_Image_Release(command->heldImage);
    } else if (command->textureImage) {
        qv_Image_Release(command->textureImage);
    }
    if (command->heldMask) qv_Image_Release(command->heldMask);
    // Clearing the pointers makes a second call on the same command harmless.
    command->heldImage = nullptr;
    command->textureImage = nullptr;
    command->heldMask = nullptr;
}

void qv_2D_InitCommand(qv2DCommand* command) {
    QV_ASSERT_MSG(command, "qv_2D_InitCommand needs its command");
    const qv2DThreadState& state = qv_2D_GetThreadState();
    command->next.store(nullptr, std::memory_order_relaxed);
    command->kind = 0;
    command->textureImage = nullptr;
    command->heldImage = nullptr;
    command->maskImage = nullptr;
    command->destination = nullptr;
    command->viewport = nullptr;
    command->blend = 0;
    // These settings are read now, so a later change to the thread's state does not affect a
    // command already initialised.
    command->filterMode = state.filterMode;
    command->shaderOverride = state.shaderOverride;
    command->addressModeU = state.addressModeU;
    command->addressModeV = state.addressModeV;
    command->vertexData = nullptr;
    command->primitiveCount = 0;
    command->samplerSet = nullptr;
    command->heldMask = nullptr;
}

void qv_2D_FillEmptyCommands(qv2DCommand* slots, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) qv_2D_InitCommand(&slots[i]);
}

void qv_2D_AppendToList(qv2DList* list, qv2DCommand* slot) {
    QV_ASSERT_MSG(slot, "qv_2D_AppendToList needs its slot");
    if (slot->next.load(std::memory_order_relaxed) != nullptr) return;
    for (;;) {
        // Appending takes two steps: link the slot behind the last one, then move last to it. A
        // thread that arrives between them finds last->next taken and goes round until last has
        // moved.
        qv2DCommand* last = list->last.load(std::memory_order_acquire);
        if (last) {
            qv2DCommand* expected = nullptr;
            // Another thread may have linked its own slot behind last first: then last is stale.
            if (!last->next.compare_exchange_strong(expected, slot, std::memory_order_acq_rel) && expected != slot) continue;
        }
        // On an empty list this exchange picks the first slot. If A and B both see null and A
        // wins, B goes round again, finds A as last and links behind it.
        if (list->last.compare_exchange_strong(last, slot, std::memory_order_acq_rel)) {
            if (!last) {
                qv2DCommand* none = nullptr;
                // For a moment last is set while first is still null. The walk cannot see this,
                // because it needs the exclusive lock and appending threads hold the lock too.
                list->first.compare_exchange_strong(none, slot, std::memory_order_acq_rel);
            }
            return;
        }
    }
}

int qv_2D_Submit(QV::Viewport* viewport, qv2DCommand* command) {
    QV_ASSERT(command != nullptr);
    if (!qv_Graphics_Is2DAvailable()) {
        qv_2D_ReleaseCommandReferences(command);
        return kQv2DSubmit_Stored;
    }
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    {
        qvRWSpinLockReadGuard shared(state.lock);
        if (qv2DList* list = state.Find(viewport)) {
            qv2DCommand* slot = state.TakeSlot();
            if (!slot) {
                // The lock is given up first, so that the images are released outside it.
                shared.Release();
                qv_2D_ReleaseCommandReferences(command);
                return kQv2DSubmit_PoolFull;
            }
            *slot = *command;
            // qv_2D_AppendToList ignores a slot whose link is set, so a link copied from the
            // command would leave the slot out of the list.
            slot->next.store(nullptr, std::memory_order_relaxed);
            qv_2D_AppendToList(list, slot);
            return kQv2DSubmit_Stored;
        }
    }
    // The first command of a list this frame: the slot is taken under the exclusive lock too, so that a
    // frame end cannot come between taking it and filling it.
    qvRWSpinLockWriteGuard exclusive(state.lock);
    qv2DCommand* slot = state.TakeSlot();
    if (!slot) {
        exclusive.Release();
        qv_2D_ReleaseCommandReferences(command);
        return kQv2DSubmit_PoolFull;
    }
    // Looked up again because another thread may have added the list between the two locks; a
    // second entry for the same viewport would split its commands.
    qv2DList* list = state.Find(viewport);
    if (!list) list = state.Append(viewport);
    *slot = *command;
    slot->next.store(nullptr, std::memory_order_relaxed);
    qv_2D_AppendToList(list, slot);
    return kQv2DSubmit_Stored;
}

int qv_2D_SubmitToCurrent(qv2DCommand* command) { return qv_2D_Submit(qv_2D_GetTarget(), command); }

void qv_2D_EndFrame() {
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    qvRWSpinLockWriteGuard exclusive(state.lock);
    // The counter also counts dropped commands, so it can exceed the number of slots and shows how
    // many the frame wanted.
    const std::uint32_t attempted = state.pool.used.exchange(0, std::memory_order_relaxed);
    // The pool grows after a frame that overflowed it (qv_2D_GrowPool): by the larger of 256 and the
    // commands attempted, while the new size stays below 4096.
    if (state.pool.overflow.load(std::memory_order_relaxed)) {
        const std::size_t size = state.pool.slots.size();
        // With 1024 slots and 1500 commands attempted the pool grows to 2524. If 3000 are
        // attempted next, 5524 is over the limit and the size stays at 2524.
        const std::size_t grown = size + std::max<std::size_t>(kQv2DPoolGrowthMinimum, attempted);
        if (grown < kQv2DPoolLimit) {
            qv2DCommand empty;
            qv_2D_InitCommand(&empty);
            state.GrowSlots(grown, empty);
        }
        state.pool.overflow.store(false, std::memory_order_relaxed);
    }
    // The entries stay allocated and qv2DQueueState::Append resets their links on reuse. No
    // references are released here, so the commands must have been dealt with before the frame
    // ends.
    state.table.count = 0;
}

// The walk holds the table's exclusive lock from the first entry until it ends, across calls, which the
// analysis cannot follow.
qv2DList* qv_2D_BeginLists(qv2DListIterator* iterator) QV_NO_THREAD_SAFETY_ANALYSIS {
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    iterator->index = 0;
    iterator->list = nullptr;
    iterator->locked = false;
    state.lock.WriteLock();
    // An empty table ends the walk at once, with the lock released and the frame not ended.
    if (state.table.count == 0) {
        state.lock.WriteUnlock();
        return nullptr;
    }
    iterator->locked = true;
    iterator->list = state.table.entries[0].get();
    return iterator->list;
}

qv2DList* qv_2D_AdvanceList(qv2DListIterator* iterator) QV_NO_THREAD_SAFETY_ANALYSIS {
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    if (!iterator->locked) return nullptr;
    ++iterator->index;
    // The count is read afresh at each step, so a list the rendering thread adds during the walk
    // is visited as well.
    if (iterator->index < state.table.count) {
        iterator->list = state.table.entries[iterator->index].get();
        return iterator->list;
    }
    iterator->list = nullptr;
    // The frame ends while the walk still holds the lock, which the writer may re-enter. Unlocking
    // first would let another thread queue a command that the reset then discards.
    qv_2D_EndFrame();
    iterator->locked = false;
    state.lock.WriteUnlock();
    return nullptr;
}

void qv_2D_EndLists(qv2DListIterator* iterator) QV_NO_THREAD_SAFETY_ANALYSIS {
    // Does nothing after a walk that ran to its end. After an early stop the lists remain, and the
    // next walk starts again from the first.
    if (!iterator->locked) return;
    iterator->locked = false;
    iterator->list = nullptr;
    qv_GraphicsData_2DQueueState().lock.WriteUnlock();
}

// The caller holds the lock (the renderer's walk); the analysis cannot see it.
qv2DList* qv_2D_NextList(const qv2DList* entry) QV_NO_THREAD_SAFETY_ANALYSIS {
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    // Writing i + 1 < count avoids an unsigned wrap when the table is empty. The last entry and an
    // unknown one both give null.
    for (std::size_t i = 0; i + 1 < state.table.count; ++i) {
        if (state.table.entries[i].get() == entry) return state.table.entries[i + 1].get();
    }
    return nullptr;
}

// The table and the pool are handed out to the renderer, which holds the lock while it reads them.
qv2DListTable* qv_2D_GetListTable() QV_NO_THREAD_SAFETY_ANALYSIS { return &qv_GraphicsData_2DQueueState().table; }
qv2DCommandPool* qv_2D_GetPool() QV_NO_THREAD_SAFETY_ANALYSIS { return &qv_GraphicsData_2DQueueState().pool; }
qvRWSpinLock& qv_2D_LockListTable() { return qv_GraphicsData_2DQueueState().lock; }

void qv_2D_CreateListTable() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv2DListTable& table = qv_GraphicsData_2DQueueState().table;
    table.count = 0;
    table.entries.reserve(kQv2DListTableInitialRoom);
}

void qv_2D_InitPool(const qv2DCommand& templateCommand) QV_NO_THREAD_SAFETY_ANALYSIS {
    // Only newly added slots receive the template; a pool that already has this many is left as it
    // is.
    qv_GraphicsData_2DQueueState().GrowSlots(kQv2DPoolInitialSlots, templateCommand);
}

void qv_2D_Reset() {
    qv2DQueueState& state = qv_GraphicsData_2DQueueState();
    qvRWSpinLockWriteGuard exclusive(state.lock);
    // Must come before Init, which clears the lists and slots through which the held references
    // are reached.
    state.ReleaseQueued();
    state.Init();
}
