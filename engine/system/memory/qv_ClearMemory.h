// QV::ClearMemory: an empty base class whose objects are allocated zero-filled on the engine heap, so
// that every field no constructor sets starts at zero.
#pragma once

#include <cstddef>
#include <new>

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

}  // namespace QV
