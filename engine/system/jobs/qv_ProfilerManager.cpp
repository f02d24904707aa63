// The profiling manager.
#include "engine/system/jobs/qv_ProfilerManager.h"

#include "engine/system/jobs/qv_JobsState.h"
#include "engine/system/time/qv_Timer.h"

namespace QV::Profiling {

// Routes the script-facing profiling calls to whichever of two owned profilers is current. Both
// exist for the manager's whole life, and m_current merely points at one of them, so changing mode
// allocates and frees nothing. Calls common to both go through the Profiler interface, while the
// sample time and abort queries reach the continuous profiler directly after checking that it is
// current.
ProfilingManager::ProfilingManager()
    : m_periodic(std::make_unique<ProfilerPeriodic>()),
      m_continuous(std::make_unique<ProfilerContinuous>()),
      m_current(m_periodic.get()) {}

ProfilingManager& ProfilingManager::Get() {
    qvJobsState& jobs = qv_Jobs_State();
    // The manager is stored in the shared jobs state; call_once makes concurrent first callers
    // wait for the one construction.
    std::call_once(jobs.profilingMade, [&jobs] { jobs.profiling = std::make_unique<ProfilingManager>(); });
    return *jobs.profiling;
}

// Switching neither ends a run nor clears samples: the profiler left behind keeps its state.
void ProfilingManager::SetModePeriodic() { m_current = m_periodic.get(); }
void ProfilingManager::SetModeContinuous() { m_current = m_continuous.get(); }

const char* ProfilingManager::GetProfileMode() const {
    if (!m_current) return "nil";
    return ContinuousIsCurrent() ? "continuous" : "periodic";
}

void ProfilingManager::BeginSampling() {
    if (m_current) m_current->BeginSampling();
}
void ProfilingManager::EndSampling() {
    if (m_current) m_current->EndSampling();
}
int ProfilingManager::GetNumProfiles() const { return m_current ? m_current->GetSampleCount() : 0; }
int ProfilingManager::GetNumProfFrames() const { return m_current ? m_current->GetFrameCount() : 0; }
const char* ProfilingManager::GetProfilingTimes() { return m_current ? m_current->GetReport() : "nil"; }
std::int64_t ProfilingManager::GetTickFrequency() const { return qv_Timer_ReadFrequency(); }

void ProfilingManager::SetSampleTime(double milliseconds) {
    // Select continuous mode first, or the value is dropped. 2500 milliseconds are stored as 2.5
    // seconds, which the next sizing uses.
    if (ContinuousIsCurrent()) m_continuous->SetSamplingDuration(static_cast<float>(milliseconds * 0.001));
}

bool ProfilingManager::GetProfilingAborted() const { return ContinuousIsCurrent() && m_continuous->IsAborted(); }
float ProfilingManager::GetProfilingAbortTimeTaken() const {
    return ContinuousIsCurrent() ? m_continuous->GetAbortTimeTaken() : 0.0f;
}

}  // namespace QV::Profiling
