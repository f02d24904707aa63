// QV::StatGraph: a debug graph panel in screen pixels: axes, horizontal grid lines at equal divisions of
// its full-scale value (optionally labelled with their values), and curves of 64-sample histories plotted
// into it. The memory display and the effects statistics draw their figures with it.
//
// The full-scale value is the value at the top edge (the statistics code raises it to the largest figure
// seen, so curves stay inside); grid lines at or below the peak are drawn in the axis colour, those above
// it in the above-peak colour, so the peak shows where the colours change.
//
// Threads: the thread that draws 2D (the fonts' thread for the labels).
#pragma once

#include <cstdint>

struct qv_DebugGraph_CountHistory;

struct qvFont;

namespace QV {

struct StatSeries;

struct StatGraph {
    std::int32_t x = 0, y = 0;            // top left
    std::int32_t width = 0, height = 0;
    std::int32_t labelX = 0;              // where the grid labels start
    std::int32_t divisions = 1;           // grid divisions of the height
    std::int32_t spare = 0;
    qvFont* font = nullptr;               // null: the default font
    std::uint32_t axisColour = 0xFFFFFFFFu;
    std::uint32_t abovePeakColour = 0xFFFF0000u;
    std::uint32_t labelColour = 0xFFFFFFFFu;
    std::uint32_t labelFlags = 0;
    float peak = 0.0f;                    // the highlight threshold
    float textScaleX = 1.0f, textScaleY = 1.0f;
    float maximum = 1.0f;                 // the full-scale value
    bool showLabels = false;
    std::uint32_t captionColour = 0xFFFFFFFFu;
};

}  // namespace QV

// The axes, grid lines and (with showLabels) their values of the graph; the curves are drawn apart.
void qv_StatGraph_DrawGrid(const QV::StatGraph& graph);
// The history's points from the oldest to the newest as one line strip in the colour: point i at
// x + i x width / 64, a sample of the full-scale value on the top edge and 0 on the bottom edge. Nothing
// for a graph of full-scale value 0 or less. Returns the points drawn.
int qv_DebugGraph_DrawCountHistory(const qv_DebugGraph_CountHistory& history, const QV::StatGraph& graph, std::uint32_t colour);
// The series' samples from the oldest to the newest as one line strip in the colour: sample i at
// x + i x width / 512, a sample of the full-scale value on the top edge and 0 on the bottom edge. Nothing
// for an empty series or a graph of full-scale value 0 or less. Returns the points drawn.
int qv_StatGraph_DrawSeries(const QV::StatGraph& graph, const QV::StatSeries& series, std::uint32_t colour);
// A text in the colour with the graph's font at (x, y).
void qv_StatGraph_DrawLabel(const QV::StatGraph& graph, const char* text, std::uint32_t colour, int x, int y);
