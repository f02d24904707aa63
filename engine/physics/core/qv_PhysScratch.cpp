// The per-tick physics scratch.
#include "engine/physics/core/qv_PhysScratch.h"

#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBufferA = kQvPhysStepBufferAContacts * sizeof(qvPhysicsContact);
// One allocation covers all four pieces. Begin must carve them with these same sizes, or the last
// piece no longer fits.
constexpr std::size_t kBufferSize = kBufferA + kQvPhysStepBufferB + kQvPhysStepBufferC + kQvPhysFirstChunk;

// The tick thread's physics buffer.
thread_local QV::CScratchBuffer t_buffer;

// The heap chunks of this tick (the list exists between dynamics start-up and shut-down; a chunk taken
// outside that is still remembered and freed).

std::uint8_t* Carve(std::size_t* offset, std::size_t size) {
    // A piece that does not fit answers null and leaves the offset where it was. Without a buffer
    // all four pieces come out null, and the region starts empty, so the first Reserve turns to
    // the heap.
    if (!t_buffer.Data() || *offset + size > t_buffer.Size()) return nullptr;
    std::uint8_t* piece = static_cast<std::uint8_t*>(t_buffer.Data()) + *offset;
    *offset += size;
    return piece;
}

std::uint8_t* AlignUp(std::uint8_t* at, std::size_t alignment) {
    const auto bits = reinterpret_cast<std::uintptr_t>(at);
    // The mask works only for alignments that are powers of two. With 8, address 0x1003 becomes
    // 0x1008 and 0x1008 stays.
    return reinterpret_cast<std::uint8_t*>((bits + alignment - 1) & ~(alignment - 1));
}

constexpr const char* kOutOfMemory = "out of memory";

// Makes a heap chunk of at least size bytes current. A chunk the heap cannot give is reported; the region
// then stays full.
void NewChunk(std::size_t size) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // Small requests still get a full-sized chunk so that later ones can share it: 100 bytes gives
    // 16384, while 20000 gives 20000.
    const std::size_t bytes = size > kQvPhysFirstChunk ? size : kQvPhysFirstChunk;
    auto* chunk = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
    if (!chunk) {
        // With no bytes left, the next Reserve of a non-zero size does not fit either and tries
        // the heap again.
        scratch.current = scratch.end;
        qv_Physics_Error(kQvPhysErrScratch, kOutOfMemory);
        return;
    }
    // The list is what FreeChunks later frees. Whatever was unused in the previous chunk is passed
    // over, since the region only tracks one current chunk.
    scratch.chunks.push_back(chunk);
    scratch.current = chunk;
    scratch.end = chunk + bytes;
}

void EmptyFreeLists() {
    for (void*& head : qv_Physics_State().own.scratch.freeLists) head = nullptr;
}

// The list link lives in a block's first word; blocks are only 4-byte aligned for their own use.
void* NextOf(void* block) {
    void* next = nullptr;
    // Copying the bytes avoids reading a pointer through an address that may not be aligned for
    // one.
    std::memcpy(&next, block, sizeof next);
    return next;
}
void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// A class with a list: one that can hold the link.
bool Pooled(std::int32_t sizeClass) {
    // With 8-byte pointers the smallest class with a list is 2 (2 * 4 = 8 bytes), so classes 2 to
    // 63 are pooled.
    return sizeClass >= 0 && sizeClass < kQvPhysBlockClasses && static_cast<std::size_t>(sizeClass) * 4 >= sizeof(void*);
}

// The row count of the body's jointed hierarchy (its root's).
std::int32_t RowClassOf(const qvPhysicsObject* body) {
    // This value is one past the last class, so Pooled refuses it and a block without a body is
    // dropped, not listed under a guessed size.
    if (!body) return kQvPhysBlockClasses;
    while (body->activeParent) body = body->activeParent;
    // A block does not store its own size. The root's row count must therefore still be the one
    // the block was taken with, or it lands in the list of another size.
    return body->jointRowCount;
}

