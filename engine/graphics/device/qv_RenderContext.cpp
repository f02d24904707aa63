// Render contexts and their pool.
#include "engine/graphics/device/qv_RenderContext.h"

#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {

// Implements the contexts and the lock-free pool that lends them out. Acquire claims a slot by
// flipping its flag, and qv_RenderContext_Reset is the way back: it finds the flag, empties the
// context, then clears the flag. Acquire does not reset anything itself, so a context must be
// returned through that function to be clean for its next user.
RenderContext::RenderContext() = default;

void RenderContext::Reset() {
    qvGraphicsLockScope lock;
    for (Bucket& bucket : m_buckets) {
        bucket.clear();
        // clear keeps the capacity, so this allocates only on the first reset or for a bucket that
        // never grew to 128.
        if (bucket.capacity() < kReservedRecords) bucket.reserve(kReservedRecords);
    }
    m_splitCounts.fill(0);
    m_savedValue = m_value;
    m_secondFence.Reset();
    m_captureFence.Reset();
    m_view = nullptr;
    m_viewRecord = nullptr;
    m_rasterizerSet = nullptr;
}

bool RenderContext::IsEmpty() const {
    for (const Bucket& bucket : m_buckets) {
        if (!bucket.empty()) return false;
    }
    return true;
}

void RenderContext::Add(int bucket, const Graphics::BucketItem& item) {
    if (bucket < 0 || bucket >= kListCount) return;
    m_buckets[static_cast<std::size_t>(bucket)].push_back(item);
}

RenderContext* RenderContextPool::Acquire() {
    for (int slot = 0; slot < kSize; ++slot) {
        bool expected = false;
        // Only one thread can change a given flag from false to true; a loser moves on to the next
        // slot.
        if (m_inUse[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            return &m_contexts[static_cast<std::size_t>(slot)];
    }
    return nullptr;
}

std::atomic<bool>* RenderContextPool::FlagOf(const RenderContext* context) {
    for (int slot = 0; slot < kSize; ++slot) {
        if (&m_contexts[static_cast<std::size_t>(slot)] == context) return &m_inUse[static_cast<std::size_t>(slot)];
    }
    return nullptr;
}

void RenderContextPool::ResetAll() {
    for (RenderContext& context : m_contexts) context.Reset();
}

}  // namespace QV

std::atomic<bool>* qv_RenderContext_Reset(QV::RenderContextPool* pool, QV::RenderContext* context) {
    QV_ASSERT_MSG(context, "qv_RenderContext_Reset needs its context");
    std::atomic<bool>* flag = pool ? pool->FlagOf(context) : nullptr;
    if (!flag) return nullptr;
    context->Reset();
    // Must come after Reset: once the flag is false another thread may acquire the context, and a
    // later reset would wipe its items.
    flag->store(false, std::memory_order_release);
    return flag;
}

bool qv_RenderItem_LessByKey(const QV::Graphics::RenderItem* a, const QV::Graphics::RenderItem* b) {
    QV_ASSERT_MSG(a && b, "qv_RenderItem_LessByKey needs its render item a and render item b");
    // Strictly less, so equal keys compare false both ways, as sorting requires.
    return a->GetSortKey() < b->GetSortKey();
}

bool qv_RenderItem_LessByKeyRef(const QV::Graphics::RenderItem& a, const QV::Graphics::RenderItem& b) {
    return qv_RenderItem_LessByKey(&a, &b);
}

bool qv_RenderItem_LessByKeyOwned(const std::unique_ptr<QV::Graphics::RenderItem>& a, const std::unique_ptr<QV::Graphics::RenderItem>& b) {
    return qv_RenderItem_LessByKey(a.get(), b.get());
}

qvRenderItemLess qv_RenderItem_GetLessByKey() { return qv_RenderItem_LessByKey; }
