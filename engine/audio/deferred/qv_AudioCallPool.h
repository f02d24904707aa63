// The pool of call slots: a chain of blocks of 512 slots of kQvAudioCallSlotSize bytes, each with a stack
// of its free slots. The first block is static; further ones come from the engine heap when every earlier
// block is full, and stay for the life of the process. Guarded by the audio queue lock.
#pragma once

#include <cstddef>

inline constexpr int kQvAudioCallPoolBlockSlots = 512;

struct qv_AudioCallPool;

// The process's pool.
qv_AudioCallPool* qv_AudioCallPool_Get();
// A free slot; the chain grows when full. Under the queue lock.
void* qv_AudioCallPool_Alloc(qv_AudioCallPool* pool);
// Pushes the slot back on the free stack of the block that holds it; false when no block does.
bool qv_AudioCallPool_Free(qv_AudioCallPool* pool, void* object);
// Diagnostics: the number of blocks and a block's top free index (511 when empty, -1 when full).
int qv_AudioCallPool_BlockCount(qv_AudioCallPool* pool);
int qv_AudioCallPool_TopIndex(qv_AudioCallPool* pool, int block);