void GiveBack(void*& block, const qvPhysicsObject* body) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    if (!block) return;
    const std::int32_t sizeClass = RowClassOf(body);
    if (Pooled(sizeClass)) {
        // The old head is written into the block before the block becomes the head, making each
        // list last in, first out.
        SetNext(block, scratch.freeLists[sizeClass]);
        scratch.freeLists[sizeClass] = block;
    }
    // The row's pointer is cleared even when the block was not pooled, so the row no longer refers
    // to memory that goes with its chunk.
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
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // Listed blocks may lie in the buffer that the next line replaces, so the lists are emptied
    // first.
    EmptyFreeLists();
    t_buffer = QV::CScratchBuffer(kBufferSize);
    std::size_t offset = 0;
    scratch.bufferA = Carve(&offset, kBufferA);
    scratch.bufferB = Carve(&offset, kQvPhysStepBufferB);
    scratch.bufferC = Carve(&offset, kQvPhysStepBufferC);
    scratch.base = Carve(&offset, kQvPhysFirstChunk);
    // Reset needs this size because the first chunk differs between the two set-ups: 16384 bytes
    // here and 131072 with the heap pools.
    scratch.firstChunkSize = scratch.base ? kQvPhysFirstChunk : 0;
    scratch.current = scratch.base;
    scratch.end = scratch.base ? scratch.base + kQvPhysFirstChunk : nullptr;
}

void qv_PhysScratch_End() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // The region's pointers are dropped together with the buffer they point into, so a Reserve
    // made after the tick finds no current chunk and does not write into released memory.
    scratch.base = scratch.current = scratch.end = nullptr;
    scratch.bufferA = scratch.bufferB = scratch.bufferC = nullptr;
    t_buffer.Release();
    qv_PhysScratch_FreeChunks();
}

// Only the alignment gap is consumed here. Two Reserve calls without an Advance between them
// answer the same place, so a caller must advance before anything else may reserve.
void* qv_PhysScratch_Reserve(std::size_t size) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    std::uint8_t* at = scratch.current ? AlignUp(scratch.current, alignof(void*)) : nullptr;
    // Aligning can step past the end. Testing that first keeps the subtraction from wrapping round
    // to a huge room that would accept any size.
    if (at && at <= scratch.end && size <= static_cast<std::size_t>(scratch.end - at)) {
        scratch.current = at;
        return scratch.current;
    }
    NewChunk(size);
    // After a failed allocation this is the region's end, which may be non-null with no bytes
    // behind it. A caller that must survive that compares its size with the limit, as TakeBlock
    // does.
    return scratch.current;
}

void qv_PhysScratch_Advance(std::size_t size) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // Sizes are rounded up to a multiple of 4, so 10 bytes move the position by 12. The room test
    // below uses the rounded size.
    const std::size_t n = (size + kQvPhysScratchAdvanceAlign - 1) & ~(kQvPhysScratchAdvanceAlign - 1);
    if (!scratch.current || n > static_cast<std::size_t>(scratch.end - scratch.current)) {
        // Reaching this means more was advanced than had been reserved, or there is no chunk at
        // all. It is reported under the same error code as a failed allocation, but without the
        // text.
        qv_Physics_Error(kQvPhysErrScratch, nullptr);
        // The bytes past the end are not the caller's: move on to a chunk that holds them instead.
        NewChunk(n);
        // If the heap gave nothing, the position stays at the end instead of running beyond it.
        if (n > static_cast<std::size_t>(scratch.end - scratch.current)) return;
    }
    scratch.current += n;
}

// The region returns to its first chunk while heap chunks taken since stay allocated until
// FreeChunks. Pointers reserved before the reset may be handed out again.
void qv_PhysScratch_Reset() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    scratch.current = scratch.base;
    scratch.end = scratch.base ? scratch.base + scratch.firstChunkSize : nullptr;
}

void qv_PhysScratch_FreeChunks() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // Blocks on the lists may live in the chunks that go.
    EmptyFreeLists();
    // Once the engine heap has shut down it can no longer take the chunks back, so they are merely
    // forgotten.
    if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) {
        for (void* chunk : scratch.chunks) qv_Mem_Free(chunk);
    }
    scratch.chunks.clear();
}

// Room for eight entries is made in advance to spare early growth. It is no limit, as the list
// grows beyond it.
void qv_PhysScratch_CreateChunkList() { qv_Physics_State().own.scratch.chunks.reserve(8); }

void qv_PhysScratch_DestroyChunkList() {
    // Shrinking only helps once the list is empty, so the chunks go first.
    qv_PhysScratch_FreeChunks();
    qv_Physics_State().own.scratch.chunks.shrink_to_fit();
}

std::uint8_t* qv_PhysScratch_Base() { return qv_Physics_State().own.scratch.base; }
std::uint8_t* qv_PhysScratch_Current() { return qv_Physics_State().own.scratch.current; }
std::uint8_t* qv_PhysScratch_Limit() { return qv_Physics_State().own.scratch.end; }
std::size_t qv_PhysScratch_ChunkCount() { return qv_Physics_State().own.scratch.chunks.size(); }

