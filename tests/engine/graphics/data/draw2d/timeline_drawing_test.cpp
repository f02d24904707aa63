// The job timeline draws its frame through the 2D layer once the layer's engine hooks are in.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DEngineHooks.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;

class TimelineDrawing : public qv_2d_test::Open2D {
protected:
    void SetUp() override {
        Open2D::SetUp();
        qv_Font_InitSystem();
        qv_JobTimeline_ResetState();
        qv_JobTimeline_SetEnabled(true);
    }
    void TearDown() override {
        qv_2D_RemoveEngineHooks();
        qv_JobTimeline_SetEnabled(false);
        qv_JobTimeline_ResetState();
        qv_Font_ShutdownSystem();
        Open2D::TearDown();
    }
};

TEST_F(TimelineDrawing, TicksBarsAndLegendSquaresBecomeTwoDCommands) {
    qv_JobTimeline_Record(qv_JobTimeline_Now(), "TimelineJob");
    qvJobTimelineDrawing layout;
    qv_2D_InstallEngineHooks();
    qv_JobTimeline_Draw(nullptr, 0.0f, &layout);
    ASSERT_FALSE(layout.ticks.empty());
    ASSERT_EQ(layout.bars.size(), 1u);

    // Rectangles of no width (a job that took no time) draw nothing.
    std::vector<std::uint32_t> expectedColours;
    for (const auto* rects : {&layout.bars, &layout.legend_squares}) {
        for (const qvJobTimelineRect& r : *rects) {
            if (r.width != 0.0f && r.height != 0.0f) expectedColours.push_back(qv_2D_VertexColour(r.colour));
        }
    }
    std::size_t lines = 0;
    std::size_t textGlyphs = 0;
    std::vector<std::uint32_t> quadColours;
    for (const SeenList& list : DrainLists()) {
        EXPECT_EQ(list.viewport, nullptr);
        for (const qv2DCommand& c : list.commands) {
            if (c.kind == kQv2DKind_Lines) ++lines;
            if (c.kind == kQv2DKind_Triangles) textGlyphs += qv_2d_test::VerticesOf<qv2DVertexTextured>(c.vertexData).size() / 6;
            if (c.kind == kQv2DKind_Quad) quadColours.push_back(qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(c.vertexData)[0].colour);
        }
    }
    EXPECT_EQ(lines, layout.ticks.size());
    EXPECT_FALSE(expectedColours.empty());
    EXPECT_EQ(quadColours, expectedColours);
    // The legend line, "TimelineJob(0.00ms)" or the like, in the default font: every character but none.
    ASSERT_EQ(layout.legend_texts.size(), 1u);
    EXPECT_EQ(textGlyphs, layout.legend_texts[0].text.size());

    // Without the hooks the frame is only laid out.
    qv_2D_RemoveEngineHooks();
    qv_JobTimeline_Record(qv_JobTimeline_Now(), "TimelineJob");
    qv_JobTimeline_Draw(nullptr, 0.0f, nullptr);
    EXPECT_TRUE(DrainLists().empty());
}

}  // namespace
