// Debug graphs: the 64-sample ring, the grid of a graph panel (axes, lines coloured by the peak), the
// curves drawn from the oldest sample to the newest, and the GPU memory overlay that samples and draws
// them only while it is on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/debugging/qv_StatHistory.h"
#include "engine/graphics/data/debug/qv_MemoryStats.h"
#include "engine/graphics/data/debug/qv_StatGraph.h"
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

namespace stat_graph_test {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;
using qv_2d_test::VerticesOf;

// The commands queued since the last drain, of one kind.
std::vector<qv2DCommand> Commands(std::uint32_t kind) {
    std::vector<qv2DCommand> found;
    for (const SeenList& list : DrainLists())
        for (const qv2DCommand& command : list.commands)
            if (command.kind == kind) found.push_back(command);
    return found;
}

TEST(CountHistory, TheRingWrapsAfterSixtyFourSamplesAndShowsTheUnwrittenSlotUntilFull) {
    qv_DebugGraph_CountHistory history;
    EXPECT_EQ(history.fillCount, 1u) << "a new history draws one point";
    for (std::uint32_t i = 0; i < 63; ++i) EXPECT_EQ(qv_DebugGraph_PushCount(&history, 100 + i), i);
    EXPECT_EQ(history.fillCount, 64u);
    EXPECT_EQ(history.writeIndex, 63u);
    EXPECT_EQ(qv_DebugGraph_PushCount(&history, 163), 63u);
    EXPECT_EQ(history.samples[63], 163u);
    EXPECT_EQ(history.writeIndex, 0u);
    EXPECT_EQ(history.fillCount, 64u);
    qv_DebugGraph_PushCount(&history, 164);
    EXPECT_EQ(history.samples[0], 164u) << "the 65th sample overwrites the oldest";
    EXPECT_EQ(history.fillCount, 64u);
    EXPECT_EQ(history.writeIndex, 1u);
}

class StatGraphDrawing : public qv_2d_test::Open2D {
protected:
    static QV::StatGraph Panel(int divisions, float maximum, float peak) {
        QV::StatGraph graph;
        graph.x = 100;
        graph.y = 50;
        graph.width = 640;
        graph.height = 200;
        graph.divisions = divisions;
        graph.maximum = maximum;
        graph.peak = peak;
        graph.axisColour = 0xFFFFFFFFu;
        graph.abovePeakColour = 0xFFFF0000u;
        return graph;
    }
};

TEST_F(StatGraphDrawing, GridLinesAtOrBelowThePeakKeepTheAxisColour) {
    // One division: the base line and the vertical axis only.
    qv_StatGraph_DrawGrid(Panel(1, 100.0f, 0.0f));
    EXPECT_EQ(Commands(kQv2DKind_Lines).size(), 2u);

    // Four divisions of 100: lines at 25, 50, 75; a peak of 50 keeps the first two white.
    qv_StatGraph_DrawGrid(Panel(4, 100.0f, 50.0f));
    const std::vector<qv2DCommand> lines = Commands(kQv2DKind_Lines);
    ASSERT_EQ(lines.size(), 5u);
    const std::uint32_t white = qv_2D_VertexColour(0xFFFFFFFFu);
    const std::uint32_t red = qv_2D_VertexColour(0xFFFF0000u);
    const std::uint32_t expected[5] = {white, white, white, white, red};
    const float heights[3] = {200.0f, 150.0f, 100.0f};  // bottom 250 minus k x 50
    for (int i = 0; i < 5; ++i) {
        const auto v = VerticesOf<qv2DVertexColour>(lines[i].vertexData);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].colour, expected[i]) << i;
        if (i >= 2) {
            EXPECT_FLOAT_EQ(v[0].y, heights[i - 2]) << i;
        }
    }
}

