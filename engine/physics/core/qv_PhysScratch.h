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

// The step buffers (null outside a tick).
extern std::uint8_t*& g_qvPhysStepBufferA;
extern std::uint8_t*& g_qvPhysStepBufferB;
extern std::uint8_t*& g_qvPhysStepBufferC;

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
