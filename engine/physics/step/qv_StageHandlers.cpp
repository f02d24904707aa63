#include "engine/physics/step/qv_StageHandlers.h"

#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

static_assert(sizeof(qvDynStageNode) <= kQvDynStageNodeBlockSize, "a stage node fits the node pool's blocks");

namespace {

// The node pool the dynamics hand over, and its lock.
struct qvStageNodePool {
    int pool = 0;
    std::mutex* lock = nullptr;
};
qvStageNodePool& qvNodePool() {
    static qvStageNodePool pool;
    return pool;
}

qvDynStageNode* qvStageNewNode() {
    qvStageNodePool& p = qvNodePool();
    if (p.pool) {
        std::unique_lock<std::mutex> hold;
        if (p.lock) hold = std::unique_lock<std::mutex>(*p.lock);
        auto* node = static_cast<qvDynStageNode*>(qv_MemPool_Alloc(p.pool, QV_MEM_ZERO));
        if (node) node->pooled = true;
        return node;
    }
    return static_cast<qvDynStageNode*>(qv_Mem_Alloc(sizeof(qvDynStageNode), QV_MEM_ZERO));
}

void qvStageFreeNode(qvDynStageNode* node) {
    if (!node->pooled) {
        qv_Mem_Free(node);
        return;
    }
    qvStageNodePool& p = qvNodePool();
    std::unique_lock<std::mutex> hold;
    if (p.lock) hold = std::unique_lock<std::mutex>(*p.lock);
    qv_MemPool_Free(p.pool, node);
}

void qvStageUnlink(qvDynStageList* list, qvDynStageNode* node) {
    if (node->prev) {
        node->prev->next = node->next;
    } else if (list) {
        list->first = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else if (list) {
        list->last = node->prev;
    }
    node->next = node->prev = nullptr;
}

qvDynStageList* qvStageListOf(const qvDynStageNode* node) {
    return (node->stage >= 0 && node->stage < kQvDynStageHandlerLists)
               ? qv_Physics_State().installed.stageLists[node->stage]
               : nullptr;
}

}  // namespace

void qv_DynCallbackList_Init(qvDynStageList* list, int stage) {
    QV_ASSERT_MSG(list, "qv_DynCallbackList_Init needs its list");
    list->first = list->last = nullptr;
    list->stage = stage;
}

qvDynStageNode* qv_DynCallbackList_Add(qvIDynStageHandler* handler, void* data, int n) {
    if (n < 0 || n >= kQvDynStageHandlerLists) return nullptr;
    qvDynStageList*& list = qv_Physics_State().installed.stageLists[n];
    if (!list) {
        list = static_cast<qvDynStageList*>(qv_Mem_Alloc(sizeof(qvDynStageList), QV_MEM_ZERO));
        if (!list) return nullptr;
        qv_DynCallbackList_Init(list, n);
    }
    qvDynStageNode* node = qvStageNewNode();
    if (!node) return nullptr;
    node->handler = handler;
    node->data = data;
    node->stage = n;
    node->prev = list->last;
    if (list->last) {
        list->last->next = node;
    } else {
        list->first = node;
    }
    list->last = node;
    return node;
}

void qv_DynCallbackList_Remove(qvDynStageNode* node) {
    if (!node) return;
    qvStageUnlink(qvStageListOf(node), node);
    qvStageFreeNode(node);
}

void qv_DynCallbackList_Process(qvDynStageList* list) {
    if (!list) return;
    for (qvDynStageNode* node = list->first; node;) {
        qvDynStageNode* next = node->next;  // a done node goes before the next is offered
        if (node->handler && node->handler->Run(node->data, list->stage)) {
            qvStageUnlink(list, node);
            qvStageFreeNode(node);
        }
        node = next;
    }
}

void qv_DynCallbackList_ProcessStage(int n) {
    if (n >= 0 && n < kQvDynStageHandlerLists) qv_DynCallbackList_Process(qv_Physics_State().installed.stageLists[n]);
}

qvDynStageList* qv_DynCallbackList_Get(int n) {
    return (n >= 0 && n < kQvDynStageHandlerLists) ? qv_Physics_State().installed.stageLists[n] : nullptr;
}

void qv_DynCallbackList_FreeAll() {
    for (qvDynStageList*& list : qv_Physics_State().installed.stageLists) {
        if (!list) continue;
        for (qvDynStageNode* node = list->first; node;) {
            qvDynStageNode* next = node->next;
            qvStageFreeNode(node);
            node = next;
        }
        qv_Mem_Free(list);
        list = nullptr;
    }
}

void qv_DynCallbackList_SetNodePool(int pool, std::mutex* lock) {
    qvNodePool().pool = pool;
    qvNodePool().lock = lock;
}
