// The steps a race is brought up and torn down by, and the runner that plays one list of them.
//
// A list is an ordered vector of groups; a group is the steps started together in one tick. The runner
// starts the next group only when every job of the previous one has finished (the race's task group has
// nothing pending), so the steps of a list run in list order with the main thread free in between to
// draw loading frames:
//
//   tick: list running? -> task group idle? -> index -1? (list done) -> start group[index] -> index++
//
// Steps without StepOnMainThread run as jobs on worker queue 1, named after the step; steps with it run
// inline during the tick. A step flagged StepSkipWhenMinimal is left out when the race is minimal. A
// step's result is not looked at: a step reports completion only by returning.
//
// Threads: Start and Tick run on the main thread only; the bodies run on workers (or inline) and must
// outlive their jobs, which the lists do (they live as long as the runner's owner). The runner's cursor
// is the main thread's; the only shared field is the task group's pending count (atomic).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/system/jobs/qv_TaskGroup.h"

enum RaceStepFlags : std::uint32_t {
    StepSkipWhenMinimal = 1,  // left out when the race was created for a minimal level
    StepOnMainThread = 2,     // run inline on the polling (main) thread instead of as a job
};

struct RaceSetupStep {
    std::function<bool()> body;  // holds the race; its result is not looked at
    std::uint32_t flags = 0;
    const char* name = nullptr;  // constant; also the name of the step's job
};

using RaceStepGroup = std::vector<std::unique_ptr<RaceSetupStep>>;
using RaceStepList = std::vector<RaceStepGroup>;

class RaceStepRunner {
public:
    // The race's task group: 16 slots on worker queue 1.
    static constexpr std::uint32_t kTaskSlots = 16;
    static constexpr int kWorkerQueue = 1;

    explicit RaceStepRunner(bool minimal);
    RaceStepRunner(const RaceStepRunner&) = delete;
    RaceStepRunner& operator=(const RaceStepRunner&) = delete;
    // Waits for the jobs still pending.
    ~RaceStepRunner() = default;

    // Makes `list` current (null: none) at its first group. A list that was running is replaced; its
    // pending jobs still hold back the new list's first group.
    void Start(const RaceStepList* list);
    // One tick of the current list (see the header comment).
    void Tick();
    // True when no list is current.
    bool IsDone() const { return m_current == nullptr; }
    bool IsMinimal() const { return m_minimal; }
    // The jobs of the running group that have not finished.
    std::int32_t GetPendingJobs() const { return m_tasks.PendingCount(); }
    // Waits until no job is pending, running still-queued ones here.
    void WaitForJobs();
    // The race's job group, which the game-update job shares with the steps.
    QV::TaskGroup& GetTaskGroup() { return m_tasks; }

private:
    void StartGroup(const RaceStepGroup& group);

    QV::TaskGroup m_tasks;
    const RaceStepList* m_current = nullptr;
    std::int32_t m_nextGroup = -1;  // -1 once every group of the current list has been started
    bool m_minimal;
};
