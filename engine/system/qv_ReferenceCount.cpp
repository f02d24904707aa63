#include "engine/system/qv_ReferenceCount.h"

namespace QV
{
void ThreadedReferenceCount::AddRef()
{
    // Taking a reference needs no ordering: the caller already holds one.
    const int32_t count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count > 1)
        OnAddRef(count);
}

bool ThreadedReferenceCount::Release()
{
    // Release/acquire so that every thread's writes to the object happen before its deletion.
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    OnRelease(count);
    if (count != 0)
        return false;
    delete this;
    return true;
}
} // namespace QV
