// Guarded values: releasing a guarded vector's storage.
#include "engine/system/jobs/qv_GuardedValue.h"

#include "engine/system/memory/qv_Memory.h"

static_assert(offsetof(qvRWLockedValue<std::int32_t>, value) == 3 * 64, "the value starts after the lock's lines");

void qv_RWLockedVector_Release(qvRWLockedValue<qvRawVector>& guarded) {
    qvRawVector& vector = guarded.value;
    // Nulling the pointers below makes a second release do nothing. The lock is not taken here, so
    // exclusion is the caller's task.
    if (!vector.begin) return;
    qv_Mem_Free(vector.begin);
    vector = qvRawVector{};
}
