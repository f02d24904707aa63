// The profilers and the job timeline, on a clock the test drives.
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_ProfilerManager.h"
#include "engine/system/time/time_FakeClock.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

// The periodic and continuous profilers and the profiling manager that the debug scripts drive, on a
// clock the test drives.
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

// The job timeline: kind colours, the one-second limit, the frame layout (ticks, bars, legend) and the
// double buffering, on a clock the test drives.
namespace qv_profiler_timeline_test {

using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;

TEST(JobTimelineColour, ComesFromTheNamesCrcBytesAddedNotOred) {
    const struct {
        const char* name;
        std::uint32_t colour;
        const char* why;
    } cases[] = {
        // CRC 0x7BDC4EBD: red b0 + 1, green b1 - 1, blue b2.
        {"ProcessResult", 0xFFBE4DDC, "b1 != 0 borrows from green into red"},
        // CRC 0xCB2E00E7: b1 = 0 leaves green at 0xFF and red at b0.
        {"Job213", 0xFFE7FF2E, "b1 == 0"},
        // CRC 0xD0738FFF: red 0xFF + 1 carries into the alpha byte.
        {"Job103", 0x00008E73, "red carry"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv_JobTimeline_Colour(c.name), c.colour) << c.name << ": " << c.why;
}

class JobTimeline : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        qv_JobTimeline_ResetState();  // both buffers start empty, with no legend
        qv_JobTimeline_SetEnabled(true);
    }
    void TearDown() override {
        qv_JobTimeline_ResetState();
        ClockTest::TearDown();
    }
    static qvJobTimelineDrawing Draw(float x_origin = 0.0f) {
        qvJobTimelineDrawing drawing;
        qv_JobTimeline_Draw(nullptr, x_origin, &drawing);
        return drawing;
    }
    static const qvJobTimelineText* Legend(const qvJobTimelineDrawing& drawing, const std::string& name) {
        for (const auto& text : drawing.legend_texts) {
            if (text.text.rfind(name + "(", 0) == 0) return &text;
        }
        return nullptr;
    }
};

TEST_F(JobTimeline, AJobOfJustUnderASecondIsRecordedAndOneOfASecondIsNot) {
    FakeClock::AdvanceUs(5000000);
    const std::uint32_t now = qv_JobTimeline_Now();
    EXPECT_EQ(qv_JobTimeline_Record(now - 999999, "LongJob"), 999999u);
    EXPECT_EQ(qv_JobTimeline_Record(now - 1000000, "TooLongJob"), 1000000u);
    const qvJobTimelineDrawing drawing = Draw();
    EXPECT_EQ(drawing.bars.size(), 1u);
    EXPECT_NE(Legend(drawing, "LongJob"), nullptr);
    EXPECT_EQ(Legend(drawing, "TooLongJob"), nullptr);
}

TEST_F(JobTimeline, NothingIsRecordedWhileOffOrWithoutAName) {
    EXPECT_EQ(qv_JobTimeline_Record(qv_JobTimeline_Now(), nullptr), 0u);
    qv_JobTimeline_SetEnabled(false);
    qvJobTimer timer;
    qv_JobTimeline_Begin(&timer, "Off");
    EXPECT_EQ(timer.start, 0u);
    EXPECT_STREQ(timer.name, "Off");
    FakeClock::AdvanceUs(100);
    EXPECT_EQ(qv_JobTimeline_Record(timer.start, timer.name), 0u);
    qv_JobTimeline_SetEnabled(true);
    EXPECT_TRUE(Draw().bars.empty());
}