TEST_F(StatGraphDrawing, CurvesRunFromTheOldestSampleAcrossTheWidth) {
    QV::StatGraph graph = Panel(1, 1000.0f, 0.0f);
    qv_DebugGraph_CountHistory history;
    // A new history: one point at the bottom left, no segment.
    EXPECT_EQ(qv_DebugGraph_DrawCountHistory(history, graph, 0xFFFFFF00u), 1);
    std::vector<qv2DCommand> strips = Commands(kQv2DKind_LineStrip);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].primitiveCount, 0u);

    // 70 samples: the last 64 from oldest (sample 6) to newest (69); a sample of the full scale on the top
    // edge, one far above it does not wrap back near the bottom.
    for (std::uint32_t i = 0; i < 70; ++i) qv_DebugGraph_PushCount(&history, i == 69 ? 0xFFFFFFFFu : i == 68 ? 1000u : i);
    EXPECT_EQ(qv_DebugGraph_DrawCountHistory(history, graph, 0xFFFFFF00u), 64);
    strips = Commands(kQv2DKind_LineStrip);
    ASSERT_EQ(strips.size(), 1u);
    const auto v = VerticesOf<qv2DVertexTextured>(strips[0].vertexData);
    ASSERT_EQ(v.size(), 64u);
    EXPECT_FLOAT_EQ(v[0].x, 100.0f);
    EXPECT_FLOAT_EQ(v[0].y, 250.0f - 6.0f * 200.0f / 1000.0f);
    EXPECT_FLOAT_EQ(v[63].x, 100.0f + 640.0f * 63.0f / 64.0f);
    EXPECT_FLOAT_EQ(v[62].y, 50.0f);
    EXPECT_LT(v[63].y, 50.0f);

    // A zero full scale draws nothing.
    graph.maximum = 0.0f;
    EXPECT_EQ(qv_DebugGraph_DrawCountHistory(history, graph, 0xFFFFFF00u), 0);
    EXPECT_TRUE(Commands(kQv2DKind_LineStrip).empty());
}

TEST_F(StatGraphDrawing, TheMemoryOverlaySamplesAndDrawsOnlyWhileItIsOn) {
    qv_MemoryStats_Sample();
    QV::Graphics::DrawMemoryStats(nullptr);
    EXPECT_TRUE(Commands(kQv2DKind_LineStrip).empty()) << "nothing before it is created";
    ASSERT_EQ(QV::Graphics::GetMemoryStats(), nullptr);

    QV::Graphics::CreateMemoryStats();
    QV::Graphics::MemoryStatsSet* set = QV::Graphics::GetMemoryStats();
    ASSERT_NE(set, nullptr);
    EXPECT_FLOAT_EQ(set->memoryGraph.maximum, 524288.0f);
    EXPECT_FLOAT_EQ(set->evictionGraph.maximum, 67108864.0f);
    EXPECT_EQ(set->evictionGraph.x, 600);
    // Without an open adapter the figures read 0, but every frame still takes its sample.
    for (int frame = 0; frame < 70; ++frame) qv_MemoryStats_Sample();
    EXPECT_EQ(set->total.fillCount, 64u);
    EXPECT_EQ(set->total.writeIndex, 6u);
    EXPECT_EQ(set->eviction[4].fillCount, 64u);
    // A figure above the full scale raises it (the eviction panel's peak with it); the rings keep the low
    // 32 bits of the 64-bit figures.
    qvGraphicsMemoryCounters& counters = qv_Graphics_GetMemoryCounters();
    const qvGraphicsMemoryCounters saved = counters;
    counters.total = 600000;
    counters.evictionPriority[3] = 70000000;
    counters.videoMemory = 0x100000005ull;
    qv_MemoryStats_Sample();
    EXPECT_FLOAT_EQ(set->memoryGraph.maximum, 600000.0f);
    EXPECT_FLOAT_EQ(set->memoryGraph.peak, 1048576.0f) << "the memory panel's threshold stays";
    EXPECT_FLOAT_EQ(set->evictionGraph.maximum, 70000000.0f);
    EXPECT_FLOAT_EQ(set->evictionGraph.peak, 70000000.0f);
    EXPECT_EQ(set->video.samples[6], 5u);
    QV::Graphics::DrawMemoryStats(nullptr);
    // Three memory curves and five eviction curves.
    EXPECT_EQ(Commands(kQv2DKind_LineStrip).size(), 8u);
    counters = saved;

    QV::Graphics::DestroyMemoryStats();
    EXPECT_EQ(QV::Graphics::GetMemoryStats(), nullptr);
    QV::Graphics::DrawMemoryStats(nullptr);
    EXPECT_TRUE(Commands(kQv2DKind_LineStrip).empty());
}

TEST_F(StatGraphDrawing, TheGpuMonitorCommandSwitchesTheOverlay) {
    qv_Console_SetGpuMonitorHook(qv_MemoryStats_SetMonitor);
    qv_Console_Init();
    qv_Console_ExecuteLine("qv_GPUMon 1");
    ASSERT_NE(QV::Graphics::GetMemoryStats(), nullptr);
    qv_MemoryStats_Sample();
    EXPECT_EQ(QV::Graphics::GetMemoryStats()->video.fillCount, 2u);
    qv_Console_ExecuteLine("qv_GPUMon 1");  // already on: the histories are kept
    EXPECT_EQ(QV::Graphics::GetMemoryStats()->video.fillCount, 2u);
    qv_Console_ExecuteLine("qv_GPUMon 0");
    EXPECT_EQ(QV::Graphics::GetMemoryStats(), nullptr);
    qv_Console_Shutdown();
    qv_Console_SetGpuMonitorHook(nullptr);
}

}  // namespace stat_graph_test
