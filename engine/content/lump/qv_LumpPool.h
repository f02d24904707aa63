// qvLumpPool: a recycler of scene lumps for things that appear and vanish often (pedestrians and their
// body parts). The owner takes ready-made lumps from the pool, clones template hierarchies onto them and
// gives them back, instead of constructing and destroying lumps and hierarchies.
//
// Lumps the pool constructed carry POOL_OWNED. Free lumps, and lumps waiting on the deferred list, are
// chained through listNext. A handed-out lump belongs to its user until released or deferred; the pool
// keeps no count of lumps in use, and destroying the pool deletes only the lumps that are free then.
//
// Releasing gives back a lump with its subtree. A lump that the dynamics side still holds (the
// lumpPoolKeeps hook of qvLumpHooks) is skipped together with its subtree. An ordinary lump that is still
// attached below a released pool lump goes onto the free list with it; an ordinary lump whose parent is
// ordinary stays where it is.
//
// Dynamics: clones are bound to their template's dynamics pool entry and released pool lumps unbound,
// through the lump hooks (nothing while the dynamics pool is not running).
//
// Threads: the game thread only; no locking.
#pragma once

#include <vector>

namespace QV {
class Lump;
}

inline constexpr int kQvLumpPoolGrowth = 100;

struct qvLumpPool {
    int freeCount = 0;
    QV::Lump* freeList = nullptr;        // chained through listNext
    std::vector<QV::Lump*> allLumps;     // every lump the pool constructed
    void* dynamicsOwner = nullptr;
    QV::Lump* deferred = nullptr;        // lumps waiting to be given back, chained through listNext
};

// Empties the pool and grows it by 100 lumps.
void qv_LumpPool_Init(qvLumpPool* pool, void* dynamicsOwner);
// Constructs one (or 100) unnamed POOL_OWNED lumps onto the free list.
void qv_LumpPool_GrowOne(qvLumpPool* pool);
void qv_LumpPool_Grow(qvLumpPool* pool);
// The first free lump, growing by one when none is free; TryAcquire gives null instead of growing.
QV::Lump* qv_LumpPool_Acquire(qvLumpPool* pool);
QV::Lump* qv_LumpPool_TryAcquire(qvLumpPool* pool);
// A pool lump made a copy of the template lump: the template's object (shared), its dynamics pool entry,
// its flags plus POOL_OWNED, its binding, group and tag words, and its local matrix. Null when no lump
// could be had.
QV::Lump* qv_LumpPool_CloneLump(qvLumpPool* pool, const QV::Lump* templateLump);
// The template's hierarchy cloned: each child's clone is linked as the first child of its parent's
// clone, so the children come out in the reverse of the template's order.
QV::Lump* qv_LumpPool_CloneTree(qvLumpPool* pool, const QV::Lump* templateLump);
// Gives the lump and its subtree back (top down): each lump not kept by the dynamics side goes onto the
// free list, is detached and loses its owner, group value, pool state bits and dynamics instance.
void qv_LumpPool_Release(qvLumpPool* pool, QV::Lump* lump);
// Gives the subtree back from the leaves up: every POOL_OWNED lump loses its object (told it is detached),
// is detached, unbound from its dynamics pool entry and released as above. LumpsOnly leaves the objects.
void qv_LumpPool_ReleaseTree(qvLumpPool* pool, QV::Lump* lump);
void qv_LumpPool_ReleaseTreeLumpsOnly(qvLumpPool* pool, QV::Lump* lump);
// Releases every tree of a chain linked through listNext, the last first.
void qv_LumpPool_ReleaseList(qvLumpPool* pool, QV::Lump* first);
// Detaches the lump and puts it at the front of the shared pool's deferred list; false (the lump left
// as it is) when there is no shared pool or no lump.
bool qv_LumpPool_DeferRelease(QV::Lump* lump);
// Releases the deferred list and empties it.
void qv_LumpPool_ReleaseDeferred(qvLumpPool* pool);
// Releases the deferred list, deletes every free lump and forgets the pool's lumps.
void qv_LumpPool_Destroy(qvLumpPool* pool);

// The shared pool (set by the owner that creates it, cleared when it goes away).
void qv_LumpPool_SetShared(qvLumpPool* pool);
qvLumpPool* qv_LumpPool_GetShared();