TEST_F(JobTimeline, AnEmptyFrameDrawsTicksSixtyPixelsApartAndNoBars) {
    const qvJobTimelineDrawing drawing = Draw(100.0f);
    EXPECT_EQ(drawing.span, 1u);
    EXPECT_FLOAT_EQ(drawing.spacing, 60.0f);
    EXPECT_TRUE(drawing.bars.empty());
    ASSERT_EQ(drawing.ticks.size(), 17u);  // 0, 60, ... 960
    const float bottom = 17.0f * static_cast<float>(drawing.rows) + 10.0f;
    for (std::size_t i = 0; i < drawing.ticks.size(); ++i) {
        const qvJobTimelineLine& tick = drawing.ticks[i];
        EXPECT_FLOAT_EQ(tick.x0, 102.0f + 60.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(tick.x1, tick.x0);
        EXPECT_FLOAT_EQ(tick.y0, 8.0f);
        EXPECT_FLOAT_EQ(tick.y1, bottom);
        EXPECT_EQ(tick.colour, i % 10 == 0 ? 0xFFFF0000u : 0xFFFFFF00u) << "tick " << i;
    }
}

TEST_F(JobTimeline, AFrameOfAHundredMillisecondsClampsTheTicksToFifteenPixels) {
    FakeClock::AdvanceUs(1000000);
    const std::uint32_t t0 = qv_JobTimeline_Now();
    FakeClock::AdvanceUs(10);
    qv_JobTimeline_Record(t0, "FirstJob");  // 10 us
    FakeClock::AdvanceUs(99980);
    const std::uint32_t t1 = qv_JobTimeline_Now();
    FakeClock::AdvanceUs(10);
    qv_JobTimeline_Record(t1, "LastJob");  // ends 100,000 us after t0

    const qvJobTimelineDrawing drawing = Draw();
    EXPECT_EQ(drawing.span, 100000u);
    EXPECT_FLOAT_EQ(drawing.spacing, 15.0f);
    EXPECT_EQ(drawing.ticks.size(), 67u);  // 0 .. 990 pixels
    ASSERT_EQ(drawing.bars.size(), 2u);
    const qvJobTimelineRect& first = drawing.bars[0];
    const qvJobTimelineRect& last = drawing.bars[1];
    EXPECT_FLOAT_EQ(first.x, 2.0f);
    EXPECT_FLOAT_EQ(first.width, 15.0f * 10.0f / 1000.0f);
    EXPECT_FLOAT_EQ(first.height, 15.0f);
    EXPECT_EQ(first.colour, qv_JobTimeline_Colour("FirstJob"));
    EXPECT_FLOAT_EQ(last.x, 2.0f + 15.0f * 99990.0f / 1000.0f);
    EXPECT_GT(last.x, 1000.0f) << "bars run past the 1000 pixels of ticks";
    EXPECT_FLOAT_EQ(first.y, last.y) << "one thread, one row";
    EXPECT_FLOAT_EQ(std::fmod(first.y - 8.0f, 17.0f), 0.0f);
}

TEST_F(JobTimeline, TheLegendKeepsTheLongestTimePerKindUntilTheTimelineIsSwitchedOff) {
    for (std::uint32_t duration : {1500u, 4250u, 2000u}) {
        const std::uint32_t start = qv_JobTimeline_Now();
        FakeClock::AdvanceUs(duration);
        qv_JobTimeline_Record(start, "ProcessResult");
    }
    qvJobTimelineDrawing drawing = Draw();
    const qvJobTimelineText* line = Legend(drawing, "ProcessResult");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "ProcessResult(4.25ms)");
    EXPECT_FLOAT_EQ(line->x, 24.0f);
    const std::size_t index = static_cast<std::size_t>(line - drawing.legend_texts.data());
    const qvJobTimelineRect& square = drawing.legend_squares[index];
    EXPECT_EQ(square.colour, 0xFFBE4DDCu);
    EXPECT_FLOAT_EQ(square.x, 10.0f);
    EXPECT_FLOAT_EQ(square.width, 12.0f);
    EXPECT_FLOAT_EQ(square.y, line->y);
    EXPECT_FLOAT_EQ(drawing.legend_squares[0].y, 6.0f + 17.0f * static_cast<float>(drawing.rows));

    // The next frame draws no bars (the records were cleared) but the legend remembers.
    drawing = Draw();
    EXPECT_TRUE(drawing.bars.empty());
    ASSERT_NE(Legend(drawing, "ProcessResult"), nullptr);
    EXPECT_EQ(Legend(drawing, "ProcessResult")->text, "ProcessResult(4.25ms)");

    qv_JobTimeline_SetEnabled(false);
    Draw();  // switched off: the maxima start again from 0
    drawing = Draw();
    ASSERT_NE(Legend(drawing, "ProcessResult"), nullptr);
    EXPECT_EQ(Legend(drawing, "ProcessResult")->text, "ProcessResult(0.00ms)");
}

TEST_F(JobTimeline, EachDrawShowsExactlyTheFrameBeforeIt) {
    std::uint32_t start = qv_JobTimeline_Now();
    FakeClock::AdvanceUs(100);
    qv_JobTimeline_Record(start, "FrameOne");
    EXPECT_EQ(Draw().bars.size(), 1u);
    start = qv_JobTimeline_Now();
    FakeClock::AdvanceUs(100);
    qv_JobTimeline_Record(start, "FrameTwo");
    qv_JobTimeline_Record(start, "FrameTwo");
    const qvJobTimelineDrawing drawing = Draw();
    ASSERT_EQ(drawing.bars.size(), 2u);
    EXPECT_EQ(drawing.bars[0].colour, qv_JobTimeline_Colour("FrameTwo"));
}

}  // namespace qv_profiler_timeline_test
