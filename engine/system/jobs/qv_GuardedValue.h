// qvRWLockedValue: a value that carries its own reader-writer spin lock.
//
// Layout: the lock's three cache lines, then the value on the next line, so readers and writers of
// the value never share a line with the lock's words:
//
//   offset  0  qvRWSpinLock (3 x 64 bytes)
//   offset 192 the value
//
// A guard of the lock leads back to the value (qv_RWLockedValue_Get), so code that was handed only a
// guard can reach what it guards. Instances the engine uses: a 32-bit integer, an engine-heap vector
// (three pointers), and the effect instance's guarded block.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <class T>
struct qvRWLockedValue {
    qvRWSpinLock lock;
    alignas(64) T value{};

    qvRWLockedValue() = default;
    explicit qvRWLockedValue(const T& initial) : value(initial) {}
    qvRWLockedValue(const qvRWLockedValue&) = delete;
    qvRWLockedValue& operator=(const qvRWLockedValue&) = delete;
};

// The value guarded by the lock that a read or write guard holds; null for an empty guard.
template <class T, class Guard>
T* qv_RWLockedValue_Get(const Guard& guard) {
    static_assert(std::is_standard_layout_v<qvRWLockedValue<T>>, "the lock must lead the value");
    qvRWSpinLock* lock = guard.GetLock();
    return lock ? &reinterpret_cast<qvRWLockedValue<T>*>(lock)->value : nullptr;
}

// A vector whose storage is one engine-heap block: begin, end and capacity pointers (all null while
// it has no storage).
struct qvRawVector {
    void* begin = nullptr;
    void* end = nullptr;
    void* capacity = nullptr;
};
// Frees the vector's storage (qv_Mem_Free) and nulls its three pointers; nothing without storage.
void qv_RWLockedVector_Release(qvRWLockedValue<qvRawVector>& guarded);

// The effect instance's guarded block: the first two words start at 0, the third with its high half
// all ones (what the words mean is the effect instance's).
struct qvEffectGuardedBlock {
    std::uint32_t word0 = 0;
    std::uint64_t word1 = 0;
    std::uint64_t word2 = 0xFFFFFFFF00000000ull;
};
