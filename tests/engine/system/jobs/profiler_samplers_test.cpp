// The periodic and continuous profilers and the profiling manager that the debug scripts drive, on a
// clock the test drives.
#include "engine/system/jobs/qv_ProfilerManager.h"

#include "engine/system/time/time_FakeClock.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace qv_profiler_samplers_test {

using QV::Profiling::ProfilerContinuous;
using QV::Profiling::ProfilerPeriodic;
using QV::Profiling::ProfilingManager;
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;

class Profilers : public ClockTest {
protected:
    // Takes one sample stamped `length` counts long; returns its index.
    static int Sample(QV::Profiling::Profiler& profiler, const char* name, std::int64_t length = 100) {
        int index = -2;
        profiler.BeginSample(&index, name);
        profiler.MarkStart(index);
        FakeClock::counter_ns += length;
        profiler.MarkEnd(index);
        return index;
    }
    static std::string SampleText(const QV::Profiling::Sample& s) {
        return std::string(s.name) + "~" + std::to_string(s.start) + "~" + std::to_string(s.end) + "*";
    }
    // Ten frames of 16 ms: 62.5 frames per second.
    static void MeasureFramesPerSecond() {
        for (int i = 0; i < 10; ++i) {
            FakeClock::Advance(16);
            qv_FrameStats_CountFrame();
        }
        ASSERT_FLOAT_EQ(qv_FrameStats_FPS(), 62.5f);
    }
};

// The first report of the process is "nil": checked in a child process, whose first report it is.
TEST_F(Profilers, TheFirstPeriodicReportIsNilAndTheNextListsThePreviousPeriod) {
    QV_RUN_IN_CHILD({
        ProfilingManager& manager = ProfilingManager::Get();
        EXPECT_STREQ(manager.GetProfileMode(), "periodic");
        ProfilerPeriodic& periodic = manager.GetPeriodic();
        Sample(periodic, "Update", 250);
        Sample(periodic, "Render", 40);
        periodic.EndFrame();
        Sample(periodic, "NextPeriod");  // not reported until the period ends
        EXPECT_STREQ(manager.GetProfilingTimes(), "nil");
        const QV::Profiling::Sample* s = periodic.GetSamples();
        EXPECT_EQ(manager.GetProfilingTimes(), SampleText(s[0]) + SampleText(s[1]));
        EXPECT_EQ(s[0].end - s[0].start, 250);
        EXPECT_STREQ(s[1].name, "Render");
        EXPECT_EQ(manager.GetNumProfiles(), 2);
        EXPECT_EQ(manager.GetNumProfFrames(), 1);
    });
}

TEST_F(Profilers, APeriodKeepsAtMostTwentyThousandSamplesAndCountsTheRest) {
    ProfilerPeriodic periodic;
    for (int i = 0; i < ProfilerPeriodic::kCapacity; ++i) {
        int index = -1;
        periodic.BeginSample(&index, "Sample");
        ASSERT_EQ(index, i);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Sample(periodic, "Extra"), -1);
    EXPECT_EQ(periodic.GetDroppedFillingCount(), 5);
    periodic.EndFrame();
    EXPECT_EQ(periodic.GetSampleCount(), ProfilerPeriodic::kCapacity);
    EXPECT_EQ(periodic.GetDroppedCount(), 5);
    EXPECT_EQ(periodic.GetDroppedFillingCount(), 0);
    EXPECT_EQ(Sample(periodic, "Fresh"), 0) << "the next period starts empty";
}

TEST_F(Profilers, SampleNamesKeepThirtyNineCharacters) {
    ProfilerPeriodic periodic;
    const std::string long_name(60, 'x');
    Sample(periodic, long_name.c_str());
    Sample(periodic, nullptr);
    periodic.EndFrame();
    EXPECT_EQ(std::string(periodic.GetSamples()[0].name), std::string(39, 'x'));
    EXPECT_STREQ(periodic.GetSamples()[1].name, "");
}

