// Render contexts and their pool.
#include "engine/graphics/device/qv_RenderContext.h"

#include "engine/graphics/device/qv_GraphicsLock.h"

namespace QV {

RenderContext::RenderContext() = default;

void RenderContext::Reset() {
    qvGraphicsLockScope lock;
    for (auto& list : m_lists) {
        list.clear();
        if (list.capacity() < kReservedRecords) list.reserve(kReservedRecords);
    }
    m_counts.fill(0);
    m_savedValue = m_value;
    SetFlagB(false);
    SetFlagA(false);
}

bool RenderContext::IsEmpty() const {
    for (const auto& list : m_lists) {
        if (!list.empty()) return false;
    }
    return true;
}

void RenderContext::Add(int list, std::unique_ptr<Graphics::RenderItem> item) {
    if (list < 0 || list >= kListCount || !item) return;
    m_lists[static_cast<std::size_t>(list)].push_back(std::move(item));
    ++m_counts[static_cast<std::size_t>(list)];
}

void RenderContext::SetFlagA(bool on) {
    qvLockGuard<qvMutex> guard(m_flagALock);
    m_flagA = on;
}

bool RenderContext::GetFlagA() const {
    qvLockGuard<qvMutex> guard(m_flagALock);
    return m_flagA;
}

void RenderContext::SetFlagB(bool on) {
    qvLockGuard<qvMutex> guard(m_flagBLock);
    m_flagB = on;
}

bool RenderContext::GetFlagB() const {
    qvLockGuard<qvMutex> guard(m_flagBLock);
    return m_flagB;
}

RenderContext* RenderContextPool::Acquire() {
    for (int slot = 0; slot < kSize; ++slot) {
        bool expected = false;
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
    std::atomic<bool>* flag = pool ? pool->FlagOf(context) : nullptr;
    if (!flag) return nullptr;
    context->Reset();
    flag->store(false, std::memory_order_release);
    return flag;
}

bool qv_RenderItem_LessByKey(const QV::Graphics::RenderItem* a, const QV::Graphics::RenderItem* b) {
    return a->GetSortKey() < b->GetSortKey();
}

bool qv_RenderItem_LessByKeyRef(const QV::Graphics::RenderItem& a, const QV::Graphics::RenderItem& b) {
    return qv_RenderItem_LessByKey(&a, &b);
}

bool qv_RenderItem_LessByKeyOwned(const std::unique_ptr<QV::Graphics::RenderItem>& a, const std::unique_ptr<QV::Graphics::RenderItem>& b) {
    return qv_RenderItem_LessByKey(a.get(), b.get());
}

qvRenderItemLess qv_RenderItem_GetLessByKey() { return qv_RenderItem_LessByKey; }
