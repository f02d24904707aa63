// The continuous profiler.
#include "engine/system/jobs/qv_ProfilerContinuous.h"

#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Records named samples frame after frame into one array and turns them into a text report.
// BeginSampling only arms a run; EndFrame moves it on, first turning recording on, then sizing the
// array from one measured frame, then closing each frame with a marker. BeginSample hands out the
// indexes that MarkStart and MarkEnd stamp. EndSampling stops the run, as does Abort on a full
// array, and GetReport reads up to the marker that the latest BuildReport found.
constexpr const char* kFrameMarker = "&";

bool IsMarker(const QV::Profiling::Sample& sample) { return std::strcmp(sample.name, kFrameMarker) == 0; }

}  // namespace

namespace QV::Profiling {

ProfilerContinuous::ProfilerContinuous() { m_samples.resize(static_cast<std::size_t>(m_capacity)); }

void ProfilerContinuous::BeginSampling() {
    m_count = 0;
    // Recording waits for the next EndFrame, so a run does not begin with part of a frame.
    m_recording = false;
    m_start_pending = true;
    m_sizing_pending = true;
    m_aborted = false;
}

void ProfilerContinuous::EndSampling() {
    m_recording = false;
    m_start_pending = false;
    BuildReport();
}

int ProfilerContinuous::TakeSample(const char* name) {
    if (m_count >= m_capacity) {
        Abort();
        return -1;
    }
    const int index = m_count++;
    Sample& sample = m_samples[static_cast<std::size_t>(index)];
    SetSampleName(sample, name);
    sample.start = 0;
    sample.end = 0;
    return index;
}

void ProfilerContinuous::Abort() {
    const std::int64_t elapsed = qv_Timer_ReadCounter() - m_start_time;
    m_recording = false;
    // This must be cleared too, or the last line of EndFrame would turn recording on again.
    m_start_pending = false;
    m_aborted = true;
    const std::int64_t frequency = qv_Timer_ReadFrequency();
    // 25,000,000 counts at 10,000,000 per second give 2.5 seconds.
    m_time_taken = frequency > 0 ? static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(frequency)) : 0.0f;
    m_start_time = elapsed;
}

void ProfilerContinuous::BeginSample(int* out_index, const char* name) {
    const int index = m_recording ? TakeSample(name) : -1;
    if (out_index) *out_index = index;
}

void ProfilerContinuous::MarkStart(int index) {
    // Sizing sets m_count back to 0, so an index from the measured frame is refused until its slot
    // is taken again.
    if (m_recording && index >= 0 && index < m_count) m_samples[static_cast<std::size_t>(index)].start = qv_Timer_ReadCounter();
}

void ProfilerContinuous::MarkEnd(int index) {
    if (m_recording && index >= 0 && index < m_count) m_samples[static_cast<std::size_t>(index)].end = qv_Timer_ReadCounter();
}

void ProfilerContinuous::SizeForRun() {
    m_sizing_pending = false;
    // The 1 taken off is the frame's own marker. With 50 samples, 60 frames per second and 2
    // seconds, per_run is 6000 and the capacity 12000.
    const double per_run = static_cast<double>(m_count - 1) * static_cast<double>(qv_FrameStats_FPS()) *
                           static_cast<double>(m_sampling_duration);
    // The measured rate may be 0 (or the frame empty): a run holds at least one sample.
    const double wanted = 2.0 * std::floor(per_run);
    const int capacity = wanted >= 1.0 ? (wanted < static_cast<double>(INT_MAX) ? static_cast<int>(wanted) : INT_MAX) : 1;
    try {
        std::vector<Sample> samples(static_cast<std::size_t>(capacity));
        // Swapped only once the allocation has succeeded: if it throws, the old array and
        // m_capacity still match.
        m_samples.swap(samples);
        m_capacity = capacity;
    } catch (const std::bad_alloc&) {
        Abort();  // a run this long cannot be held
        return;
    }
    m_count = 0;
    m_start_time = qv_Timer_ReadCounter();
}

void ProfilerContinuous::EndFrame() {
    if (m_recording) {
        const int marker = TakeSample(kFrameMarker);
        if (marker >= 0) {
            const std::int64_t now = qv_Timer_ReadCounter();
            m_samples[static_cast<std::size_t>(marker)].start = now;
            m_samples[static_cast<std::size_t>(marker)].end = now;
        }
        // Taking the marker may have aborted the run, so m_recording is tested again.
        if (m_recording && m_sizing_pending) SizeForRun();
    }
    if (m_start_pending) m_recording = true;
}

int ProfilerContinuous::GetFrameCount() const {
    int markers = 0;
    for (int i = 0; i < m_count; ++i) markers += IsMarker(m_samples[static_cast<std::size_t>(i)]) ? 1 : 0;
    return markers;
}

void ProfilerContinuous::BuildReport() {
    m_marker_count = 0;
    m_last_marker = 0;
    for (int i = 0; i < m_count; ++i) {
        if (!IsMarker(m_samples[static_cast<std::size_t>(i)])) continue;
        ++m_marker_count;
        m_last_marker = i;
    }
    m_report.reserve(static_cast<std::size_t>(m_last_marker) * 256);
}

const char* ProfilerContinuous::GetReport() {
    m_report.clear();
    char line[128];
    // m_last_marker is an exclusive end: for a, &, b, &, c the markers sit at 1 and 3, and the
    // text holds a, & and b.
    for (int i = 0; i < m_last_marker && i < m_count; ++i) {
        const Sample& sample = m_samples[static_cast<std::size_t>(i)];
        if (IsMarker(sample)) {
            m_report += kFrameMarker;
        } else {
            std::snprintf(line, sizeof line, "%s~%lld~%lld*", sample.name, static_cast<long long>(sample.start),
                          static_cast<long long>(sample.end));
            m_report += line;
        }
    }
    return m_report.c_str();
}

}  // namespace QV::Profiling
