/*
 * Hands out lumps from a free list and takes them back for reuse, adding new ones when the list
 * runs dry. Cloning acquires lumps and copies a template into them, while the tree releases work
 * from the children up and finish in qv_LumpPool_Release. Lumps whose release must wait are
 * chained on the shared pool's deferred list until qv_LumpPool_ReleaseDeferred runs. Both lists
 * are linked through listNext, so a lump may be on only one of them at a time.
 */
#include "engine/content/lump/qv_LumpPool.h"

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The list is last in, first out, and freeCount must change along with it. Pushing a lump that is
// already on the list would close it into a loop.
void qvLumpPoolPushFree(qvLumpPool* pool, QV::Lump* lump) {
    lump->listNext = pool->freeList;
    pool->freeList = lump;
    ++pool->freeCount;
}

// Without the hook no lump is kept back.
bool qvLumpPoolKeeps(const QV::Lump* lump) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return hooks.lumpPoolKeeps && hooks.lumpPoolKeeps(lump);
}

void qvLumpPoolReleaseTree(qvLumpPool* pool, QV::Lump* lump, bool withObjects) {
    for (QV::Lump* child = lump->firstChild; child;) {
        QV::Lump* next = child->nextSibling;  // the child may leave the list
        qvLumpPoolReleaseTree(pool, child, withObjects);
        child = next;
    }
    // A lump that does not belong to a pool stays where it is, although its children have already
    // been dealt with.
    if (!(lump->flags & QV::Lump::POOL_OWNED)) return;
    if (withObjects && lump->object) lump->SetObject(nullptr);
    lump->Detach();
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (hooks.dynPoolBindLump) hooks.dynPoolBindLump(lump, 0);
    qv_LumpPool_Release(pool, lump);
}

}  // namespace

// The lists are overwritten, not freed, so this is for a new pool or one that has been through
// qv_LumpPool_Destroy.
void qv_LumpPool_Init(qvLumpPool* pool, void* dynamicsOwner) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_Init needs its pool");
    pool->freeCount = 0;
    pool->freeList = nullptr;
    pool->allLumps.clear();
    pool->dynamicsOwner = dynamicsOwner;
    pool->deferred = nullptr;
    qv_LumpPool_Grow(pool);
}

void qv_LumpPool_GrowOne(qvLumpPool* pool) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_GrowOne needs its pool");
    // A pool with a dynamics owner gives each new lump an auxiliary record here once lumps have them.
    auto* lump = new QV::Lump();
    pool->allLumps.push_back(lump);
    // qvLumpPoolReleaseTree takes back only lumps bearing this flag.
    lump->flags |= QV::Lump::POOL_OWNED;
    qvLumpPoolPushFree(pool, lump);
}

void qv_LumpPool_Grow(qvLumpPool* pool) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_Grow needs its pool");
    pool->allLumps.reserve(pool->allLumps.size() + kQvLumpPoolGrowth);
    for (int i = 0; i < kQvLumpPoolGrowth; ++i) qv_LumpPool_GrowOne(pool);
}

// Does not grow the pool: an empty free list gives null. qv_LumpPool_Acquire adds a single lump in
// that case, not a whole block.
QV::Lump* qv_LumpPool_TryAcquire(qvLumpPool* pool) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_TryAcquire needs its pool");
    QV::Lump* lump = pool->freeList;
    if (!lump) return nullptr;
    pool->freeList = lump->listNext;
    lump->listNext = nullptr;
    --pool->freeCount;
    return lump;
}

QV::Lump* qv_LumpPool_Acquire(qvLumpPool* pool) {
    if (!pool->freeList) qv_LumpPool_GrowOne(pool);
    return qv_LumpPool_TryAcquire(pool);
}

QV::Lump* qv_LumpPool_CloneLump(qvLumpPool* pool, const QV::Lump* templateLump) {
    QV_ASSERT_MSG(templateLump, "qv_LumpPool_CloneLump needs its template lump");
    QV::Lump* lump = qv_LumpPool_Acquire(pool);
    if (!lump) return nullptr;
    lump->SetObject(templateLump->object);
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (hooks.dynPoolBindLump) hooks.dynPoolBindLump(lump, templateLump->poolIndex);
    if (hooks.dynPoolRecordInsertIntoLevel) hooks.dynPoolRecordInsertIntoLevel(lump);
    // The template itself need not come from a pool, so POOL_OWNED is added; without it a tree
    // release would pass over the clone.
    lump->flags = templateLump->flags | QV::Lump::POOL_OWNED;
    lump->poolIndex = templateLump->poolIndex;
    lump->poolFlags = templateLump->poolFlags;
    lump->ownerType = templateLump->ownerType;
    lump->category = templateLump->category;
    lump->userWord = templateLump->userWord;
    // Has to follow the copying of the flags. SetMatrix marks the clone dirty, and flags copied
    // afterwards from an up-to-date template would wipe that mark and leave the clone with an old
    // world matrix.
    lump->SetMatrix(templateLump->localMatrix);
    return lump;
}

