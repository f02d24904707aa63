#include "engine/system/objects/qv_ReferenceCount.h"

#include "engine/system/diag/qv_Assert.h"

namespace QV {
void ThreadedReferenceCount::AddRef() {
    // Taking a reference needs no ordering: the caller already holds one.
    const uint64_t counts = m_counts.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(counts));
    if (count > 1) OnAddRef(count);
}

int32_t ThreadedReferenceCount::TryAddRef() {
    uint64_t counts = m_counts.load(std::memory_order_relaxed);
    do {
        // No reference left, or a release still inside its hook with none left: the object is going.
        if (static_cast<uint32_t>(counts) == 0) return 0;
    } while (!m_counts.compare_exchange_weak(counts, counts + 1, std::memory_order_acquire, std::memory_order_relaxed));
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(counts + 1));
    if (count > 1) OnAddRef(count);
    return count;
}

bool ThreadedReferenceCount::Release() {
    // One step: one reference fewer and one release more inside its hook (the carry out of the low half
    // moves into the high half). Release/acquire so that every thread's writes to the object happen
    // before its deletion.
    const uint64_t counts = m_counts.fetch_add(kReleaseInHook - 1, std::memory_order_acq_rel) + (kReleaseInHook - 1);
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(counts));
    // A release of an object with no reference left would find it deleted, or about to be.
    QV_ASSERT_MSG(count >= 0, "a reference is released once, by a holder");
    OnRelease(count);
    if (m_counts.fetch_sub(kReleaseInHook, std::memory_order_acq_rel) == kReleaseInHook) delete this;
    return count == 0;
}
}  // namespace QV
