// Drawing narrow (8-bit) text with a font at a screen position, and the bitmap-font path that draws
// the table fonts of kinds 0 and 1.
//
// The entry points dispatch by font kind: kinds 0 and 1 take the bitmap path here, kind 2 the metric
// path (qv_TextMetric.h), kinds 3 and 4 the wide-text layout. Positions and widths are unscaled pixels;
// the paths multiply them by the calling thread's 2D scale. A null font means the default font.
//
// Inline codes of bitmap text ('@' starts one; codes are not drawn):
//   @C(n)  n one character: colour set n from now on when n is a digit (ignored in the shadow pass)
//   @F(n)  the font of slot n (the default font for an empty or out-of-range slot): a new run
//   @J(n)  pen x = line start + n; a new line when the next word no longer fits
//   @Y(n)  pen y += n; a new line when the next word no longer fits
//   @@     one '@'; any other '@' is dropped and what follows it drawn
//
// A run is a stretch drawn with one font and one atlas page; it becomes one 2D command of six vertices
// per visible glyph (format 0x2801; top-left, top-right, bottom-right, top-left, bottom-right,
// bottom-left). One call draws at most 31 runs: the rest of the text is dropped (logged once).
//
// Threads: the drawing thread (the fonts' thread). No lock; the 2D submission is safe from any thread.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextFlags.h"

namespace QV {
class Renderer;
}

inline constexpr int kQvTextMaxRuns = 31;
// The formatting calls format into this many characters with the terminator.
inline constexpr int kQvTextFormatBuffer = 1024;

// An integer rectangle: x, y, width, height.
struct qvTextRect {
    std::int32_t x, y, width, height;
};

// ---- Entry points ----------------------------------------------------------------------------------------

// Null text: y. Kinds 0, 1: the bitmap path (shadow first with kQvTextFlag_Shadow), the pen y after the
// text. Kind 2: the metric path, 0. Kinds 3, 4: the wide-text layout, 0.
int qv_DrawText(QV::Renderer* renderer, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int lineIndex,
                int wrapWidth, const float* fadePoints, int fadePointCount);
int qv_DrawTextf(QV::Renderer* renderer, qvFont* font, const char* format, std::uint32_t flags, int x, int y, int wrapWidth,
                 ...) __attribute__((format(printf, 3, 8)));
int qv_DrawTextLinef(QV::Renderer* renderer, qvFont* font, const char* format, std::uint32_t flags, int x, int y,
                     int lineIndex, int wrapWidth, ...) __attribute__((format(printf, 3, 9)));
int qv_DrawTextPlain(QV::Renderer* renderer, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int wrapWidth);
int qv_DrawTextFaded(QV::Renderer* renderer, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int wrapWidth,
                     const float* fadePoints, int fadePointCount);
// As qv_DrawText; for kinds 3 and 4 the parts between '{' and '}' use bracketFont.
int qv_DrawTextWithBracketFont(QV::Renderer* renderer, qvFont* font, qvFont* bracketFont, const char* text,
                               std::uint32_t flags, int x, int y, int wrapWidth);
int qv_DrawTextWithBracketFontFwd(QV::Renderer* renderer, qvFont* font, qvFont* bracketFont, const char* text,
                                  std::uint32_t flags, int x, int y, int wrapWidth);
// The float-position form: null text gives y; the bitmap path always draws its shadow first.
float qv_DrawTextAtF(qvFont* font, QV::Renderer* renderer, const char* text, std::uint32_t flags, float x, float y,
                     int lineIndex, int wrapWidth);
float qv_DrawTextAtFFwd(qvFont* font, QV::Renderer* renderer, const char* text, std::uint32_t flags, float x, float y,
                        int lineIndex, int wrapWidth);
float qv_DrawTextAtFf(qvFont* font, QV::Renderer* renderer, std::uint32_t flags, float x, float y, int wrapWidth,
                      const char* format, ...) __attribute__((format(printf, 7, 8)));
float qv_DrawTextAtFLinef(qvFont* font, QV::Renderer* renderer, std::uint32_t flags, float x, float y, int lineIndex,
                          int wrapWidth, const char* format, ...) __attribute__((format(printf, 8, 9)));

// ---- The bitmap path -------------------------------------------------------------------------------------

// Draws (or, with kQvTextFlag_MeasureOnly, measures into the text bounds) text with a table font;
// returns the pen y after it, in scaled pixels.
float qv_Text_DrawBitmap(const char* text, std::uint32_t flags, float x, float y, float wrapWidth, QV::Renderer* renderer,
                         qvFont* font);
// The no-wrap alignment step: x moves left by the text's width (right) or half of it (centre).
void qv_Text_AlignStart(const char* text, qvFont* font, std::uint32_t flags, float* ioX);
// Whether the word starting at rest fits: available 0, or rest starting below '!', or lineWidth plus the
// advances of its characters within available.
bool qv_Text_WordFits(qvFont* font, const char* rest, float available, float lineWidth, std::uint32_t flags);

// ---- Measuring -------------------------------------------------------------------------------------------

// The text's width as one line, unscaled pixels.
float qv_Text_MeasureWidth(qvFont* font, const char* text, std::uint32_t flags);
// The width with '{' switching to secondFont and '}' back (braces not measured, no '@' codes).
float qv_Text_MeasureTwoFonts(qvFont* font, qvFont* secondFont, const char* text, std::uint32_t flags);
// The rectangle the text covers drawn at 0, 0 (table fonts).
void qv_Text_GetRect(qvTextRect* outRect, qvFont* font, const char* text, std::uint32_t flags, int wrapWidth);
void qv_Text_GetRectf(qvTextRect* outRect, qvFont* font, std::uint32_t flags, int wrapWidth, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The bounds the measuring pass collected last: min x, min y, max x, max y.
void qv_Text_GetBounds(std::int32_t outBounds[4]);
