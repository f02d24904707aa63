// The vehicles' end-of-dynamics-frame processing, spread over the workers in three dependent batches: the
// ordinary vehicles first, then the trailers (which read the vehicles that tow them), then the split halves
// (which read both). One job per vehicle on the engine's shared task group, and a wait for the group after
// each batch, so that no job of a batch starts before every job of the one before it has ended.
//
// Threads: called inside the game update (a job itself in threaded frames); the group's wait runs
// still-queued jobs on the caller, so the batches move on even when every worker is busy.
#pragma once

#include <vector>

#include "engine/system/jobs/qv_TaskGroup.h"

enum RaceFrameEndBatch : int {
    kRaceFrameEndVehicles = 0,
    kRaceFrameEndTrailers = 1,
    kRaceFrameEndSplitHalves = 2,
    kRaceFrameEndBatchCount = 3,
};

// The jobs' names, by batch.
inline constexpr const char* kRaceFrameEndJobNames[kRaceFrameEndBatchCount] = {
    "ProcessEndOfDynamicsFrame", "ProcessEndOfDynamicsFrameTrailers", "ProcessEndOfDynamicsFrameSplitHalves"};

// Runs `process` for every item, batch by batch as `batchOf` sorts them (an item of no batch is left out).
template <class Item>
void Race_RunFrameEndBatches(QV::TaskGroup& group, const std::vector<Item*>& items, int (*batchOf)(const Item*),
                             void (*process)(Item*)) {
    struct Job {
        void (*process)(Item*);
        Item* item;
        void operator()() const { process(item); }
    };
    for (int batch = 0; batch < kRaceFrameEndBatchCount; ++batch) {
        for (Item* item : items)
            if (batchOf(item) == batch) group.Submit(Job{process, item}, kRaceFrameEndJobNames[batch]);
        group.Wait(QV::TaskGroup::kWaitRunQueued);
    }
}
