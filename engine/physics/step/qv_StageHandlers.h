// qv_StageHandlers: the four handler lists of the mechanics tick (stages 0 to 3), where game and
// dynamics code queue one-off work for a fixed point of the tick: stage 0 before the tick's pending
// lists, stages 1 and 2 after them (both before the world steps), stage 3 after the frame
// (qv_DynCallbacks_Flush).
//
// Processing a list offers each node, in the order they were added, to its handler with the node's
// data and the list's stage; a handler that answers true is done, and its node is unlinked and freed.
// The handler objects belong to whoever added them.
//
// Threads: the game-update thread (the tick's).
#pragma once

#include "engine/physics/core/qv_StepRecords.h"

#include <cstddef>
#include <mutex>

class qvIDynStageHandler {
public:
    virtual ~qvIDynStageHandler() = default;
    // True when the work is done (the node goes).
    virtual bool Run(void* data, int stage) = 0;
};

struct qvDynStageNode {
    qvDynStageNode* next;
    qvDynStageNode* prev;
    qvIDynStageHandler* handler;
    void* data;
    int stage;
    bool pooled;  // taken from the node pool (else from the engine heap)
};

struct qvDynStageList {
    qvDynStageNode* first;
    qvDynStageNode* last;
    int stage;
};

// An empty list of the stage.
void qv_DynCallbackList_Init(qvDynStageList* list, int stage);
// Appends a node to handler list n (0 to 3), making the list on first use; null for a bad n or when
// memory runs out.
qvDynStageNode* qv_DynCallbackList_Add(qvIDynStageHandler* handler, void* data, int n);
// Takes a node out of its list and frees it.
void qv_DynCallbackList_Remove(qvDynStageNode* node);
void qv_DynCallbackList_Process(qvDynStageList* list);
// Processes handler list n (nothing when it was never used).
void qv_DynCallbackList_ProcessStage(int n);
// Handler list n, or null when it was never used.
qvDynStageList* qv_DynCallbackList_Get(int n);
// Frees every node and list (physics shut-down).
void qv_DynCallbackList_FreeAll();
// Where new nodes come from: a pool of blocks of at least a node's size and the lock every user of that
// pool takes (the dynamics' start-up gives its block pool); pool 0 hands new nodes back to the engine heap.
// Nodes already made go back to where they came from.
inline constexpr std::size_t kQvDynStageNodeBlockSize = 40;
void qv_DynCallbackList_SetNodePool(int pool, std::mutex* lock);
