// Metric-font text: fonts of kind 2, which carry vertical metrics and per-glyph bearings and vertical
// offsets. A layout pass splits the text into runs and lines (on the stack: at most 1024 runs and 512
// lines; text past either is not drawn), then a render pass aligns the lines and emits one 2D command
// per run.
//
// The inline codes differ a little from the bitmap path: @C(n) takes a decimal n (negative: the font's
// own colours, 0..31: colour set n) and starts a new run; any other code with parentheses is skipped.
// The vertical placement flags (0x8..0x4000) decide where a glyph sits on the pen line.
//
// Threads: the drawing thread; the end position is per thread.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

inline constexpr int kQvMetricMaxRuns = 1024;
inline constexpr int kQvMetricMaxLines = 512;

// Lays the text out and renders every line (lineIndex -1) or only that one, at its place in the whole
// text; 0.
int qv_Text_DrawMetric(qvFont* font, const char* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth);
// Where the last rendering's pen ended (scaled pixels).
void qv_Font_GetMetricEndPosition(float* outX, float* outY);
// The number of lines the layout pass makes; nothing is drawn.
int qv_Text_CountLinesMetric(qvFont* font, const char* text, std::uint32_t flags, int wrapWidth);
int qv_Text_CountLinesMetricf(qvFont* font, const char* format, std::uint32_t flags, int wrapWidth, ...)
    __attribute__((format(printf, 2, 5)));
