// The periodic profiler, the sample name copy and the sample text.
#include "engine/system/jobs/qv_ProfilerPeriodic.h"

#include "engine/system/jobs/qv_JobsState.h"
#include "engine/system/time/qv_Timer.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

}  // namespace

namespace QV::Profiling {

// Collects samples in one of two arrays while the other keeps the last completed period for
// reading. BeginSample, MarkStart and MarkEnd work on the array at m_filling, and EndFrame flips
// that index, so the readers GetSamples and BuildReport see the opposite one without copying. The
// bounded name copy here also serves the continuous profiler.
void SetSampleName(Sample& sample, const char* name) {
    std::size_t n = 0;
    if (name) {
        for (; n < kSampleNameChars - 1 && name[n] != '\0'; ++n) sample.name[n] = name[n];
    }
    sample.name[n] = '\0';
}

ProfilerPeriodic::ProfilerPeriodic() {
    m_samples[0].resize(kCapacity);
    m_samples[1].resize(kCapacity);
}

void ProfilerPeriodic::BeginSample(int* out_index, const char* name) {
    if (m_filling_count >= m_capacity) {
        ++m_dropped_filling;
        if (out_index) *out_index = -1;
        return;
    }
    const int index = m_filling_count++;
    Sample& sample = m_samples[m_filling][static_cast<std::size_t>(index)];
    SetSampleName(sample, name);
    sample.start = 0;
    sample.end = 0;
    if (out_index) *out_index = index;
}

void ProfilerPeriodic::MarkStart(int index) {
    // An index is good only within its period: after EndFrame the same number means a slot in the
    // other array.
    if (index >= 0 && index < m_filling_count) m_samples[m_filling][static_cast<std::size_t>(index)].start = qv_Timer_ReadCounter();
}

void ProfilerPeriodic::MarkEnd(int index) {
    if (index >= 0 && index < m_filling_count) m_samples[m_filling][static_cast<std::size_t>(index)].end = qv_Timer_ReadCounter();
}

void ProfilerPeriodic::EndFrame() {
    // The count is saved before it is cleared, and the XOR turns index 0 into 1 and 1 into 0.
    m_completed_count = m_filling_count;
    m_filling ^= 1;
    m_filling_count = 0;
    m_dropped_completed = m_dropped_filling;
    m_dropped_filling = 0;
}

// The array returned here is filled again after the next EndFrame, so read it before then.
const Sample* ProfilerPeriodic::GetSamples() const { return m_samples[m_filling ^ 1].data(); }
int ProfilerPeriodic::GetSampleCount() const { return m_completed_count; }
int ProfilerPeriodic::GetFrameCount() const { return 1; }

const char* ProfilerPeriodic::GetReport() {
    // The exchange clears a flag held in the shared jobs state, so just one call gets "nil", and
    // that call builds no text.
    if (qv_Jobs_State().profilerPeriodic.firstReport.exchange(false, std::memory_order_acq_rel)) return "nil";
    BuildReport();
    return m_report.c_str();
}

void ProfilerPeriodic::BuildReport() {
    m_report.clear();
    m_report.reserve(static_cast<std::size_t>(m_completed_count) * 256);
    const Sample* samples = GetSamples();
    char line[128];
    for (int i = 0; i < m_completed_count; ++i) {
        std::snprintf(line, sizeof line, "%s~%lld~%lld*", samples[i].name, static_cast<long long>(samples[i].start),
                      static_cast<long long>(samples[i].end));
        m_report += line;
    }
}

}  // namespace QV::Profiling
