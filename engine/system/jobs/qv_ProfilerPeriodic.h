// QV::Profiling::ProfilerPeriodic: keeps the samples of the last completed period.
//
// Two arrays of 20,000 samples: one fills during the period, the other holds the period before; each
// EndFrame swaps them. A period that asks for more than 20,000 samples gets no more: the extra requests
// are dropped and counted.
//
// The very first report of the process is "nil" (the tool script's first fetch comes before any period
// has completed); every later one lists the completed period's samples.
//
// Threads: main thread only.
#pragma once

#include "engine/system/jobs/qv_Profiler.h"

#include <string>
#include <vector>

namespace QV::Profiling {

class ProfilerPeriodic final : public Profiler {
public:
    static constexpr int kCapacity = 20000;

    ProfilerPeriodic();

    void BeginSample(int* out_index, const char* name) override;
    void MarkStart(int index) override;
    void MarkEnd(int index) override;
    void EndFrame() override;
    const Sample* GetSamples() const override;
    int GetSampleCount() const override;
    int GetFrameCount() const override;
    void BeginSampling() override {}
    void EndSampling() override {}
    const char* GetReport() override;
    void BuildReport() override;

    // Samples refused because their period was full: in the completed period, in the one being filled.
    int GetDroppedCount() const { return m_dropped_completed; }
    int GetDroppedFillingCount() const { return m_dropped_filling; }

private:
    std::string m_report;
    std::vector<Sample> m_samples[2];
    int m_filling = 0;
    int m_filling_count = 0;
    int m_completed_count = 0;
    int m_capacity = kCapacity;
    int m_dropped_filling = 0;
    int m_dropped_completed = 0;
};

}  // namespace QV::Profiling
