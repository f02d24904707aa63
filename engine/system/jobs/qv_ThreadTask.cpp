// Job records: tickets, the state transitions, moves, copies and the claim by ticket.
#include "engine/system/jobs/qv_ThreadTask.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_JobsState.h"

namespace QV {

// The atomic add gives concurrent callers different counter values, and relaxed order is enough
// because nothing else is published through the counter. Masking keeps the low 30 bits, so a
// counter of 0x40000000 yields 0 and the loop draws again, giving 1. Zero has to be skipped
// because RunByTicket takes it for an empty handle.
std::uint32_t ThreadTask::NextTicket() noexcept {
    for (;;) {
        const std::uint32_t ticket =
            qv_Jobs_State().threadTasks.ticketCounter.fetch_add(1, std::memory_order_relaxed) & kTicketMask;
        if (ticket != 0) return ticket;
    }
}

ThreadTask::ThreadTask(IDelegateForwarder* forwarder, const char* name, GraphicsFence* dependency) noexcept {
    const std::uint32_t ticket = NextTicket();
    m_forwarder.store(forwarder, std::memory_order_relaxed);
    m_ticket.store(ticket, std::memory_order_relaxed);
    // Ticket and phase share one word, so a single compare-exchange checks both: ticket 5 queued
    // is 0x40000005.
    m_state.store(ticket | kPhaseQueued, std::memory_order_relaxed);
    m_name.store(name, std::memory_order_relaxed);
    m_dependency.store(dependency, std::memory_order_relaxed);
}

void ThreadTask::DestroyCallable() noexcept {
    // Taking the forwarder out before the call makes a second call a no-op, which matters because
    // Run destroys the callable and the destructor comes here again.
    if (IDelegateForwarder* forwarder = m_forwarder.exchange(nullptr, std::memory_order_relaxed)) {
        forwarder->DestroyStorage(*this, m_completion);
    }
}

TaskGroup* ThreadTask::GetGroup() const noexcept {
    const IDelegateForwarder* forwarder = GetForwarder();
    return forwarder ? forwarder->GetGroup(m_completion) : nullptr;
}

bool ThreadTask::Run() {
    const std::uint32_t ticket = GetTicket();
    std::uint32_t expected = ticket | kPhaseQueued;
    // An empty or claimed record has state 0, which never equals a queued word, so it stops here.
    // The caller cannot tell this false from a callable that returned false.
    if (!m_state.compare_exchange_strong(expected, ticket | kPhaseRunning, std::memory_order_acq_rel)) return false;
    IDelegateForwarder* forwarder = GetForwarder();
    QV_ASSERT_MSG(forwarder, "a queued record holds the forwarder of its job");
    if (!forwarder) return false;
    const bool result = forwarder->Invoke(*this);
    // The exchange above left the queued word in expected, so it must be rebuilt for the step from
    // running to done.
    expected = ticket | kPhaseRunning;
    m_state.compare_exchange_strong(expected, ticket | kPhaseDone, std::memory_order_acq_rel);
    // The completion reads storage inside this record, so it has to run before the stored values
    // are destroyed. The record is still used afterwards and must outlive the completion.
    forwarder->Complete(m_completion, *this);
    DestroyCallable();
    return result;
}

void ThreadTask::MoveFrom(ThreadTask& source) noexcept {
    if (this == &source) return;
    std::uint32_t state = source.m_state.load(std::memory_order_acquire);
    if (state == 0 || !source.m_state.compare_exchange_strong(state, 0, std::memory_order_acq_rel)) {
        // Claimed elsewhere (or empty): this record will not run.
        m_state.store(0, std::memory_order_release);
        m_name.store(source.GetName(), std::memory_order_relaxed);
        return;
    }
    // The old callable must go while its bytes and forwarder are still in place, as the lines
    // below overwrite both.
    DestroyCallable();
    // Emptying the source's forwarder keeps its destructor from destroying the callable that now
    // lives here.
    m_forwarder.store(source.m_forwarder.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    m_dependency.store(source.m_dependency.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    m_ticket.store(source.GetTicket(), std::memory_order_relaxed);
    m_callable.CopyFrom(source.m_callable);
    m_completion.CopyFrom(source.m_completion);
    m_name.store(source.GetName(), std::memory_order_relaxed);
    // The state goes last: a record that reads as queued holds everything above.
    m_state.store(state, std::memory_order_release);
}

// The copy carries the same ticket and state as the source, so both could run; RunByTicket claims
// the source before it runs its copy.
void ThreadTask::CopyFrom(const ThreadTask& source) noexcept {
    DestroyCallable();
    IDelegateForwarder* forwarder = source.GetForwarder();
    const std::uint32_t state = source.m_state.load(std::memory_order_acquire);
    m_forwarder.store(forwarder, std::memory_order_relaxed);
    m_state.store(state, std::memory_order_relaxed);
    if (state != 0 && forwarder) {
        m_dependency.store(source.GetDependency(), std::memory_order_relaxed);
        m_ticket.store(source.GetTicket(), std::memory_order_relaxed);
        forwarder->Clone(&m_callable, &source.m_callable, &m_completion, &source.m_completion);
    }
    m_name.store(source.GetName(), std::memory_order_relaxed);
}

bool ThreadTask::TryClaim(std::uint32_t expected) noexcept {
    return m_state.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool ThreadTask::RunByTicket(const TaskHandle& handle) {
    // This cheap check turns away stale handles before any copying; it settles nothing, since the
    // slot can change right after it.
    if (handle.ticket == 0 || !handle.task || handle.task->GetTicket() != handle.ticket) return false;
    // The copy may race with the slot moving on; the claim below decides whether it is the job.
    ThreadTask local;
    local.CopyFrom(*handle.task);
    // With ticket 5 the slot must still read 0x40000005; if it was reused for ticket 9 it reads
    // 0x40000009 and the claim fails. The local copy is then dropped by its destructor without
    // running.
    if (!handle.task->TryClaim((handle.ticket & kTicketMask) | kPhaseQueued)) return false;
    // The claim succeeded, so the slot held this job, untouched, for the whole copy. Run the copy as
    // this ticket's job whatever state the copy caught.
    local.m_ticket.store(handle.ticket & kTicketMask, std::memory_order_relaxed);
    local.m_state.store((handle.ticket & kTicketMask) | kPhaseQueued, std::memory_order_relaxed);
    return local.Run();
}

}  // namespace QV
