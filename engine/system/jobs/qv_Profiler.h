// QV::Profiling::Profiler: the interface of the named-sample profilers that the debug and tool scripts
// drive (begin and end sampling, fetch the samples as one text).
//
// A sample is a name (at most 39 characters kept) and the performance counter at its start and end.
// Code being measured reserves a sample (BeginSample), stamps its start and end (MarkStart, MarkEnd)
// and ends each frame or period (EndFrame). The report text lists the samples as
//     name "~" start "~" end "*"      (counts in decimal)
// with "&" marking the end of a frame where the profiler records frames.
//
// Threads: not locked; main thread only.
#pragma once

#include <cstdint>

namespace QV::Profiling {

inline constexpr int kSampleNameChars = 40;  // zero-terminated: 39 characters kept

struct Sample {
    char name[kSampleNameChars];
    std::int64_t start;
    std::int64_t end;
};

// Copies at most 39 characters of a name into a sample (a null name gives an empty one).
void SetSampleName(Sample& sample, const char* name);

class Profiler {
public:
    Profiler() = default;
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;
    virtual ~Profiler() = default;

    // Reserves the next sample and names it; the index is -1 when no sample was taken.
    virtual void BeginSample(int* out_index, const char* name) = 0;
    // Stamp a sample's start and end with the performance counter (an index of -1 is ignored).
    virtual void MarkStart(int index) = 0;
    virtual void MarkEnd(int index) = 0;
    // Ends a period or a frame.
    virtual void EndFrame() = 0;
    // The readable samples and their number, and the frames they span.
    virtual const Sample* GetSamples() const = 0;
    virtual int GetSampleCount() const = 0;
    virtual int GetFrameCount() const = 0;
    virtual void BeginSampling() = 0;
    virtual void EndSampling() = 0;
    // The report text.
    virtual const char* GetReport() = 0;
    virtual void BuildReport() = 0;
};

}  // namespace QV::Profiling
