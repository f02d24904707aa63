// Helpers shared by the memory manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/system/memory/qv_Memory.h"
#include "tests/support/child_process.h"

namespace qv_memtest {

#if defined(QV_MEM_PASSTHROUGH) && QV_MEM_PASSTHROUGH
inline constexpr bool kPassthrough = true;
#else
inline constexpr bool kPassthrough = false;
#endif

// Child processes come from the tests' shared runner (tests/support/child_process.h).
using qv_test::RunInChild;

// The manager is started before any test reads its statistics (its on-demand start resets them).
inline const bool kManagerStarted = (qv_Mem_Free(qv_Mem_Alloc(8, 0)), true);

// An allocate call-back that, while armed, fails requests of at least fail_from bytes once the first
// `allowed` of them have succeeded, and otherwise uses malloc. Install with FailingHeap::Install(),
// undo with Restore().
struct FailingHeap {
    static inline std::atomic<std::size_t> fail_from{~std::size_t{0}};
    static inline std::atomic<int> allowed{0};
    static inline std::atomic<int> failures{0};
    static inline qvMemCallbacks saved{};

    static void* Allocate(std::size_t size) {
        if (size >= fail_from.load() && allowed.fetch_sub(1) <= 0) {
            failures.fetch_add(1);
            return nullptr;
        }
        return std::malloc(size);
    }
    static void Install(std::size_t from, int allow = 0) {
        qv_Mem_GetCallbacks(&saved);
        qvMemCallbacks table{};
        table.allocate = &Allocate;
        table.free = saved.free;
        failures = 0;
        allowed = allow;
        fail_from = from;
        qv_Mem_SetCallbacks(&table);
    }
    static void Restore() {
        fail_from = ~std::size_t{0};
        qv_Mem_SetCallbacks(&saved);
    }
};

// The header words of a block.
inline std::uint64_t HeaderWord(const void* block, int word) {
    std::uint64_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(block) - 16 + 8 * word, sizeof v);
    return v;
}
inline bool HasPoolHeader(const void* block) {
    const std::uint64_t w = HeaderWord(block, 1);
    return (w & 1) != 0 && w >= 3;
}

}  // namespace qv_memtest