TEST_F(Profilers, AContinuousRunEndedTwoAndAHalfFramesInReportsTwoFramesWithOneMarker) {
    MeasureFramesPerSecond();
    ProfilerContinuous continuous;
    continuous.SetSamplingDuration(1.0f);
    continuous.BeginSampling();
    EXPECT_EQ(Sample(continuous, "BeforeStart"), -1) << "nothing is recorded before the first frame end";
    continuous.EndFrame();
    ASSERT_TRUE(continuous.IsRecording());

    // The first recorded frame sizes the run: 2 x floor(3 samples x 62.5 fps x 1 s) = 374.
    for (int i = 0; i < 3; ++i) Sample(continuous, "Sizing");
    continuous.EndFrame();
    EXPECT_EQ(continuous.GetCapacity(), 374);
    EXPECT_EQ(continuous.GetSampleCount(), 0) << "the sizing frame is discarded";

    Sample(continuous, "A");
    Sample(continuous, "B");
    continuous.EndFrame();
    Sample(continuous, "C");
    continuous.EndFrame();
    Sample(continuous, "D");  // half a frame
    continuous.EndSampling();
    EXPECT_FALSE(continuous.IsRecording());

    const QV::Profiling::Sample* s = continuous.GetSamples();
    ASSERT_EQ(continuous.GetSampleCount(), 6);  // A B & C & D
    EXPECT_EQ(continuous.GetFrameCount(), 2);
    const std::string expected = SampleText(s[0]) + SampleText(s[1]) + "&" + SampleText(s[3]);
    EXPECT_EQ(std::string(continuous.GetReport()), expected);
    EXPECT_FALSE(continuous.IsAborted());
}

TEST_F(Profilers, AContinuousRunWithoutAMeasuredRateHoldsOneSampleThenAborts) {
    ProfilerContinuous continuous;  // frames per second 0: the sizing formula gives 0
    continuous.SetSamplingDuration(2.0f);
    continuous.BeginSampling();
    continuous.EndFrame();
    Sample(continuous, "Sizing");
    continuous.EndFrame();
    EXPECT_EQ(continuous.GetCapacity(), 1);

    EXPECT_EQ(Sample(continuous, "Kept"), 0);
    FakeClock::AdvanceUs(250000);
    EXPECT_EQ(Sample(continuous, "Overflow"), -1);
    EXPECT_TRUE(continuous.IsAborted());
    EXPECT_FALSE(continuous.IsRecording());
    EXPECT_NEAR(continuous.GetAbortTimeTaken(), 0.25f, 1e-5f);
    continuous.EndFrame();
    EXPECT_FALSE(continuous.IsRecording()) << "an aborted run does not start again by itself";
}

TEST_F(Profilers, TheManagerAnswersTheScriptFunctionsForTheCurrentProfiler) {
    ProfilingManager manager;
    EXPECT_STREQ(manager.GetProfileMode(), "periodic");
    manager.SetSampleTime(1500.0);  // ignored while periodic
    EXPECT_FLOAT_EQ(manager.GetContinuous().GetSamplingDuration(), 0.0f);
    EXPECT_EQ(manager.GetTickFrequency(), 1000000000);
    EXPECT_FALSE(manager.GetProfilingAborted());

    manager.SetModeContinuous();
    EXPECT_STREQ(manager.GetProfileMode(), "continuous");
    manager.SetSampleTime(1500.0);
    EXPECT_FLOAT_EQ(manager.GetContinuous().GetSamplingDuration(), 1.5f);
    manager.BeginSampling();
    manager.GetContinuous().EndFrame();
    Sample(manager.GetContinuous(), "Sizing");
    manager.GetContinuous().EndFrame();  // no measured rate: room for one sample
    Sample(manager.GetContinuous(), "Kept");
    Sample(manager.GetContinuous(), "Overflow");
    EXPECT_TRUE(manager.GetProfilingAborted());
    EXPECT_FLOAT_EQ(manager.GetProfilingAbortTimeTaken(), manager.GetContinuous().GetAbortTimeTaken());
    manager.EndSampling();
    EXPECT_EQ(manager.GetNumProfiles(), 1);
    EXPECT_EQ(manager.GetNumProfFrames(), 0);
    EXPECT_STREQ(manager.GetProfilingTimes(), "") << "no frame completed";

    manager.SetModePeriodic();
    EXPECT_FALSE(manager.GetProfilingAborted()) << "answered for the continuous profiler only";
    EXPECT_FLOAT_EQ(manager.GetProfilingAbortTimeTaken(), 0.0f);
}

}  // namespace qv_profiler_samplers_test
