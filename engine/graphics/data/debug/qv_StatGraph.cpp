/*
 * Turns a StatGraph and its sample histories into 2D lines and font text in screen pixels. Grid,
 * curves and labels are separate calls that share no state beyond the graph passed to each. Both
 * curve functions use the same mapping: x advances by a fixed step from the left edge, and y rises
 * from the bottom edge in proportion to value / maximum. Text goes through a scope object that
 * restyles the font for the length of one call.
 */
#include "engine/graphics/data/debug/qv_StatGraph.h"

#include <cstdio>

#include "engine/debugging/qv_StatHistory.h"
#include "engine/debugging/qv_StatSeries.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_Text.h"

namespace {

// The font's text colours and scale while a graph writes with it, put back afterwards: the font is shared
// with whatever else writes with it.
class FontStyleScope {
public:
    FontStyleScope(qvFont* font, std::uint32_t colour, float scaleX, float scaleY) : m_font(font) {
        if (!m_font) return;
        m_colourIndex = m_font->colourIndex;
        for (int i = 0; i < 4; ++i) m_colours[i] = m_font->colours[i];
        m_font->colourIndex = -1;
        for (std::uint32_t& corner : m_font->colours) corner = colour;
        // The scales are worked out from the font's base scales, so a graph's text scale does not
        // multiply with one already in force.
        m_font->horizontalScale = m_font->baseHorizontalScale * scaleX;
        m_font->verticalScale = m_font->baseVerticalScale * scaleY;
    }
    ~FontStyleScope() {
        if (!m_font) return;
        m_font->horizontalScale = m_font->baseHorizontalScale;
        m_font->verticalScale = m_font->baseVerticalScale;
        m_font->colourIndex = m_colourIndex;
        for (int i = 0; i < 4; ++i) m_font->colours[i] = m_colours[i];
    }
    FontStyleScope(const FontStyleScope&) = delete;
    FontStyleScope& operator=(const FontStyleScope&) = delete;

private:
    qvFont* m_font;
    std::int32_t m_colourIndex = 0;
    std::uint32_t m_colours[4] = {};
};

qvFont* FontOf(const QV::StatGraph& graph) { return graph.font ? graph.font : qv_Font_GetDefault(); }

}  // namespace

// With y 0, height 100, 4 divisions, maximum 200 and peak 120, the inner lines stand for 50, 100
// and 150 at y 75, 50 and 25; the first two take the axis colour and the third the above-peak
// colour. The top edge itself gets no line.
void qv_StatGraph_DrawGrid(const QV::StatGraph& graph) {
    const float left = static_cast<float>(graph.x);
    const float top = static_cast<float>(graph.y);
    const float right = left + static_cast<float>(graph.width);
    const float bottom = top + static_cast<float>(graph.height);
    qv_2D_DrawLine(graph.axisColour, 0, left, bottom, right, bottom);
    qv_2D_DrawLine(graph.axisColour, 0, left, top, left, bottom);
    // One division has no inner lines, and leaving here also keeps a zero count out of the
    // divisions below.
    if (graph.divisions <= 1) return;
    qvFont* font = FontOf(graph);
    const FontStyleScope style(font, graph.labelColour, graph.textScaleX, graph.textScaleY);
    const float step = static_cast<float>(graph.height) / static_cast<float>(graph.divisions);
    // Lines up to the peak keep the axis colour; from the first one above it on, the other colour.
    bool abovePeak = false;
    for (int k = 1; k < graph.divisions; ++k) {
        const float value = static_cast<float>(k) * graph.maximum / static_cast<float>(graph.divisions);
        const float y = bottom - static_cast<float>(k) * step;
        if (value > graph.peak) abovePeak = true;
        qv_2D_DrawLine(abovePeak ? graph.abovePeakColour : graph.axisColour, 0, left, y, right, y);
        if (!graph.showLabels) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
        // The label starts 5% of the graph's height above its line.
        qv_DrawText(nullptr, font, text, graph.labelFlags, graph.labelX,
                    static_cast<int>(y - 0.05f * static_cast<float>(graph.height)), 0, 0, nullptr, 0);
    }
}

int qv_DebugGraph_DrawCountHistory(const qv_DebugGraph_CountHistory& history, const QV::StatGraph& graph, std::uint32_t colour) {
    // Written as a negation so that a NaN maximum is turned away together with zero and negative
    // ones, before the division below.
    if (!(graph.maximum > 0.0f)) return 0;
    qvV2 points[qv_DebugGraph_CountHistory::kSize];
    const float spacing = static_cast<float>(graph.width) * 0.015625f;
    const float bottom = static_cast<float>(graph.y + graph.height);
    const float inverseScale = 1.0f / graph.maximum;
    int drawn = 0;
    std::uint32_t k = history.writeIndex;
    // The walk starts and ends at the write index, so the test has to come after the first point;
    // the count of drawn points also keeps it inside the array.
    do {
        // The product in 64 bits: a large sample times the height must not wrap to a point near the bottom.
        const std::uint64_t scaled = static_cast<std::uint64_t>(history.samples[k]) * static_cast<std::uint32_t>(graph.height);
        points[drawn].x = static_cast<float>(graph.x) + static_cast<float>(drawn) * spacing;
        points[drawn].y = bottom - static_cast<float>(scaled) * inverseScale;
        ++drawn;
        k = history.Next(k);
    } while (k != history.writeIndex && drawn < static_cast<int>(qv_DebugGraph_CountHistory::kSize));
    qv_2D_DrawPolyLine(points, drawn, colour, 0);
    return drawn;
}

// The spacing comes from the series' full size, not its count, so a part-filled series covers only
// the left of the panel: at width 256 the step is half a pixel, and 100 samples end 49.5 pixels
// in. Samples above the maximum are not clamped and rise past the top edge.
int qv_StatGraph_DrawSeries(const QV::StatGraph& graph, const QV::StatSeries& series, std::uint32_t colour) {
    if (!(graph.maximum > 0.0f) || series.count == 0) return 0;
    qvV2 points[QV::StatSeries::kSize];
    const float spacing = static_cast<float>(graph.width) / static_cast<float>(QV::StatSeries::kSize);
    const float bottom = static_cast<float>(graph.y + graph.height);
    const float perUnit = static_cast<float>(graph.height) / graph.maximum;
    const int drawn = static_cast<int>(series.count);
    for (int i = 0; i < drawn; ++i) {
        points[i].x = static_cast<float>(graph.x) + static_cast<float>(i) * spacing;
        points[i].y = bottom - series.FromOldest(static_cast<std::uint32_t>(i)) * perUnit;
    }
    qv_2D_DrawPolyLine(points, drawn, colour, 0);
    return drawn;
}

// The position is in screen pixels, not relative to the graph, and the colour given replaces the
// graph's labelColour.
void qv_StatGraph_DrawLabel(const QV::StatGraph& graph, const char* text, std::uint32_t colour, int x, int y) {
    qvFont* font = FontOf(graph);
    const FontStyleScope style(font, colour, graph.textScaleX, graph.textScaleY);
    qv_DrawText(nullptr, font, text, graph.labelFlags, x, y, 0, 0, nullptr, 0);
}
