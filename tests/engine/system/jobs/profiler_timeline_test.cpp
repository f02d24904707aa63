// The job timeline: kind colours, the one-second limit, the frame layout (ticks, bars, legend) and the
// double buffering, on a clock the test drives.
#include "engine/system/jobs/qv_JobTimeline.h"

#include "engine/system/time/time_FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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
