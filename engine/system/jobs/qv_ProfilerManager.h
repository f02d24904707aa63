// QV::Profiling::ProfilingManager: the two named-sample profilers and which one is current, as the
// game's debug and tool scripts drive them.
//
// The manager is made on first use with the periodic profiler current. Each operation below answers
// one script function of the debug and tool interface (named beside it); the scripting layer binds
// them. Operations that concern the continuous profiler answer nothing (false, 0) while it is not the
// current one.
//
// Threads: main thread only.
#pragma once

#include "engine/system/jobs/qv_ProfilerContinuous.h"
#include "engine/system/jobs/qv_ProfilerPeriodic.h"

#include <cstdint>
#include <memory>

namespace QV::Profiling {

class ProfilingManager {
public:
    ProfilingManager();
    ProfilingManager(const ProfilingManager&) = delete;
    ProfilingManager& operator=(const ProfilingManager&) = delete;

    // The process-wide manager, made on first use.
    static ProfilingManager& Get();

    ProfilerPeriodic& GetPeriodic() { return *m_periodic; }
    ProfilerContinuous& GetContinuous() { return *m_continuous; }
    Profiler* GetCurrent() { return m_current; }

    void SetModePeriodic();                  // "setProfileModePeriodic"
    void SetModeContinuous();                // "setProfileModeContinuous"
    const char* GetProfileMode() const;      // "getProfileMode": "periodic", "continuous" or "nil"
    void BeginSampling();                    // "beginSampling"
    void EndSampling();                      // "endSampling"
    int GetNumProfiles() const;              // "getNumProfiles"
    int GetNumProfFrames() const;            // "getNumProfFrames"
    const char* GetProfilingTimes();         // "getProfilingTimes": the report, or "nil"
    std::int64_t GetTickFrequency() const;   // "getTickFrequency": the performance-counter frequency
    void SetSampleTime(double milliseconds); // "setSampleTime": the continuous run's length
    bool GetProfilingAborted() const;        // "getProfilingAborted"
    float GetProfilingAbortTimeTaken() const;  // "getProfilingAbortTimeTaken": seconds

private:
    bool ContinuousIsCurrent() const { return m_current == m_continuous.get(); }

    std::unique_ptr<ProfilerPeriodic> m_periodic;
    std::unique_ptr<ProfilerContinuous> m_continuous;
    Profiler* m_current;
};

}  // namespace QV::Profiling