void qv_PhysMemory_CreateHeapPools() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    EmptyFreeLists();
    // The heap pointers own the four blocks, while the buffer and base pointers below are what the
    // step uses. DestroyHeapPools frees through the owners, so the working pointers may change in
    // between.
    scratch.heapRows = HeapBlock(kBufferA);
    scratch.heapWorkB = HeapBlock(kQvPhysStepBufferB);
    scratch.heapWorkC = HeapBlock(kQvPhysStepBufferC);
    scratch.heapBase = HeapBlock(kQvPhysHeapBaseChunk);
    scratch.bufferA = static_cast<std::uint8_t*>(scratch.heapRows);
    scratch.bufferB = static_cast<std::uint8_t*>(scratch.heapWorkB);
    scratch.bufferC = static_cast<std::uint8_t*>(scratch.heapWorkC);
    scratch.base = static_cast<std::uint8_t*>(scratch.heapBase);
    // A missing base chunk leaves the region empty with size 0. The pools still work then, with
    // the first Reserve making a chunk.
    scratch.firstChunkSize = scratch.base ? kQvPhysHeapBaseChunk : 0;
    scratch.current = scratch.base;
    scratch.end = scratch.base ? scratch.base + kQvPhysHeapBaseChunk : nullptr;
}

void qv_PhysMemory_DestroyHeapPools() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // The blocks go in the reverse of the order in which they were made. Each owner is nulled, so
    // a second call finds no pointer to an already freed block.
    for (void** block : {&scratch.heapBase, &scratch.heapWorkC, &scratch.heapWorkB, &scratch.heapRows}) {
        if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) qv_Mem_Free(*block);
        *block = nullptr;
    }
    scratch.bufferA = scratch.bufferB = scratch.bufferC = nullptr;
    // Left pointing into the freed base chunk, the region would hand it out again.
    scratch.base = scratch.current = scratch.end = nullptr;
    scratch.firstChunkSize = 0;
    qv_PhysScratch_FreeChunks();
}

void qv_PhysMemory_NewChunk(std::uint32_t size) { NewChunk(size); }

void* qv_PhysMemory_TakeBlock(std::int32_t sizeClass) {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // A class outside the table skips the lists and is cut from the region instead, so large
    // blocks are still served.
    if (sizeClass >= 0 && sizeClass < kQvPhysBlockClasses && scratch.freeLists[sizeClass]) {
        void* block = scratch.freeLists[sizeClass];
        scratch.freeLists[sizeClass] = NextOf(block);
        return block;
    }
    // A negative class counts as 0 words, which keeps the conversion to an unsigned size from
    // becoming enormous.
    const std::size_t words = sizeClass > 0 ? static_cast<std::size_t>(sizeClass) : 0;
    // Rounding to 16 keeps the blocks in even steps: class 4 takes 16 bytes and class 5 (20 bytes)
    // takes 32.
    const std::size_t bytes = (words * 4 + kQvPhysBlockAlign - 1) & ~(kQvPhysBlockAlign - 1);
    void* at = qv_PhysScratch_Reserve(bytes);
    // Reserve can answer a position without enough room when the heap is exhausted. Checking here
    // returns null before Advance would report an overrun and look for another chunk.
    if (!at || bytes > static_cast<std::size_t>(scratch.end - static_cast<std::uint8_t*>(at))) return nullptr;
    qv_PhysScratch_Advance(bytes);
    return at;
}

void qv_PhysMemory_FreeRowBlocks(qvPhysicsContact* row) {
    QV_ASSERT_MSG(row, "qv_PhysMemory_FreeRowBlocks needs its row");
    // The two bodies may belong to different hierarchies with different row counts, so each block
    // is filed by its own body.
    GiveBack(row->blockA, row->bodyA);
    GiveBack(row->blockB, row->bodyB);
}

void qv_PhysMemory_FreeRowArrayBlocks(qvPhysicsContact* rows, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) qv_PhysMemory_FreeRowBlocks(&rows[i]);
}

void* qv_PhysMemory_FreeListHead(std::int32_t sizeClass) {
    return sizeClass >= 0 && sizeClass < kQvPhysBlockClasses ? qv_Physics_State().own.scratch.freeLists[sizeClass]
                                                             : nullptr;
}
