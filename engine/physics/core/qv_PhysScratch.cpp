// The per-tick physics scratch.
#include "engine/physics/core/qv_PhysScratch.h"

#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <cstring>
#include <vector>

std::uint8_t*& g_qvPhysStepBufferA = qv_Physics_State().own.scratch.bufferA;
std::uint8_t*& g_qvPhysStepBufferB = qv_Physics_State().own.scratch.bufferB;
std::uint8_t*& g_qvPhysStepBufferC = qv_Physics_State().own.scratch.bufferC;

namespace {

constexpr std::size_t kBufferA = kQvPhysStepBufferAContacts * sizeof(qvPhysicsContact);
constexpr std::size_t kBufferSize = kBufferA + kQvPhysStepBufferB + kQvPhysStepBufferC + kQvPhysFirstChunk;

// The tick thread's physics buffer.
thread_local QV::CScratchBuffer t_buffer;

qvScratchState& g_scratch = qv_Physics_State().own.scratch;
std::uint8_t*& g_base = qv_Physics_State().own.scratch.base;
std::uint8_t*& g_current = qv_Physics_State().own.scratch.current;
std::uint8_t*& g_end = qv_Physics_State().own.scratch.end;
std::size_t& g_firstChunkSize = qv_Physics_State().own.scratch.firstChunkSize;
// The heap chunks of this tick (the list exists between dynamics start-up and shut-down; a chunk taken
// outside that is still remembered and freed).
std::vector<void*>& g_chunks = qv_Physics_State().own.scratch.chunks;

std::uint8_t* Carve(std::size_t* offset, std::size_t size) {
    if (!t_buffer.Data() || *offset + size > t_buffer.Size()) return nullptr;
    std::uint8_t* piece = static_cast<std::uint8_t*>(t_buffer.Data()) + *offset;
    *offset += size;
    return piece;
}

std::uint8_t* AlignUp(std::uint8_t* at, std::size_t alignment) {
    const auto bits = reinterpret_cast<std::uintptr_t>(at);
    return reinterpret_cast<std::uint8_t*>((bits + alignment - 1) & ~(alignment - 1));
}

constexpr const char* kOutOfMemory = "out of memory";

// Makes a heap chunk of at least size bytes current. A chunk the heap cannot give is reported; the region
// then stays full.
void NewChunk(std::size_t size) {
    const std::size_t bytes = size > kQvPhysFirstChunk ? size : kQvPhysFirstChunk;
    auto* chunk = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    if (!chunk) {
        g_current = g_end;
        qv_Physics_Error(kQvPhysErrScratch, kOutOfMemory);
        return;
    }
    g_chunks.push_back(chunk);
    g_current = chunk;
    g_end = chunk + bytes;
}

void EmptyFreeLists() {
    for (void*& head : g_scratch.freeLists) head = nullptr;
}

// The list link lives in a block's first word; blocks are only 4-byte aligned for their own use.
void* NextOf(void* block) {
    void* next = nullptr;
    std::memcpy(&next, block, sizeof next);
    return next;
}
void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// A class with a list: one that can hold the link.
bool Pooled(std::int32_t sizeClass) {
    return sizeClass >= 0 && sizeClass < kQvPhysBlockClasses && static_cast<std::size_t>(sizeClass) * 4 >= sizeof(void*);
}

// The row count of the body's jointed hierarchy (its root's).
std::int32_t RowClassOf(const qvPhysicsObject* body) {
    if (!body) return kQvPhysBlockClasses;
    while (body->activeParent) body = body->activeParent;
    return body->jointRowCount;
}

void GiveBack(void*& block, const qvPhysicsObject* body) {
    if (!block) return;
    const std::int32_t sizeClass = RowClassOf(body);
    if (Pooled(sizeClass)) {
        SetNext(block, g_scratch.freeLists[sizeClass]);
        g_scratch.freeLists[sizeClass] = block;
    }
    block = nullptr;
}

void* HeapBlock(std::size_t size) {
    void* block = qv_Mem_Alloc(size, 0);
    if (!block) qv_Physics_Error(kQvPhysErrScratch, kOutOfMemory);
    return block;
}

}  // namespace

std::size_t qv_PhysScratch_BufferSize() { return kBufferSize; }

void qv_PhysScratch_Begin() {
    EmptyFreeLists();
    t_buffer = QV::CScratchBuffer(kBufferSize);
    std::size_t offset = 0;
    g_qvPhysStepBufferA = Carve(&offset, kBufferA);
    g_qvPhysStepBufferB = Carve(&offset, kQvPhysStepBufferB);
    g_qvPhysStepBufferC = Carve(&offset, kQvPhysStepBufferC);
    g_base = Carve(&offset, kQvPhysFirstChunk);
    g_firstChunkSize = g_base ? kQvPhysFirstChunk : 0;
    g_current = g_base;
    g_end = g_base ? g_base + kQvPhysFirstChunk : nullptr;
}

void qv_PhysScratch_End() {
    g_base = g_current = g_end = nullptr;
    g_qvPhysStepBufferA = g_qvPhysStepBufferB = g_qvPhysStepBufferC = nullptr;
    t_buffer.Release();
    qv_PhysScratch_FreeChunks();
}

