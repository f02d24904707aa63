// QV::ClearMemory: an empty base class whose objects are allocated zero-filled on the engine heap, so
// that every field no constructor sets starts at zero. QV::ZeroedArray: an array of records whose default
// is all zero bytes, taken zero-filled from the engine heap, so that a large ring or table costs only the
// pages it has written (the heap asks the system for large zero-filled blocks zeroed).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/system/memory/qv_Memory.h"

namespace QV {

struct ClearMemory {
    static void* operator new(std::size_t size) { return qv_Mem_New(size, QV_MEM_ZERO); }
    static void* operator new[](std::size_t size) { return qv_Mem_New(size, QV_MEM_ZERO); }
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return qv_Mem_New(size, QV_MEM_ZERO | AlignFlagsFor(alignment));
    }
    static void* operator new[](std::size_t size, std::align_val_t alignment) {
        return qv_Mem_New(size, QV_MEM_ZERO | AlignFlagsFor(alignment));
    }
    // Placement forms stay usable on derived classes.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void* operator new[](std::size_t, void* place) noexcept { return place; }

    static void operator delete(void* block) noexcept { qv_Mem_Free(block); }
    static void operator delete[](void* block) noexcept { qv_Mem_Free(block); }
    static void operator delete(void* block, std::align_val_t) noexcept { qv_Mem_Free(block); }
    static void operator delete[](void* block, std::align_val_t) noexcept { qv_Mem_Free(block); }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void*, void*) noexcept {}

private:
    // The aligned-allocation flags for an alignment of at least 8 (the flag field reaches 8 << 15).
    static std::uint32_t AlignFlagsFor(std::align_val_t alignment) {
        unsigned shift = 0;
        while ((std::size_t{8} << shift) < static_cast<std::size_t>(alignment) && shift < 15) ++shift;
        return qv_Mem_AlignFlags(shift);
    }
};

// Gives a ZeroedArray's block back to the engine heap.
struct ZeroedArrayFree {
    void operator()(void* block) const noexcept { qv_Mem_Free(block); }
};
template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedArrayFree>;

// count records of T, every byte zero (T's default must be all-zero bytes and it needs no destructor);
// null when the heap cannot give the block.
template <typename T>
ZeroedArray<T> qv_MakeZeroedArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a zeroed array holds plain records");
    if (count == 0 || count > QV_MEM_MAX_SIZE / sizeof(T)) return nullptr;
    return ZeroedArray<T>(static_cast<T*>(qv_Mem_Alloc(count * sizeof(T), QV_MEM_ZERO | QV_MEM_NO_POOL)));
}

}  // namespace QV
