/*
 * Runs a callback over a part's subtree as one worker job, each parent before its children. The
 * Init overload picks the forwarder that matches the callback's type and draws the ids from a
 * shared atomic counter; Submit then queues a copy of the task, whose job calls that forwarder.
 * Init must come before Submit, since a fresh record has a null forwarder. Separate helpers look
 * up torn-off ancestors and run scripted tables.
 */
#include "game/vehicles/structure/model/PartTree.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

void RecurseAll(const PartRecursionTask& task, CVehiclePart* part) {
    task.callback(part, task.user);
    for (const auto& child : part->children) RecurseAll(task, child.get());
}

// A false answer prunes only this part's subtree; its siblings are still visited.
void RecurseWithTest(const PartRecursionTask& task, CVehiclePart* part) {
    if (!task.test(part, task.user)) return;
    for (const auto& child : part->children) RecurseWithTest(task, child.get());
}

void FillIds(PartRecursionTask* task) {
    task->id = PartRecursion_NextTaskId();
    // The bit lies just above the 30-bit id: id 5 pairs with 0x40000005, and no completion id
    // equals a task id.
    task->completionId = task->id + kPartRecursionCompletionBit;
}

}  // namespace

// A null part answers false and sets found to null.
bool VehiclePart_FindDetachedAncestor(CVehiclePart* part, CVehiclePart** found) {
    for (CVehiclePart* walk = part; walk; walk = walk->parent) {
        if (walk->detached) {
            *found = walk;
            return true;
        }
    }
    *found = part ? part->structure->GetRootPart() : nullptr;
    return false;
}

void ScriptedParameters_Run(ParameterChunkRunner& table, const char* const* arguments, int count) {
    table.RunWithGlobal(count > 0 && arguments ? arguments[0] : nullptr);
}

std::uint32_t PartRecursion_NextTaskId() {
    std::atomic<std::uint32_t>& counter = Vehicles_GetShared().partTaskCounter;
    std::uint32_t current = counter.load(std::memory_order_relaxed);
    std::uint32_t next;
    // A failed exchange reloads current, so next is worked out afresh; 0x3FFFFFFF + 1 masks to 0
    // and becomes 1.
    do {
        next = (current + 1) & kPartRecursionIdMask;
        if (next == 0) next = 1;
    } while (!counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

void PartRecursion_SetTaskCounter(std::uint32_t value) {
    Vehicles_GetShared().partTaskCounter.store(value & kPartRecursionIdMask, std::memory_order_relaxed);
}

void PartRecursionTask_Init(PartRecursionTask* task, PartRecursionCallback callback, void* user) {
    *task = PartRecursionTask{};
    FillIds(task);
    task->forwarder = RecurseAll;
    task->callback = callback;
    task->user = user;
    task->name = kPartRecursionJobName;
}

void PartRecursionTask_Init(PartRecursionTask* task, PartRecursionTest callback, void* user) {
    *task = PartRecursionTask{};
    FillIds(task);
    task->forwarder = RecurseWithTest;
    task->test = callback;
    task->user = user;
    task->name = kPartRecursionWithTestJobName;
}

void PartRecursion_Submit(QV::TaskGroup* group, const PartRecursionTask& task, CVehiclePart* part) {
    QV_ASSERT_MSG(group, "PartRecursion_Submit needs its group");
    // The job holds its own copy of the task, but part and user must outlive it.
    group->Submit([task, part]() { task.forwarder(task, part); }, task.name);
}
