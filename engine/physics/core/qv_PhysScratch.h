// qv_PhysScratch: the per-tick scratch memory of the physics step.
//
// While a tick runs, one buffer from the tick thread's scratch block holds three fixed step buffers
// and the first chunk of a bump region:
//
//   | A: 300 contact records | B: 524,288 | C: 524,288 | first chunk: 16,384 |
//
// The step keeps its per-tick arrays in A, B and C; hierarchy records and joint rows are bumped from
// the region, which moves to engine-heap chunks when the first chunk is full. Nothing is freed one by
// one: the region is reset at the step's fixed points and everything goes at the end of the tick.
//
// A caller that wants n bytes calls Reserve(n) (which moves to a new chunk when n does not fit, and
// returns a pointer aligned for pointers), keeps the pointer, then calls Advance(n).
//
// The same pools can instead live on the engine heap (qv_PhysMemory_CreateHeapPools: the row array, two
// work areas and a base chunk of 131072 bytes, until qv_PhysMemory_DestroyHeapPools). Either way the small
// per-row blocks of constraint rows come from 64 size-class free lists (class n holds n 32-bit words) or,
// when the list is empty, from the bump region; a row gives its two blocks back with
// qv_PhysMemory_FreeRowBlocks. Classes 0 and 1 cannot hold the list link (a pointer) and classes of 64
// or more have no list: such blocks are dropped, they go with their chunk. The lists are emptied whenever
// chunks are freed and whenever the pools are set up, so no list ever hands out freed memory.
//
// Names: the per-step set-up and release are Begin and End, the chunk freeing FreeChunks; Reserve and
// Advance are the region's; the error hook is qv_Physics_SetErrorHook (qv_PhysError.h). A chunk that
// cannot be had is reported as error 6, "out of memory".
//
// Threads: one thread runs physics at a time; the buffer lives in that thread's scratch block, the
// pointers below are plain globals.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kQvPhysStepBufferB = 524288;
inline constexpr std::size_t kQvPhysStepBufferC = 524288;
inline constexpr std::size_t kQvPhysFirstChunk = 16384;
inline constexpr int kQvPhysStepBufferAContacts = 300;
// Advance rounds sizes up to this; Reserve aligns its pointer to pointers.
inline constexpr std::size_t kQvPhysScratchAdvanceAlign = 4;
// The heap pools' base chunk, the smallest chunk made later, the size classes with a free list, and the
// step of bump-allocated blocks (the engine heap's base alignment: a block's first word can hold the list
// link).
inline constexpr std::size_t kQvPhysHeapBaseChunk = 131072;
inline constexpr int kQvPhysBlockClasses = 64;
inline constexpr std::size_t kQvPhysBlockAlign = 16;

struct qvPhysicsContact;

std::size_t qv_PhysScratch_BufferSize();
void qv_PhysScratch_Begin();
void qv_PhysScratch_End();
void* qv_PhysScratch_Reserve(std::size_t size);
void qv_PhysScratch_Advance(std::size_t size);
void qv_PhysScratch_Reset();
void qv_PhysScratch_FreeChunks();
void qv_PhysScratch_CreateChunkList();
void qv_PhysScratch_DestroyChunkList();
// The region's state (tests and diagnostics).
std::uint8_t* qv_PhysScratch_Base();
std::uint8_t* qv_PhysScratch_Current();
std::uint8_t* qv_PhysScratch_Limit();
std::size_t qv_PhysScratch_ChunkCount();

// ---- Heap pools and per-row blocks ------------------------------------------------------------------

// The pools on the engine heap, in this order: the row array (300 rows), the first and second work area
// and the base chunk, which becomes the current chunk. A block the heap cannot give is reported (error 6,
// "out of memory") and left null.
void qv_PhysMemory_CreateHeapPools();
// Frees the base chunk, the second and first work areas and the row array, then the extra chunks; the
// region is left without a current chunk.
void qv_PhysMemory_DestroyHeapPools();
// Starts a new current chunk of size bytes, at least 16384, remembered in the chunk list.
void qv_PhysMemory_NewChunk(std::uint32_t size);
// A block of sizeClass 32-bit words: from its free list when one is there, else from the region (not
// cleared). Class 0 answers the current position without moving it. Null only when no chunk can be had.
void* qv_PhysMemory_TakeBlock(std::int32_t sizeClass);
// Gives the row's two blocks back (each to the list of its body's hierarchy row count) and clears both
// pointers, so a row freed twice lists its blocks once.
void qv_PhysMemory_FreeRowBlocks(qvPhysicsContact* row);
// The same for count consecutive rows; nothing for count <= 0.
void qv_PhysMemory_FreeRowArrayBlocks(qvPhysicsContact* rows, std::int32_t count);
// The head of a free list (tests and diagnostics); null when empty or out of range.
void* qv_PhysMemory_FreeListHead(std::int32_t sizeClass);
