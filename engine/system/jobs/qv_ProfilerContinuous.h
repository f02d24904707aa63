// QV::Profiling::ProfilerContinuous: records frame after frame for a set time.
//
// Life of a run:
//     idle --BeginSampling--> start pending --frame end--> recording (first frame: sizing only)
//          --frame end--> sized: the array is made for the whole run and the run proper begins
//          --EndSampling, or a full array (abort)--> idle
// The first recorded frame only measures how many samples a frame takes: at the second frame end the
// array is sized to 2 x (samples of that frame x frames per second x sampling duration), at least one
// sample, and recording starts again from its first slot. Each frame end appends a marker sample "&".
// A full array aborts the run and notes the time it had taken.
//
// The report lists the samples up to the last marker: the frames that completed; the unfinished frame
// after it is left out.
//
// Threads: main thread only.
#pragma once

#include "engine/system/jobs/qv_Profiler.h"

#include <string>
#include <vector>

namespace QV::Profiling {

class ProfilerContinuous final : public Profiler {
public:
    static constexpr int kInitialCapacity = 10000;

    ProfilerContinuous();

    void BeginSample(int* out_index, const char* name) override;
    void MarkStart(int index) override;
    void MarkEnd(int index) override;
    void EndFrame() override;
    const Sample* GetSamples() const override { return m_samples.data(); }
    int GetSampleCount() const override { return m_count; }
    // The "&" markers among the samples.
    int GetFrameCount() const override;
    void BeginSampling() override;
    void EndSampling() override;
    const char* GetReport() override;
    // Counts the frame markers and notes where the last one is.
    void BuildReport() override;

    bool IsRecording() const { return m_recording; }
    bool IsAborted() const { return m_aborted; }
    // Seconds the aborted run had taken.
    float GetAbortTimeTaken() const { return m_time_taken; }
    int GetCapacity() const { return m_capacity; }
    float GetSamplingDuration() const { return m_sampling_duration; }
    void SetSamplingDuration(float seconds) { m_sampling_duration = seconds; }

private:
    // Takes the next sample when there is room; otherwise aborts the run. -1 when none was taken.
    int TakeSample(const char* name);
    void Abort();
    // Makes the array for the whole run from the first recorded frame.
    void SizeForRun();

    int m_capacity = kInitialCapacity;
    std::string m_report;
    std::vector<Sample> m_samples;
    int m_count = 0;
    bool m_recording = false;
    bool m_start_pending = false;
    int m_last_marker = 0;
    int m_marker_count = 0;
    bool m_aborted = false;
    std::int64_t m_start_time = 0;  // performance counter at the run's start; after an abort, the counts it took
    bool m_sizing_pending = false;
    float m_time_taken = 0.0f;
    float m_sampling_duration = 0.0f;
};

}  // namespace QV::Profiling
