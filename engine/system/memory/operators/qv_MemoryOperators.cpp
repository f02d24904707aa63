// The global allocation operators of the process: every new and delete goes to the engine heap.
//
// These replace the C++ library's operators for any program that links the engine (their library adds
// a linker request for qv_Mem_LinkOperators, so this object is always part of the program even when
// none of the program's own objects calls new, and even when a library ahead of the archive, such as
// the address sanitizer's runtime, already defines operator new). Programs only: in a shared library
// they would come after the sanitizers' runtimes, whose operators would then win. Plain new passes flags 0 and so uses the size classes; aligned
// new asks the heap for the alignment. Delete of any form is qv_Mem_Free: ignored once the memory
// manager has shut down, so objects destroyed at exit leak silently instead of touching released
// memory. In QV_MEM_PASSTHROUGH builds the same path reaches the allocate call-back for every request.
#include <cstddef>
#include <new>

#include "engine/system/memory/qv_MemoryInternal.h"

// The symbol the core's link request names; it exists only to pull this object into every program.
extern "C" void qv_Mem_LinkOperators() {}

namespace {

// Largest alignment the flag field can express (8 << 15).
constexpr std::size_t kMaxFlagAlignment = std::size_t{8} << 15;

// operator new with an alignment; beyond what the flags can express the heap is asked directly.
void* NewAligned(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (align <= kMaxFlagAlignment) {
        unsigned shift = 0;
        while ((std::size_t{8} << shift) < align) ++shift;
        return qv_Mem_New(size, qv_Mem_AlignFlags(shift));
    }
    if (size == 0) size = 1;
    QV::memory_internal::AllocArgs args;
    for (;;) {
        if (QV::memory_internal::EnsureStartedForAlloc()) {
            if (void* block = QV::memory_internal::HeapAlloc(size, QV_MEM_ALIGNED, args, align)) return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

// Plain new tries the pools' short path itself (what qv_Mem_New would try first), saving a call on the
// allocation the game makes most.
void* operator new(std::size_t size) {
    if (void* block = QV::memory_internal::ShortPathAlloc(size, 0)) return block;
    return qv_Mem_New(size, 0);
}
void* operator new[](std::size_t size) {
    if (void* block = QV::memory_internal::ShortPathAlloc(size, 0)) return block;
    return qv_Mem_New(size, 0);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return qv_Mem_New(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return qv_Mem_New(size, 0);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return NewAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return NewAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return NewAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return NewAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Plain delete tries qv_Mem_Free's short path itself, as plain new does.
void operator delete(void* block) noexcept {
    if (!QV::memory_internal::ShortPathFree(block)) qv_Mem_Free(block);
}
void operator delete[](void* block) noexcept {
    if (!QV::memory_internal::ShortPathFree(block)) qv_Mem_Free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    if (!QV::memory_internal::ShortPathFree(block)) qv_Mem_Free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    if (!QV::memory_internal::ShortPathFree(block)) qv_Mem_Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { qv_Mem_Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { qv_Mem_Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { qv_Mem_Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { qv_Mem_Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { qv_Mem_Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { qv_Mem_Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { qv_Mem_Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { qv_Mem_Free(block); }
