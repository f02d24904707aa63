/*
 * Plays a list of step groups by polling: each tick either waits for pending jobs, starts one
 * group or retires the list.
 */
#include "game/race/RaceSetupStep.h"

namespace {
// The job of one step: only the step's address travels with the job.
struct RunRaceStep {
    const RaceSetupStep* step;
    void operator()() const { step->body(); }
};
}  // namespace

RaceStepRunner::RaceStepRunner(bool minimal) : m_tasks(kTaskSlots, kWorkerQueue), m_minimal(minimal) {}

void RaceStepRunner::Start(const RaceStepList* list) {
    m_current = list;
    m_nextGroup = 0;
}

void RaceStepRunner::Tick() {
    if (!m_current) return;
    if (m_tasks.PendingCount() != 0) return;
    if (m_nextGroup < 0) {
        m_current = nullptr;
        return;
    }
    const std::size_t index = static_cast<std::size_t>(m_nextGroup);
    if (index < m_current->size()) StartGroup((*m_current)[index]);
    ++m_nextGroup;
    // The list stays current after its last group starts, so IsDone turns true only on a later
    // tick that finds no pending jobs. Two groups take at least three ticks; an empty list takes
    // two.
    if (static_cast<std::size_t>(m_nextGroup) >= m_current->size()) m_nextGroup = -1;
}

void RaceStepRunner::WaitForJobs() { m_tasks.Wait(QV::TaskGroup::kWaitRunQueued); }

void RaceStepRunner::StartGroup(const RaceStepGroup& group) {
    for (const std::unique_ptr<RaceSetupStep>& step : group) {
        if ((step->flags & StepSkipWhenMinimal) && m_minimal) continue;
        if (step->flags & StepOnMainThread) {
            step->body();
        } else {
            m_tasks.Submit(RunRaceStep{step.get()}, step->name);
        }
    }
}
