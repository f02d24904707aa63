// The per-tick physics scratch.
#include "engine/physics/core/qv_PhysScratch.h"

#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <vector>

std::uint8_t*& g_qvPhysStepBufferA = qv_Physics_State().own.scratch.bufferA;
std::uint8_t*& g_qvPhysStepBufferB = qv_Physics_State().own.scratch.bufferB;
std::uint8_t*& g_qvPhysStepBufferC = qv_Physics_State().own.scratch.bufferC;

namespace {

constexpr std::size_t kBufferA = kQvPhysStepBufferAContacts * sizeof(qvPhysicsContact);
constexpr std::size_t kBufferSize = kBufferA + kQvPhysStepBufferB + kQvPhysStepBufferC + kQvPhysFirstChunk;

// The tick thread's physics buffer.
thread_local QV::CScratchBuffer t_buffer;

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

// Makes a heap chunk of at least size bytes current.
void NewChunk(std::size_t size) {
    const std::size_t bytes = size > kQvPhysFirstChunk ? size : kQvPhysFirstChunk;
    auto* chunk = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    if (!chunk) {
        g_current = g_end;
        return;
    }
    g_chunks.push_back(chunk);
    g_current = chunk;
    g_end = chunk + bytes;
}

}  // namespace

std::size_t qv_PhysScratch_BufferSize() { return kBufferSize; }

void qv_PhysScratch_Begin() {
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
