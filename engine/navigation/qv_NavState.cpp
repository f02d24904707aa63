// The navigation's process-wide state, its start-up and shut-down, and the renewal of its node pools.
#include "engine/navigation/qv_NavState.h"

#include "engine/content/model/qv_Material.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavObstacles.h"

#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"

namespace {


int MakePool(std::size_t bytes, int perBunch, int bunches) { return qv_MemPool_Create(bytes, perBunch, bunches); }

// Destroys a pool unless nodes are still out; 0 (and *pool cleared) when destroyed.
bool DestroyIfIdle(int* pool, const char* what) {
    // Index 0 means the pool was never made, so there is nothing to destroy and the call counts as
    // a success.
    if (*pool == 0) return true;
    const int inUse = qv_MemPool_GetInUse(*pool);
    if (inUse > 0) {
        qv_Log("Navigation: the %s pool still has %d nodes out; kept as it is", what, inUse);
        return false;
    }
    // The index is cleared at once, so if making the pool again fails, the record holds 0 and a
    // later start-up tries again.
    qv_MemPool_Destroy(*pool);
    *pool = 0;
    return true;
}

}  // namespace

qvNavState& qv_NavState_Get() { return qv_ProcessState_Static<qvNavState>(); }

void qv_NavState_Reset() { qv_ProcessState_Reset(qv_NavState_Get()); }

// Each pool and the material are made only when missing, so a second call keeps what exists; the
// statistics and the queues are reset on every call.
int qv_Nav_StartUp() {
    qvNavState& s = qv_NavState_Get();
    if (!s.obstaclePool) s.obstaclePool = MakePool(kQvNavObstacleNodeBytes, kQvNavObstacleNodesPerBunch, kQvNavObstacleNodeBunches);
    if (!s.edgePool) s.edgePool = MakePool(kQvNavEdgeNodeBytes, kQvNavEdgeNodesPerBunch, kQvNavEdgeNodeBunches);
    if (!s.obstacleRefPool) s.obstacleRefPool = MakePool(kQvNavObstacleRefBytes, kQvNavObstacleRefsPerBunch, kQvNavObstacleRefBunches);
    if (!s.highlightMaterial) s.highlightMaterial = qv_Nav_CreateHighlightMaterial();
    s.largestObstacleRefs = 0;
    s.largestObstacleRegion = -1;
    s.largestObstacleFace = -1;
    qv_Nav_DiscardObstacleQueues();
    // A failed pool does not undo the others. A null highlight material does not affect the
    // result.
    return s.obstaclePool && s.edgePool && s.obstacleRefPool ? 0 : kQvNavPoolError;
}

// Unlike renewal, this does not ask whether nodes are still out, so positions and obstacles must
// have given theirs back before.
void qv_Nav_ShutDown() {
    qvNavState& s = qv_NavState_Get();
    if (s.highlightMaterial) s.highlightMaterial->Release();
    s.highlightMaterial = nullptr;
    for (int* pool : {&s.obstaclePool, &s.edgePool, &s.obstacleRefPool}) {
        if (*pool) qv_MemPool_Destroy(*pool);
        *pool = 0;
    }
    qv_Nav_DiscardObstacleQueues();
}

void qv_Nav_RenewNodePools() {
    qvNavState& s = qv_NavState_Get();
    // The index is tested first because DestroyIfIdle also answers true for a pool that was never
    // made; without the test, renewal would create pools before start-up. The reference pool is
    // left alone.
    if (s.obstaclePool && DestroyIfIdle(&s.obstaclePool, "obstacle node")) {
        s.obstaclePool = MakePool(kQvNavObstacleNodeBytes, kQvNavObstacleNodesPerBunch, kQvNavRenewedBunches);
    }
    if (s.edgePool && DestroyIfIdle(&s.edgePool, "edge node")) {
        s.edgePool = MakePool(kQvNavEdgeNodeBytes, kQvNavEdgeNodesPerBunch, kQvNavRenewedBunches);
    }
}

void qv_Nav_SetSubstanceBits(std::uint32_t coverBit, std::uint32_t passThroughBit) {
    qv_NavState_Get().coverBit = coverBit;
    qv_NavState_Get().passThroughBit = passThroughBit;
}

// The cover bit keeps whatever was last set.
void qv_Nav_ResetPassThroughBit() { qv_NavState_Get().passThroughBit = kQvNavPassThroughBit; }