void* qv_PhysScratch_Reserve(std::size_t size) {
    std::uint8_t* at = g_current ? AlignUp(g_current, alignof(void*)) : nullptr;
    if (at && at <= g_end && size <= static_cast<std::size_t>(g_end - at)) {
        g_current = at;
        return g_current;
    }
    NewChunk(size);
    return g_current;
}

void qv_PhysScratch_Advance(std::size_t size) {
    const std::size_t n = (size + kQvPhysScratchAdvanceAlign - 1) & ~(kQvPhysScratchAdvanceAlign - 1);
    if (!g_current || n > static_cast<std::size_t>(g_end - g_current)) {
        qv_Physics_Error(kQvPhysErrScratch, nullptr);
        // The bytes past the end are not the caller's: move on to a chunk that holds them instead.
        NewChunk(n);
        if (n > static_cast<std::size_t>(g_end - g_current)) return;
    }
    g_current += n;
}

void qv_PhysScratch_Reset() {
    g_current = g_base;
    g_end = g_base ? g_base + g_firstChunkSize : nullptr;
}

void qv_PhysScratch_FreeChunks() {
    // Blocks on the lists may live in the chunks that go.
    EmptyFreeLists();
    if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) {
        for (void* chunk : g_chunks) qv_Mem_Free(chunk);
    }
    g_chunks.clear();
}

void qv_PhysScratch_CreateChunkList() { g_chunks.reserve(8); }

void qv_PhysScratch_DestroyChunkList() {
    qv_PhysScratch_FreeChunks();
    g_chunks.shrink_to_fit();
}

std::uint8_t* qv_PhysScratch_Base() { return g_base; }
std::uint8_t* qv_PhysScratch_Current() { return g_current; }
std::uint8_t* qv_PhysScratch_Limit() { return g_end; }
std::size_t qv_PhysScratch_ChunkCount() { return g_chunks.size(); }

void qv_PhysMemory_CreateHeapPools() {
    EmptyFreeLists();
    g_scratch.heapRows = HeapBlock(kBufferA);
    g_scratch.heapWorkB = HeapBlock(kQvPhysStepBufferB);
    g_scratch.heapWorkC = HeapBlock(kQvPhysStepBufferC);
    g_scratch.heapBase = HeapBlock(kQvPhysHeapBaseChunk);
    g_qvPhysStepBufferA = static_cast<std::uint8_t*>(g_scratch.heapRows);
    g_qvPhysStepBufferB = static_cast<std::uint8_t*>(g_scratch.heapWorkB);
    g_qvPhysStepBufferC = static_cast<std::uint8_t*>(g_scratch.heapWorkC);
    g_base = static_cast<std::uint8_t*>(g_scratch.heapBase);
    g_firstChunkSize = g_base ? kQvPhysHeapBaseChunk : 0;
    g_current = g_base;
    g_end = g_base ? g_base + kQvPhysHeapBaseChunk : nullptr;
}

void qv_PhysMemory_DestroyHeapPools() {
    for (void** block : {&g_scratch.heapBase, &g_scratch.heapWorkC, &g_scratch.heapWorkB, &g_scratch.heapRows}) {
        if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) qv_Mem_Free(*block);
        *block = nullptr;
    }
    g_qvPhysStepBufferA = g_qvPhysStepBufferB = g_qvPhysStepBufferC = nullptr;
    // Left pointing into the freed base chunk, the region would hand it out again.
    g_base = g_current = g_end = nullptr;
    g_firstChunkSize = 0;
    qv_PhysScratch_FreeChunks();
}

void qv_PhysMemory_NewChunk(std::uint32_t size) { NewChunk(size); }

void* qv_PhysMemory_TakeBlock(std::int32_t sizeClass) {
    if (sizeClass >= 0 && sizeClass < kQvPhysBlockClasses && g_scratch.freeLists[sizeClass]) {
        void* block = g_scratch.freeLists[sizeClass];
        g_scratch.freeLists[sizeClass] = NextOf(block);
        return block;
    }
    const std::size_t words = sizeClass > 0 ? static_cast<std::size_t>(sizeClass) : 0;
    const std::size_t bytes = (words * 4 + kQvPhysBlockAlign - 1) & ~(kQvPhysBlockAlign - 1);
    void* at = qv_PhysScratch_Reserve(bytes);
    if (!at || bytes > static_cast<std::size_t>(g_end - static_cast<std::uint8_t*>(at))) return nullptr;
    qv_PhysScratch_Advance(bytes);
    return at;
}

void qv_PhysMemory_FreeRowBlocks(qvPhysicsContact* row) {
    GiveBack(row->blockA, row->bodyA);
    GiveBack(row->blockB, row->bodyB);
}

void qv_PhysMemory_FreeRowArrayBlocks(qvPhysicsContact* rows, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) qv_PhysMemory_FreeRowBlocks(&rows[i]);
}

void* qv_PhysMemory_FreeListHead(std::int32_t sizeClass) {
    return sizeClass >= 0 && sizeClass < kQvPhysBlockClasses ? g_scratch.freeLists[sizeClass] : nullptr;
}
