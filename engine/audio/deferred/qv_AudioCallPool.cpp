/*
 * Hands out and takes back raw fixed-size slots by popping and pushing pointers on a per-block
 * stack; objects are neither built nor destroyed here. Allocation and freeing both walk the chain
 * from the first block, so earlier blocks are reused before later ones and the chain grows only at
 * its tail.
 */
#include "engine/audio/deferred/qv_AudioCallPool.h"

#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/system/memory/qv_Memory.h"


struct qv_AudioCallPool {
    struct Slot {
        alignas(16) unsigned char bytes[QV::SOUNDSYSTEM_DEFERRED::kQvAudioCallSlotSize];
    };
    Slot slots[kQvAudioCallPoolBlockSlots];
    void* free[kQvAudioCallPoolBlockSlots];
    int top;
    qv_AudioCallPool* next;

    void Fill() {
        // Filled in reverse so that slots come out in ascending order: free[511] is slot 0, popped
        // first, and free[0] is slot 511.
        for (int i = 0; i < kQvAudioCallPoolBlockSlots; ++i) free[i] = &slots[kQvAudioCallPoolBlockSlots - 1 - i];
        top = kQvAudioCallPoolBlockSlots - 1;
        next = nullptr;
    }
    bool Holds(const void* object) const {
        return object >= static_cast<const void*>(&slots[0]) &&
               object < static_cast<const void*>(&slots[kQvAudioCallPoolBlockSlots]);
    }
};

namespace {
// The first block: static storage, its free stack filled on first use.
qv_AudioCallPool g_firstBlock;
}  // namespace

qv_AudioCallPool* qv_AudioCallPool_Get() {
    static const bool filled = (g_firstBlock.Fill(), true);
    (void)filled;
    return &g_firstBlock;
}

void* qv_AudioCallPool_Alloc(qv_AudioCallPool* pool) {
    qv_AudioCallPool* block = pool;
    for (;;) {
        if (block->top >= 0) return block->free[block->top--];
        if (!block->next) {
            void* memory = qv_Mem_New(sizeof(qv_AudioCallPool), 0);
            auto* grown = static_cast<qv_AudioCallPool*>(memory);
            // The memory is raw and no constructor runs, so Fill must set the stack, top and next
            // before the block is linked.
            grown->Fill();
            block->next = grown;
        }
        block = block->next;
    }
}

bool qv_AudioCallPool_Free(qv_AudioCallPool* pool, void* object) {
    for (qv_AudioCallPool* block = pool; block; block = block->next) {
        if (!block->Holds(object)) continue;
        block->free[++block->top] = object;
        return true;
    }
    return false;
}

int qv_AudioCallPool_BlockCount(qv_AudioCallPool* pool) {
    int count = 0;
    for (qv_AudioCallPool* block = pool; block; block = block->next) ++count;
    return count;
}

int qv_AudioCallPool_TopIndex(qv_AudioCallPool* pool, int index) {
    qv_AudioCallPool* block = pool;
    for (int i = 0; i < index && block; ++i) block = block->next;
    // An index past the end of the chain also gives -1, the same as a full block.
    return block ? block->top : -1;
}
