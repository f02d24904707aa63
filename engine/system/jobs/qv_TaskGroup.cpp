// Task groups: slot ring, pending count, completion and the waits.
#include "engine/system/jobs/qv_TaskGroup.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <bit>
#include <chrono>
#include <new>
#include <thread>

namespace QV {

void TaskGroupCompletion::operator()() const { group->JobDone(); }

TaskGroup::TaskGroup(std::uint32_t capacity, int queue_index)
    : m_capacity(std::bit_ceil(capacity == 0 ? 1u : capacity)), m_queue_index(queue_index & 1) {
    void* block = qv_Mem_Alloc(sizeof(Slot) * m_capacity, QV_MEM_ZERO | qv_Mem_AlignFlags(3));
    if (!block) throw std::bad_alloc();
    m_slots = static_cast<Slot*>(block);
    for (std::uint32_t i = 0; i < m_capacity; ++i) new (&m_slots[i]) Slot();
}

TaskGroup::~TaskGroup() {
    Wait(kWaitRunQueued);
    // The last completion may still be setting the event after its count-down let Wait return.
    while (m_completing.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    for (std::uint32_t i = 0; i < m_capacity; ++i) m_slots[i].~Slot();
    qv_Mem_Free(m_slots);
}

TaskHandle TaskGroup::GetSlotHandle(std::uint32_t slot) const {
    const Slot& s = m_slots[slot & (m_capacity - 1)];
    TaskHandle handle;
    handle.ticket = s.ticket.load(std::memory_order_acquire);
    handle.task = s.task.load(std::memory_order_acquire);
    return handle;
}

bool TaskGroup::SlotHoldsLiveJob(std::uint32_t slot, std::uint32_t min_state, TaskHandle* handle) const {
    QV_ASSERT_MSG(handle, "SlotHoldsLiveJob needs its handle");
    *handle = GetSlotHandle(slot);
    if (handle->ticket == 0 || !handle->task || handle->task->GetTicket() != handle->ticket) return false;
    const std::uint32_t state = handle->task->GetState();
    return state >= min_state && (state & ThreadTask::kPhaseMask) != ThreadTask::kPhaseDone;
}

std::uint32_t TaskGroup::ReserveSlot(std::int32_t* unreleased) {
    const std::uint32_t slot = (m_submit.fetch_add(1, std::memory_order_acq_rel) + 1) & (m_capacity - 1);
    // The slot's previous job must be gone first. While it is still queued, run it here: with every
    // worker inside a job that waits like this one (nested groups), nobody else would. While it runs
    // elsewhere, run the queue's other jobs meanwhile. Workers are woken for the jobs a batch holds back
    // before this thread waits.
    TaskHandle previous;
    while (SlotHoldsLiveJob(slot, ThreadTask::kPhaseQueued, &previous)) {
        if (unreleased && *unreleased > 0) {
            qv_Jobs_ReleaseWorkers(*unreleased);
            *unreleased = 0;
        }
        if (!ThreadTask::RunByTicket(previous) && !qv_Jobs_RunOne(m_queue_index)) std::this_thread::yield();
    }
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    return slot;
}

void TaskGroup::StoreHandle(std::uint32_t slot, const TaskHandle& handle) {
    QV_ASSERT_MSG(slot < m_capacity, "a group's slot index lies inside its ring");
    Slot& s = m_slots[slot];
    s.task.store(handle.task, std::memory_order_release);
    s.ticket.store(handle.ticket, std::memory_order_release);
}

void TaskGroup::JobDone() {
    m_completing.fetch_add(1, std::memory_order_acq_rel);
    const std::int32_t pending = m_pending.fetch_sub(1, std::memory_order_acq_rel);
    QV_ASSERT_MSG(pending > 0, "a group's pending count matches the jobs it submitted");
    if (pending == 1) m_event.Set();
    m_completing.fetch_sub(1, std::memory_order_acq_rel);
}

bool TaskGroup::CancelQueued() {
    for (std::uint32_t slot = 0; slot < m_capacity; ++slot) {
        TaskHandle handle;
        if (!SlotHoldsLiveJob(slot, ThreadTask::kPhaseQueued, &handle)) continue;
        // Only a job still queued under its own ticket is taken back; one already claimed or running
        // keeps its completion.
        if (handle.task->TryClaim((handle.ticket & ThreadTask::kTicketMask) | ThreadTask::kPhaseQueued)) JobDone();
    }
    return PendingCount() == 0;
}

int TaskGroup::Wait(std::uint32_t flags) {
    if (flags & kWaitRunQueued) {
        for (std::uint32_t slot = 0; slot < m_capacity && PendingCount() != 0; ++slot) {
            TaskHandle handle;
            if (SlotHoldsLiveJob(slot, ThreadTask::kPhaseQueued, &handle)) ThreadTask::RunByTicket(handle);
        }
    } else if (flags & kWaitHelpQueue) {
        while (PendingCount() != 0) {
            if (!qv_Jobs_RunOne(m_queue_index)) break;
        }
    }
    while (PendingCount() != 0) {
        if (flags & kWaitPoll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            m_event.Wait();
        }
    }
    return 0;
}

}  // namespace QV

QV::TaskGroup* qv_NewTaskGroup(int queue_index) {
    try {
        return new (std::nothrow) QV::TaskGroup(64, queue_index);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the slot array could not be had
    }
}
