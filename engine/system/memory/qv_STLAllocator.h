// QV::StlAllocator: a standard-library allocator over the engine heap (qv_Mem_Alloc / qv_Mem_Free),
// for containers whose memory must be the engine's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/system/memory/qv_Memory.h"

namespace QV {

// Instances hold no state, so a block allocated through one can be freed through another, even one
// rebound to a different element type.
template <typename T>
class StlAllocator {
public:
    using value_type = T;

    StlAllocator() noexcept = default;
    template <typename U>
    StlAllocator(const StlAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count == 0) return nullptr;
        // Dividing the limit keeps the product below from wrapping: any count that passes gives at
        // most QV_MEM_MAX_SIZE bytes.
        if (count > QV_MEM_MAX_SIZE / sizeof(T)) throw std::bad_array_new_length();
        std::uint32_t flags = 0;
        if constexpr (alignof(T) > QV_MEM_DEFAULT_ALIGNMENT) {
            // Finds the smallest shift for which 8 << shift reaches the alignment: an alignof(T)
            // of 64 stops at shift 3, since 8 << 3 is 64.
            unsigned shift = 0;
            while ((std::size_t{8} << shift) < alignof(T)) ++shift;
            flags = qv_Mem_AlignFlags(shift);
        }
        void* block = qv_Mem_Alloc(count * sizeof(T), flags);
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { qv_Mem_Free(block); }

    template <typename U>
    bool operator==(const StlAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace QV