QV::Lump* qv_LumpPool_CloneTree(qvLumpPool* pool, const QV::Lump* templateLump) {
    QV::Lump* root = qv_LumpPool_CloneLump(pool, templateLump);
    if (!root) return nullptr;
    for (const QV::Lump* child = templateLump->firstChild; child; child = child->nextSibling) {
        QV::Lump* clone = qv_LumpPool_CloneTree(pool, child);
        // A clone that already hangs under this root is not attached a second time.
        if (clone && clone != root && clone->parent != root) root->AttachChild(clone);
    }
    return root;
}

void qv_LumpPool_Release(qvLumpPool* pool, QV::Lump* lump) {
    // A kept lump is left entirely as it is, still attached and with its children unreleased.
    if (qvLumpPoolKeeps(lump)) return;
    qvLumpPoolPushFree(pool, lump);
    lump->Detach();
    lump->owner = nullptr;
    lump->ownerType = 0;
    lump->category = 0;
    lump->poolFlags = 0;
    lump->dynamicsInstance = nullptr;
    // Children the dynamics side keeps stay attached, so walk the list instead of waiting for it to
    // empty.
    for (QV::Lump* child = lump->firstChild; child;) {
        QV::Lump* next = child->nextSibling;
        qv_LumpPool_Release(pool, child);
        child = next;
    }
}

void qv_LumpPool_ReleaseTree(qvLumpPool* pool, QV::Lump* lump) { qvLumpPoolReleaseTree(pool, lump, true); }

void qv_LumpPool_ReleaseTreeLumpsOnly(qvLumpPool* pool, QV::Lump* lump) { qvLumpPoolReleaseTree(pool, lump, false); }

void qv_LumpPool_ReleaseList(qvLumpPool* pool, QV::Lump* first) {
    // The chain is copied out first because releasing a lump reuses its listNext for the free
    // list. Going backwards restores the order of deferral: lumps deferred as A, B, C are linked
    // C, B, A and released A, B, C.
    std::vector<QV::Lump*> chain;
    for (QV::Lump* lump = first; lump; lump = lump->listNext) chain.push_back(lump);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->listNext = nullptr;
        qv_LumpPool_ReleaseTree(pool, *it);
    }
}

// The lump leaves its hierarchy at once, but is released later. On false nothing has been done,
// and the caller still has the lump to deal with.
bool qv_LumpPool_DeferRelease(QV::Lump* lump) {
    qvLumpPool* pool = qv_Content_LumpState().sharedPool;
    if (!pool || !lump) return false;
    lump->Detach();
    lump->listNext = pool->deferred;
    pool->deferred = lump;
    return true;
}

void qv_LumpPool_ReleaseDeferred(qvLumpPool* pool) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_ReleaseDeferred needs its pool");
    QV::Lump* first = pool->deferred;
    // Emptied before the release starts, so a lump deferred meanwhile goes on a fresh list and
    // waits for the next call.
    pool->deferred = nullptr;
    qv_LumpPool_ReleaseList(pool, first);
}

void qv_LumpPool_Destroy(qvLumpPool* pool) {
    QV_ASSERT_MSG(pool, "qv_LumpPool_Destroy needs its pool");
    // Must come first, so that the deferred lumps reach the free list, which is what the loop
    // below deletes. Lumps still in use are not deleted here.
    qv_LumpPool_ReleaseDeferred(pool);
    for (QV::Lump* lump = pool->freeList; lump;) {
        QV::Lump* next = lump->listNext;
        delete lump;
        lump = next;
    }
    pool->freeList = nullptr;
    pool->freeCount = 0;
    pool->allLumps.clear();
    pool->allLumps.shrink_to_fit();
}

// Only the pointer is stored. With null, qv_LumpPool_DeferRelease returns false from then on.
void qv_LumpPool_SetShared(qvLumpPool* pool) { qv_Content_LumpState().sharedPool = pool; }

qvLumpPool* qv_LumpPool_GetShared() { return qv_Content_LumpState().sharedPool; }
